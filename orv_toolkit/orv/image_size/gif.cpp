// GIF: the first frame's image descriptor.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
namespace
{
// What follows a GIF block's label: sub-blocks of a length byte and that many bytes, up to a
// zero length. Where the next block starts; empty when the data ends first.
std::optional<std::size_t> past_sub_blocks(const bytes& b, std::size_t at)
{
  for (;;) {
    if (!b.has(at, 1))
      return std::nullopt;
    const std::size_t length = b.data[at];
    if (length == 0)
      return at + 1;
    at += 1 + length;
  }
}
}

// FreeImage decodes a GIF's first frame alone, allocated at its image descriptor's size (not
// the logical screen's): the blocks before it are skipped as its plugin skips them.
std::optional<declared_size> gif_size(const bytes& b)
{
  if (!b.has(0, 13) || (std::memcmp(b.data, "GIF87a", 6) != 0 && std::memcmp(b.data, "GIF89a", 6) != 0))
    return std::nullopt;
  std::size_t table = 0;
  if (b.data[10] & 0x80) // the global colour table
    table = 3 * (std::size_t(2) << (b.data[10] & 7));
  // Extensions (a label, then sub-blocks) up to the first image descriptor: left, top, width,
  // height, flags. The trailer, or a block the plugin refuses, means no frame.
  for (std::optional<std::size_t> at = 13 + table; at && b.has(*at, 1); at = past_sub_blocks(b, *at + 2)) {
    if (b.data[*at] == 0x2C && b.has(*at + 1, 9))
      return declared_size{b.le(*at + 5, 2), b.le(*at + 7, 2), least_bytes_per_pixel};
    if (b.data[*at] != 0x21)
      return std::nullopt;
  }
  return std::nullopt;
}
}
