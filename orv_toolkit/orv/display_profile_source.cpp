/*
 * Default screen lookup: the widget's screen index in Qt's screen list, -1 when absent.
 */
#include "orv/display_profile_source.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace orv
{
display_profile_source::~display_profile_source() = default;

int display_profile_source::screen_number(const QWidget* widget) const
{
  return QGuiApplication::screens().indexOf(widget->screen());
}
}
