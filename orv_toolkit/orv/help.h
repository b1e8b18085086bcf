#pragma once
#include <QString>

class QWidget;

namespace orv
{
// Opens the help page of the interface language in the desktop's browser. `path_template`
// holds %1 for the language code; a missing page falls back to English. The page is
// copied into a private temporary folder first; nothing is opened when that fails. When
// no browser takes the copy, a modal box over `parent` names its path.
void open_help(const QString& path_template, QWidget* parent = nullptr);

// How open_help hands the copy `page` on where the desktop's opener program decides (see
// desktop_opener.h): returns at once; when the opener is missing or reports that nothing
// took the page, the box naming it opens over `parent`, unless `parent` is gone by then.
void open_help_page_with_desktop_opener(const QString& page, QWidget* parent = nullptr);

// The help pages write Windows key names. With `mac_key_names`, "Ctrl" and "Strg" become
// "Cmd"; on every system the markers "StXrg" and "CtXrl" become "Ctrl" (a key that keeps
// its name on macOS).
QString adapt_help_key_names(QString text, bool mac_key_names);
}
