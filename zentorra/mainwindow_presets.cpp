// Preset commands: save, apply, delete, rename, import and export presets.
#include "mainwindow.h"

#include "ListViewExtended.h"
#include "filename_blocks_widget.h"
#include "replace_block_widget.h"

#include "orv/button_dark.h"
#include "orv/input_dialog.h"
#include "orv/message_box.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QModelIndex>

namespace
{
// The longest preset file name (in bytes) that can still be saved atomically: the file system's
// 255 bytes less the 7 of the temporary ".XXXXXX" the atomic save writes first.
constexpr int max_preset_file_name_bytes = 255 - 7;

// False for the list's invalid current index; the preset of the current row otherwise.
bool current_preset_of(const QListView* list, presets_model::preset_type& preset)
{
  const QModelIndex index = list->currentIndex();
  if (!index.isValid())
    return false;
  // The preset is stored under UserRole in column 1 of the current row, whatever column the
  // current index points at, so the sibling in that column is read.
  preset = index.sibling(index.row(), 1).data(Qt::UserRole).value<presets_model::preset_type>();
  return true;
}

// Whether the name can become a preset file: names come from typing and from imported files,
// and one with a NUL byte or beyond the file-name limit would be listed but never written.
bool name_fits_file(const presets_model& model, const QString& name)
{
  if (name.contains(QChar(0)))
    return false;
  // Only the last path element is measured: the model turns the name into a path, and the folder
  // part does not count against the per-name limit.
  const QString file_name = QFileInfo(model.get_preset_file_name(name)).fileName();
  // encodeName gives the bytes in the local file-name encoding. A name of 124 characters that take
  // two bytes each counts as 248 and fits; 125 such characters make 250 and are refused.
  return QFile::encodeName(file_name).size() <= max_preset_file_name_bytes;
}

// True only when the user answers Yes; any other answer keeps the existing preset.
bool ask_overwrite(QWidget* parent, const QString& name)
{
  return orv::message_box::question(parent, MainWindow::tr("Overwrite preset?"),
                                    MainWindow::tr("A preset with name %1 already exists. Overwrite?").arg(name),
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Shown both when name_fits_file refuses the name and when the model refuses to add or rename the
// preset, so the text names every cause.
void report_not_saved(QWidget* parent, const QString& name)
{
  orv::message_box::critical(parent, MainWindow::tr("Preset not saved"),
                             MainWindow::tr("The preset \"%1\" could not be saved.\nIts name may be too long or "
                                            "lead to the same file as another preset's name, or the presets "
                                            "folder may not be writable.")
                                 .arg(name),
                             QMessageBox::Ok);
}

// Used by import alone, for a file that gives no usable preset.
void report_invalid_file(QWidget* parent)
{
  orv::message_box::critical(parent, MainWindow::tr("Invalid preset file"),
                             MainWindow::tr("This preset file can't be read.\nPlease check the file permissions and "
                                            "that the file actually contains a preset."),
                             QMessageBox::Ok);
}

// Empty when the dialog was cancelled. The default suffix makes an exported name end in ".vzk"
// even when the user typed none.
QString choose_preset_file(QWidget* parent, QFileDialog::AcceptMode mode, const QString& caption,
                           const QString& filter)
{
  QFileDialog dialog(parent, caption, QString(), filter);
  dialog.setAcceptMode(mode);
  // Saving accepts a new file name, while opening accepts only a file that exists.
  dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("vzk"));
  if (dialog.exec() != QDialog::Accepted)
    return QString();
  // value(0) gives an empty string when nothing was selected, the same result as a cancel.
  return dialog.selectedFiles().value(0);
}

bool holds_something(const presets_model::preset_type& preset)
{
  // True when the preset has at least one filename block or one replacement pair.
  return !preset.filename_blocks.isEmpty() || !preset.replacement_blocks.isEmpty();
}
}

void MainWindow::on_button_apply_preset_clicked()
{
  presets_model::preset_type preset;
  // A current index can remain after the selection is cleared, so applying needs both a selection
  // and a valid current row.
  if (!listview_presets->selectionModel()->hasSelection() || !current_preset_of(listview_presets, preset))
    return;
  // Both editors are replaced by the preset's lists.
  widget_filename_blocks->load_block_list(preset.filename_blocks);
  widget_replace_blocks->load_block_list(preset.replacement_blocks);
}

// A preset without blocks and pairs is ignored by the model without a message.
void MainWindow::on_button_create_preset_clicked()
{
  presets_model::preset_type preset;
  // The preset is built from what the two editors hold now, not from the selected preset.
  preset.filename_blocks = widget_filename_blocks->build_block_list();
  preset.replacement_blocks = widget_replace_blocks->build_block_list();
  bool accepted = false;
  const QString name = orv::input_dialog::get_text(this, tr("Name preset"), tr("Preset name:"), QLineEdit::Normal,
                                                   model_presets->get_proposed_name_for_next_preset(), &accepted,
                                                   Qt::Window);
  // Cancelling the dialog gives the same message as an empty name.
  if (!accepted || name.isEmpty()) {
    orv::message_box::critical(this, tr("No preset name"),
                               tr("The presets name is empty. Please specify a name for the preset."),
                               QMessageBox::Ok);
    return;
  }
  preset.name = name;
  // The question comes before any check of the name's length, so a declined overwrite ends here
  // without further messages.
  if (model_presets->has_preset(name) && !ask_overwrite(this, name))
    return;
  // A preset without content is neither checked nor reported. For the others name_fits_file runs
  // first, so a name that cannot become a file never reaches the model.
  if (holds_something(preset) && (!name_fits_file(*model_presets, name) || !model_presets->add_preset(preset)))
    report_not_saved(this, name);
}

void MainWindow::on_button_delete_preset_clicked()
{
  presets_model::preset_type preset;
  if (!current_preset_of(listview_presets, preset))
    return;
  const auto answer = orv::message_box::question(
      this, tr("Delete preset?"),
      tr("Do you really want to delete the preset \"%1\"?\nThis action can't be undone.").arg(preset.name),
      tr("Delete"), tr("Keep"), QMessageBox::No);
  // Only an answer of Yes removes the preset.
  if (answer == QMessageBox::Yes)
    model_presets->remove_preset(preset);
}

void MainWindow::on_button_rename_preset_clicked()
{
  presets_model::preset_type preset;
  if (!current_preset_of(listview_presets, preset))
    return;
  const QString old_name = preset.name;
  bool accepted = false;
  const QString new_name = orv::input_dialog::get_text(this, tr("Rename preset"), tr("New preset name:"),
                                                       QLineEdit::Normal, old_name, &accepted, Qt::Window);
  // Cancelling, clearing the name or keeping it unchanged ends the rename without a message.
  if (!accepted || new_name.isEmpty() || new_name == old_name)
    return;
  if (model_presets->has_preset(new_name) && !ask_overwrite(this, new_name))
    return;
  // The same order as for a new preset: the name is checked before the model renames anything.
  if (!name_fits_file(*model_presets, new_name) || !model_presets->rename_preset(old_name, new_name))
    report_not_saved(this, new_name);
}

// The filter stays untranslated here, as opposed to the export dialog's.
void MainWindow::on_button_import_preset_clicked()
{
  const QString file = choose_preset_file(this, QFileDialog::AcceptOpen, tr("Import preset"),
                                          QStringLiteral("Preset files (*.vzk)"));
  if (file.isEmpty())
    return;
  const presets_model::preset_type preset = presets_model::load_preset_from_file(file);
  // A file that yields no name or no blocks is reported as unreadable, and so is one whose stored
  // name could not become a preset file.
  if (preset.name.isEmpty() || !holds_something(preset) || !name_fits_file(*model_presets, preset.name)) {
    report_invalid_file(this);
    return;
  }
  if (model_presets->has_preset(preset.name) && !ask_overwrite(this, preset.name))
    return;
  // A model refusal after these checks counts as a failed save, not as a bad file.
  if (!model_presets->add_preset(preset))
    report_not_saved(this, preset.name);
}

void MainWindow::on_button_export_preset_clicked()
{
  presets_model::preset_type preset;
  if (!current_preset_of(listview_presets, preset))
    return;
  const QString file =
      choose_preset_file(this, QFileDialog::AcceptSave, tr("Export preset"), tr("Preset files (*.vzk)"));
  if (file.isEmpty())
    return;
  // Written by name from the model, so the export is the stored preset, not the editors' current
  // blocks.
  if (!model_presets->save_preset_to_file(preset.name, file))
    orv::message_box::critical(this, tr("Export failed"),
                               tr("The preset could not be written to\n%1").arg(file), QMessageBox::Ok);
}

void MainWindow::clear_preset_selection()
{
  listview_presets->clearSelection();
}

void MainWindow::load_preset_on_double_click(const QModelIndex& index)
{
  // The index is ignored because the apply button works on the list's current row. Going through
  // click runs the same checks as a press of the button.
  Q_UNUSED(index)
  button_apply_preset->click();
}
