// JPEGs inside other files: the thumbnails FreeImage decodes whole while it reads a PSD's
// resources or EXIF data (also for a header-only load), and the thumbnails inside those.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
namespace
{
// Each thumbnail lies inside the bytes of the one that carries it; a chain deeper than this
// is not what a camera or an editor writes.
constexpr int deepest_nesting = 4;

// FreeImage's bitmap of a JPEG: at most 32 bits a pixel.
constexpr std::uint64_t jpeg_bitmap_bytes_per_pixel = 4;

// libjpeg keeps the whole image's coefficients (two bytes a sample) for a progressive or
// multi-scan JPEG; each component is padded up to whole MCUs (at most 32 pixels a side).
constexpr std::uint64_t coefficient_bytes = 2;
constexpr std::uint64_t mcu_padding = 32;

struct frame
{
  std::uint64_t width = 0, height = 0, components = 0;
};

bool is_frame_marker(unsigned marker)
{
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool is_standalone_marker(unsigned marker)
{
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

bool starts_with(const bytes& b, const char* tag, std::size_t count)
{
  return b.has(0, count) && std::memcmp(b.data, tag, count) == 0;
}

bytes tail(const bytes& b, std::size_t from)
{
  return from <= b.size ? bytes{b.data + from, b.size - from} : bytes{b.data, 0};
}

// The decode of one frame (counted at any scan structure) and the copy of its bitmap the
// carrying bitmap keeps as its thumbnail.
std::uint64_t frame_bytes(const frame& f)
{
  const std::uint64_t bitmap = decoded_bytes(f.width, f.height, jpeg_bitmap_bytes_per_pixel);
  const std::uint64_t coefficients =
    decoded_bytes(f.width + mcu_padding, f.height + mcu_padding, decoded_bytes(f.components, coefficient_bytes, 1));
  return added_bytes(added_bytes(bitmap, bitmap), coefficients);
}

// What a marker segment decodes besides its JPEG: the EXIF thumbnail of APP1, the JPEG
// thumbnail of a JFXX APP0.
std::optional<std::uint64_t> segment_thumbnail_bytes(unsigned marker, const bytes& segment, int depth)
{
  if (marker == 0xE1 && starts_with(segment, "Exif\0\0", 6))
    return exif_thumbnail_bytes(tail(segment, 6), depth + 1);
  if (marker == 0xE0 && starts_with(segment, "JFXX\0\x10", 6))
    return embedded_jpeg_bytes(tail(segment, 6), depth + 1);
  return 0;
}
}

// The markers libjpeg reads up to the first scan, skipping stray bytes and fill bytes as it
// does. Without a frame header and a scan after it nothing is decoded (and FreeImage reads
// no thumbnail from its markers).
std::optional<std::uint64_t> embedded_jpeg_bytes(const bytes& b, int depth)
{
  if (depth > deepest_nesting)
    return std::nullopt;
  if (!starts_with(b, "\xFF\xD8", 2))
    return 0;
  std::optional<frame> found;
  std::uint64_t thumbnails = 0;
  for (std::size_t at = 2;;) {
    while (b.has(at, 1) && b.data[at] != 0xFF)
      ++at;
    while (b.has(at, 1) && b.data[at] == 0xFF)
      ++at;
    if (!b.has(at, 1))
      return 0;
    const unsigned marker = b.data[at++];
    if (marker == 0xDA)
      return found ? std::optional<std::uint64_t>(added_bytes(frame_bytes(*found), thumbnails)) : 0;
    if (marker == 0xD9)
      return 0;
    if (is_standalone_marker(marker))
      continue;
    if (!b.has(at, 2) || b.be(at, 2) < 2 || !b.has(at, std::size_t(b.be(at, 2))))
      return 0;
    const std::size_t length = std::size_t(b.be(at, 2));
    const bytes segment{b.data + at + 2, length - 2};
    if (is_frame_marker(marker) && !found && segment.has(0, 6))
      found = frame{segment.be(3, 2), segment.be(1, 2), segment.data[5]};
    const auto thumbnail = segment_thumbnail_bytes(marker, segment, depth);
    if (!thumbnail)
      return std::nullopt;
    thumbnails = added_bytes(thumbnails, *thumbnail);
    at += length;
  }
}

// As FreeImage reads an EXIF block: the directory after the first (IFD1) names the JPEG by its
// offset and length, each read as a four-byte value whatever its type, the last entry of a tag
// winning; FreeImage skips a thumbnail past the block's end (by 32-bit arithmetic), and stops
// at an IFD1 entry that reaches the end.
std::optional<std::uint64_t> exif_thumbnail_bytes(const bytes& t, int depth)
{
  if (!t.has(0, 8))
    return std::nullopt;
  const bool little = t.tag_at(0, "II*\0");
  if (!little && !t.tag_at(0, "MM\0*"))
    return 0;
  const auto number = [&t, little](std::size_t at, int count) { return little ? t.le(at, count) : t.be(at, count); };
  if (number(4, 4) > t.size)
    return 0;
  const std::size_t first = std::size_t(number(4, 4));
  if (!t.has(first, 2) || !t.has(first + 2, std::size_t(number(first, 2)) * 12 + 4))
    return std::nullopt;
  const std::uint64_t next = number(first + 2 + std::size_t(number(first, 2)) * 12, 4);
  if (next == 0 || next >= t.size)
    return 0;
  if (!t.has(std::size_t(next), 2))
    return std::nullopt;
  std::uint64_t offset = 0, length = 0;
  for (std::size_t e = 0, count = std::size_t(number(std::size_t(next), 2)); e < count; ++e) {
    const std::size_t entry = std::size_t(next) + 2 + 12 * e;
    if (entry + 12 >= t.size)
      return 0;
    const std::uint64_t tag = number(entry, 2);
    if (tag == 0x0201)
      offset = number(entry + 8, 4);
    if (tag == 0x0202)
      length = number(entry + 8, 4);
  }
  if (offset == 0 || length == 0)
    return 0;
  if (offset + length > 0xFFFFFFFFu)
    return std::nullopt;
  if (offset + length > t.size)
    return 0;
  return embedded_jpeg_bytes(bytes{t.data + offset, std::size_t(length)}, depth);
}
}
