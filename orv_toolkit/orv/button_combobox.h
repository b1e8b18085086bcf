#pragma once
// A combo box painted by its owner that toggles a panel below itself when it opens.
#include <QComboBox>

#include <functional>

namespace orv
{
class button_combobox : public QComboBox
{
  Q_OBJECT
public:
  explicit button_combobox(QWidget* parent = nullptr);

  // Without it nothing is painted.
  std::function<void(QPainter&)> custom_paint;
  // When set, the next popup leaves the panel as it is (and clears the flag).
  bool skip_panel_toggle = false;
  // Shown in the combo box's window just below the combo box; the owner fills it.
  QWidget popup_panel;

  // Qt's popup, then the panel is shown when hidden and hidden (with the popup) when shown.
  void showPopup() override;

signals:
  // On every mouse press.
  void clicked();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void toggle_panel();
};
}
