// PSD and PSB: the composite image FreeImage decodes, its line buffers, and the thumbnails it
// decodes while it reads the image resources (the thumbnail resource, EXIF data) and the EXIF
// tags it keeps.
#include "orv/image_size/reader.h"

#include <algorithm>

namespace orv::image_size
{
namespace
{
constexpr std::size_t header_bytes = 26;
constexpr std::size_t thumbnail_header_bytes = 28;
constexpr std::uint64_t most_channels = 56;
// Photoshop writes one thumbnail resource, or two (the old and the new form); each is read on
// to the file's end, so more are not followed.
constexpr int most_thumbnails = 4;

struct psd_header
{
  std::uint64_t version, channels, height, width, depth, mode;
};

// FreeImage's walk over the file, as far as the composite's data.
struct psd_walk
{
  const bytes& b;
  std::size_t at;
  std::uint64_t thumbnail_bytes = 0;
  std::uint64_t thumbnail_work = 0; // every thumbnail resource is decoded, each after the last
  // FreeImage reads the EXIF thumbnail of the last 1058 resource, else of the last 1059 one.
  std::optional<std::uint64_t> exif_work[2] = {};
  int thumbnails = 0;
  bool unsized = false; // a thumbnail or EXIF block could not be followed

  bool skip(std::uint64_t count)
  {
    if (count > b.size || !b.has(at, std::size_t(count)))
      return false;
    at += std::size_t(count);
    return true;
  }
};

// The bytes FreeImage reads of the resources it keeps as fixed structures, whatever length
// the resource declares (it goes on reading after them).
std::optional<std::uint64_t> fixed_resource_bytes(std::uint64_t id)
{
  switch (id) {
  case 1000: return 10; // resolution, Photoshop 2
  case 1005: return 16; // resolution
  case 1007: return 14; // display information
  case 1034: return 2;  // copyright flag
  case 1037: return 4;  // global angle
  case 1046: return 2;  // indexed colour count
  case 1047: return 2;  // transparency index
  default: return std::nullopt;
  }
}

// A thumbnail resource: a 28-byte header, then (format 1) a JPEG that FreeImage decodes from
// the file on to its end, after which it goes back to 28 bytes before the resource's end.
// Raw thumbnails, allocated by their header's fields, are not sized.
std::optional<std::uint64_t> thumbnail_resource(psd_walk& walk, std::uint64_t size)
{
  if (size < thumbnail_header_bytes || !walk.b.has(walk.at, std::size_t(std::min<std::uint64_t>(size, walk.b.size))) ||
      walk.b.be(walk.at, 4) != 1 || ++walk.thumbnails > most_thumbnails)
    return std::nullopt;
  const std::size_t jpeg = walk.at + thumbnail_header_bytes;
  const auto decoded = embedded_jpeg_bytes(bytes{walk.b.data + jpeg, walk.b.size - jpeg});
  if (!decoded || !walk.skip(size - thumbnail_header_bytes))
    return std::nullopt;
  walk.thumbnail_bytes = added_bytes(walk.thumbnail_bytes, decoded->bytes);
  walk.thumbnail_work = added_bytes(walk.thumbnail_work, decoded->work);
  return size - thumbnail_header_bytes;
}

// The bytes FreeImage reads of one resource's data; empty where the walk can't be followed.
// Resources it does not keep are skipped, but no further than the section's end.
std::optional<std::uint64_t> resource_data(psd_walk& walk, std::uint64_t id, std::uint64_t size, std::int64_t left)
{
  if (const auto fixed = fixed_resource_bytes(id))
    return walk.skip(*fixed) ? fixed : std::nullopt;
  if (id == 1033 || id == 1036) {
    const auto read = thumbnail_resource(walk, size);
    walk.unsized = walk.unsized || !read;
    return read;
  }
  if (id == 1058 || id == 1059) {
    const std::size_t length = std::size_t(std::min<std::uint64_t>(size, walk.b.size - walk.at));
    const bytes tiff{walk.b.data + walk.at, length};
    const auto thumbnail = exif_thumbnail_bytes(tiff);
    const auto tags = exif_metadata_bytes(tiff);
    walk.unsized = walk.unsized || !thumbnail || !tags;
    if (walk.unsized)
      return std::nullopt;
    walk.thumbnail_bytes = added_bytes(walk.thumbnail_bytes, added_bytes(thumbnail->bytes, *tags));
    walk.exif_work[id - 1058] = thumbnail->work;
  }
  const bool kept = id == 1028 || id == 1039 || (id >= 1058 && id <= 1060);
  if (!kept && left < 0)
    return std::nullopt;
  const std::uint64_t count = kept ? size : std::min(size, std::uint64_t(left));
  return walk.skip(count) ? std::optional<std::uint64_t>(count) : std::nullopt;
}

// One "8BIM" block after its signature: ID, padded Pascal name, signed even-rounded size.
// `left` is what the section's length leaves after the signature.
std::optional<std::uint64_t> resource(psd_walk& walk, std::int64_t left)
{
  const std::size_t start = walk.at;
  if (!walk.b.has(walk.at, 3))
    return std::nullopt;
  const std::uint64_t id = walk.b.be(walk.at, 2), name = walk.b.data[walk.at + 2];
  if (!walk.skip(3 + name + (name % 2 == 0)) || !walk.b.has(walk.at, 4))
    return std::nullopt;
  std::int64_t size = std::int32_t(walk.b.be(walk.at, 4));
  walk.at += 4;
  size += size % 2 != 0;
  const std::uint64_t header = walk.at - start;
  if (size <= 0)
    return header;
  const auto data = resource_data(walk, id, std::uint64_t(size), left - std::int64_t(header));
  return data ? std::optional<std::uint64_t>(header + *data) : std::nullopt;
}

// Resources as FreeImage counts its way through `total` bytes of them: signatures other than
// "8BIM" are stepped over four bytes at a time; the count must end on the length.
bool read_resource_blocks(psd_walk& walk, std::int64_t total)
{
  std::int64_t read = 0;
  while (read < total) {
    if (!walk.b.has(walk.at, 4) || (read + 4) % 2 != 0)
      return false;
    const bool block = walk.b.tag_at(walk.at, "8BIM");
    walk.at += 4;
    read += 4;
    const auto more = block ? resource(walk, total - read) : 0;
    if (!more)
      return false;
    read += std::int64_t(*more);
  }
  return read == total;
}

// The resources section: its length, then its resources.
bool read_resources(psd_walk& walk)
{
  if (!walk.b.has(walk.at, 4))
    return false;
  const std::int64_t total = std::int32_t(walk.b.be(walk.at, 4));
  walk.at += 4;
  return read_resource_blocks(walk, total);
}

// Colour mode data (a signed length), resources, then the layer and mask section skipped by
// its length (8 bytes of it in a PSB). Leaves the walk at the composite's compression.
bool read_sections(psd_walk& walk, const psd_header& h)
{
  const std::int64_t colour_data = walk.b.has(walk.at, 4) ? std::int32_t(walk.b.be(walk.at, 4)) : -1;
  if (!walk.skip(4) || (colour_data > 0 && !walk.skip(std::uint64_t(colour_data))) || !read_resources(walk))
    return false;
  const int length_bytes = h.version == 1 ? 4 : 8;
  return walk.b.has(walk.at, std::size_t(length_bytes)) && walk.skip(std::size_t(length_bytes)) &&
         walk.skip(walk.b.be(walk.at - std::size_t(length_bytes), length_bytes));
}

// FreeImage's bitmap of the composite at its peak: grey-like modes as one channel, colour
// modes as up to four, at 1, 8, 16 (integers) or 32 (floats) bits a channel, beside the
// stores' converted copy; CMYK also beside the copy that drops its alpha. Empty for modes and
// depths it does not allocate.
std::optional<std::uint64_t> composite_bytes_per_pixel(const psd_header& h)
{
  const std::uint64_t mode = h.mode == 7 && h.channels < 3 ? 1 : h.mode;
  const bool deep = h.depth > 8;
  if (mode == 0 || mode == 1 || mode == 2 || mode == 8)
    return peak_bytes_per_pixel(std::max<std::uint64_t>(h.depth / 8, 1), deep);
  if ((mode != 3 && mode != 4 && mode != 7 && mode != 9) || h.depth == 1)
    return std::nullopt;
  const std::uint64_t channels = mode == 7 ? 4 : std::min<std::uint64_t>(h.channels, 4);
  if (channels < 3)
    return std::nullopt;
  const std::uint64_t decoded = channels * h.depth / 8;
  return peak_bytes_per_pixel(decoded, deep) + (mode == 4 || mode == 7 ? decoded : 0);
}

// The line buffer, and for RLE the table of every channel's line lengths (read as 16 bits in
// a PSD, widened to 32) and the buffer of the longest line in it.
std::optional<std::uint64_t> line_buffer_bytes(const psd_walk& walk, const psd_header& h, bool rle)
{
  const std::uint64_t line = h.depth == 1 ? (h.width + 7) / 8 : h.width * (h.depth / 8);
  if (!rle)
    return line;
  const std::uint64_t lines = h.channels * h.height, entry = h.version == 1 ? 2 : 4;
  if (!walk.b.has(walk.at, std::size_t(lines * entry)))
    return std::nullopt;
  std::uint64_t longest = 0;
  for (std::size_t k = 0; k < lines; ++k)
    longest = std::max(longest, walk.b.be(walk.at + k * std::size_t(entry), int(entry)));
  return line + lines * (4 + (entry == 2 ? 2 : 0)) + longest;
}

std::optional<psd_header> read_header(const bytes& b)
{
  if (!b.has(0, header_bytes) || !b.tag_at(0, "8BPS"))
    return std::nullopt;
  const psd_header h{b.be(4, 2), b.be(12, 2), b.be(14, 4), b.be(18, 4), b.be(22, 2), b.be(24, 2)};
  const std::uint64_t most_side = h.version == 1 ? 30000 : 0x7FFFFFFF;
  if ((h.version != 1 && h.version != 2) || h.channels == 0 || h.channels > most_channels || h.width > most_side ||
      h.height > most_side || (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32))
    return std::nullopt;
  return h;
}
}

std::optional<declared_size> psd_size(const bytes& b)
{
  const auto h = read_header(b);
  if (!h)
    return std::nullopt;
  psd_walk walk{b, header_bytes};
  if (!read_sections(walk, *h) || !b.has(walk.at, 2))
    return std::nullopt;
  const std::uint64_t compression = b.be(walk.at, 2);
  walk.at += 2;
  const auto bytes_per_pixel = composite_bytes_per_pixel(*h);
  if (compression > 1 || (compression == 1 && h->depth > 16) || !bytes_per_pixel)
    return std::nullopt;
  const auto lines = line_buffer_bytes(walk, *h, compression == 1);
  if (!lines)
    return std::nullopt;
  const std::uint64_t exif_work = walk.exif_work[0].value_or(walk.exif_work[1].value_or(0));
  return declared_size{h->width, h->height, *bytes_per_pixel, added_bytes(*lines, walk.thumbnail_bytes),
                       added_bytes(walk.thumbnail_work, exif_work)};
}

// Only the thumbnail resources are decoded here: the EXIF thumbnails are the PSD loader's.
std::optional<embedded_decode> psd_resources_bytes(const bytes& b)
{
  psd_walk walk{b, 0};
  read_resource_blocks(walk, std::int64_t(std::min<std::size_t>(b.size, 0x7FFFFFFF)));
  return walk.unsized ? std::nullopt : std::optional<embedded_decode>({walk.thumbnail_bytes, walk.thumbnail_work});
}
}
