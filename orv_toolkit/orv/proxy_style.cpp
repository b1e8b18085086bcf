/*
 * Overrides a few hints of the application's style and passes all other hints to QProxyStyle.
 */
#include "orv/proxy_style.h"

#include <QApplication>

namespace orv
{
// The tool-tip delays start at the values the current application style reports, and change only
// when a slot sets them.
proxy_style::proxy_style()
  : tooltip_delay(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay)),
    tooltip_cooldown(QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay))
{
}

int proxy_style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const
{
  switch (hint) {
  case QStyle::SH_ComboBox_Popup:
    return 0;
  case QStyle::SH_Slider_AbsoluteSetButtons:
    return Qt::LeftButton;
  case QStyle::SH_ToolTip_WakeUpDelay:
    return tooltip_delay;
  case QStyle::SH_ToolTip_FallAsleepDelay:
    return tooltip_cooldown;
  default:
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

void proxy_style::set_tooltip_delay(int delay)
{
  tooltip_delay = delay;
}

void proxy_style::set_tooltip_cooldown(int delay)
{
  tooltip_cooldown = delay;
}
}
