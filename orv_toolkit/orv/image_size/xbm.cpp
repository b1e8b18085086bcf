// XBM: the size defines and the data as FreeImage's plugin reads them, and the defines as Qt's
// handler reads them.
#include "orv/image_size/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace orv::image_size
{
namespace
{
// XBM as FreeImage's plugin reads it: lines of at most 511 bytes, the last width and height
// defines, then the data values. Its reader does not notice the end of the data (it reads
// stale bytes and may never stop), so every value it reads must be there.
constexpr std::size_t xbm_line = 512;

struct xbm_header
{
  int width = -1, height = -1;
  int version = 0;       // 10 for "static short" data, 11 for "static char"
  std::size_t data_at = 0; // past the declaration line
};

struct cursor
{
  const bytes& b;
  std::size_t at;

  int next() { return at < b.size ? b.data[at++] : -1; } // -1 past the end
};

// FreeImage's readLine: up to xbm_line bytes through the first newline, as a C string;
// false when the data ends first, or when the line fills the plugin's whole buffer: it then
// writes its terminator one byte past it.
bool read_line(cursor& c, char (&line)[xbm_line + 1])
{
  std::size_t i = 0;
  do {
    const int ch = c.next();
    if (ch < 0)
      return false;
    line[i++] = char(ch);
  } while (line[i - 1] != '\n' && i < xbm_line);
  line[i] = '\0';
  return i < xbm_line;
}

// The same scanf patterns as the plugin, so numbers beyond an int come out as it sees them.
std::optional<xbm_header> xbm_header_of(const bytes& b)
{
  xbm_header header;
  char line[xbm_line + 1], name[xbm_line + 1];
  cursor c{b, 0};
  while (header.version == 0) {
    if (!read_line(c, line) || std::strlen(line) == xbm_line - 1)
      return std::nullopt;
    int value = 0;
    if (std::sscanf(line, "#define %512s %d", name, &value) == 2) {
      const char* underscore = std::strrchr(name, '_');
      const char* key = underscore ? underscore + 1 : name;
      if (std::strcmp(key, "width") == 0)
        header.width = value;
      else if (std::strcmp(key, "height") == 0)
        header.height = value;
    } else if (std::sscanf(line, "static short %512s = {", name) == 1) {
      header.version = 10;
    } else if (std::sscanf(line, "static char %512s = {", name) == 1 ||
               std::sscanf(line, "static unsigned char %512s = {", name) == 1) {
      header.version = 11;
    }
  }
  header.data_at = c.at;
  if (header.width == -1 || header.height == -1)
    return std::nullopt;
  return header;
}

int hex_value(int ch)
{
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  return 256; // the plugin's mark for not a digit
}

// "static short" data: the plugin reads up to an 'x', then two pairs of digits, for every two
// bytes. True when its read ends within the data: after the last value or at a syntax error.
bool short_values_end_within(cursor c, std::int64_t raster)
{
  for (std::int64_t n = 0; n < raster; n += 2) {
    for (int ch = c.next(); ch != 'x'; ch = c.next())
      if (ch < 0)
        return false;
    for (int pair = 0; pair < 2; ++pair) {
      const int high = c.next(), low = c.next();
      if (high < 0 || low < 0)
        return false;
      if ((hex_value(high) << 4) + hex_value(low) >= 256)
        return true;
    }
  }
  return true;
}

// Where the plugin's read of one value ends.
enum class value_end
{
  value,
  syntax_error, // the plugin stops reading
  past_data,
};

// One "static char" value: the plugin skips to a digit, then reads digits up to the first
// other character, taking an 'x' after a zero as a prefix.
value_end char_value(cursor& c)
{
  int value = 256;
  for (int ch = 0; value == 256; value = hex_value(ch))
    if ((ch = c.next()) < 0)
      return value_end::past_data;
  for (;;) {
    const int ch = c.next(), digit = hex_value(ch);
    if (ch < 0)
      return value_end::past_data;
    if (digit == 256 && ch != 'x' && ch != 'X')
      return value_end::value;
    if (digit != 256)
      value = value << 4 | digit;
    if (value >= 256 || (digit == 256 && value != 0))
      return value_end::syntax_error;
  }
}

// True when the plugin's read of `raster` bytes of "static char" data ends within the data.
bool char_values_end_within(cursor c, std::int64_t raster)
{
  for (std::int64_t n = 0; n < raster; ++n) {
    const value_end end = char_value(c);
    if (end != value_end::value)
      return end == value_end::syntax_error;
  }
  return true;
}

// Qt's line: up to 299 bytes through a newline, its last byte dropped, up to a NUL byte.
// Where the line ends; empty when no byte is left.
std::optional<std::string> qt_line(const bytes& b, std::size_t& at, std::size_t& length)
{
  length = std::min<std::size_t>(b.size - std::min(at, b.size), 299);
  const auto* newline = length ? static_cast<const unsigned char*>(std::memchr(b.data + at, '\n', length)) : nullptr;
  if (newline)
    length = std::size_t(newline - (b.data + at)) + 1;
  if (length == 0)
    return std::nullopt;
  std::string line(reinterpret_cast<const char*>(b.data) + at, length - 1);
  at += length;
  return line.substr(0, line.find('\0'));
}

// Qt's "#define <name> <number>": the number alone after the name, blanks around it allowed;
// 0 when the line is not such.
long qt_define(const std::string& line)
{
  const auto blanks = [&line](std::size_t at) { return line.find_first_not_of(" \t", at); };
  if (line.compare(0, 7, "#define") != 0)
    return 0;
  const std::size_t name = blanks(7);
  const std::size_t name_end = name == 7 || name == std::string::npos
                                 ? std::string::npos
                                 : line.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._", name);
  const std::size_t number = name_end == name || name_end == std::string::npos ? std::string::npos : blanks(name_end);
  if (number == std::string::npos || number == name_end || line[number] < '0' || line[number] > '9')
    return 0;
  const std::size_t end = line.find_last_not_of(" \t\n\v\f\r") + 1;
  long value = 0;
  for (std::size_t k = number; k < end; ++k) {
    if (line[k] < '0' || line[k] > '9')
      return 0;
    value = std::min(value * 10 + (line[k] - '0'), long(INT32_MAX) + 1);
  }
  return value;
}

// Qt: the first line that starts with '#' (in the first 4 KB, each under 299 bytes) defines the
// width and the next line the height, each up to 32767; it decodes one bit a pixel.
std::optional<declared_size> qt_xbm(const bytes& b)
{
  std::size_t at = 0, length = 0, total = 0;
  std::optional<std::string> line;
  do {
    line = qt_line(b, at, length);
    total += length;
    if (!line || length >= 299 || total >= 4096)
      return std::nullopt;
  } while (line->empty() || (*line)[0] != '#');
  const long width = qt_define(*line);
  line = qt_line(b, at, length);
  const long height = line ? qt_define(*line) : 0;
  if (width <= 0 || width > 32767 || height <= 0 || height > 32767)
    return std::nullopt;
  return declared_size{std::uint64_t(width), std::uint64_t(height), peak_bytes_per_pixel(1, false)};
}

// FreeImage reads the data into a raster of ((width + 7) / 8 + padding) x height bytes in int
// arithmetic, which wraps, then allocates the bitmap at the absolute sizes, 1 bit a pixel.
std::optional<declared_size> freeimage_xbm(const bytes& b)
{
  const auto header = xbm_header_of(b);
  if (!header)
    return std::nullopt;
  const std::int64_t w = header->width, h = header->height, int_max = INT32_MAX;
  const std::int64_t padding = header->version == 10 && w % 16 >= 1 && w % 16 <= 8 ? 1 : 0;
  const std::int64_t raster = ((w + 7) / 8 + padding) * h;
  if (w + 7 > int_max || raster > int_max || raster < -int_max - 1)
    return std::nullopt;
  const cursor data{b, header->data_at};
  const bool ends_within =
    header->version == 10 ? short_values_end_within(data, raster) : char_values_end_within(data, raster);
  if (raster > 0 && !ends_within)
    return std::nullopt;
  return declared_size{std::uint64_t(std::abs(w)), std::uint64_t(std::abs(h)), peak_bytes_per_pixel(1, false),
                       std::uint64_t(std::max<std::int64_t>(raster, 0))};
}
}

// The size FreeImage reads (its last size defines), counting no less than Qt's decode (by its
// first); data that FreeImage would read past is not sized.
std::optional<declared_size> xbm_size(const bytes& b)
{
  const auto freeimage = freeimage_xbm(b);
  return freeimage ? covering(freeimage, qt_xbm(b)) : std::nullopt;
}
}
