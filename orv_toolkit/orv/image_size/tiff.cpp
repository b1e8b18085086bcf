// TIFF: the first directory, its strip or tile buffer, and the thumbnail decoded with it.
#include "orv/image_size/reader.h"

#include <algorithm>

namespace orv::image_size
{
namespace
{
// A TIFF as libtiff reads it: "II" or "MM", 42 with 32-bit offsets or 43 (BigTIFF) with
// 64-bit ones.
struct tiff_file
{
  const bytes& b;
  bool little;
  bool big;

  std::uint64_t number(std::size_t at, int count) const { return little ? b.le(at, count) : b.be(at, count); }
  std::size_t entry_bytes() const { return big ? 20 : 12; }
  std::size_t offset_bytes() const { return big ? 8 : 4; }
};

// The fields FreeImage's TIFF plugin and Qt's reader allocate by, with libtiff's defaults.
struct tiff_image
{
  std::uint64_t width = 0, height = 0;
  std::uint64_t bits = 1, samples = 1, photometric = 0, planar = 1;
  std::uint64_t rows_per_strip = 0xFFFFFFFF;
  std::uint64_t tile_width = 0, tile_length = 0;
  bool has_width = false, has_height = false, has_exif = false;
  std::uint64_t next = 0, first_sub_image = 0;
};

// The first value of an entry of unsigned integers, where it is held inline or at its
// offset; empty, as libtiff fails, when not all its values are there.
std::optional<std::uint64_t> tiff_value(const tiff_file& t, std::size_t entry)
{
  const std::uint64_t type = t.number(entry + 2, 2);
  const int size = type == 1 ? 1 : type == 3 ? 2 : type == 4 || type == 13 ? 4 : type == 16 || type == 18 ? 8 : 0;
  const std::uint64_t count = t.number(entry + 4, int(t.offset_bytes()));
  if (size == 0 || count == 0)
    return std::nullopt;
  std::size_t at = entry + 4 + t.offset_bytes();
  if (count > t.offset_bytes() / std::uint64_t(size)) {
    const std::uint64_t offset = t.number(at, int(t.offset_bytes()));
    if (offset > t.b.size)
      return std::nullopt;
    at = std::size_t(offset);
  }
  if (count > t.b.size || !t.b.has(at, std::size_t(count) * std::size_t(size)))
    return std::nullopt;
  return t.number(at, size);
}

// The directory at `offset`; empty when it or a field it needs does not fit.
std::optional<tiff_image> tiff_directory(const tiff_file& t, std::uint64_t offset)
{
  const std::size_t count_bytes = t.big ? 8 : 2;
  if (offset > t.b.size || !t.b.has(std::size_t(offset), count_bytes))
    return std::nullopt;
  const std::size_t at = std::size_t(offset) + count_bytes;
  const std::uint64_t count = t.number(std::size_t(offset), int(count_bytes));
  if (count > (t.b.size - at) / t.entry_bytes() || !t.b.has(at + std::size_t(count) * t.entry_bytes(), t.offset_bytes()))
    return std::nullopt;
  tiff_image image;
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t entry = at + e * t.entry_bytes();
    const std::uint64_t tag = t.number(entry, 2);
    std::uint64_t* field = tag == 256   ? &image.width
                           : tag == 257 ? &image.height
                           : tag == 258 ? &image.bits
                           : tag == 262 ? &image.photometric
                           : tag == 277 ? &image.samples
                           : tag == 278 ? &image.rows_per_strip
                           : tag == 284 ? &image.planar
                           : tag == 322 ? &image.tile_width
                           : tag == 323 ? &image.tile_length
                           : tag == 330 ? &image.first_sub_image
                                        : nullptr;
    image.has_exif = image.has_exif || tag == 34665;
    if (!field)
      continue;
    const auto value = tiff_value(t, entry);
    if (!value)
      return std::nullopt;
    *field = *value;
    image.has_width = image.has_width || tag == 256;
    image.has_height = image.has_height || tag == 257;
  }
  if (!image.has_width || !image.has_height || (image.tile_width == 0) != (image.tile_length == 0))
    return std::nullopt;
  image.next = t.number(at + std::size_t(count) * t.entry_bytes(), int(t.offset_bytes()));
  return image;
}

// A pixel's bytes at the peak of FreeImage's decode: its bitmap of up to four samples (LogLuv
// as three floats) and the stores' copy of it (see peak_bytes_per_pixel), or, for the colour
// spaces libtiff turns into RGBA, that 32-bit raster beside the bitmap. CMYK with more than
// four samples has an alpha plane beside it.
std::uint64_t tiff_bytes_per_pixel(const tiff_image& image)
{
  if (image.photometric == 32844 || image.photometric == 32845)
    return peak_bytes_per_pixel(12, true);
  const std::uint64_t bits = decoded_bytes(image.bits, std::min<std::uint64_t>(image.samples, 4), 1);
  const std::uint64_t decoded = std::max<std::uint64_t>((bits + 7) / 8, 1);
  const std::uint64_t alpha = image.photometric == 5 && image.samples > 4 ? (image.bits > 8 ? 2 : 1) : 0;
  const bool deep = image.bits > 8;
  const std::uint64_t stored =
    image.samples == 1 && deep ? deep_grey_peak_bytes_per_pixel(decoded) : peak_bytes_per_pixel(decoded, deep);
  const bool rgba_raster = image.photometric == 6 || (image.photometric >= 8 && image.photometric <= 10);
  return std::max(stored, rgba_raster ? added_bytes(decoded, least_bytes_per_pixel) : 0) + alpha;
}

// The strip or tile buffer the decoders allocate: libtiff's TIFFStripSize (RowsPerStrip
// rows, at most the image's) or TIFFTileSize, by every sample of a pixel, or by one when
// the samples lie in planes, of which a decode holds up to four at once.
std::uint64_t tiff_buffer_bytes(const tiff_image& image)
{
  const bool planes = image.planar == 2;
  const std::uint64_t samples = planes ? 1 : image.samples;
  const std::uint64_t width = image.tile_width ? image.tile_width : image.width;
  const std::uint64_t strip_rows = image.rows_per_strip == 0 ? image.height : image.rows_per_strip;
  const std::uint64_t rows = image.tile_width ? image.tile_length : std::min(strip_rows, image.height);
  const std::uint64_t row = decoded_bytes(width, image.bits, samples);
  const std::uint64_t chunk = decoded_bytes(row / 8 + (row % 8 != 0), rows, 1);
  return decoded_bytes(chunk, planes ? std::min<std::uint64_t>(image.samples, 4) : 1, 1);
}

declared_size tiff_size_of(const tiff_image& image)
{
  return declared_size{image.width, image.height, tiff_bytes_per_pixel(image), tiff_buffer_bytes(image)};
}
}

// The first directory, and the thumbnail FreeImage decodes whole with it (even for a
// header-only load): the next directory when the first has EXIF data, else, or when that
// fails, the first sub-directory. The larger counts among the decoder's bytes.
std::optional<declared_size> tiff_size(const bytes& b)
{
  if (!b.has(0, 8) || !(b.tag_at(0, "II*\0") || b.tag_at(0, "MM\0*") || b.tag_at(0, "II+\0") || b.tag_at(0, "MM\0+")))
    return std::nullopt;
  const tiff_file t{b, b.data[0] == 'I', b.data[2] == '+' || b.data[3] == '+'};
  if (t.big && (!b.has(0, 16) || t.number(4, 2) != 8 || t.number(6, 2) != 0))
    return std::nullopt;
  const auto first = tiff_directory(t, t.number(t.big ? 8 : 4, int(t.offset_bytes())));
  if (!first)
    return std::nullopt;
  declared_size size = tiff_size_of(*first);
  std::uint64_t thumbnail_bytes = 0;
  for (const std::uint64_t at : {first->has_exif ? first->next : 0, first->first_sub_image}) {
    const auto thumbnail = at == 0 ? std::nullopt : tiff_directory(t, at);
    if (at != 0 && !thumbnail)
      return std::nullopt;
    if (thumbnail)
      thumbnail_bytes = std::max(thumbnail_bytes, total_bytes(tiff_size_of(*thumbnail)));
  }
  size.decoder_bytes = added_bytes(size.decoder_bytes, thumbnail_bytes);
  return size;
}
}
