/*
 * Unrelated helpers: whole-second sleep, date text to time_t and time to text, conversion between
 * code points and UTF-8 or UTF-16, a one-level directory listing, length-bounded formatting and a
 * 32-bit MurmurHash3. They share no state and need no call order; date parsing tries a fixed table
 * of six layouts in turn.
 */
#include "orv/misc.h"

#include "orv/exception.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv
{
void sleep_double(double seconds)
{
  // Whole seconds that do not fit a signed 64-bit integer count as negative, as NaN does.
  constexpr double int64_end = 9223372036854775808.0; // 2^63
  // The negated test also catches NaN; anything below one second does not sleep, since only whole
  // seconds are kept.
  if (!(seconds >= 1.0) || seconds >= int64_end)
    return;
  // About 2^63 nanoseconds in seconds: from here on the nanosecond count would overflow, so the
  // longest duration is used. Otherwise 2.7 becomes 2 seconds, 2000000000 nanoseconds.
  constexpr double max_seconds = 9223372036.0;
  const auto duration = seconds >= max_seconds ? std::chrono::nanoseconds::max()
                                               : std::chrono::nanoseconds(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
  std::this_thread::sleep_for(duration);
}

namespace
{
// Layout of a date text: positions of day, month and year, and the year's width.
struct date_layout
{
  std::size_t length;
  char separator;
  std::size_t first_separator;
  std::size_t day, month, year, year_width;
};

// Fields in order: length, separator, first separator, day, month, year, year width. "DD.MM.YYYY"
// is length 10 with '.' at 2 and 5, day at 0, month at 3 and a 4-wide year at 6.
constexpr date_layout date_layouts[] = {
    {8, '-', 2, 6, 3, 0, 2}, {8, '.', 2, 0, 3, 6, 2}, {8, '/', 2, 3, 0, 6, 2},
    {10, '-', 4, 8, 5, 0, 4}, {10, '.', 2, 0, 3, 6, 4}, {10, '/', 2, 3, 0, 6, 4},
};

bool matches(const std::string& text, const date_layout& layout)
{
  // Only length and the two separators, three characters apart, are checked; the first matching
  // layout in table order wins.
  return text.size() == layout.length && text[layout.first_separator] == layout.separator &&
         text[layout.first_separator + 3] == layout.separator;
}

// Keeps digits and '-', blanks the rest, reads a base-10 integer; 0 when nothing is kept.
int read_field(const std::string& text, std::size_t pos, std::size_t width)
{
  std::string field = text.substr(pos, width);
  bool kept = false;
  for (char& c : field) {
    const bool keep = std::isdigit(static_cast<unsigned char>(c)) || c == '-';
    kept = kept || keep;
    if (!keep)
      c = ' ';
  }
  // "a5" becomes " 5" and reads 5; "ab" keeps nothing and gives 0.
  return kept ? static_cast<int>(std::strtol(field.c_str(), nullptr, 10)) : 0;
}

int full_year(int year, std::size_t width)
{
  if (width != 2)
    return year;
  // Two-digit years pivot at 70: 69 becomes 2069, 70 becomes 1970.
  return year < 70 ? 2000 + year : 1900 + year;
}
}

time_t timestamp_conversion(const std::string& date)
{
  std::tm tm{};
  tm.tm_hour = 1;
  tm.tm_year = (date.size() == 8 ? 2000 : 0) - 1900;
  // These fallbacks stay when no layout matches; mktime normalises them, so day 0 and month -1 of
  // 2000 roll back into late 1999.
  tm.tm_mon = -1;
  for (const auto& layout : date_layouts) {
    if (!matches(date, layout))
      continue;
    tm.tm_mday = read_field(date, layout.day, 2);
    tm.tm_mon = read_field(date, layout.month, 2) - 1;
    tm.tm_year = full_year(read_field(date, layout.year, layout.year_width), layout.year_width) - 1900;
    break;
  }
  // Standard time is forced, so the result does not shift with daylight saving.
  tm.tm_isdst = 0;
  return std::mktime(&tm);
}

std::string timestamp_conversion(const long& time, const std::string& format)
{
  const std::time_t value = time == 0 ? std::time(nullptr) : static_cast<std::time_t>(time);
  const std::tm* local = std::localtime(&value);
  if (!local)
    return {};
  char buffer[100];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), local);
  return std::string(buffer, length);
}

std::array<std::uint8_t, 4> unicode_character_to_utf8(std::uint32_t c)
{
  using b = std::uint8_t;
  // U+00E9 gives 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9.
  if (c < 0x80)
    return {b(c), 0, 0, 0};
  if (c < 0x800)
    return {b(0xC0 | c >> 6), b(0x80 | (c & 0x3F)), 0, 0};
  if (c <= 0xFFFF)
    return {b(0xE0 | c >> 12), b(0x80 | ((c >> 6) & 0x3F)), b(0x80 | (c & 0x3F)), 0};
  if (c <= 0x10FFFF)
    return {b(0xF0 | c >> 18), b(0x80 | ((c >> 12) & 0x3F)), b(0x80 | ((c >> 6) & 0x3F)), b(0x80 | (c & 0x3F))};
  return {0, 0, 0, 0};
}

std::array<std::uint32_t, 2> unicode_character_to_utf16(std::uint32_t c)
{
  if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF))
    return {c, 0};
  // U+1F600: 0xF600 >> 10 is 0x3D, giving 0xD83D; the low ten bits 0x200 give 0xDE00.
  if (c >= 0x10000 && c <= 0x10FFFF)
    return {0xD800 | (c - 0x10000) >> 10, 0xDC00 | (c & 0x3FF)};
  return {0, 0};
}

// Continuation bytes are not checked; each adds its low seven bits.
std::uint32_t utf8_to_unicode_character(char*& cursor, std::size_t available)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(cursor);
  const unsigned lead = bytes[0];
  std::size_t length = 0;
  std::uint32_t value = 0;
  // A lead of 0x80 to 0xBF, or 0xF8 and above, leaves length 0 and fails.
  if (lead < 0x80)
    length = 1, value = lead;
  else if ((lead & 0xE0) == 0xC0)
    length = 2, value = lead & 0x1F;
  else if ((lead & 0xF0) == 0xE0)
    length = 3, value = lead & 0x0F;
  else if ((lead & 0xF8) == 0xF0)
    length = 4, value = lead & 0x07;
  if (length == 0 || available < length)
    return 0;
  for (std::size_t i = 1; i < length; ++i)
    value = (value << 6) + (bytes[i] & 0x7F);
  cursor += length;
  return value;
}

std::uint32_t utf16_to_unicode_character(wchar_t*& cursor, std::size_t available)
{
  const std::uint32_t high = static_cast<std::uint32_t>(cursor[0]);
  // A unit outside the high-surrogate range is returned as it is, a lone low surrogate included.
  if (high < 0xD800 || high > 0xDBFF) {
    cursor += 1;
    return high;
  }
  if (available < 2)
    return 0;
  const std::uint32_t low = static_cast<std::uint32_t>(cursor[1]);
  // Position and signature are fixed so that the message reads the same with every compiler.
  assert_throw(0xDC00 <= low && low <= 0xDFFF, __FILE__, 198,
               "uint32_t orv::utf16_to_unicode_character(wchar_t *&, size_t)", "0xDC00<=ptr[1]&&ptr[1]<=0xDFFF");
  cursor += 2;
  // Masking drops the 0xD800 marker: 0xD83D gives 0xF400, plus 0x200 from 0xDE00 and 0x10000 makes
  // 0x1F600.
  return ((high << 10) & 0xFFC00) + (low & 0x3FF) + 0x10000;
}

std::string current_working_dir()
{
  static char buffer[1024];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

namespace
{
dir_entry make_entry(const std::string& folder, const std::string& name)
{
  dir_entry entry{name, folder + "/" + name, false};
  struct stat status;
  if (stat(entry.path.c_str(), &status) == 0)
    entry.is_dir = S_ISDIR(status.st_mode);
  else
    std::perror(("The following error occurred with " + entry.path).c_str());
  for (char& c : entry.path)
    if (c == '\\')
      c = '/';
  return entry;
}
}

// "/" loses its slash like any folder, so the root is opened by name and its entries
// still get the paths "/<name>".
std::vector<dir_entry> read_dir(std::string folder)
{
  // Only one trailing slash is dropped, so a path is not built as "folder//name".
  if (!folder.empty() && folder.back() == '/')
    folder.pop_back();
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir)
    return {};
  std::vector<dir_entry> entries;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..")
      entries.push_back(make_entry(folder, name));
  }
  closedir(dir);
  return entries;
}

std::string snprintf(std::size_t size, const char* format, ...)
{
  std::string text(size, '\0');
  va_list args;
  va_start(args, format);
  // size + 1 bytes: the text and its terminator, which std::string keeps room for.
  const int length = std::vsnprintf(&text[0], size + 1, format, args);
  va_end(args);
  if (length < 0)
    return {};
  // vsnprintf returns the full length it wanted; clamping keeps what was written, so size 3 with
  // "hello" gives "hel".
  text.resize(std::min(static_cast<std::size_t>(length), size));
  return text;
}

namespace
{
std::uint32_t rotl32(std::uint32_t x, int r)
{
  // r is 13 or 15 here, so neither shift reaches 32.
  return (x << r) | (x >> (32 - r));
}

std::uint32_t fmix32(std::uint32_t h)
{
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

std::uint32_t mix_k1(std::uint32_t k1)
{
  k1 *= 0xcc9e2d51;
  k1 = rotl32(k1, 15);
  return k1 * 0x1b873593;
}
}

std::uint32_t hash_murmur3_32(const unsigned char* data, std::size_t length, std::uint32_t seed)
{
  std::uint32_t h1 = seed;
  const std::size_t blocks = length / 4;
  for (std::size_t i = 0; i < blocks; ++i) {
    const unsigned char* p = data + i * 4;
    // Each 4-byte block is read little-endian whatever the host order, so hashes match across
    // machines.
    const std::uint32_t k1 = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
    h1 ^= mix_k1(k1);
    h1 = rotl32(h1, 13);
    h1 = h1 * 5 + 0xe6546b64;
  }
  const unsigned char* tail = data + blocks * 4;
  std::uint32_t k1 = 0;
  // The one to three leftover bytes are folded in as one extra block; a length divisible by 4
  // skips this.
  switch (length & 3) {
  case 3: k1 ^= std::uint32_t(tail[2]) << 16; [[fallthrough]];
  case 2: k1 ^= std::uint32_t(tail[1]) << 8; [[fallthrough]];
  case 1: k1 ^= tail[0]; h1 ^= mix_k1(k1);
  }
  // Mixing in the length separates inputs that differ only by trailing zero bytes, which add
  // nothing to k1.
  h1 ^= static_cast<std::uint32_t>(length);
  return fmix32(h1);
}
}
