#pragma once
// Qt's input dialogs in the toolkit's dark (or flat) look. Every function runs a modal
// dialog on the GUI thread; `accepted`, when not null, receives whether it was accepted.
#include <QLineEdit>
#include <QString>
#include <QStringList>


class QInputDialog;

namespace orv
{
// Both switch the context-help button off and set the whole style sheet.
void style_dialog(QInputDialog& dialog);
void style_dialog_flat(QInputDialog& dialog);

class input_dialog
{
public:
  // Selects the flat style for every dialog made from then on.
  static bool new_flat_style;

  // Rejected: the given value.
  static double get_double(QWidget* parent, const QString& title, const QString& label, double value = 0,
                           double minimum = -2147483647, double maximum = 2147483647, int decimals = 1,
                           bool* accepted = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // Rejected: the given value.
  static int get_int(QWidget* parent, const QString& title, const QString& label, int value = 0,
                     int minimum = -2147483647, int maximum = 2147483647, int step = 1, bool* accepted = nullptr,
                     Qt::WindowFlags flags = Qt::WindowFlags());
  // Starts with the item at `current` (an empty text when out of range). Rejected: that text.
  static QString get_item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                          int current = 0, bool editable = true, bool* accepted = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags(), Qt::InputMethodHints hints = Qt::ImhNone);
  // Rejected: a null string.
  static QString get_multi_line_text(QWidget* parent, const QString& title, const QString& label,
                                     const QString& text = QString(), bool* accepted = nullptr,
                                     Qt::WindowFlags flags = Qt::WindowFlags(),
                                     Qt::InputMethodHints hints = Qt::ImhNone);
  // Rejected: a null string. Empty captions keep Qt's own.
  static QString get_text(QWidget* parent, const QString& title, const QString& label,
                          QLineEdit::EchoMode mode = QLineEdit::Normal, const QString& text = QString(),
                          bool* accepted = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                          Qt::InputMethodHints hints = Qt::ImhNone, const QString& ok_caption = QString(),
                          const QString& cancel_caption = QString());
};
}
