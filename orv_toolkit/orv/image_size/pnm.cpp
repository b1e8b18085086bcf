// PBM, PGM and PPM, ASCII and raw: the header as FreeImage's plugin and Qt's handler each
// read it.
#include "orv/image_size/reader.h"

#include <cctype>

namespace orv::image_size
{
namespace
{
bool bitmap_type(unsigned char type)
{
  return type == '1' || type == '4';
}

bool grey_type(unsigned char type)
{
  return type == '2' || type == '5';
}

// FreeImage: 1 bit, 8 bits or 16-bit grey, 24 bits or 48-bit RGB, by the largest value.
std::uint64_t freeimage_bytes_per_pixel(unsigned char type, std::int32_t largest)
{
  if (bitmap_type(type))
    return peak_bytes_per_pixel(1, false);
  if (grey_type(type))
    return largest > 255 ? deep_grey_peak_bytes_per_pixel(2) : peak_bytes_per_pixel(1, false);
  return largest > 255 ? peak_bytes_per_pixel(6, true) : peak_bytes_per_pixel(3, false);
}

// FreeImage: 'P' and the type, then width, height and (but for bitmaps) the largest value,
// 1 to 65535, else it allocates nothing.
std::optional<declared_size> freeimage_pnm(const bytes& b)
{
  if (!b.has(0, 2) || b.data[0] != 'P' || b.data[1] < '1' || b.data[1] > '6')
    return std::nullopt;
  const unsigned char type = b.data[1];
  const auto width = freeimage_header_number(b, 2);
  const auto height = width ? freeimage_header_number(b, width->next) : std::nullopt;
  const auto largest = bitmap_type(type) || !height ? height : freeimage_header_number(b, height->next);
  if (!largest)
    return std::nullopt;
  const std::int32_t most = bitmap_type(type) ? 1 : largest->value;
  if (most <= 0 || most > 65535)
    return std::nullopt;
  return declared_size{freeimage_side(std::uint32_t(width->value)), freeimage_side(std::uint32_t(height->value)),
                       freeimage_bytes_per_pixel(type, most)};
}

// Qt's number: blanks and '#' comments before it; digits up to another character (a '#' then
// ends the line too) or the end of the data; -1 when there is none.
std::int32_t qt_number(const bytes& b, std::size_t& at)
{
  const auto skip_line = [&b, &at] {
    while (at < b.size && b.data[at++] != '\n') {
    }
  };
  std::int32_t value = -1;
  while (at < b.size) {
    const unsigned char c = b.data[at++];
    const bool digit = c >= '0' && c <= '9';
    if (value != -1 && digit) {
      value = std::int32_t(std::uint32_t(value) * 10u + (c - '0'));
      continue;
    }
    if (value != -1 || (!digit && c != '#' && !std::isspace(c))) {
      if (c == '#' && value != -1)
        skip_line();
      break;
    }
    if (digit)
      value = c - '0';
    else if (c == '#')
      skip_line();
  }
  return value;
}

// Qt: "P", the type and a blank, then the numbers; sides up to 32767. Mono, 8-bit grey or
// 32-bit RGB.
std::optional<declared_size> qt_pnm(const bytes& b)
{
  if (!b.has(0, 3) || b.data[0] != 'P' || b.data[1] < '1' || b.data[1] > '6' || !std::isspace(b.data[2]))
    return std::nullopt;
  const unsigned char type = b.data[1];
  std::size_t at = 3;
  const std::int32_t width = qt_number(b, at), height = qt_number(b, at);
  const std::int32_t most = bitmap_type(type) ? 1 : qt_number(b, at);
  if (width <= 0 || width > 32767 || height <= 0 || height > 32767 || most <= 0 || most > 65535)
    return std::nullopt;
  const bool rgb = !bitmap_type(type) && !grey_type(type);
  return declared_size{std::uint64_t(width), std::uint64_t(height),
                       rgb ? least_bytes_per_pixel : peak_bytes_per_pixel(1, false)};
}
}

std::optional<declared_size> pnm_size(const bytes& b)
{
  return covering(freeimage_pnm(b), qt_pnm(b));
}
}
