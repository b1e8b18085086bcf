// Preset commands: save, apply, delete, rename, import and export presets.
#include "mainwindow.h"

#include <QModelIndex>

void MainWindow::on_button_apply_preset_clicked()
{
}

void MainWindow::on_button_create_preset_clicked()
{
}

void MainWindow::on_button_delete_preset_clicked()
{
}

void MainWindow::on_button_rename_preset_clicked()
{
}

void MainWindow::on_button_import_preset_clicked()
{
}

void MainWindow::on_button_export_preset_clicked()
{
}

void MainWindow::clear_preset_selection()
{
}

void MainWindow::load_preset_on_double_click(const QModelIndex& index)
{
  Q_UNUSED(index)
}
