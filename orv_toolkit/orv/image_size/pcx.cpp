// PCX: the 128-byte header.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
// ZSoft's mark, then the window's corners; FreeImage decodes 1, 4, 8 or 24 bits a pixel
// (planes times bits), through a buffer of one row of every plane and one of 2 KB.
std::optional<declared_size> pcx_size(const bytes& b)
{
  if (!b.has(0, 128) || b.data[0] != 0x0A)
    return std::nullopt;
  const std::uint64_t left = b.le(4, 2), top = b.le(6, 2), right = b.le(8, 2), bottom = b.le(10, 2);
  const std::uint64_t bits = std::uint64_t(b.data[3]) * b.data[65];
  if (left >= right || top >= bottom || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
    return std::nullopt;
  return declared_size{right - left + 1, bottom - top + 1, peak_bytes_per_pixel(bits == 24 ? 3 : 1, false),
                       b.le(66, 2) * b.data[65] + 2048};
}
}
