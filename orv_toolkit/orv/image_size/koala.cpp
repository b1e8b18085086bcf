// KOALA: a Commodore 64 picture.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
// FreeImage always decodes 320 x 200 at 4 bits, whatever the file holds.
std::optional<declared_size> koala_size(const bytes&)
{
  return declared_size{320, 200, peak_bytes_per_pixel(1, false)};
}
}
