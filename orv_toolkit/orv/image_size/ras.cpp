// Sun raster: the 32-byte header.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
// Big-endian fields: the mark, width and height (which FreeImage takes as int), depth, type,
// colour map type and length. FreeImage decodes 1, 8, 24 or 32 bits a pixel, reads a raw
// colour map into a buffer of its declared length, and RGB rows through a buffer of one row
// by the width as declared.
std::optional<declared_size> ras_size(const bytes& b)
{
  if (!b.has(0, 32) || b.be(0, 4) != 0x59A66A95)
    return std::nullopt;
  const std::uint64_t depth = b.be(12, 4);
  if (depth != 1 && depth != 8 && depth != 24 && depth != 32)
    return std::nullopt;
  const std::uint64_t raw_map = b.be(24, 4) == 2 ? b.be(28, 4) : 0;
  return declared_size{freeimage_side(b.be(4, 4)), freeimage_side(b.be(8, 4)),
                       peak_bytes_per_pixel(depth <= 8 ? 1 : depth / 8, false), raw_map + b.be(4, 4) * 4};
}
}
