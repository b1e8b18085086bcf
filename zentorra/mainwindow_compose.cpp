// Name-composition commands: blocks, counters, fillers, pairs and the current preset.
#include "mainwindow.h"

#include "filename_blocks_widget.h"
#include "filenames_list_model.h"
#include "replace_block_widget.h"

#include "orv/input_dialog.h"
#include "orv/lineedit.h"

#include <QComboBox>
#include <QLabel>

#include <iostream>

void MainWindow::blocks_changed()
{
  // Each change rebuilds the whole preset from both editors, so current_preset and the filename
  // preview always match what the widgets show.
  presets_model::preset_type preset;
  preset.filename_blocks = widget_filename_blocks->build_block_list();
  preset.replacement_blocks = widget_replace_blocks->build_block_list();
  // The result is ignored here: a missing extension only raises the warning and never stops the
  // preview from updating.
  check_preset(preset);
  current_preset = preset;
  model_filenames->set_renaming_options(preset);
}

bool MainWindow::check_preset(const presets_model::preset_type& preset)
{
  // A true result from validate_preset means the warning is shown; the same flag is returned to
  // the caller.
  const bool missing = presets_model::validate_preset(preset);
  if (missing)
    set_warning_label(true, tr("You have specified no file extension. Proceed with caution."));
  else
    set_warning_label(false, QString());
  return missing;
}

void MainWindow::set_warning_label(bool visible, const QString& tool_tip)
{
  label_warning->setVisible(visible);
  label_warning->setToolTip(tool_tip);
}

void MainWindow::add_default_blocks()
{
  // A reset restores these two blocks, current name then extension.
  widget_filename_blocks->add_filename_block(filename_block_kind::current_name, 1, true);
  widget_filename_blocks->add_filename_block(filename_block_kind::extension, 1, true);
}

void MainWindow::on_button_add_text_block_clicked()
{
  if (lineedit_text->text().isEmpty())
    return;
  widget_filename_blocks->add_filename_block(filename_block_kind::text, lineedit_text->text(), true);
  lineedit_text->clear();
}

void MainWindow::on_button_add_interval_block_clicked()
{
  const QString start = lineedit_number_start->text();
  // toInt gives 0 for empty or non-numeric text, so a bad interval still makes a counter with step
  // 0; only an empty start aborts.
  const int interval = lineedit_interval->text().toInt(nullptr, 10);
  if (start.isEmpty())
    return;
  const presets_model::number_block_type counter(start, interval);
  widget_filename_blocks->add_filename_block(filename_block_kind::number, QVariant::fromValue(counter), true);
  lineedit_number_start->clear();
  // The start field is cleared, but the interval goes back to 1 so the next counter steps by one
  // unless changed.
  lineedit_interval->setText(QStringLiteral("1"));
}

void MainWindow::on_button_add_replacement_clicked()
{
  const QString search = lineedit_search->text();
  if (search.isEmpty())
    return;
  // Both fields are cleared only after the pair has been added; an empty replacement is allowed.
  widget_replace_blocks->add_replacement(search, lineedit_replace_with->text(), false);
  lineedit_search->setText(QString());
  lineedit_replace_with->setText(QString());
}

// Index 0 is the menu's title. Setting the menu back to it re-enters here with 0.
void MainWindow::insert_block_from_combobox(int kind, QComboBox* menu, int index)
{
  if (index == 0)
    return;
  // The menu row itself is stored as the block's value, so row order in each menu model fixes the
  // sub-code.
  widget_filename_blocks->add_filename_block(kind, index, true);
  menu->setCurrentIndex(0);
}

void MainWindow::insert_filler_block(int sub_code)
{
  widget_filename_blocks->add_filename_block(filename_block_kind::filler, sub_code, true);
}

void MainWindow::on_button_reset_new_filename_clicked()
{
  widget_filename_blocks->clear();
  widget_replace_blocks->clear();
  add_default_blocks();
}

// The editor keeps its pressed chip to itself; the command works on the one selected chip.
void MainWindow::on_button_edit_text_block_clicked()
{
  QLabel* chip = nullptr;
  const auto chips = widget_filename_blocks->findChildren<QLabel*>();
  // A second selected chip clears the choice, so with two chips selected nothing is edited.
  for (QLabel* candidate : chips) {
    if (candidate->property(is_block_selected).toBool())
      chip = chip ? nullptr : candidate;
  }
  if (!chip) {
    std::cout << "label is null" << std::endl;
    return;
  }
  auto block = chip->property(property_filename_block).value<presets_model::filename_block_type>();
  // Only text blocks can be edited; other kinds are ignored silently.
  if (block.first != filename_block_kind::text)
    return;
  bool accepted = false;
  const QString text = orv::input_dialog::get_text(this, tr("Edit Block"), tr("New text:"), QLineEdit::Normal,
                                                   block.second.toString(), &accepted, Qt::Window);
  if (!accepted)
    return;
  // Accepted text is stored even when empty.
  block.second = text;
  // The chip's stored block and its visible text are both updated before the preset is rebuilt.
  chip->setProperty(property_filename_block, QVariant::fromValue(block));
  chip->setText(text);
  blocks_changed();
}
