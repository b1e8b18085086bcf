// Dr. Halo CUT: the 8-byte header.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
// 16-bit width and height; FreeImage decodes 8 bits a pixel.
std::optional<declared_size> cut_size(const bytes& b)
{
  if (!b.has(0, 8))
    return std::nullopt;
  return declared_size{b.le(0, 2), b.le(2, 2), peak_bytes_per_pixel(1, false)};
}
}
