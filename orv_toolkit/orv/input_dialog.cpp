/*
 * Wraps QInputDialog in five static getters that share one sequence. Each builds a dialog on the
 * stack, styles and titles it through prepare, sets the values for its kind, and runs it modally
 * through run, which also reports acceptance through the optional pointer. The style sheet is one
 * of two, chosen by the static new_flat_style flag when prepare runs; both start from the same
 * dark base and remove the context-help button. On rejection, the number and item getters return
 * their starting value, and the text getters return a null string.
 */
#include "orv/input_dialog.h"

#include "orv/dark_style.h"

#include <QInputDialog>
#include <QStringBuilder>

namespace
{
void set_style(QInputDialog& dialog, const QString& style)
{
  // Only the help hint is cleared; the caller's other window flags stay.
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // The new sheet replaces any sheet the dialog already had.
  dialog.setStyleSheet(style);
}

QString common_base()
{
  // This universal rule darkens every child widget. The type-specific rules concatenated after it
  // are more specific, so they win for their own widgets.
  return QStringLiteral("* {background: none;background-color: rgb(47,47,47);border-image: none;color: rgb(198,213,210); }");
}

void prepare(QInputDialog& dialog, const QString& title, const QString& label)
{
  // The flag is read on every call, so changing it affects only dialogs prepared afterwards.
  if (orv::input_dialog::new_flat_style)
    orv::style_dialog_flat(dialog);
  else
    orv::style_dialog(dialog);
  dialog.setWindowTitle(title);
  dialog.setLabelText(label);
}

bool run(QInputDialog& dialog, bool* accepted)
{
  // exec blocks in its own event loop until the dialog closes.
  const bool ok = dialog.exec() == QDialog::Accepted;
  // The pointer may be null, in which case the result is only returned.
  if (accepted)
    *accepted = ok;
  return ok;
}
}

namespace orv
{
bool input_dialog::new_flat_style = false;

void style_dialog(QInputDialog& dialog)
{
  // QStringBuilder's % joins all the parts into one string before the sheet is set. Later parts
  // refine the base for buttons, line edits and combo boxes.
  set_style(dialog, common_base() % dark_style::dialog_buttons()
                        % QStringLiteral("QLineEdit { border: 1px solid rgb(99,99,99); background-color: rgb(38,38,38); }")
                        % dark_style::combobox_field() % dark_style::combobox_view(QString()) % dark_style::combobox_item()
                        % dark_style::combobox_drop_down() % dark_style::combobox_arrow_tooltip_scrollbars());
}

void style_dialog_flat(QInputDialog& dialog)
{
  set_style(dialog,
            common_base()
                % QStringLiteral(
                    "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; border:none;}"
                    "QAbstractButton::pressed{border-style:none;border:none;}"
                    "QAbstractButton::hover{color:#f0f0f0;}"
                    "QAbstractButton::disabled{color:rgba(129,136,133,50%);}"
                    "QLineEdit {background:rgb(38,38,38);color:rgb(220,220,220);border:none;selection-background-color:rgb(198,213,210);selection-color:#000;}"
                    "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,200);"
                    "font-size:12px;background-color:rgb(36,36,36);border:none;selection-color:#000;color:rgb(160,160,160);}"
                    "QComboBox QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,200);"
                    "background-color:rgb(36,36,36);border:none;selection-color:#000;color:rgb(198,213,210);}")
                % dark_style::combobox_item()
                % QStringLiteral("QComboBox::drop-down{outline:0px;selection-background-color:rgb(200,210,200);border:none;}")
                % dark_style::combobox_arrow_tooltip_scrollbars());
}

double input_dialog::get_double(QWidget* parent, const QString& title, const QString& label, double value,
                                double minimum, double maximum, int decimals, bool* accepted, Qt::WindowFlags flags)
{
  QInputDialog dialog(parent, flags);
  prepare(dialog, title, label);
  // Decimals and range are set before the value, so the value is taken against the requested
  // precision and bounds rather than the dialog's previous ones.
  dialog.setDoubleDecimals(decimals);
  dialog.setDoubleRange(minimum, maximum);
  dialog.setDoubleValue(value);
  return run(dialog, accepted) ? dialog.doubleValue() : value;
}

int input_dialog::get_int(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                          int maximum, int step, bool* accepted, Qt::WindowFlags flags)
{
  QInputDialog dialog(parent, flags);
  prepare(dialog, title, label);
  dialog.setIntRange(minimum, maximum);
  dialog.setIntValue(value);
  dialog.setIntStep(step);
  return run(dialog, accepted) ? dialog.intValue() : value;
}

QString input_dialog::get_item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                               int current, bool editable, bool* accepted, Qt::WindowFlags flags,
                               Qt::InputMethodHints hints)
{
  // Computed before the dialog opens, because the same text is both the starting entry and the
  // result on rejection.
  const QString initial = current >= 0 && current < items.size() ? items[current] : QString();
  QInputDialog dialog(parent, flags);
  prepare(dialog, title, label);
  // The items go in first, so setTextValue can select the matching entry of the combo box.
  dialog.setComboBoxItems(items);
  dialog.setTextValue(initial);
  dialog.setComboBoxEditable(editable);
  dialog.setInputMethodHints(hints);
  return run(dialog, accepted) ? dialog.textValue() : initial;
}

QString input_dialog::get_multi_line_text(QWidget* parent, const QString& title, const QString& label,
                                          const QString& text, bool* accepted, Qt::WindowFlags flags,
                                          Qt::InputMethodHints hints)
{
  QInputDialog dialog(parent, flags);
  prepare(dialog, title, label);
  // Switches the text input to a multi-line plain-text editor before the text is placed.
  dialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
  dialog.setTextValue(text);
  dialog.setInputMethodHints(hints);
  // A rejected dialog gives a null string, not the starting text.
  return run(dialog, accepted) ? dialog.textValue() : QString();
}

QString input_dialog::get_text(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                               const QString& text, bool* accepted, Qt::WindowFlags flags, Qt::InputMethodHints hints,
                               const QString& ok_caption, const QString& cancel_caption)
{
  QInputDialog dialog(parent, flags);
  prepare(dialog, title, label);
  dialog.setTextValue(text);
  dialog.setTextEchoMode(mode);
  dialog.setInputMethodHints(hints);
  // Captions are replaced only when given; empty ones keep Qt's defaults.
  if (!ok_caption.isEmpty())
    dialog.setOkButtonText(ok_caption);
  if (!cancel_caption.isEmpty())
    dialog.setCancelButtonText(cancel_caption);
  return run(dialog, accepted) ? dialog.textValue() : QString();
}
}
