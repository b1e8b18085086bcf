// DirectDraw Surface: the surface description.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
// "DDS ", then the 124-byte surface description.
std::optional<declared_size> dds_size(const bytes& b)
{
  if (!b.has(0, 4 + 124) || !b.tag_at(0, "DDS ") || b.le(4, 4) != 124)
    return std::nullopt;
  return declared_size{b.le(16, 4), b.le(12, 4), least_bytes_per_pixel};
}
}
