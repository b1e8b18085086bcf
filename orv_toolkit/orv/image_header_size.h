#pragma once
// The size an image file declares, read from the format's own header as FreeImage's plugin and
// Qt's handler for it read it, with what they allocate beside the image (tiles, strips, coding
// structures, a converted copy): the stores decode only formats sized here. Every offset is
// checked against the bytes given; nothing is decoded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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
  bmp,  // Windows and OS/2 bitmaps
  pnm,  // PBM, PGM and PPM, ASCII and raw
  pfm,
  tga,
  pcx,
  ras,  // Sun raster
  wbmp,
  hdr,  // Radiance RGBE
  cut,  // Dr. Halo
  xpm,
  koala, // always 320 x 200
  pcd,   // Kodak Photo CD: FreeImage decodes the base image, 768 x 512
  jpeg, // the frame, the coefficients of a file of several scans, the thumbnails FreeImage decodes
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
  std::uint64_t decode_work = 0; // bytes the decoder passes over besides one pass: every scan of a JPEG of several scans
};

// The largest size the data declares for `format`; empty when the header (for XBM, the data
// too) is cut short or not of that format (the decoder then can't be trusted to stay within a
// size), and for empty data (`data` may then be null) whatever the format.
std::optional<declared_size> read_declared_size(header_format format, const unsigned char* data, std::size_t size);

// Where the first directory of a TIFF and its first sub-directory (the thumbnail FreeImage
// loads with it) name an EXIF directory: the offsets of those entries (their tag numbers), for
// a decoder that must be kept from following them. None for data that is no TIFF.
std::vector<std::size_t> tiff_exif_pointers(const unsigned char* data, std::size_t size);
}
