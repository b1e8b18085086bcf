// PCX: the 128-byte header.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
namespace
{
// FreeImage expands BytesPerLine bytes of every plane for every row, whatever the width says,
// and reads its row of three or four planes by the width. The format asks for an even
// BytesPerLine of at least what the width needs; less is read past, and far more (beyond twice
// the need and 64 bytes) only makes the rows work far past the picture: both are malformed.
bool believable_row(std::uint64_t width, std::uint64_t bits_per_plane, std::uint64_t bytes_per_line)
{
  const std::uint64_t needed = (width * bits_per_plane + 7) / 8;
  return bytes_per_line >= needed && bytes_per_line <= 2 * needed + 64;
}
}

// ZSoft's mark, then the window's corners; FreeImage decodes 1, 4, 8 or 24 bits a pixel
// (planes times bits), through a buffer of one row of every plane and one of 2 KB.
std::optional<declared_size> pcx_size(const bytes& b)
{
  if (!b.has(0, 128) || b.data[0] != 0x0A)
    return std::nullopt;
  const std::uint64_t left = b.le(4, 2), top = b.le(6, 2), right = b.le(8, 2), bottom = b.le(10, 2);
  const std::uint64_t bits = std::uint64_t(b.data[3]) * b.data[65], bytes_per_line = b.le(66, 2);
  if (left >= right || top >= bottom || (bits != 1 && bits != 4 && bits != 8 && bits != 24) ||
      !believable_row(right - left + 1, b.data[3], bytes_per_line))
    return std::nullopt;
  return declared_size{right - left + 1, bottom - top + 1, peak_bytes_per_pixel(bits == 24 ? 3 : 1, false),
                       bytes_per_line * b.data[65] + 2048};
}
}
