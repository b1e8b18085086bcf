#pragma once
#include <QString>

namespace orv
{
// Qt's eliding (QFontMetrics::elidedText) and its drawing of plain text (QPainter::drawText)
// read U+009C as the separator between length variants of one text and show only one of
// them. A text from outside (a file name) loses that character instead and shows whole.
QString without_variant_separators(QString text);
}
