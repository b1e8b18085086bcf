/*
 * Builds the dark combo box, whose style sheet is assembled once from the dark_style pieces at
 * construction. It emits clicked after each mouse release and swallows wheel events when
 * ignore_wheel is set; the companion line edit defers its select-all until the focus event is
 * done.
 */
#include "orv/combobox.h"

#include "orv/dark_style.h"

#include <QStringBuilder>
#include <QTimer>
#include <QWheelEvent>

namespace orv
{
combobox::combobox(bool ignore_wheel, QWidget* parent) : QComboBox(parent), ignore_wheel(ignore_wheel)
{
  setStyleSheet(dark_style::combobox_field() % dark_style::combobox_view(QStringLiteral("color:rgb(198,213,210);"))
                % dark_style::combobox_item() % dark_style::combobox_drop_down()
                % dark_style::combobox_arrow_tooltip_scrollbars());
}

void combobox::mouseReleaseEvent(QMouseEvent* event)
{
  QComboBox::mouseReleaseEvent(event);
  emit clicked();
}

void combobox::wheelEvent(QWheelEvent* event)
{
  if (ignore_wheel)
    event->accept();
  else
    QComboBox::wheelEvent(event);
}

void combobox_lineedit::focusInEvent(QFocusEvent* event)
{
  QLineEdit::focusInEvent(event);
  // A zero-delay timer runs after the pending mouse handling that brought the focus.
  QTimer::singleShot(0, this, &QLineEdit::selectAll);
}
}
