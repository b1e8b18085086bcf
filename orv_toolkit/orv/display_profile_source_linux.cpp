// Linux has no desktop-wide colour management API that every session offers; displays
// report no profile, and images are shown without display colour correction.
#include "orv/display_profile_source.h"

#include <QDebug>
#include <QRect>

namespace orv
{
namespace
{
class linux_display_profile_source : public display_profile_source
{
public:
  QByteArray display_icc(const QRect&) const override
  {
    qDebug() << "Requested screen has no ICC profile assocciated";
    return {};
  }

  QByteArray primary_display_icc() const override
  {
    qDebug() << "Requested screen has no ICC profile assocciated";
    return {};
  }
};
}

std::unique_ptr<display_profile_source> make_platform_display_profile_source()
{
  return std::make_unique<linux_display_profile_source>();
}
}
