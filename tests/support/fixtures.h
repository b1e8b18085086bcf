#pragma once
// Test fixtures made at test time: real image files, tagged by the real ExifTool.
#include <QColor>
#include <QString>
#include <QStringList>

namespace zt::test
{
// Writes a w x h image in the format given by the path's suffix; returns false on failure.
bool make_image(const QString& path, int w = 64, int h = 48, QColor colour = QColor(120, 80, 40));

// Runs the system's exiftool script with "perl" and `args` (tags are written in place,
// without a backup copy). Returns ExifTool's standard output; empty and a warning on failure.
QString run_exiftool(const QStringList& args);

// Path of the exiftool script found on PATH, or empty.
QString exiftool_script();
}
