// SGI images: the 512-byte header.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
// FreeImage decodes one to four channels, at 8 bits for one, 24 for three, else 32; the RLE
// row table it reads first grows with the channel count, so other counts are not sized.
std::optional<declared_size> sgi_size(const bytes& b)
{
  if (!b.has(0, 12) || b.be(0, 2) != 474)
    return std::nullopt;
  const std::uint64_t dimension = b.be(4, 2);
  const std::uint64_t channels = dimension < 3 ? 1 : b.be(10, 2);
  if (channels == 0 || channels > 4)
    return std::nullopt;
  const std::uint64_t height = dimension < 2 ? 1 : b.be(8, 2);
  const std::uint64_t decoded = channels == 1 ? 1 : channels == 3 ? 3 : 4;
  const std::uint64_t row_table = b.data[2] == 1 ? decoded_bytes(height, channels, 4) : 0;
  return declared_size{b.be(6, 2), height, b.data[3] == 2 ? deep_bytes_per_pixel : peak_bytes_per_pixel(decoded, false),
                       row_table};
}
}
