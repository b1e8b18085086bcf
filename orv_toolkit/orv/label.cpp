/*
 * Two QLabel subclasses in the dark style. label lets a caller replace painting with its
 * custom_paint callback, and uses QLabel's own painting when no callback is set. clickable_label,
 * when made clickable, tracks the mouse, shows a pointing-hand cursor, and underlines its text
 * while hovered. It emits clicked on a left press and keeps that press's modifier keys until
 * release.
 */
#include "orv/label.h"

#include "orv/dark_style.h"

#include <QMouseEvent>
#include <QPainter>

namespace orv
{
label::label(const QString& text, QWidget* parent) : QLabel(text, parent)
{
  setStyleSheet(dark_style::tooltip());
}

void label::paintEvent(QPaintEvent* event)
{
  if (!custom_paint) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  custom_paint(painter);
}

clickable_label::clickable_label(const QString& text, bool clickable, QWidget* parent)
  : QLabel(text, parent), clickable(clickable), current_modifiers(Qt::NoModifier)
{
  if (clickable) {
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
  }
  apply_style(false);
}

void clickable_label::apply_style(bool underline)
{
  setStyleSheet(QStringLiteral("QLabel { text-decoration: %1; }"
                               "QToolTip { border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47); }")
                    .arg(underline ? QStringLiteral("underline") : QStringLiteral("none")));
}

void clickable_label::mousePressEvent(QMouseEvent* event)
{
  // The modifiers are stored before clicked is emitted, so the connected slots can read them.
  current_modifiers = event->modifiers();
  if (event->button() == Qt::LeftButton)
    emit clicked();
}

void clickable_label::mouseReleaseEvent(QMouseEvent* event)
{
  QLabel::mouseReleaseEvent(event);
  current_modifiers = Qt::NoModifier;
}

void clickable_label::enterEvent(QEvent* event)
{
  QLabel::enterEvent(event);
  if (clickable)
    apply_style(true);
}

void clickable_label::leaveEvent(QEvent* event)
{
  QLabel::leaveEvent(event);
  if (clickable)
    apply_style(false);
}
}
