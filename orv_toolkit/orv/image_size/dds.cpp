// DirectDraw Surface: the surface description.
#include "orv/image_size/reader.h"

#include <algorithm>

namespace orv::image_size
{
// "DDS ", then the 124-byte surface description. FreeImage decodes uncompressed RGB at its
// bit count (16 as 24), compressed data at 32 bits.
std::optional<declared_size> dds_size(const bytes& b)
{
  if (!b.has(0, 4 + 124) || !b.tag_at(0, "DDS ") || b.le(4, 4) != 124)
    return std::nullopt;
  const bool rgb = b.le(80, 4) & 0x40;
  const std::uint64_t bits = b.le(88, 4);
  const std::uint64_t decoded = !rgb ? 4 : bits == 16 ? 3 : std::max<std::uint64_t>((bits + 7) / 8, 1);
  return declared_size{b.le(16, 4), b.le(12, 4), peak_bytes_per_pixel(decoded, false)};
}
}
