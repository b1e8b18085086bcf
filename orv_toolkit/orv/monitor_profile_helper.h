#pragma once
#include <QObject>
#include <QString>

#include <lcms2.h>

#include <memory>

class QWidget;

// The text of one info type of a Little CMS profile (English, US); empty for a null
// profile or a profile without that text.
QString get_profile_info(cmsHPROFILE profile, cmsInfoType info);

namespace orv
{
class display_profile_source;

// Finds the ICC profile of the display that shows a widget and tells receivers when a
// watched window moved to another screen. Profiles handed out belong to the caller, who
// closes them with cmsCloseProfile. GUI thread only.
class monitor_profile_helper : public QObject
{
  Q_OBJECT

public:
  // Uses the platform's displays.
  explicit monitor_profile_helper(QObject* parent = nullptr);
  // Uses `source` for the displays (tests pass a fake).
  explicit monitor_profile_helper(std::unique_ptr<display_profile_source> source, QObject* parent = nullptr);
  ~monitor_profile_helper() override;

  // To be called whenever the watched window moved. Emits profile_changed when it now sits
  // on another screen whose profile opens, and somebody is connected.
  void window_moved(QWidget* widget);

  // The profile of the display showing `widget`, or null. `found` (may be null) becomes
  // true only when a profile was found and opened.
  cmsHPROFILE get_display_profile(QWidget* widget, bool* found) const;
  cmsHPROFILE get_display_profile(QWidget* widget) const;
  cmsHPROFILE get_primary_display_profile() const;

  static QString get_profile_description(cmsHPROFILE profile);
  static QString get_profile_manufacturer(cmsHPROFILE profile);
  static QString get_profile_model(cmsHPROFILE profile);
  static QString get_profile_copyright(cmsHPROFILE profile);

signals:
  // The receivers own `new_profile` and close it.
  void profile_changed(cmsHPROFILE new_profile, QString profile_description);

private:
  std::unique_ptr<display_profile_source> source;
  int last_screen = -1;
};
}
