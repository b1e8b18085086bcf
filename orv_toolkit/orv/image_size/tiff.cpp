// TIFF: the first directory, its strip or tile buffer, the coefficients of JPEG strips and
// tiles of several scans, and the thumbnail decoded with it.
#include "orv/image_size/reader.h"

#include <algorithm>
#include <iterator>
#include <utility>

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
  std::uint64_t bits = 1, samples = 1, photometric = 0, planar = 1, compression = 1;
  std::uint64_t rows_per_strip = 0xFFFFFFFF;
  std::uint64_t tile_width = 0, tile_length = 0;
  bool has_width = false, has_height = false, has_exif = false;
  std::uint64_t next = 0, first_sub_image = 0;
  std::size_t strip_offsets = 0, tile_offsets = 0; // their entries; 0 for none
};

// How libtiff reads a field: one value (a count of 1, else the directory fails), the first
// of one a sample, one value or none (the field is then ignored), or where it starts.
enum class tiff_read
{
  single,
  first,
  single_or_none,
  entry
};

struct tiff_field_reading
{
  std::uint64_t tag;
  tiff_read read;
};

constexpr tiff_field_reading tiff_fields[] = {
  {256, tiff_read::single},        {257, tiff_read::single},        {258, tiff_read::first},
  {259, tiff_read::first},         {262, tiff_read::single_or_none}, {277, tiff_read::single},
  {278, tiff_read::single},        {284, tiff_read::single},        {322, tiff_read::single},
  {323, tiff_read::single},        {330, tiff_read::first},         {273, tiff_read::entry},
  {324, tiff_read::entry},         {34665, tiff_read::entry},
};

// Bytes of a value of an integer type: BYTE, SHORT, LONG, IFD, LONG8, IFD8 and their signed
// kinds; 0 for others.
int tiff_type_bytes(std::uint64_t type)
{
  switch (type) {
  case 1:
  case 6: return 1;
  case 3:
  case 8: return 2;
  case 4:
  case 9:
  case 13: return 4;
  case 16:
  case 17:
  case 18: return 8;
  default: return 0;
  }
}

std::uint64_t tiff_count(const tiff_file& t, std::size_t entry)
{
  return t.number(entry + 4, int(t.offset_bytes()));
}

// Value `index` of an entry of integers, held inline or at its offset; empty, as libtiff
// fails, when not all its values are there or it is negative.
std::optional<std::uint64_t> tiff_value(const tiff_file& t, std::size_t entry, std::uint64_t index = 0)
{
  const std::uint64_t type = t.number(entry + 2, 2), count = tiff_count(t, entry);
  const int size = tiff_type_bytes(type);
  if (size == 0 || count == 0 || index >= count)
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
  const std::uint64_t value = t.number(at + std::size_t(index) * std::size_t(size), size);
  const bool is_signed = type == 6 || type == 8 || type == 9 || type == 17;
  if (is_signed && value >> (8 * size - 1))
    return std::nullopt;
  return value;
}

std::uint64_t* tiff_member(tiff_image& image, std::uint64_t tag)
{
  switch (tag) {
  case 256: return &image.width;
  case 257: return &image.height;
  case 258: return &image.bits;
  case 259: return &image.compression;
  case 262: return &image.photometric;
  case 277: return &image.samples;
  case 278: return &image.rows_per_strip;
  case 284: return &image.planar;
  case 322: return &image.tile_width;
  case 323: return &image.tile_length;
  case 330: return &image.first_sub_image;
  default: return nullptr;
  }
}

// Reads a field as libtiff does; false where the directory then fails.
bool read_field(const tiff_file& t, std::size_t entry, const tiff_field_reading& field, tiff_image& image)
{
  image.has_exif = image.has_exif || field.tag == 34665;
  image.strip_offsets = field.tag == 273 ? entry : image.strip_offsets;
  image.tile_offsets = field.tag == 324 ? entry : image.tile_offsets;
  if (field.read == tiff_read::entry)
    return true;
  const bool single = field.read != tiff_read::first;
  const auto value = single && tiff_count(t, entry) != 1 ? std::nullopt : tiff_value(t, entry);
  if (value)
    *tiff_member(image, field.tag) = *value;
  image.has_width = image.has_width || (value && field.tag == 256);
  image.has_height = image.has_height || (value && field.tag == 257);
  return value || field.read == tiff_read::single_or_none;
}

// The directory at `offset`; empty when it or a field it needs does not fit. Where a tag
// stands twice, libtiff keeps the first and ignores the others.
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
  bool seen[std::size(tiff_fields)] = {};
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t entry = at + e * t.entry_bytes();
    const std::uint64_t tag = t.number(entry, 2);
    const auto field = std::find_if(std::begin(tiff_fields), std::end(tiff_fields),
                                    [tag](const tiff_field_reading& f) { return f.tag == tag; });
    if (field == std::end(tiff_fields) || std::exchange(seen[field - std::begin(tiff_fields)], true))
      continue;
    if (!read_field(t, entry, *field, image))
      return std::nullopt;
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

// The JPEG streams (compression 7) whose offsets an entry holds, each read from its offset
// to the end of the file: a stream stops at its EOI or at the next stream's SOI, and its byte
// count would only cut it shorter. libtiff decodes one at a time, so the largest coefficient
// array counts, and the passes of all; a stream at the offset before is not read again.
void add_jpeg_streams(const tiff_file& t, std::size_t entry, jpeg_stream& all)
{
  std::optional<std::uint64_t> previous;
  jpeg_stream last{0, 0, 0};
  for (std::uint64_t k = 0; entry != 0 && k < tiff_count(t, entry); ++k) {
    const auto offset = tiff_value(t, entry, k);
    if (!offset)
      return;
    if (offset != previous) {
      last = *offset < t.b.size ? jpeg_stream_size(bytes{t.b.data + *offset, t.b.size - std::size_t(*offset)})
                                : jpeg_stream{0, 0, 0};
      all.read = std::size_t(added_bytes(all.read, last.read));
    }
    previous = offset;
    all.coefficient_bytes = std::max(all.coefficient_bytes, last.coefficient_bytes);
    all.work = added_bytes(all.work, last.work);
  }
}

// The JPEG streams of a directory's strips and tiles. Streams that overlap (one inside
// another's marker segment) could make the reading quadratic: past twice the file the
// directory is refused.
std::optional<jpeg_stream> tiff_jpeg_streams(const tiff_file& t, const tiff_image& image)
{
  jpeg_stream all{0, 0, 0};
  if (image.compression != 7)
    return all;
  add_jpeg_streams(t, image.strip_offsets, all);
  add_jpeg_streams(t, image.tile_offsets, all);
  if (all.read > 2 * std::uint64_t(t.b.size) + (std::uint64_t(1) << 20))
    return std::nullopt;
  return all;
}

std::optional<declared_size> tiff_size_of(const tiff_file& t, const tiff_image& image)
{
  const auto jpeg = tiff_jpeg_streams(t, image);
  if (!jpeg)
    return std::nullopt;
  return declared_size{image.width, image.height, tiff_bytes_per_pixel(image),
                       added_bytes(tiff_buffer_bytes(image), jpeg->coefficient_bytes), jpeg->work};
}
}

// The first directory, and the thumbnail FreeImage decodes whole with it (even for a
// header-only load): the next directory when the first has EXIF data, else, or when that
// fails, the first sub-directory. The larger counts among the decoder's bytes, the passes of
// both among its work.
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
  auto size = tiff_size_of(t, *first);
  std::uint64_t thumbnail_bytes = 0;
  for (const std::uint64_t at : {first->has_exif ? first->next : 0, first->first_sub_image}) {
    const auto thumbnail = at == 0 ? std::nullopt : tiff_directory(t, at);
    const auto thumbnail_size = thumbnail ? tiff_size_of(t, *thumbnail) : std::nullopt;
    if (!size || (at != 0 && !thumbnail_size))
      return std::nullopt;
    if (thumbnail_size) {
      thumbnail_bytes = std::max(thumbnail_bytes, total_bytes(*thumbnail_size));
      size->decode_work = added_bytes(size->decode_work, thumbnail_size->decode_work);
    }
  }
  size->decoder_bytes = added_bytes(size->decoder_bytes, thumbnail_bytes);
  return size;
}
}
