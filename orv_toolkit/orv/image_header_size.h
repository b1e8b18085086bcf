#pragma once
// The size an image file declares, read from the format's own header for formats that
// neither FreeImage's header-only load nor Qt's reader measure as FreeImage allocates, or whose
// decoder allocates by more than the image (its tiles, strips and coding structures). Every
// offset is checked against the bytes given; nothing is decoded.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orv
{
enum class header_format
{
  dds,
  sgi,
  j2k, // a bare JPEG 2000 codestream
  jp2, // a JPEG 2000 file of boxes
  iff, // IFF ILBM or PBM
  gif,
  xbm,
  tiff, // the first image of a TIFF, and the thumbnail FreeImage decodes with it
  png,  // with the texts and the colour profile its decoders inflate
  ico,  // ICO and CUR: the first icon (the one decoded), a PNG one as a PNG
  webp, // a still WebP, with the EXIF thumbnail FreeImage decodes
  psd,  // the composite, and the thumbnails FreeImage decodes with it
};

struct declared_size
{
  std::uint64_t width;
  std::uint64_t height;
  std::uint64_t bytes_per_pixel; // what the decode takes per pixel at most, no less than 4
  std::uint64_t decoder_bytes = 0; // what the decoder holds beside the image: its tile, strip and coding structures
};

// The largest size the data declares for `format`; empty when the header (for XBM, the data
// too) is cut short or not of that format (the decoder then can't be trusted to stay within a
// size).
std::optional<declared_size> read_declared_size(header_format format, const unsigned char* data, std::size_t size);
}
