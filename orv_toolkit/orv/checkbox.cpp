/*
 * Builds Qt style sheets for the dark radio button and check box. Each init call composes a base
 * rule, the shared tooltip rule and the indicator rules into one sheet, so a later call replaces
 * the whole style. indicator_rules picks one of four indicator styles from which image paths are
 * non-empty and whether the colour is transparent black. checkbox_flat lets the styled box paint
 * first and then, only when its checked image is set, paints one of its three images over it,
 * scaled to the checked image's box.
 */
#include "orv/checkbox.h"

#include "orv/dark_style.h"

#include <QPainter>
#include <QStringBuilder>

namespace
{
// QString::arg fills the lowest-numbered placeholder first, so with arg(checked_image,
// unchecked_image) %2 takes the checked path and %3 the unchecked one; the single-image branch
// fills only %2.
QString indicator_rules(const QColor& indicator, const QString& checked_image, const QString& unchecked_image)
{
  // The outer size stays the same when toggled: 14 + 2 × 1 = 16 pixels unchecked and 10 + 2 × 3 =
  // 16 pixels checked.
  if (!checked_image.isEmpty() && !unchecked_image.isEmpty())
    return QStringLiteral(
               "QCheckBox::indicator:enabled:unchecked{image:url(%3);border:1px solid rgb(99,99,99);width:14px;height:14px;}"
               "QCheckBox::indicator:enabled:checked{image:url(%2);border:3px solid rgb(255,255,255);width:10px;height:10px;}"
               "QCheckBox::indicator:!enabled:unchecked{image:url(%3);border:1px solid rgb(99,99,99);width:14px;height:14px;}"
               "QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px solid rgb(255,255,255);width:10px;height:10px;}")
        .arg(checked_image, unchecked_image);
  // Reached also when only the unchecked path is given; that path is then ignored.
  if (!checked_image.isEmpty())
    return QStringLiteral(
               "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}"
               "QCheckBox::indicator:enabled:checked{image:url(%2);border:3px solid rgb(255,255,255);width:10px;height:10px;}"
               "QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/disabled_unchecked.png);}"
               "QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px solid rgb(255,255,255);width:10px;height:10px;}")
        .arg(checked_image);
  if (indicator == QColor(0, 0, 0, 0))
    return QStringLiteral("QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}"
                          "QCheckBox::indicator:enabled:checked{image:url(:/gui/checkbox/checked.png);}"
                          "QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/disabled_unchecked.png);}"
                          "QCheckBox::indicator:!enabled:checked{image:url(:/gui/checkbox/disabled_checked.png);}");
  // Fill and borders follow the same 16-pixel layout as the image branches, with the colour's four
  // components placed straight into rgba().
  return QStringLiteral(
             "QCheckBox::indicator:unchecked{background-color:rgba(%2,%3,%4,%5);border:1px solid rgb(99,99,99);width:14px;height:14px;}"
             "QCheckBox::indicator:checked{background-color:rgba(%2,%3,%4,%5);border:3px solid rgb(255,255,255);width:10px;height:10px;}")
      .arg(indicator.red())
      .arg(indicator.green())
      .arg(indicator.blue())
      .arg(indicator.alpha());
}

// The indicator box: 14 pixels high at the image's aspect ratio, capped at 9999 wide.
QSize indicator_size(const QImage& image)
{
  // Example: a 32 × 16 image gives ratio 2 and a 28 × 14 box.
  const double ratio = double(image.width()) / image.height();
  // 9999 / 14 is about 714; a 10000 × 10 image (ratio 1000) gives 9999 × 9.
  if (ratio > 9999.0 / 14)
    return QSize(9999, int(9999 / ratio));
  return QSize(int(ratio * 14), 14);
}
}

namespace orv
{
radio::radio(const QString& text, QWidget* parent) : QRadioButton(text, parent)
{
  init();
}

void radio::init()
{
  // The spacing is read only here, so a new `spacing` takes effect after init is called again.
  setStyleSheet(QStringLiteral("QRadioButton{spacing:%1px;}").arg(spacing)
                % QStringLiteral("QRadioButton::indicator:enabled:unchecked{image:url(:/gui/radio/unchecked.png);}"
                                 "QRadioButton::indicator:enabled:checked{image:url(:/gui/radio/checked.png);}"
                                 "QRadioButton::indicator:!enabled:unchecked{image:url(:/gui/radio/disabled_unchecked.png);}"
                                 "QRadioButton::indicator:!enabled:checked{image:url(:/gui/radio/disabled_checked.png);}")
                % dark_style::tooltip());
}

checkbox::checkbox(const QString& text, QWidget* parent, bool checked) : QCheckBox(text, parent)
{
  // Transparent black and no image paths select the toolkit's own indicator images.
  init(4, QColor(0, 0, 0, 0), QString(), QString(), QColor(198, 213, 210));
  setChecked(checked);
}

void checkbox::init(int spacing, const QColor& indicator, const QString& checked_image,
                    const QString& unchecked_image, const QColor& text_color)
{
  const QString base = QStringLiteral("QCheckBox{spacing:%1px;color:rgb(%2,%3,%4);margin: 2px 0px 2px 2px;}")
                           .arg(spacing)
                           .arg(text_color.red())
                           .arg(text_color.green())
                           .arg(text_color.blue());
  // The indicator rules come last, after the base and tooltip rules.
  setStyleSheet(base % dark_style::tooltip() % indicator_rules(indicator, checked_image, unchecked_image));
}

void checkbox_flat::paintEvent(QPaintEvent* event)
{
  QCheckBox::paintEvent(event);
  if (checked_image.isNull())
    return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  // The box is sized from the checked image, and the unchecked or disabled image is scaled into
  // that same box.
  const QSize box = indicator_size(checked_image);
  // A disabled box shows disabled_image whatever its checked state.
  const QImage& image = !isEnabled() ? disabled_image : isChecked() ? checked_image : unchecked_image;
  // Drawn at the left edge, centred vertically: a 20-pixel-high widget and a 14-pixel box give y =
  // 10 − 7 = 3.
  painter.drawImage(QRect(QPoint(0, height() / 2 - box.height() / 2), box), image, image.rect());
}
}
