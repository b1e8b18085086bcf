/*
 * Compares strings in natural order, reading digit runs as numbers, and writes QStrings to
 * standard streams as UTF-8.
 */
#include "orv/natural_order.h"

#include <QString>

#include <cstdint>
#include <ostream>

namespace orv
{
namespace
{
// Reads the digit run at `i` and leaves `i` after it.
std::uint64_t read_number(const QString& s, int& i)
{
  std::uint64_t value = 0;
  for (; i < s.size() && s.at(i).isDigit(); ++i)
    value = value * 10 + static_cast<std::uint64_t>(s.at(i).digitValue());
  return value;
}
}

// The two strings keep separate indexes because equal numbers may use different digit counts.
// "file9" comes before "file10" since 9 < 10, while neither of "a01" and "a1" is less than the
// other.
bool compare_qstring_naturally(const QString& a, const QString& b)
{
  int i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool a_digit = a.at(i).isDigit(), b_digit = b.at(j).isDigit();
    if (a_digit && b_digit) {
      const std::uint64_t x = read_number(a, i), y = read_number(b, j);
      if (x != y)
        return x < y;
      continue;
    }
    if (a_digit != b_digit)
      return a_digit;
    if (a.at(i) != b.at(j))
      return a.at(i).unicode() < b.at(j).unicode();
    ++i, ++j;
  }
  return j < b.size();
}
}

std::ostream& operator<<(std::ostream& stream, const QString& text)
{
  const QByteArray bytes = text.toUtf8();
  return stream.write(bytes.constData(), bytes.size());
}
