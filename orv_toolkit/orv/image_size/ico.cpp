// ICO and CUR: the directory, and the first icon as its decoders read it.
#include "orv/image_size/reader.h"

#include <algorithm>
#include <cstdlib>

namespace orv::image_size
{
namespace
{
constexpr std::size_t directory_bytes = 6, entry_bytes = 16, bitmap_header_bytes = 40;

// Qt's icon of 32 bits a pixel, the copy setAlphaChannel detaches from it, its mask and that
// mask as 8 bits; FreeImage's bitmap and the stores' 32-bit copy take less.
constexpr std::uint64_t bitmap_icon_bytes_per_pixel = 4 + 4 + 1 + 1;

std::uint64_t side(std::uint64_t in_directory, std::int64_t in_header)
{
  return std::max<std::uint64_t>(in_directory, std::uint64_t(std::llabs(in_header)));
}

// A bitmap icon: FreeImage allocates by its header (the height counts the mask too), Qt by
// the directory entry where that is not 0.
std::optional<declared_size> bitmap_icon_size(const bytes& b, std::size_t entry, std::size_t at)
{
  if (!b.has(at, bitmap_header_bytes))
    return std::nullopt;
  const auto header_width = std::int64_t(std::int32_t(b.le(at + 4, 4)));
  const auto header_height = std::int64_t(std::int32_t(b.le(at + 8, 4))) / 2;
  return declared_size{side(b.data[entry], header_width), side(b.data[entry + 1], header_height),
                       bitmap_icon_bytes_per_pixel};
}

// A PNG icon: FreeImage reads the PNG on to the end of the file, Qt reads the entry's bytes
// into memory first (however many it declares) and decodes them.
std::optional<declared_size> png_icon_size(const bytes& b, std::size_t entry, std::size_t at)
{
  auto size = png_size(bytes{b.data + at, b.size - at});
  if (size)
    size->decoder_bytes = added_bytes(size->decoder_bytes, b.le(entry + 8, 4));
  return size;
}
}

// The first icon: the one FreeImage (page 0) and Qt's reader (image 0) decode. Empty when it
// can't be read: its directory entry, its bitmap header or its PNG header is cut short.
std::optional<declared_size> ico_size(const bytes& b)
{
  if (!b.has(0, directory_bytes + entry_bytes) || b.le(0, 2) != 0 || (b.le(2, 2) != 1 && b.le(2, 2) != 2) ||
      b.le(4, 2) == 0)
    return std::nullopt;
  const std::size_t entry = directory_bytes;
  const std::uint64_t at = b.le(entry + 12, 4);
  if (at > b.size)
    return std::nullopt;
  if (b.has(std::size_t(at), 8) && std::memcmp(b.data + at, "\x89PNG\r\n\x1A\n", 8) == 0)
    return png_icon_size(b, entry, std::size_t(at));
  return bitmap_icon_size(b, entry, std::size_t(at));
}
}
