// WebP: the canvas and the image's bitstream header, the alpha plane, and the EXIF thumbnail
// FreeImage decodes and the EXIF tags it keeps. Animations, and still images of several image
// chunks, are not sized.
#include "orv/image_size/reader.h"

#include <algorithm>

namespace orv::image_size
{
namespace
{
// libwebp decodes into a buffer of its own (up to 32 bits a pixel) that FreeImage copies into
// its bitmap of as many, or that bitmap (24 bits) and the stores' 32-bit copy: 8 bytes a
// pixel. Qt decodes into its image directly.
constexpr std::uint64_t webp_bytes_per_pixel = 8;
// The lossless decoder keeps the whole image as 32-bit pixels; an alpha plane takes a byte a
// pixel, and as much again while it is decoded losslessly; the lossy decoder keeps a few
// macroblock rows (up to 128 bytes a column, with the threads' copies).
constexpr std::uint64_t lossless_bytes_per_pixel = 4;
constexpr std::uint64_t alpha_bytes_per_pixel = 2;
constexpr std::uint64_t row_cache_bytes_per_column = 128;
// The lossless decoder (of the image, or of a lossless alpha plane) builds Huffman tables for
// each group its entropy image names: at most 65,536, one a pixel of an image at least 4 times
// smaller each way, each of five codes of at least 4 bits of the bitstream. A group touches
// five root tables of 1 KB and its tree group (568 bytes); a 9100 x 9100 image of 65,536
// groups peaks 377 MB above the rest of the count.
constexpr std::uint64_t most_huffman_groups = 65536;
constexpr std::uint64_t huffman_group_bits = 20;
constexpr std::uint64_t huffman_group_bytes = 5760;

struct webp_image
{
  std::uint64_t width = 0, height = 0;
  bool lossless = false, alpha = false, animated = false;
  int images = 0; // VP8 and VP8L chunks
  std::uint64_t lossless_bytes = 0; // of the VP8L chunk, or of a lossless alpha plane
  std::uint64_t thumbnail_bytes = 0, thumbnail_work = 0;
};

bytes chunk_data(const bytes& b, std::size_t at)
{
  const std::size_t length = std::size_t(b.le(at + 4, 4));
  return bytes{b.data + at + 8, std::min(length, b.size - at - 8)};
}

// The width and height of a VP8 key frame or a VP8L bitstream, as libwebp reads them.
bool read_bitstream(webp_image& image, const bytes& chunk, bool lossless)
{
  if (lossless) {
    if (!chunk.has(0, 5) || chunk.data[0] != 0x2F)
      return false;
    const std::uint64_t bits = chunk.le(1, 4);
    image.width = std::max(image.width, (bits & 0x3FFF) + 1);
    image.height = std::max(image.height, (bits >> 14 & 0x3FFF) + 1);
    image.lossless_bytes = std::max<std::uint64_t>(image.lossless_bytes, chunk.size);
  } else {
    if (!chunk.has(0, 10) || (chunk.data[0] & 1) != 0 || std::memcmp(chunk.data + 3, "\x9D\x01\x2A", 3) != 0)
      return false;
    image.width = std::max(image.width, chunk.le(6, 2) & 0x3FFF);
    image.height = std::max(image.height, chunk.le(8, 2) & 0x3FFF);
  }
  image.lossless = lossless;
  ++image.images;
  return true;
}

// The extended format's canvas (its image must match it) and flags.
bool read_canvas(webp_image& image, const bytes& chunk)
{
  if (!chunk.has(0, 10))
    return false;
  image.animated = (chunk.data[0] & 0x02) != 0;
  image.width = std::max(image.width, chunk.le(4, 3) + 1);
  image.height = std::max(image.height, chunk.le(7, 3) + 1);
  return true;
}

// FreeImage reads EXIF data only behind "Exif\0\0"; the thumbnails and tags of every EXIF
// chunk count.
bool read_exif(webp_image& image, const bytes& chunk)
{
  if (!chunk.has(0, 6) || std::memcmp(chunk.data, "Exif\0\0", 6) != 0)
    return true;
  const bytes tiff{chunk.data + 6, chunk.size - 6};
  const auto thumbnail = exif_thumbnail_bytes(tiff);
  const auto tags = exif_metadata_bytes(tiff);
  const embedded_decode decoded = thumbnail.value_or(embedded_decode{});
  image.thumbnail_bytes = added_bytes(image.thumbnail_bytes, added_bytes(decoded.bytes, tags.value_or(0)));
  image.thumbnail_work = added_bytes(image.thumbnail_work, decoded.work);
  return thumbnail && tags;
}

bool read_chunk(webp_image& image, const bytes& b, std::size_t at)
{
  const bytes chunk = chunk_data(b, at);
  if (b.tag_at(at, "VP8 ") || b.tag_at(at, "VP8L"))
    return read_bitstream(image, chunk, b.tag_at(at, "VP8L"));
  if (b.tag_at(at, "VP8X"))
    return read_canvas(image, chunk);
  image.animated = image.animated || b.tag_at(at, "ANIM") || b.tag_at(at, "ANMF");
  if (b.tag_at(at, "ALPH")) {
    image.alpha = true;
    if (chunk.size > 0 && (chunk.data[0] & 3) == 1)
      image.lossless_bytes = std::max<std::uint64_t>(image.lossless_bytes, chunk.size);
  }
  return !b.tag_at(at, "EXIF") || read_exif(image, chunk);
}

std::uint64_t huffman_tables_bytes(const webp_image& image)
{
  const std::uint64_t groups = std::min({most_huffman_groups, decoded_bytes((image.width + 3) / 4, (image.height + 3) / 4, 1),
                                         decoded_bytes(image.lossless_bytes, 8, 1) / huffman_group_bits});
  return groups * huffman_group_bytes;
}

std::uint64_t decoder_bytes_of(const webp_image& image)
{
  std::uint64_t bytes = added_bytes(decoded_bytes(image.width, row_cache_bytes_per_column, 1), huffman_tables_bytes(image));
  if (image.lossless)
    bytes = added_bytes(bytes, decoded_bytes(image.width, image.height, lossless_bytes_per_pixel));
  if (image.alpha)
    bytes = added_bytes(bytes, decoded_bytes(image.width, image.height, alpha_bytes_per_pixel));
  return added_bytes(bytes, image.thumbnail_bytes);
}
}

// The chunks of the RIFF container, padded to even lengths, within the RIFF's length.
std::optional<declared_size> webp_size(const bytes& b)
{
  if (!b.has(0, 12) || !b.tag_at(0, "RIFF") || !b.tag_at(8, "WEBP"))
    return std::nullopt;
  const bytes riff{b.data, std::size_t(std::min<std::uint64_t>(b.le(4, 4) + 8, b.size))};
  webp_image image;
  for (std::size_t at = 12; riff.has(at, 8); at += 8 + std::size_t((riff.le(at + 4, 4) + 1) & ~std::uint64_t(1))) {
    if (!read_chunk(image, riff, at))
      return std::nullopt;
  }
  // libwebp's mux (FreeImage) appends each image to its list by walking the list, and then
  // refuses a still image of more than one; Qt's demuxer refuses the second at once.
  if (image.images != 1 || image.animated)
    return std::nullopt;
  return declared_size{image.width, image.height, webp_bytes_per_pixel, decoder_bytes_of(image), image.thumbnail_work};
}
}
