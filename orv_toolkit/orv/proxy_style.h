#pragma once
#include <QProxyStyle>

namespace orv
{
// The platform's style with plain combo-box pop-ups, sliders that jump to a left click and
// settable tool-tip delays (milliseconds; a change applies to the next tool tip).
class proxy_style : public QProxyStyle
{
  Q_OBJECT

public:
  proxy_style();

  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

public slots:
  void set_tooltip_delay(int delay);
  void set_tooltip_cooldown(int delay);

private:
  int tooltip_delay;
  int tooltip_cooldown;
};
}
