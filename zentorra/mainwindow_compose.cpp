// Name-composition commands: blocks, counters, fillers, pairs and the current preset.
#include "mainwindow.h"

void MainWindow::on_button_add_text_block_clicked()
{
}

void MainWindow::on_button_add_interval_block_clicked()
{
}

void MainWindow::on_button_add_replacement_clicked()
{
}

void MainWindow::on_button_reset_new_filename_clicked()
{
}

void MainWindow::on_button_edit_text_block_clicked()
{
}

void MainWindow::blocks_changed()
{
}

bool MainWindow::check_preset(const presets_model::preset_type& preset)
{
  return presets_model::validate_preset(preset);
}

void MainWindow::set_warning_label(bool visible, const QString& tool_tip)
{
  Q_UNUSED(visible)
  Q_UNUSED(tool_tip)
}

void MainWindow::add_default_blocks()
{
}

void MainWindow::insert_block_from_combobox(int kind, QComboBox* menu, int index)
{
  Q_UNUSED(kind)
  Q_UNUSED(menu)
  Q_UNUSED(index)
}

void MainWindow::insert_filler_block(int sub_code)
{
  Q_UNUSED(sub_code)
}
