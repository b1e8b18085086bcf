#pragma once
#include <iosfwd>

class QString;

namespace orv
{
// Natural "less": digit runs compare by value (digits before any other character), other
// characters by UTF-16 code unit; a string that begins the other comes first.
// Runs longer than 18 digits overflow and then compare in no defined order.
bool compare_qstring_naturally(const QString& a, const QString& b);
}

// Writes the UTF-8 bytes of `text` (zero bytes included) to `stream`.
std::ostream& operator<<(std::ostream& stream, const QString& text);
