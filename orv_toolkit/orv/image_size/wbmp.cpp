// WBMP: the header as FreeImage's plugin and Qt's handler each read it.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
namespace
{
// A multi-byte number: 7 bits a byte while the top bit is set. Empty when the data ends
// first or, for Qt (`most` bytes), when it runs longer.
std::optional<std::uint32_t> multi_byte(const bytes& b, std::size_t& at, std::size_t most = SIZE_MAX)
{
  std::uint32_t value = 0;
  for (std::size_t count = 1; b.has(at, 1) && count <= most; ++count) {
    const unsigned char c = b.data[at++];
    value = value << 7 | (c & 0x7Fu);
    if (!(c & 0x80))
      return value;
  }
  return std::nullopt;
}

// FreeImage: type 0, a fixed header byte whose top bit brings extension bytes (each with a
// number or up to 22 bytes of parameters), then 16-bit width and height.
std::optional<declared_size> freeimage_wbmp(const bytes& b)
{
  std::size_t at = 0;
  const auto type = multi_byte(b, at);
  if (!type || std::uint16_t(*type) != 0 || !b.has(at, 1))
    return std::nullopt;
  for (bool more = b.data[at++] & 0x80; more;) {
    if (!b.has(at, 1))
      return std::nullopt;
    const unsigned char extension = b.data[at++];
    more = extension & 0x80;
    if ((extension & 0x60) == 0x00 && !multi_byte(b, at))
      return std::nullopt;
    if ((extension & 0x60) == 0x60)
      at += ((extension & 0x70u) >> 4) + (extension & 0x0Fu);
  }
  const auto width = multi_byte(b, at);
  const auto height = width ? multi_byte(b, at) : std::nullopt;
  if (!height)
    return std::nullopt;
  return declared_size{std::uint16_t(*width), std::uint16_t(*height), peak_bytes_per_pixel(1, false)};
}

// Qt: type and fixed header bytes of 0, then width and height of up to 4 bytes.
std::optional<declared_size> qt_wbmp(const bytes& b)
{
  std::size_t at = 2;
  if (!b.has(0, 2) || b.data[0] != 0 || b.data[1] != 0)
    return std::nullopt;
  const auto width = multi_byte(b, at, 4);
  const auto height = width ? multi_byte(b, at, 4) : std::nullopt;
  if (!height)
    return std::nullopt;
  return declared_size{*width, *height, peak_bytes_per_pixel(1, false)};
}
}

std::optional<declared_size> wbmp_size(const bytes& b)
{
  return covering(freeimage_wbmp(b), qt_wbmp(b));
}
}
