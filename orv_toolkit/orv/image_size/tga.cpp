// TGA: the 18-byte header.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
namespace
{
// The postage stamp FreeImage decodes beside the image: at most 255 x 255 at 32 bits, in its
// read buffer, its bitmap and the copy the image keeps.
constexpr std::uint64_t stamp_bytes = 3 * 255 * 255 * 4;
}

// 16-bit width and height; FreeImage decodes 8, 16, 24 or 32 bits a pixel (15 as 16) with a
// colour map of up to 65535 entries, and reads run-length data through a cache of up to the
// file's size. Qt decodes uncompressed ones of the same size at 32 bits.
std::optional<declared_size> tga_size(const bytes& b)
{
  if (!b.has(0, 18))
    return std::nullopt;
  const unsigned depth = b.data[16];
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
    return std::nullopt;
  const std::uint64_t map = b.le(5, 2) * ((b.data[7] + 7u) / 8);
  const bool run_length = b.data[2] >= 9;
  return declared_size{b.le(12, 2), b.le(14, 2), peak_bytes_per_pixel((depth + 7) / 8, false),
                       map + stamp_bytes + (run_length ? b.size : 0)};
}
}
