#pragma once
// The dark combo box and the line edit that selects all of its text on focus.
#include <QComboBox>
#include <QLineEdit>

namespace orv
{
class combobox : public QComboBox
{
  Q_OBJECT
public:
  // With `ignore_wheel` the wheel neither changes the item nor scrolls the parent.
  explicit combobox(bool ignore_wheel = true, QWidget* parent = nullptr);

  bool ignore_wheel;

signals:
  // After Qt's own handling of every mouse release, whatever the button.
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

class combobox_lineedit : public QLineEdit
{
public:
  using QLineEdit::QLineEdit;

protected:
  // Selects all once the focus event is done, so the click that gave the focus
  // does not undo the selection.
  void focusInEvent(QFocusEvent* event) override;
};
}
