// Kodak Photo CD.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
// FreeImage decodes the base image whatever the file holds: 768 x 512 at 24 bits, through
// three buffers of a row.
std::optional<declared_size> pcd_size(const bytes&)
{
  constexpr std::uint64_t width = 768;
  return declared_size{width, 512, peak_bytes_per_pixel(3, false), 3 * width};
}
}
