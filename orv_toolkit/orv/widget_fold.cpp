/*
 * Builds a fold whose header row holds the checkable button and, for a caller's button, a title
 * label, over a scroll-area body held at zero height while folded. set_content_layout measures the
 * content and loads three parallel property animations with the closed and open heights. A click,
 * or toggle() emitting the button's clicked signal, runs animate_to, which picks the direction.
 * The group's finished signal becomes opened() or closed() and state_changed(). The button's
 * checked state is the only record of open or closed; the animations follow it.
 */
#include "orv/widget_fold.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace orv
{
widget_fold::widget_fold(const QString& title, QAbstractButton* button, int duration, bool open_at_start,
                         QWidget* parent)
    : QWidget(parent), button(button), duration(duration), open_at_start(open_at_start),
      fold_row_layout(new QHBoxLayout)
{
  setStyleSheet(QStringLiteral("*{color:rgb(150,150,150);}"));
  // A null `button` gets a check box made here. From then on only this->button is used, while the
  // check further down tests the argument to tell a caller's button apart.
  if (!this->button) {
    this->button = new QCheckBox(title);
    this->button->setStyleSheet(QStringLiteral(
        "QCheckBox{font-size: 16px;}"
        "QCheckBox::indicator:unchecked{image:url(:/gui/fold_closed.png);}"
        "QCheckBox::indicator:checked{image:url(:/gui/fold_open.png);}"
        "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"));
  }
  this->button->setCheckable(true);
  this->button->setChecked(open_at_start);

  scroll_area.setObjectName(QStringLiteral("orv--widget_fold.scroll"));
  scroll_area.setStyleSheet(QStringLiteral("orv--widget_fold.scroll { border: none; }"));
  scroll_area.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll_area.setFrameShape(QFrame::NoFrame);
  scroll_area.setMaximumHeight(0);
  scroll_area.setMinimumHeight(0);

  // The order matters: set_content_layout reaches these by index, with 0 and 1 for this widget's
  // heights and 2 for the body.
  animations.addAnimation(new QPropertyAnimation(this, "minimumHeight"));
  animations.addAnimation(new QPropertyAnimation(this, "maximumHeight"));
  animations.addAnimation(new QPropertyAnimation(&scroll_area, "maximumHeight"));
  // Connected once here, so every change ends in exactly one opened() or closed().
  connect(&animations, &QAbstractAnimation::finished, this, &widget_fold::animation_finished);

  auto* main_layout = new QVBoxLayout;
  main_layout->setSpacing(0);
  main_layout->setContentsMargins(0, 0, 0, 0);
  fold_row_layout->setContentsMargins(10, 5, 10, 5);
  fold_row_layout->setSpacing(10);
  fold_row_layout->addWidget(this->button);
  if (button) {
    auto* label = new QLabel(title);
    label->setStyleSheet(QStringLiteral("QLabel{font-size: 16px; }"));
    fold_row_layout->addWidget(label);
  }
  fold_row_layout->addStretch(1);
  // The stretch item is kept rather than its index, so inserts before it still land right even
  // after widgets were added behind it.
  header_stretch = fold_row_layout->itemAt(fold_row_layout->count() - 1);
  main_layout->addLayout(fold_row_layout);
  main_layout->addWidget(&scroll_area, 1);
  setLayout(main_layout);

  // Connected to clicked, not toggled, so setChecked alone never starts an animation; toggle()
  // emits clicked itself.
  connect(this->button, &QAbstractButton::clicked, this, &widget_fold::animate_to);
}

void widget_fold::set_content_layout(QLayout* content)
{
  delete scroll_area.layout();
  scroll_area.setLayout(content);
  // Take a header of 30 pixels and content of 120, with the body still at zero: closed_height is
  // 30 and open_height is 150. Open at start, the widget is fixed at 150 and the animations run
  // 150 to 30 and 120 to 0. Otherwise they run 30 to 150 and 0 to 120.
  const int content_height = content->sizeHint().height();
  const int closed_height = sizeHint().height() - scroll_area.maximumHeight();
  const int open_height = closed_height + content_height;
  if (open_at_start) {
    scroll_area.setMaximumHeight(content_height);
    setMinimumHeight(open_height);
    setMaximumHeight(open_height);
  }
  for (int i = 0; i < 2; ++i) {
    auto* animation = static_cast<QPropertyAnimation*>(animations.animationAt(i));
    animation->setDuration(duration);
    animation->setStartValue(open_at_start ? open_height : closed_height);
    animation->setEndValue(open_at_start ? closed_height : open_height);
  }
  auto* body = static_cast<QPropertyAnimation*>(animations.animationAt(2));
  body->setDuration(duration);
  body->setStartValue(open_at_start ? content_height : 0);
  body->setEndValue(open_at_start ? 0 : content_height);
}

void widget_fold::set_alternate_button_design()
{
  button->setStyleSheet(QStringLiteral(
      "QCheckBox{font-size:16px;spacing:7px;}"
      "QCheckBox::indicator:unchecked{image:url(:/gui/checkbox/icon_arrow_down_2.png);width:14px;height:14px;}"
      "QCheckBox::indicator:checked  {image:url(:/gui/checkbox/icon_arrow_up_2.png);width:14px;height:14px;}"
      "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"));
}

QHBoxLayout* widget_fold::get_fold_row_layout()
{
  return fold_row_layout;
}

void widget_fold::insert_into_header_before_stretch(QWidget* widget, int stretch, Qt::Alignment alignment)
{
  fold_row_layout->insertWidget(fold_row_layout->indexOf(header_stretch), widget, stretch, alignment);
}

void widget_fold::insert_into_header_after_stretch(QWidget* widget, int stretch, Qt::Alignment alignment)
{
  fold_row_layout->addWidget(widget, stretch, alignment);
}

void widget_fold::open()
{
  if (!button->isChecked())
    toggle();
}

void widget_fold::close()
{
  if (button->isChecked())
    toggle();
}

void widget_fold::toggle()
{
  // setChecked does not emit clicked, so the signal is emitted by hand to reach animate_to just as
  // a user's click would.
  const bool open = !button->isChecked();
  button->setChecked(open);
  emit button->clicked(open);
}

bool widget_fold::is_folded() const
{
  return !button->isChecked();
}

void widget_fold::set_folded(bool folded)
{
  if (folded != is_folded())
    toggle();
}

// A change during a running animation turns it round where it stands.
void widget_fold::animate_to(bool open)
{
  // Forward always means away from open_at_start. Setting the direction on a running group
  // reverses it from where it stands instead of restarting it.
  animations.setDirection(open != open_at_start ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  if (animations.state() != QAbstractAnimation::Running)
    animations.start();
}

void widget_fold::animation_finished()
{
  if (button->isChecked())
    emit opened();
  else
    emit closed();
  emit state_changed(button->isChecked());
}
}
