/*
 * Turns the combo box's opening into a toggle for an owner-filled panel. Each showPopup opens Qt's
 * popup and then shows or hides popup_panel just under the box, unless skip_panel_toggle spares
 * one opening.
 */
#include "orv/button_combobox.h"

#include <QPainter>

namespace orv
{
button_combobox::button_combobox(QWidget* parent) : QComboBox(parent)
{
  popup_panel.hide();
}

void button_combobox::mousePressEvent(QMouseEvent* event)
{
  QComboBox::mousePressEvent(event);
  emit clicked();
  update();
}

void button_combobox::paintEvent(QPaintEvent*)
{
  if (!custom_paint)
    return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  custom_paint(painter);
}

void button_combobox::showPopup()
{
  QComboBox::showPopup();
  if (skip_panel_toggle)
    skip_panel_toggle = false;
  else
    toggle_panel();
  update();
}

// The panel lives in the combo box's window, so it is reparented there on first use.
void button_combobox::toggle_panel()
{
  if (!popup_panel.isHidden()) {
    popup_panel.hide();
    hidePopup();
    return;
  }
  if (popup_panel.parentWidget() != window())
    popup_panel.setParent(window());
  // height() - 1 lets the panel overlap the box's bottom pixel row.
  popup_panel.move(mapTo(window(), QPoint(0, height() - 1)));
  popup_panel.show();
}
}
