/*
 * Finds the ICC profile of the display that shows a widget and reports when a watched window moves
 * to another screen. A display_profile_source supplies the screen number and the raw ICC bytes.
 * open_profile checks those bytes with icc_profile_refusal before Little CMS opens them, so every
 * getter returns null for empty, refused or unreadable data. window_moved keeps the last screen in
 * last_screen and hands a newly opened profile to profile_changed receivers, or closes it when
 * none is connected. get_profile_info turns Little CMS profile texts into QStrings for the four
 * text helpers.
 */
#include "orv/monitor_profile_helper.h"

#include "orv/display_profile_source.h"
#include "orv/icc_profile_cost.h"

#include <QDebug>
#include <QMetaMethod>
#include <QWidget>

#include <cwchar>
#include <vector>

// Asks Little CMS twice: first without a buffer to learn the size in bytes, then to fill the
// buffer. A null profile or a zero answer either time gives an empty string.
QString get_profile_info(cmsHPROFILE profile, cmsInfoType info)
{
  if (!profile)
    return QString();
  const cmsUInt32Number bytes = cmsGetProfileInfo(profile, info, "en", "US", nullptr, 0);
  if (bytes == 0)
    return QString();
  // Little CMS counts bytes of wide characters; the buffer is zero-filled so a text
  // without its terminating zero still ends.
  std::vector<wchar_t> text(bytes + 1, L'\0');
  if (cmsGetProfileInfo(profile, info, "en", "US", text.data(), bytes) == 0)
    return QString();
  static_assert(sizeof(wchar_t) == 4, "profile texts are read as UCS-4");
  // The length comes from wcslen, so the string stops at the text's first zero rather than at the
  // end of the larger buffer.
  return QString::fromWCharArray(text.data(), static_cast<int>(std::wcslen(text.data())));
}

namespace orv
{
namespace
{
// Null, with a debug line, when the data is empty, Little CMS cannot open it or its pipelines
// would cost Little CMS more than icc_profile_refusal allows.
cmsHPROFILE open_profile(const QByteArray& icc)
{
  if (icc.isEmpty())
    return nullptr;
  // The cost check runs on the raw bytes before Little CMS parses them, so a refused profile is
  // never opened.
  const std::string refusal = icc_profile_refusal(icc);
  if (!refusal.empty()) {
    qDebug() << "display profile not used:" << refusal.c_str();
    return nullptr;
  }
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
  if (!profile)
    qDebug() << "cmsOpenProfileFromMem failed";
  return profile;
}
}

monitor_profile_helper::monitor_profile_helper(QObject* parent)
  : monitor_profile_helper(make_platform_display_profile_source(), parent)
{
}

monitor_profile_helper::monitor_profile_helper(std::unique_ptr<display_profile_source> source, QObject* parent)
  : QObject(parent), source(std::move(source))
{
}

monitor_profile_helper::~monitor_profile_helper() = default;

void monitor_profile_helper::window_moved(QWidget* widget)
{
  const int screen = source->screen_number(widget);
  // The first call only records the starting screen, and a move within the same screen emits
  // nothing.
  const bool first = last_screen == -1;
  if (first || screen == last_screen) {
    last_screen = screen;
    return;
  }
  // This is recorded before the lookup, so a screen whose profile fails to open is not tried again
  // until the window leaves it and comes back.
  last_screen = screen;
  bool found = false;
  cmsHPROFILE profile = get_display_profile(widget, &found);
  const QMetaMethod signal = QMetaMethod::fromSignal(&monitor_profile_helper::profile_changed);
  if (!signal.isValid())
    qWarning("signal_meta is invalid");
  // Only a connected receiver takes ownership; an opened profile that nobody receives is closed
  // below.
  if (found && isSignalConnected(signal)) {
    emit profile_changed(profile, get_profile_description(profile));
    return;
  }
  qDebug() << "Profile not changed or nobody cares about it...";
  if (profile)
    cmsCloseProfile(profile);
}

cmsHPROFILE monitor_profile_helper::get_display_profile(QWidget* widget, bool* found) const
{
  const QRect rect = widget->geometry();
  qDebug() << "Rect is" << rect;
  cmsHPROFILE profile = open_profile(source->display_icc(rect));
  if (found)
    *found = profile != nullptr;
  return profile;
}

cmsHPROFILE monitor_profile_helper::get_display_profile(QWidget* widget) const
{
  return get_display_profile(widget, nullptr);
}

cmsHPROFILE monitor_profile_helper::get_primary_display_profile() const
{
  return open_profile(source->primary_display_icc());
}

QString monitor_profile_helper::get_profile_description(cmsHPROFILE profile)
{
  return get_profile_info(profile, cmsInfoDescription);
}

QString monitor_profile_helper::get_profile_manufacturer(cmsHPROFILE profile)
{
  return get_profile_info(profile, cmsInfoManufacturer);
}

QString monitor_profile_helper::get_profile_model(cmsHPROFILE profile)
{
  return get_profile_info(profile, cmsInfoModel);
}

QString monitor_profile_helper::get_profile_copyright(cmsHPROFILE profile)
{
  return get_profile_info(profile, cmsInfoCopyright);
}
}
