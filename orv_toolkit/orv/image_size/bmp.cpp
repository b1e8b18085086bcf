// BMP: the info header, as FreeImage's plugin and Qt's handler each read it.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
namespace
{
constexpr std::size_t info_at = 14; // past the file header

// A bitmap's bytes a pixel: up to 8 bits, a byte with its palette.
std::uint64_t bitmap_bytes(std::uint64_t bits)
{
  return bits <= 8 ? 1 : bits / 8;
}

// FreeImage: "BM" or "BA", then the info header its size names: OS/2 1.x with 16-bit sides,
// Windows and OS/2 2.x with 32-bit ones it takes as int. RLE4 data is expanded into a byte
// a pixel beside the bitmap; other depths allocate nothing.
std::optional<declared_size> freeimage_bmp(const bytes& b)
{
  if (!b.has(0, info_at + 4) || b.data[0] != 'B' || (b.data[1] != 'M' && b.data[1] != 'A'))
    return std::nullopt;
  const std::uint64_t type = b.le(info_at, 4);
  const bool os2_1x = type == 12;
  if (!os2_1x && type != 40 && type != 52 && type != 56 && type != 64 && type != 108 && type != 124)
    return std::nullopt;
  if (!b.has(info_at, os2_1x ? 12 : 40))
    return std::nullopt;
  const std::uint64_t bits = b.le(info_at + (os2_1x ? 10 : 14), 2);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::nullopt;
  const std::uint64_t width = os2_1x ? b.le(18, 2) : freeimage_side(b.le(18, 4));
  const std::uint64_t height = os2_1x ? b.le(20, 2) : freeimage_side(b.le(22, 4));
  const bool rle4 = !os2_1x && bits <= 8 && b.le(30, 4) == 2;
  return declared_size{width, height, peak_bytes_per_pixel(bitmap_bytes(bits), false),
                       rle4 ? decoded_bytes(width, height, 1) : 0};
}

// Qt: "BM", then 32-bit signed sides for the header sizes it knows, 16-bit signed ones for
// any other; 32 bits a pixel from 16 bits up, one byte a pixel or less below.
std::optional<declared_size> qt_bmp(const bytes& b)
{
  if (!b.has(0, info_at + 4) || b.data[0] != 'B' || b.data[1] != 'M')
    return std::nullopt;
  const std::uint64_t type = b.le(info_at, 4);
  const bool full = type == 40 || type == 64 || type == 108 || type == 124;
  if (!b.has(info_at, full ? 40 : 12))
    return std::nullopt;
  const auto side = [&b, full](std::size_t at) {
    const std::int64_t v = full ? std::int32_t(std::uint32_t(b.le(at, 4))) : std::int16_t(std::uint16_t(b.le(at, 2)));
    return std::uint64_t(v < 0 ? -v : v);
  };
  const std::uint64_t bits = b.le(info_at + (full ? 14 : 10), 2);
  return declared_size{side(18), side(full ? 22 : 20), bits >= 16 ? least_bytes_per_pixel : peak_bytes_per_pixel(1, false)};
}
}

std::optional<declared_size> bmp_size(const bytes& b)
{
  return covering(freeimage_bmp(b), qt_bmp(b));
}
}
