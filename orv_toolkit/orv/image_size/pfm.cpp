// PFM: the header as FreeImage's plugin reads it.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
// "PF" (RGB) or "Pf" (grey) floats, then width and height; the rows are read through a
// buffer of one row.
std::optional<declared_size> pfm_size(const bytes& b)
{
  if (!b.has(0, 2) || b.data[0] != 'P' || (b.data[1] != 'F' && b.data[1] != 'f'))
    return std::nullopt;
  const bool rgb = b.data[1] == 'F';
  const auto width = freeimage_header_number(b, 2);
  const auto height = width ? freeimage_header_number(b, width->next) : std::nullopt;
  if (!height)
    return std::nullopt;
  const std::uint64_t w = freeimage_side(std::uint32_t(width->value));
  return declared_size{w, freeimage_side(std::uint32_t(height->value)),
                       rgb ? peak_bytes_per_pixel(12, true) : deep_grey_peak_bytes_per_pixel(4), decoded_bytes(w, 12, 1)};
}
}
