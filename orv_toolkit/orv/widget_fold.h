#pragma once
// A collapsible section: a header row with a checkable button (by default a check box
// whose indicator is a fold arrow) over a body whose height opens and closes animated.
// Checked means open. GUI thread only.
#include <QParallelAnimationGroup>
#include <QScrollArea>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLayout;
class QLayoutItem;

namespace orv
{
class widget_fold : public QWidget
{
  Q_OBJECT
public:
  // `button` may be null: a check box titled `title` is made. A caller's button gets the
  // title as a label beside it. `duration` is in milliseconds.
  widget_fold(const QString& title, QAbstractButton* button, int duration, bool open_at_start,
              QWidget* parent = nullptr);

  // Installs the body's content (replacing and deleting an earlier layout) and sets the
  // animations up for its height. Call once the content is complete.
  void set_content_layout(QLayout* content);
  // Arrow icons instead of the fold icons.
  void set_alternate_button_design();
  QHBoxLayout* get_fold_row_layout();
  // Just left of the header's stretch, also when widgets were added after it.
  void insert_into_header_before_stretch(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});
  // After the stretch, at the right end.
  void insert_into_header_after_stretch(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});
  bool is_folded() const;
  void set_folded(bool folded);

  QAbstractButton* button;
  // Minimum and maximum height of this widget, maximum height of the scroll area.
  QParallelAnimationGroup animations;
  QScrollArea scroll_area;
  int duration;
  // The initial state; the animations run forward away from it.
  bool open_at_start;
  QHBoxLayout* fold_row_layout;

public slots:
  void open();
  void close();
  void toggle();

signals:
  void opened();
  void closed();
  void state_changed(bool open);

private:
  void animate_to(bool open);

  QLayoutItem* header_stretch = nullptr;
  void animation_finished();
};
}
