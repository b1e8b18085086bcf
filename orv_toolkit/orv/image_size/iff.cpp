// IFF ILBM and PBM: the BMHD chunks FreeImage's chunk walk reaches.
#include "orv/image_size/reader.h"

#include <algorithm>
#include <cstdint>

namespace orv::image_size
{
namespace
{
// FreeImage allocates and clears a bitmap at every BMHD it reaches, freeing the one before:
// its bytes allocated and cleared each, measured with FreeImage 3.18 at about 7.5 ns a byte
// (median of three runs; 6.1 the least).
constexpr std::uint64_t bitmap_clear_work = 30;
}

// "FORM", length, "ILBM" or "PBM ", then chunks padded to even lengths, walked as
// FreeImage walks them: while the FORM length, less each chunk, is not zero, in 32 bits, so
// a chunk end that wraps sends it back into bytes a 64-bit walk takes for data. It allocates
// anew at every BMHD it reaches (the largest counts, the others' clears as work) and stops at
// BODY, at a CMAP before any BMHD and at a plane count it can't decode. A walk that runs out of
// data (it then reads stale bytes) or comes round again can't be sized. 8 bits a pixel, or 24
// from 24 planes.
std::optional<declared_size> iff_size(const bytes& b)
{
  if (!b.tag_at(0, "FORM") || !(b.tag_at(8, "ILBM") || b.tag_at(8, "PBM ")))
    return std::nullopt;
  std::optional<declared_size> largest;
  std::uint64_t cleared = 0, largest_clear = 0; // every bitmap's bytes, the most of one
  const auto counted = [&largest, &cleared, &largest_clear]() -> std::optional<declared_size> {
    if (largest)
      largest->decode_work = decoded_bytes(cleared - largest_clear, bitmap_clear_work, 1);
    return largest;
  };
  std::uint32_t left = std::uint32_t(b.be(4, 4)) - 4;
  for (std::size_t at = 12, steps = 0; left != 0; ++steps) {
    if (b.tag_at(at, "BODY") || (b.tag_at(at, "CMAP") && !largest)) // whatever their lengths
      return counted();
    if (!b.has(at, 8) || steps > b.size)
      return std::nullopt;
    std::uint32_t length = std::uint32_t(b.be(at + 4, 4));
    if (b.tag_at(at, "BMHD")) {
      if (!b.has(at + 8, 20)) // the header's full 20 bytes, as FreeImage reads it
        return std::nullopt;
      const unsigned planes = b.data[at + 16] + (b.data[at + 17] & 1u);
      if (planes > 8 && planes != 24)
        return counted();
      const declared_size bitmap{b.be(at + 8, 2), b.be(at + 10, 2), peak_bytes_per_pixel(planes > 8 ? 3 : 1, false)};
      const std::uint64_t clear = decoded_bytes(bitmap.width, bitmap.height, planes > 8 ? 3 : 1);
      cleared = added_bytes(cleared, clear);
      largest_clear = std::max(largest_clear, clear);
      largest = larger(largest, bitmap);
    }
    length += length & 1;
    at = std::uint32_t(at + 8 + length);
    left -= length + 8;
  }
  return counted();
}
}
