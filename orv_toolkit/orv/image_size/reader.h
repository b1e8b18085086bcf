#pragma once
// What the format readers behind read_declared_size share: bounded access to the file's
// bytes, the least a pixel takes in the stores, and one function per format.
#include "orv/decode_limit.h"
#include "orv/image_header_size.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace orv::image_size
{
constexpr std::uint64_t least_bytes_per_pixel = 4; // the stores work in 32 bits
constexpr std::uint64_t deep_bytes_per_pixel = 8;  // 16 bits a channel

struct bytes
{
  const unsigned char* data;
  std::size_t size;

  bool has(std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
  bool tag_at(std::size_t at, const char* tag) const { return has(at, 4) && std::memcmp(data + at, tag, 4) == 0; }
  // Callers check has(at, count) first.
  std::uint64_t be(std::size_t at, int count) const
  {
    std::uint64_t v = 0;
    for (int k = 0; k < count; ++k)
      v = v << 8 | data[at + std::size_t(k)];
    return v;
  }
  std::uint64_t le(std::size_t at, int count) const
  {
    std::uint64_t v = 0;
    for (int k = count - 1; k >= 0; --k)
      v = v << 8 | data[at + std::size_t(k)];
    return v;
  }
};

// A tag FreeImage keeps in a bitmap's metadata: its value, and a header, key, description and
// map node beside it.
constexpr std::uint64_t freeimage_tag_bytes = 256;
// The copies of a bitmap's metadata alive together in the FreeImage store: the decoder's
// bitmap's, a converted copy's (the plugin's or the store's), and the store's 32-bit copy of
// that.
constexpr std::uint64_t metadata_copies = 3;

// A pixel's bytes at a decode's peak, where the decoder's bitmap holds `decoded` bytes a
// pixel and the stores convert it, beside it, to their layout (32 bits; 64 for samples
// deeper than 8 bits) unless it already is in that layout.
constexpr std::uint64_t peak_bytes_per_pixel(std::uint64_t decoded, bool deep)
{
  const std::uint64_t stored = deep ? deep_bytes_per_pixel : least_bytes_per_pixel;
  return decoded == stored ? decoded : decoded + stored;
}

// The same for a grey image deeper than 8 bits: the store makes an 8-bit copy of it, then a
// 32-bit one of that, the decoder's bitmap still alive.
constexpr std::uint64_t deep_grey_peak_bytes_per_pixel(std::uint64_t decoded)
{
  return decoded + 1 + least_bytes_per_pixel;
}

// The decoders and the stores' conversion take a step a row, whatever the row holds and also
// past the end of the data: a 19-byte PGM of 1 x 100,000,000 pixels takes 8.9 s in FreeImage,
// a 6 KB TIFF of 1 x 50,000,000 10.3 s on the thumbnail road (about 200 ns a row there). A row
// counts 1,000 units of work (250 ns): past about 8 million rows a file is refused.
constexpr std::uint64_t row_step_work = 1000;
inline std::uint64_t rows_work(std::uint64_t rows)
{
  return decoded_bytes(rows, row_step_work, 1);
}

// `size`, FreeImage's plugin's reading, with the decoder's bytes raised so that it counts no
// less than `other`, Qt's handler's reading of the same file, takes; `other` alone when `size`
// is missing.
std::optional<declared_size> covering(const std::optional<declared_size>& size, const std::optional<declared_size>& other);

// The image and the decoder's own bytes together, saturating.
std::uint64_t total_bytes(const declared_size& size);

// The one of the two that takes more in all.
declared_size larger(const declared_size& a, const declared_size& b);
// The same where either may be missing: the one there, else nothing.
std::optional<declared_size> larger(const std::optional<declared_size>& a, const std::optional<declared_size>& b);

std::optional<declared_size> dds_size(const bytes& b);
std::optional<declared_size> sgi_size(const bytes& b);
std::optional<declared_size> j2k_size(const bytes& b);
std::optional<declared_size> jp2_size(const bytes& b);
std::optional<declared_size> iff_size(const bytes& b);
std::optional<declared_size> gif_size(const bytes& b);
std::optional<declared_size> xbm_size(const bytes& b);
std::optional<declared_size> tiff_size(const bytes& b);
// Formats sized for their simple headers alone.
std::optional<declared_size> bmp_size(const bytes& b);
std::optional<declared_size> pnm_size(const bytes& b);
std::optional<declared_size> pfm_size(const bytes& b);
std::optional<declared_size> tga_size(const bytes& b);
std::optional<declared_size> pcx_size(const bytes& b);
std::optional<declared_size> ras_size(const bytes& b);
std::optional<declared_size> wbmp_size(const bytes& b);
std::optional<declared_size> hdr_size(const bytes& b);
std::optional<declared_size> cut_size(const bytes& b);
std::optional<declared_size> xpm_size(const bytes& b);
std::optional<declared_size> koala_size(const bytes& b);
std::optional<declared_size> pcd_size(const bytes& b);

// A number of a PNM or PFM header as FreeImage's plugins read it: the digits after anything
// else ('#' comments to the line's end), in int arithmetic, which wraps; the character after
// them is consumed. Empty when the data ends first.
struct header_number
{
  std::int32_t value;
  std::size_t next; // where the plugin reads on
};
std::optional<header_number> freeimage_header_number(const bytes& b, std::size_t at);

// The absolute value FreeImage allocates by for a side it takes as int.
std::uint64_t freeimage_side(std::uint64_t field);
std::optional<declared_size> jpeg_size(const bytes& b);

// A JPEG stream as libtiff decodes it for a strip or tile (its markers' thumbnails left
// alone): the coefficients libjpeg holds for it (none for one scan of all components), the
// passes its scans make, and how many of the bytes were read to tell. None of either where
// libjpeg fails before the first scan.
struct jpeg_stream
{
  std::uint64_t coefficient_bytes;
  std::uint64_t work;
  std::size_t read;
};
jpeg_stream jpeg_stream_size(const bytes& b);

// The work libjpeg does keeping the segments it meets up to the first scan, all that Qt's
// reader reads to tell a JPEG's size (see jpeg_size for the rest); the most for a file jpeg_size
// refuses.
std::uint64_t jpeg_header_work(const bytes& b);

std::optional<declared_size> png_size(const bytes& b);
std::optional<declared_size> ico_size(const bytes& b);
std::optional<declared_size> webp_size(const bytes& b);
std::optional<declared_size> psd_size(const bytes& b);
// What decoding a JPEG another format carries costs: the bytes alive at its peak and its work.
struct embedded_decode
{
  std::uint64_t bytes = 0;
  std::uint64_t work = 0;
};
// The JPEGs other formats carry (a PSD's thumbnail, EXIF thumbnails), walked as jpeg_size walks
// a JPEG's own thumbnails: the bytes a decode of the JPEG that starts `b` takes, with the
// thumbnails in its own markers (`depth` JPEGs deep already), and the copy of it the carrying
// bitmap keeps, and the work of its scans. Empty to refuse the carrying file (nesting too deep,
// a JPEG that can't be followed, or one whose work alone passes the limit).
std::optional<embedded_decode> embedded_jpeg_bytes(const bytes& b, int depth = 0);
// The same for the thumbnail an EXIF block (a TIFF header and its directories) names; empty
// also where FreeImage would read it from outside the block.
std::optional<embedded_decode> exif_thumbnail_bytes(const bytes& tiff, int depth = 0);
// What FreeImage keeps of the tags of such an EXIF block (every directory it reads, maker
// notes as it parses them), at every copy alive together; empty to refuse the carrying file.
std::optional<std::uint64_t> exif_metadata_bytes(const bytes& tiff);
// The thumbnails FreeImage decodes (their work summed), and the EXIF tags it keeps, from PSD
// image resources that fill `b` (a TIFF's Photoshop tag); empty to refuse the carrying file.
std::optional<embedded_decode> psd_resources_bytes(const bytes& b);
}
