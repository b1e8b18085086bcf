#pragma once
// Qt's standard message boxes in the toolkit's dark look. Callers use the static
// functions only; each runs a modal box on the GUI thread and returns the chosen button.
// The text is always shown as plain text: callers pass file names and metadata in it.
#include <QMessageBox>

namespace orv
{
class message_box : public QMessageBox
{
public:
  // When true, every answered box writes one debug line naming title, text and answer.
  static bool verbose;

  message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
              QMessageBox::StandardButtons buttons = QMessageBox::NoButton, QWidget* parent = nullptr);
  ~message_box() override;

  // Adds the requested standard buttons in bit order. The default is `default_button`
  // when it was added; with NoButton, the first accept-role button; else none.
  static void add_buttons(QMessageBox& box, QMessageBox::StandardButtons buttons,
                          QMessageBox::StandardButton default_button);
  // Runs the box; a loop that ends without a clicked button answers Cancel.
  static QMessageBox::StandardButton run(QMessageBox& box);

  static StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                    StandardButtons buttons = Ok, StandardButton default_button = NoButton);
  static StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                 StandardButtons buttons = StandardButtons(Yes | No),
                                 StandardButton default_button = NoButton);
  static StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                StandardButtons buttons = Ok, StandardButton default_button = NoButton);
  static StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                 StandardButtons buttons = Ok, StandardButton default_button = NoButton);

  // Captioned forms: the answers are the standard buttons that carry the captions.
  // Yes and No:
  static StandardButton question(QWidget* parent, const QString& title, const QString& text, const QString& yes,
                                 const QString& no, StandardButton default_button = NoButton);
  // Yes, No and Cancel:
  static StandardButton question(QWidget* parent, const QString& title, const QString& text, const QString& yes,
                                 const QString& no, const QString& cancel, StandardButton default_button = NoButton);
  // Yes, No, YesToAll and NoToAll:
  static StandardButton question(QWidget* parent, const QString& title, const QString& text, const QString& yes,
                                 const QString& no, const QString& yes_to_all, const QString& no_to_all,
                                 StandardButton default_button = NoButton);
  // Yes and No:
  static StandardButton critical(QWidget* parent, const QString& title, const QString& text, const QString& yes,
                                 const QString& no, StandardButton default_button = NoButton);
};
}
