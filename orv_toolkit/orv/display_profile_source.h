#pragma once
#include <QByteArray>

#include <memory>

class QRect;
class QWidget;

namespace orv
{
// Where the ICC profiles of the displays come from. Each system has its own layer; tests
// hand a fake to monitor_profile_helper.
class display_profile_source
{
public:
  virtual ~display_profile_source();
  // The number of the screen that shows `widget`, -1 when none does.
  virtual int screen_number(const QWidget* widget) const;
  // The ICC data of the display that shows `rect` (desktop coordinates); empty when that
  // display has no profile or none shows the rectangle.
  virtual QByteArray display_icc(const QRect& rect) const = 0;
  // The ICC data of the main display; empty when it has no profile.
  virtual QByteArray primary_display_icc() const = 0;
};

// The layer of the system the program was built for.
std::unique_ptr<display_profile_source> make_platform_display_profile_source();
}
