/*
 * Shows Qt's standard message boxes in the dark style. Every public function ends in show_box,
 * which builds a message_box with no buttons, adds the requested buttons through add_buttons,
 * optionally renames them and runs the box through run. The captioned forms first turn their
 * caption list into the button set, so the answer is still a standard button value.
 */
#include "orv/message_box.h"

#include "orv/dark_style.h"

#include <QLabel>
#include <QPushButton>
#include <QStringBuilder>

#include <utility>
#include <vector>

namespace
{
using caption_list = std::vector<std::pair<QMessageBox::StandardButton, QString>>;

QString box_style()
{
  return QStringLiteral("* {background-color: rgb(47,47,47);color: rgb(198,213,210); }") % orv::dark_style::dialog_buttons();
}

void style_icon_label(QMessageBox& box)
{
  // Looks up Qt's icon label by its object name; when no child has that name, nothing is styled.
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
    label->setStyleSheet(QStringLiteral("background: none; background-color: rgb(47,47,47); color: rgb(184,196,191);"));
}

bool should_be_default(QMessageBox& box, QAbstractButton* button, uint bit, QMessageBox::StandardButton requested)
{
  // With no requested default, the first button with AcceptRole wins, such as Ok or Yes.
  if (requested == QMessageBox::NoButton)
    return box.buttonRole(button) == QMessageBox::AcceptRole;
  return bit == uint(requested);
}

QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button, const caption_list& captions = {})
{
  // Created with NoButton so add_buttons alone decides the buttons and the default.
  orv::message_box box(icon, title, text, QMessageBox::NoButton, parent);
  orv::message_box::add_buttons(box, buttons, default_button);
  // Only show_captioned passes captions, and it built the button set from the same list, so
  // button() finds each one.
  for (const auto& [button, caption] : captions)
    box.button(button)->setText(caption);
  return orv::message_box::run(box);
}

QMessageBox::StandardButton show_captioned(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                           const QString& text, const caption_list& captions,
                                           QMessageBox::StandardButton default_button)
{
  // {Yes, No, Cancel} gives Yes|No|Cancel.
  QMessageBox::StandardButtons buttons;
  for (const auto& entry : captions)
    buttons |= entry.first;
  return show_box(icon, parent, title, text, buttons, default_button, captions);
}
}

namespace orv
{
bool message_box::verbose = false;

message_box::message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QWidget* parent)
  : QMessageBox(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
  setTextFormat(Qt::PlainText);
  setStyleSheet(box_style());
}

message_box::~message_box() = default;

void message_box::add_buttons(QMessageBox& box, QMessageBox::StandardButtons buttons,
                              QMessageBox::StandardButton default_button)
{
  style_icon_label(box);
  // Walks every standard button bit from FirstButton to LastButton, doubling each step, so buttons
  // are added in bit order whatever order the caller names them.
  for (uint bit = QMessageBox::FirstButton; bit <= uint(QMessageBox::LastButton); bit <<= 1) {
    if (!(buttons & bit))
      continue;
    QPushButton* button = box.addButton(QMessageBox::StandardButton(bit));
    // Only the first match becomes default. With Ok|Cancel and NoButton, Ok is reached first and
    // has AcceptRole, so it is the default.
    if (!box.defaultButton() && should_be_default(box, button, bit, default_button))
      box.setDefaultButton(button);
  }
}

QMessageBox::StandardButton message_box::run(QMessageBox& box)
{
  const int result = box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (verbose) {
    // clicked may be null, so a result other than -1 without a clicked button logs an empty
    // answer.
    const QString answer = result == -1 ? QStringLiteral("Cancel") : clicked ? clicked->text() : QString();
    qDebug("MessageBox \"%s\" \"%s\": %s", box.windowTitle().toUtf8().constData(), box.text().toUtf8().constData(),
           answer.toUtf8().constData());
  }
  // -1 answers Cancel even when Cancel was not among the buttons.
  if (result == -1)
    return QMessageBox::Cancel;
  // standardButton maps the clicked button back to its StandardButton; a captioned button still
  // answers Yes, No and so on, since only its text changed.
  return box.standardButton(clicked);
}

QMessageBox::StandardButton message_box::information(QWidget* parent, const QString& title, const QString& text,
                                                     StandardButtons buttons, StandardButton default_button)
{
  return show_box(Information, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton message_box::question(QWidget* parent, const QString& title, const QString& text,
                                                  StandardButtons buttons, StandardButton default_button)
{
  return show_box(Question, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton message_box::warning(QWidget* parent, const QString& title, const QString& text,
                                                 StandardButtons buttons, StandardButton default_button)
{
  return show_box(Warning, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton message_box::critical(QWidget* parent, const QString& title, const QString& text,
                                                  StandardButtons buttons, StandardButton default_button)
{
  return show_box(Critical, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton message_box::question(QWidget* parent, const QString& title, const QString& text,
                                                  const QString& yes, const QString& no, StandardButton default_button)
{
  // The answer is Yes or No, or Cancel from run's -1 case.
  return show_captioned(Question, parent, title, text, {{Yes, yes}, {No, no}}, default_button);
}

QMessageBox::StandardButton message_box::question(QWidget* parent, const QString& title, const QString& text,
                                                  const QString& yes, const QString& no, const QString& cancel,
                                                  StandardButton default_button)
{
  return show_captioned(Question, parent, title, text, {{Yes, yes}, {No, no}, {Cancel, cancel}}, default_button);
}

QMessageBox::StandardButton message_box::question(QWidget* parent, const QString& title, const QString& text,
                                                  const QString& yes, const QString& no, const QString& yes_to_all,
                                                  const QString& no_to_all, StandardButton default_button)
{
  // Shown in bit order Yes, YesToAll, No, NoToAll, not in the order of this list.
  return show_captioned(Question, parent, title, text,
                        {{Yes, yes}, {No, no}, {YesToAll, yes_to_all}, {NoToAll, no_to_all}}, default_button);
}

QMessageBox::StandardButton message_box::critical(QWidget* parent, const QString& title, const QString& text,
                                                  const QString& yes, const QString& no, StandardButton default_button)
{
  return show_captioned(Critical, parent, title, text, {{Yes, yes}, {No, no}}, default_button);
}
}
