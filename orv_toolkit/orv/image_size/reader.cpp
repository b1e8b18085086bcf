// What every format reader shares.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
std::uint64_t total_bytes(const declared_size& size)
{
  return added_bytes(decoded_bytes(size.width, size.height, size.bytes_per_pixel), size.decoder_bytes);
}

declared_size larger(const declared_size& a, const declared_size& b)
{
  return total_bytes(a) >= total_bytes(b) ? a : b;
}

std::optional<declared_size> larger(const std::optional<declared_size>& a, const std::optional<declared_size>& b)
{
  if (!a || !b)
    return a ? a : b;
  return larger(*a, *b);
}
}
