// TIFF: the first directory, its strip or tile buffer, the coefficients of JPEG strips and
// tiles of several scans, the thumbnail decoded with it, and the tags libtiff and FreeImage
// keep of every directory they read.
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

// The tags of a directory: libtiff keeps every entry's values (their largest read twice over
// while it converts and stores them), FreeImage copies those its EXIF tag table names.
struct tiff_tags
{
  std::uint64_t kept = 0, largest = 0, copied = 0;
};

// The fields FreeImage's TIFF plugin and Qt's reader allocate by, with libtiff's defaults.
struct tiff_image
{
  tiff_tags tags;
  std::uint64_t exif = 0; // where the EXIF directory starts; 0 for none
  std::uint64_t width = 0, height = 0;
  std::uint64_t bits = 1, samples = 1, photometric = 0, planar = 1, compression = 1;
  std::uint64_t rows_per_strip = 0xFFFFFFFF;
  std::uint64_t tile_width = 0, tile_length = 0;
  bool has_width = false, has_height = false, has_exif = false;
  std::uint64_t next = 0, first_sub_image = 0;
  std::size_t strip_offsets = 0, tile_offsets = 0, photoshop = 0; // their entries; 0 for none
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
  {324, tiff_read::entry},         {34665, tiff_read::entry},       {34377, tiff_read::entry},
};

// libtiff's directory entry, field and value record of a tag, beside its values.
constexpr std::uint64_t libtiff_tag_bytes = 128;

// The tags FreeImage's tag library names for EXIF (its TIFF plugin copies no others).
constexpr std::uint16_t freeimage_exif_tags[] = {
  0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010A, 0x010D, 0x010E, 0x010F, 0x0110, 0x0111, 0x0112, 0x0115, 0x0116,
  0x0117, 0x011A, 0x011B, 0x011C, 0x011D, 0x011E, 0x011F, 0x0128, 0x0129, 0x012D, 0x0131, 0x0132, 0x013B, 0x013C,
  0x013E, 0x013F, 0x0156, 0x0200, 0x0201, 0x0202, 0x0211, 0x0212, 0x0213, 0x0214, 0x4746, 0x4749, 0x828D, 0x828E,
  0x828F, 0x8298, 0x829A, 0x829D, 0x83BB, 0x8773, 0x8822, 0x8824, 0x8825, 0x8827, 0x8828, 0x9000, 0x9003, 0x9004,
  0x9101, 0x9102, 0x9201, 0x9202, 0x9203, 0x9204, 0x9205, 0x9206, 0x9207, 0x9208, 0x9209, 0x920A, 0x9214, 0x927C,
  0x9286, 0x9290, 0x9291, 0x9292, 0x9C9B, 0x9C9C, 0x9C9D, 0x9C9E, 0x9C9F, 0xA000, 0xA001, 0xA002, 0xA003, 0xA004,
  0xA005, 0xA20B, 0xA20C, 0xA20E, 0xA20F, 0xA210, 0xA214, 0xA215, 0xA217, 0xA300, 0xA301, 0xA302, 0xA401, 0xA402,
  0xA403, 0xA404, 0xA405, 0xA406, 0xA407, 0xA408, 0xA409, 0xA40A, 0xA40B, 0xA40C, 0xA420, 0xA430, 0xA431, 0xA432,
  0xA433, 0xA434, 0xA435,
};

// Bytes libtiff keeps of a value of a type, or FreeImage of its copy: rationals as doubles at
// most, IFD offsets as 64 bits; 0 for types libtiff ignores.
std::uint64_t tiff_kept_bytes(std::uint64_t type)
{
  switch (type) {
  case 1:
  case 2:
  case 6:
  case 7: return 1;
  case 3:
  case 8: return 2;
  case 4:
  case 9:
  case 11: return 4;
  case 5:
  case 10:
  case 12:
  case 13:
  case 16:
  case 17:
  case 18: return 8;
  default: return 0;
  }
}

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

// Counts an entry's values, each kept entry (a tag named twice too) as libtiff reads it: the
// offsets and byte counts of strips and tiles and sub-directories' offsets as 64 bits.
void add_tag(const tiff_file& t, std::size_t entry, tiff_tags& tags)
{
  const std::uint64_t tag = t.number(entry, 2), size = tiff_kept_bytes(t.number(entry + 2, 2));
  const bool offsets = tag == 273 || tag == 279 || tag == 324 || tag == 325 || tag == 330;
  const std::uint64_t values = decoded_bytes(tiff_count(t, entry), offsets && size ? 8 : size, 1);
  const std::uint64_t bytes = added_bytes(values, libtiff_tag_bytes);
  tags.kept = added_bytes(tags.kept, bytes);
  tags.largest = std::max(tags.largest, values);
  if (std::binary_search(std::begin(freeimage_exif_tags), std::end(freeimage_exif_tags), tag))
    tags.copied = added_bytes(tags.copied, added_bytes(values, freeimage_tag_bytes));
}

void add_tags(tiff_tags& all, const tiff_tags& more)
{
  all.kept = added_bytes(all.kept, more.kept);
  all.largest = std::max(all.largest, more.largest);
  all.copied = added_bytes(all.copied, more.copied);
}

// Calls `visit` with every entry of the directory at `offset` that lies in the data.
template <typename Visit>
void for_each_entry(const tiff_file& t, std::uint64_t offset, Visit&& visit)
{
  const std::size_t count_bytes = t.big ? 8 : 2;
  if (offset == 0 || offset > t.b.size || !t.b.has(std::size_t(offset), count_bytes))
    return;
  const std::size_t at = std::size_t(offset) + count_bytes;
  const std::uint64_t count = t.number(std::size_t(offset), int(count_bytes));
  for (std::size_t e = 0; e < count && t.b.has(at + e * t.entry_bytes(), t.entry_bytes()); ++e)
    visit(at + e * t.entry_bytes());
}

// The tags of the directory at `offset`, as libtiff reads an EXIF directory; none where it
// does not fit.
tiff_tags tiff_directory_tags(const tiff_file& t, std::uint64_t offset)
{
  tiff_tags tags;
  for_each_entry(t, offset, [&](std::size_t entry) { add_tag(t, entry, tags); });
  return tags;
}

// Reads a field as libtiff does; false where the directory then fails.
bool read_field(const tiff_file& t, std::size_t entry, const tiff_field_reading& field, tiff_image& image)
{
  image.has_exif = image.has_exif || field.tag == 34665;
  if (field.tag == 34665 && image.exif == 0)
    image.exif = tiff_value(t, entry).value_or(0);
  image.strip_offsets = field.tag == 273 ? entry : image.strip_offsets;
  image.tile_offsets = field.tag == 324 ? entry : image.tile_offsets;
  image.photoshop = field.tag == 34377 ? entry : image.photoshop;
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

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b)
{
  return a / b + (a % b != 0);
}

// The strips or tiles libtiff keeps an offset and a byte count of (64 bits each), whatever
// count their fields give.
std::uint64_t tiff_chunks(const tiff_image& image)
{
  const std::uint64_t planes = image.planar == 2 ? image.samples : 1;
  if (image.tile_width)
    return decoded_bytes(ceil_div(image.width, image.tile_width), ceil_div(image.height, image.tile_length), planes);
  return decoded_bytes(ceil_div(image.height, std::max<std::uint64_t>(image.rows_per_strip, 1)), planes, 1);
}

// The work libtiff and its codec do setting up each strip or tile, whatever it holds: a small
// file names millions in SHORT arrays, all of one stream of data. Measured with libtiff 4.5.0
// through FreeImage and Qt (the thumbnail road's scaled read the slowest), at 4 units a
// nanosecond: a JPEG strip up to 5 us, libjpeg set up for each (8 x 8 streams in strips of 8
// rows; 1 x 1 ones that end early warn at each too); WebP 16-20 us; LZMA 2-3 us; every other
// codec (none, LZW, PackBits, Deflate, ZSTD with data; the rest failing on theirs) under 1 us.
// Old-style JPEG, JBIG and LERC strips with data were not measured: they count as WebP's.
std::uint64_t strip_setup_work(std::uint64_t compression)
{
  switch (compression) {
  case 7: return 20000;
  case 6:
  case 34661:
  case 34887:
  case 50001: return 80000;
  case 34925: return 12000;
  default: return 4000;
  }
}

std::uint64_t tiff_chunks_work(const tiff_image& image)
{
  return decoded_bytes(tiff_chunks(image), strip_setup_work(image.compression), 1);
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
  image.tags = tiff_directory_tags(t, offset);
  image.tags.kept = added_bytes(image.tags.kept, decoded_bytes(tiff_chunks(image), 16, 1));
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

// The thumbnail FreeImage decodes from the Photoshop resources of the first directory, when
// it finds none before: their bytes as libtiff reads them (other types than bytes it converts,
// and are refused), and their work. None where libtiff can't read them; empty to refuse the file.
std::optional<embedded_decode> photoshop_thumbnail_bytes(const tiff_file& t, const tiff_image& image)
{
  if (image.photoshop == 0)
    return embedded_decode{};
  const std::uint64_t type = t.number(image.photoshop + 2, 2), count = tiff_count(t, image.photoshop);
  if (tiff_kept_bytes(type) != 1)
    return std::nullopt;
  std::uint64_t at = image.photoshop + 4 + t.offset_bytes();
  if (count > t.offset_bytes())
    at = t.number(std::size_t(at), int(t.offset_bytes()));
  if (at > t.b.size || count > t.b.size - at)
    return embedded_decode{};
  return psd_resources_bytes(bytes{t.b.data + at, std::size_t(count)});
}

// What the tags of the directories read take at their peak: libtiff's (the sum is more than
// the one directory it holds at a time) and FreeImage's copies.
std::uint64_t tiff_tag_bytes(const tiff_tags& tags)
{
  return added_bytes(added_bytes(tags.kept, decoded_bytes(tags.largest, 2, 1)),
                     decoded_bytes(tags.copied, metadata_copies, 1));
}

// A directory's tags and those of its EXIF directory, which FreeImage reads with it.
void add_directory_tags(const tiff_file& t, const tiff_image& image, tiff_tags& all)
{
  add_tags(all, image.tags);
  add_tags(all, tiff_directory_tags(t, image.exif));
}

// The TIFF `b` holds, as libtiff opens it; empty for other data.
std::optional<tiff_file> open_tiff(const bytes& b)
{
  if (!b.has(0, 8) || !(b.tag_at(0, "II*\0") || b.tag_at(0, "MM\0*") || b.tag_at(0, "II+\0") || b.tag_at(0, "MM\0+")))
    return std::nullopt;
  const tiff_file t{b, b.data[0] == 'I', b.data[2] == '+' || b.data[3] == '+'};
  if (t.big && (!b.has(0, 16) || t.number(4, 2) != 8 || t.number(6, 2) != 0))
    return std::nullopt;
  return t;
}

std::uint64_t first_directory(const tiff_file& t)
{
  return t.number(t.big ? 8 : 4, int(t.offset_bytes()));
}

std::optional<declared_size> tiff_size_of(const tiff_file& t, const tiff_image& image)
{
  const auto jpeg = tiff_jpeg_streams(t, image);
  if (!jpeg)
    return std::nullopt;
  return declared_size{image.width, image.height, tiff_bytes_per_pixel(image),
                       added_bytes(tiff_buffer_bytes(image), jpeg->coefficient_bytes),
                       added_bytes(jpeg->work, tiff_chunks_work(image))};
}
}

// The first directory, and the thumbnail FreeImage decodes whole with it (even for a
// header-only load): the next directory when the first has EXIF data, else, or when that
// fails, the first sub-directory, else the thumbnail of its Photoshop resources. The largest
// counts among the decoder's bytes, the passes of both directories among its work, the tags of
// all of them and of their EXIF directories beside.
std::optional<declared_size> tiff_size(const bytes& b)
{
  const auto opened = open_tiff(b);
  if (!opened)
    return std::nullopt;
  const tiff_file& t = *opened;
  const auto first = tiff_directory(t, first_directory(t));
  if (!first)
    return std::nullopt;
  auto size = tiff_size_of(t, *first);
  std::uint64_t thumbnail_bytes = 0;
  tiff_tags tags;
  add_directory_tags(t, *first, tags);
  for (const std::uint64_t at : {first->has_exif ? first->next : 0, first->first_sub_image}) {
    const auto thumbnail = at == 0 ? std::nullopt : tiff_directory(t, at);
    const auto thumbnail_size = thumbnail ? tiff_size_of(t, *thumbnail) : std::nullopt;
    if (!size || (at != 0 && !thumbnail_size))
      return std::nullopt;
    if (thumbnail)
      add_directory_tags(t, *thumbnail, tags);
    if (thumbnail_size) {
      thumbnail_bytes = std::max(thumbnail_bytes, total_bytes(*thumbnail_size));
      size->decode_work =
        added_bytes(size->decode_work, added_bytes(thumbnail_size->decode_work, rows_work(thumbnail_size->height)));
    }
  }
  const auto photoshop = photoshop_thumbnail_bytes(t, *first);
  if (!photoshop)
    return std::nullopt;
  thumbnail_bytes = std::max(thumbnail_bytes, photoshop->bytes);
  size->decode_work = added_bytes(size->decode_work, photoshop->work);
  size->decoder_bytes = added_bytes(added_bytes(size->decoder_bytes, thumbnail_bytes), tiff_tag_bytes(tags));
  return size;
}
}

namespace orv
{
std::vector<std::size_t> tiff_exif_pointers(const unsigned char* data, std::size_t size)
{
  const image_size::bytes b{data, size};
  const auto t = image_size::open_tiff(b);
  std::vector<std::size_t> entries;
  if (!t)
    return entries;
  // FreeImage reads the EXIF directory of the thumbnail it loads too. With the first
  // directory's pointer hidden, that is the first sub-directory (it takes the next directory
  // only when the first names an EXIF directory).
  const std::uint64_t first = image_size::first_directory(*t);
  const auto directory = image_size::tiff_directory(*t, first);
  for (const std::uint64_t at : {first, directory ? directory->first_sub_image : 0})
    image_size::for_each_entry(*t, at, [&](std::size_t entry) {
      if (t->number(entry, 2) == 34665)
        entries.push_back(entry);
    });
  return entries;
}
}
