#pragma once
// Style-sheet texts of the toolkit's dark look that several widgets share, and the
// placeholder filling used by the style templates.
#include <QString>
#include <QStringList>

namespace orv
{
// Replaces, in one pass, every %1 with values[0], %2 with values[1], ...; placeholders
// without a value stay. Text inserted is never scanned again. Never warns.
QString fill_placeholders(const QString& text, const QStringList& values);

// Replaces every occurrence of the lowest-numbered placeholder left in `text` with
// `value`, as QString::arg does; returns `text` unchanged (and silently) when none is left.
QString fill_lowest_placeholder(const QString& text, const QString& value);

namespace dark_style
{
QString tooltip();
// Padded buttons framed by the dark border images (message boxes, dialogs).
QString dialog_buttons();
QString combobox_field();
// The popup list; `extra` is added as the last declarations of the rule.
QString combobox_view(const QString& extra);
QString combobox_item();
QString combobox_drop_down();
// The down arrow, the tool tip and the compact vertical scroll-bar rules.
QString combobox_arrow_tooltip_scrollbars();
}
}
