#pragma once
// The dark line edit (selected in style sheets as "orv--lineedit") and text edit.
#include <QColor>
#include <QLineEdit>
#include <QTextEdit>

namespace orv
{
class lineedit : public QLineEdit
{
  Q_OBJECT
public:
  explicit lineedit(QWidget* parent = nullptr);

  // Sets the style sheet with the current `border_color`.
  void update_style();

  // The default border colour, kept for going back after `border_color` changed.
  QColor normal_border_color;
  QColor border_color;
};

class textedit : public QTextEdit
{
  Q_OBJECT
public:
  using QTextEdit::QTextEdit;
};
}
