#pragma once
// Toggle buttons that keep their group consistent, and a switch drawn from two images.
#include <QPushButton>
#include <QRect>

#include <memory>
#include <vector>

namespace orv
{
class button_toggle : public QPushButton
{
  Q_OBJECT
public:
  using group_type = std::vector<button_toggle*>;

  explicit button_toggle(const QString& text = QString(), QWidget* parent = nullptr);
  ~button_toggle() override;

  // Joins the buttons into one group (each leaves the group it was in).
  static void make_group(const group_type& members);

  // Group-aware: checking unchecks the other members; with `keep_one_checked` the only
  // checked member of a group cannot be unchecked.
  void setChecked(bool checked);

  // Shared by all members of the group, this button included.
  std::shared_ptr<group_type> group;
  bool keep_one_checked = false;
  bool last_checked = false;
  QRect highlight_rect;
  bool highlighted = false;
  bool highlight_follows_checked = false;

public slots:
  // Re-establishes the group rule after a change of the checked state (runs on every
  // toggle, clicks included).
  void group_integrity_check(bool);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

private:
  bool other_member_checked() const;
  void uncheck_others();
  void leave_group();
};

// The background image follows the checked state. With `toggle_on_press` a right press
// always toggles and a left press toggles an unchecked switch; that click then ends at
// the press, so its release does not toggle back.
class button_toggle_switch : public button_toggle
{
  Q_OBJECT
public:
  using button_toggle::button_toggle;

  QString unchecked_image;
  QString checked_image;
  bool toggle_on_press = false;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  QString switch_style() const;
  bool toggled_by_press = false;
};
}
