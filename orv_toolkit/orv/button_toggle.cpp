/*
 * Toggle buttons that share one vector of members through a shared pointer, so every member sees
 * the same group. The overridden setChecked and the slot connected to toggled both enforce the
 * group rule: a checked member unchecks the others, and with keep_one_checked the last checked
 * member cannot end up unchecked. make_group must be called after the buttons exist, and each
 * destructor removes its button from the shared vector. The switch subclass rebuilds its
 * background style from two image paths on every paint, press and release, and can flip its state
 * at press time, marking that click so its release does not flip it back.
 */
#include "orv/button_toggle.h"

#include "orv/button.h"
#include "orv/dark_style.h"

#include <QMouseEvent>
#include <QStringBuilder>

#include <algorithm>

namespace orv
{
button_toggle::button_toggle(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
  setCheckable(true);
  // Clicks change the state inside QAbstractButton, which never calls this class's non-virtual
  // setChecked, so this slot is what applies the group rule to them.
  connect(this, &QAbstractButton::toggled, this, &button_toggle::group_integrity_check);
}

button_toggle::~button_toggle()
{
  leave_group();
}

void button_toggle::leave_group()
{
  if (group)
    group->erase(std::remove(group->begin(), group->end(), this), group->end());
}

void button_toggle::make_group(const group_type& members)
{
  auto shared = std::make_shared<group_type>(members);
  for (button_toggle* member : members) {
    // Leaving first takes each member out of its old vector; members of an old group that are not
    // in `members` stay behind in that old vector.
    member->leave_group();
    member->group = shared;
  }
}

bool button_toggle::other_member_checked() const
{
  if (!group)
    return false;
  return std::any_of(group->begin(), group->end(),
                     [this](const button_toggle* member) { return member != this && member->isChecked(); });
}

void button_toggle::uncheck_others()
{
  if (!group)
    return;
  // Iterates a copy, because each setChecked emits toggled and runs the members' slots while the
  // loop is still going.
  const group_type members = *group;
  for (button_toggle* member : members)
    if (member != this)
      member->setChecked(false);
}

void button_toggle::setChecked(bool checked)
{
  // Example: A and B grouped with only A checked; A.setChecked(false) returns here and A stays
  // checked.
  if (keep_one_checked && isChecked() && !other_member_checked())
    return;
  QPushButton::setChecked(checked);
  if (isChecked())
    uncheck_others();
  if (highlight_follows_checked)
    highlighted = isChecked();
}

void button_toggle::group_integrity_check(bool)
{
  // This setChecked(true) emits toggled again, so the slot runs once more with the state already
  // restored.
  if (keep_one_checked && !isChecked() && !other_member_checked())
    setChecked(true);
  if (isChecked())
    uncheck_others();
}

void button_toggle::mousePressEvent(QMouseEvent* event)
{
  QPushButton::mousePressEvent(event);
  if (highlight_follows_checked)
    highlighted = isChecked();
  // repaint paints at once, so the highlight shown matches the state the base handler just left.
  repaint();
}

void button_toggle::mouseReleaseEvent(QMouseEvent* event)
{
  QPushButton::mouseReleaseEvent(event);
  if (highlight_follows_checked)
    highlighted = isChecked();
  repaint();
}

void button_toggle::mouseDoubleClickEvent(QMouseEvent* event)
{
  // The call is virtual, so the switch subclass's press handling also applies to the second press
  // of a double click.
  mousePressEvent(event);
}

bool button_toggle::hitButton(const QPoint& pos) const
{
  return QAbstractButton::hitButton(pos);
}

void button_toggle::paintEvent(QPaintEvent* event)
{
  // Set only while null, from the size at the first paint; later resizes keep that rectangle.
  if (highlight_rect.isNull())
    highlight_rect = QRect(QPoint(1, 1), QPoint(width(), height()));
  if (highlight_follows_checked)
    highlighted = isChecked();
  last_checked = isChecked();
  QPushButton::paintEvent(event);
  if (highlighted)
    draw_highlight_frame(this, highlight_rect);
}

QString button_toggle_switch::switch_style() const
{
  return QStringLiteral("QPushButton{background-image:url(") % (isChecked() ? checked_image : unchecked_image)
      % QStringLiteral(");}") % dark_style::tooltip();
}

void button_toggle_switch::paintEvent(QPaintEvent* event)
{
  button_toggle::paintEvent(event);
  const QString style = switch_style();
  // Comparing first matters, since setting a style sheet repolishes the widget and schedules
  // another paint, which would come back here without end.
  if (styleSheet() != style)
    setStyleSheet(style);
}

void button_toggle_switch::mousePressEvent(QMouseEvent* event)
{
  button_toggle::mousePressEvent(event);
  update();
  setStyleSheet(switch_style());
  // A left press on a checked switch returns here and is left to Qt's normal click; a right press
  // on a checked switch goes on and unchecks it.
  if (!toggle_on_press || (event->button() == Qt::LeftButton && isChecked()))
    return;
  // Releasing the down state means the coming release is not a click, so Qt does not toggle the
  // state a second time.
  setDown(false);
  toggled_by_press = true;
  setChecked(!isChecked());
  setStyleSheet(switch_style());
  event->accept();
}

void button_toggle_switch::mouseReleaseEvent(QMouseEvent* event)
{
  // A moved mouse may have pressed the button down again; the click ended at the press.
  if (toggled_by_press)
    setDown(false);
  // Cleared before the base handler runs, so only the release that follows a toggling press is
  // affected.
  toggled_by_press = false;
  button_toggle::mouseReleaseEvent(event);
  update();
  setStyleSheet(switch_style());
}
}
