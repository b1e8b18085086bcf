// PNG: the header, and what libpng, FreeImage and Qt keep beside the picture: the texts they
// inflate and copy, the colour profile, libpng's chunk buffer.
#include "orv/image_size/reader.h"

#include <zlib.h>

#include <algorithm>

namespace orv::image_size
{
namespace
{
// Deflate expands a byte to at most 1032; libpng inflates a text or a profile to at most its
// default chunk allocation limit (png_user_chunk_malloc_max), which neither FreeImage nor Qt
// changes.
constexpr std::uint64_t deflate_most_ratio = 1032;
constexpr std::uint64_t libpng_chunk_most = 8000000;

// Qt keeps every text beside libpng's copy as UTF-16 twice (the value, and the description
// that joins all texts and grows by doubling): 7 bytes a byte of text; FreeImage keeps fewer.
// The largest text or chunk is held up to five times more while it is read and copied
// (libpng's chunk buffer and its inflated copy, simplified(), the joined line). A text's key
// and bookkeeping add a few hundred bytes.
constexpr std::uint64_t text_copies = 7;
constexpr std::uint64_t largest_copies = 5;
constexpr std::uint64_t text_overhead = 256;
// The colour profile: libpng's two copies, Qt's, its colour space's, FreeImage's, the stores'.
constexpr std::uint64_t profile_copies = 6;
// libpng's rows (this one and the previous, up to 8 bytes a pixel each) and the rows Qt scales
// with while it reads; the decoders' row pointers.
constexpr std::uint64_t row_buffer_bytes_per_pixel = 16 + 8;
constexpr std::uint64_t row_pointer_bytes = 8;

// libpng inflates all of the image data, also past the last row, so the data may be no more
// than an encoder writes for the rows: a fixed-Huffman literal takes at most 9 bits a byte,
// stored blocks 5 bytes a 65,535, and a flush after each row (png_set_flush) ends a block
// and adds an empty stored one. The zlib header, Adler-32 and slack fit in the margin.
constexpr std::uint64_t idat_eighths_a_byte = 9;
constexpr std::uint64_t idat_bytes_a_row = 16;
constexpr std::uint64_t idat_margin = 64 * 1024;

struct png_header
{
  std::uint64_t width, height;
  unsigned depth, colour, interlace;
};

// What the chunks other than the image data make the decoders hold, and how much image data
// libpng inflates.
struct png_extras
{
  std::uint64_t texts = 0;   // every text (and other kept chunk) as libpng stores it
  std::uint64_t largest = 0; // the largest chunk buffer or inflated text
  std::uint64_t profile = 0;
  bool transparency = false; // a tRNS chunk before the image data, as libpng takes it
  std::uint64_t image_data = 0; // the IDAT chunks' bytes, as far as the file has them
  std::size_t image_data_at = 0; // the first IDAT chunk; 0 for none
};

std::uint64_t inflated_at_most(std::uint64_t compressed)
{
  return std::min(decoded_bytes(compressed, deflate_most_ratio, 1), libpng_chunk_most);
}

// An iTXt is compressed when the byte after its keyword says so (or can't be read).
bool compressed_itxt(const bytes& data)
{
  const unsigned char* end = data.data + std::min<std::size_t>(data.size, 80);
  const std::size_t keyword = std::size_t(std::find(data.data, end, 0) - data.data);
  return !data.has(keyword + 1, 1) || data.data[keyword + 1] != 0;
}

// What a chunk leaves in the decoders' keeping, its text inflated; empty for chunks that leave
// nothing. Palette suggestions, EXIF data and calibrations are kept as read (an sPLT entry of
// 6 bytes as 10, well within the copies a text counts).
std::optional<std::uint64_t> kept_length(const bytes& chunk, std::uint64_t length)
{
  const bytes data{chunk.data + 8, std::size_t(std::min<std::uint64_t>(length, chunk.size - 8))};
  const bool raw =
    chunk.tag_at(4, "sPLT") || chunk.tag_at(4, "eXIf") || chunk.tag_at(4, "pCAL") || chunk.tag_at(4, "sCAL");
  if (raw || chunk.tag_at(4, "tEXt") || (chunk.tag_at(4, "iTXt") && !compressed_itxt(data)))
    return length;
  if (chunk.tag_at(4, "zTXt") || chunk.tag_at(4, "iTXt"))
    return inflated_at_most(length);
  return std::nullopt;
}

// libpng allocates a chunk's buffer by its declared length before it reads the data, so a
// chunk cut short counts whole (and ends the walk).
void count_chunk(png_extras& extras, const bytes& chunk, std::uint64_t length, bool before_image)
{
  if (chunk.tag_at(4, "IDAT")) {
    extras.image_data = added_bytes(extras.image_data, std::min<std::uint64_t>(length, chunk.size - 8));
    return;
  }
  extras.largest = std::max(extras.largest, length);
  if (const auto text = kept_length(chunk, length)) {
    extras.texts = added_bytes(extras.texts, *text + text_overhead);
    extras.largest = std::max(extras.largest, *text);
  }
  if (chunk.tag_at(4, "iCCP"))
    extras.profile = std::max(extras.profile, inflated_at_most(length));
  extras.transparency = extras.transparency || (chunk.tag_at(4, "tRNS") && before_image);
}

// The chunks after IHDR up to IEND or the end of the data.
png_extras png_chunks(const bytes& b)
{
  png_extras extras;
  bool before_image = true;
  for (std::size_t at = 33; b.has(at, 8) && !b.tag_at(at + 4, "IEND");) {
    const std::uint64_t length = b.be(at, 4);
    const bytes chunk{b.data + at, b.size - at};
    count_chunk(extras, chunk, length, before_image);
    if (before_image && b.tag_at(at + 4, "IDAT"))
      extras.image_data_at = at;
    before_image = before_image && !b.tag_at(at + 4, "IDAT");
    if (!b.has(at + 8, std::size_t(std::min<std::uint64_t>(length, b.size))) || !b.has(at + 8 + std::size_t(length), 4))
      break;
    at += 12 + std::size_t(length);
  }
  return extras;
}

// The worse of FreeImage's and Qt's bitmaps at their peak: FreeImage's beside the stores'
// converted copy (16-bit grey as 16 bits, then 8 and 32; 16-bit RGB as 48 bits, then 64; 8-bit
// RGB as 24, then 32), Qt's beside the 32-bit copy the QImage store and the thumbnail's turn
// make (16-bit colour as 64 bits; grey and palettes as 8). A 1-bit picture counts its 1-bit
// bitmap among the decoder's bytes. Empty for a depth the colour type doesn't have (libpng
// refuses it).
std::optional<std::uint64_t> png_bytes_per_pixel(const png_header& h, bool transparency)
{
  const bool small = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8;
  if ((h.colour == 0 || h.colour == 3) && small)
    return h.depth == 1 && !transparency ? least_bytes_per_pixel : 5;
  const bool colour = h.colour == 2 || h.colour == 4 || h.colour == 6;
  if (h.depth == 8 && colour)
    return h.colour == 2 && !transparency ? 7 : 4;
  if (h.depth == 16 && (h.colour == 0 || colour))
    return transparency || h.colour > 2 ? 12 : h.colour == 0 ? 7 : 14;
  return std::nullopt;
}

std::uint64_t one_bit_bitmap_bytes(const png_header& h)
{
  return decoded_bytes((h.width + 31) / 32 * 4, h.height, 1);
}

// The bytes libpng inflates for the rows: each pass's rows (Adam7's seven, or the image as one),
// a filter byte before each; and the rows themselves, for the flushes.
struct png_rows
{
  std::uint64_t bytes = 0, rows = 0;
};

png_rows raw_rows(const png_header& h)
{
  static const unsigned adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static const unsigned whole[1][4] = {{0, 0, 1, 1}};
  const unsigned channels = h.colour == 2 ? 3 : h.colour == 4 ? 2 : h.colour == 6 ? 4 : 1;
  const auto& passes = h.interlace == 1 ? adam7 : whole;
  png_rows raw;
  for (unsigned k = 0; k < (h.interlace == 1 ? 7u : 1u); ++k) {
    const unsigned* p = passes[k];
    const std::uint64_t w = (h.width + p[2] - 1 - p[0]) / p[2], rows = (h.height + p[3] - 1 - p[1]) / p[3];
    if (w == 0 || rows == 0)
      continue; // libpng skips an empty pass
    const std::uint64_t row = 1 + (decoded_bytes(w, channels * h.depth, 1) + 7) / 8;
    raw.bytes = added_bytes(raw.bytes, decoded_bytes(rows, row, 1));
    raw.rows = added_bytes(raw.rows, rows);
  }
  return raw;
}

// Whether the image data is more than any encoder writes for the rows.
bool excess_image_data(const png_rows& raw, std::uint64_t image_data)
{
  std::uint64_t most = decoded_bytes(raw.bytes / 8 + 1, idat_eighths_a_byte, 1);
  most = added_bytes(added_bytes(most, decoded_bytes(raw.rows, idat_bytes_a_row, 1)), idat_margin);
  return image_data > most;
}

// What libpng inflates past the rows is what a stream of a few bytes can make a thousand times
// larger, so the image data is inflated here, through a small buffer, to learn it: no further
// than `most` bytes (the rows and a margin; an encoder writes the rows' bytes exactly), then
// it is refused. libpng reads the IDAT chunks that follow the first one, up to the stream's end
// or an error.
constexpr std::uint64_t inflated_past_rows_most = 1 << 20;

bool inflates_past(const bytes& b, std::size_t at, std::uint64_t most)
{
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return true;
  inflateValidate(&z, 0); // the checksum comes after all the data: no need to compute it
  unsigned char out[64 * 1024];
  std::uint64_t inflated = 0;
  int status = Z_OK;
  for (; status == Z_OK && inflated <= most && b.has(at, 12) && b.tag_at(at + 4, "IDAT"); at += 12 + b.be(at, 4)) {
    const std::uint64_t length = b.be(at, 4);
    z.next_in = const_cast<unsigned char*>(b.data + at + 8);
    z.avail_in = uInt(std::min<std::uint64_t>(length, b.size - at - 8));
    while (status == Z_OK && z.avail_in > 0 && inflated <= most) {
      z.next_out = out;
      z.avail_out = sizeof out;
      status = inflate(&z, Z_NO_FLUSH);
      inflated += sizeof out - z.avail_out;
    }
    if (length > b.size - at - 12)
      break;
  }
  inflateEnd(&z);
  return inflated > most;
}

std::uint64_t extras_bytes(const png_extras& extras)
{
  const std::uint64_t texts = decoded_bytes(extras.texts, text_copies, 1);
  const std::uint64_t largest = decoded_bytes(extras.largest, largest_copies, 1);
  return added_bytes(added_bytes(texts, largest), decoded_bytes(extras.profile, profile_copies, 1));
}
}

std::optional<declared_size> png_size(const bytes& b)
{
  if (!b.has(0, 33) || std::memcmp(b.data, "\x89PNG\r\n\x1A\n", 8) != 0 || b.be(8, 4) != 13 || !b.tag_at(12, "IHDR"))
    return std::nullopt;
  const png_header h{b.be(16, 4), b.be(20, 4), b.data[24], b.data[25], b.data[28]};
  const png_extras extras = png_chunks(b);
  const auto bytes_per_pixel = png_bytes_per_pixel(h, extras.transparency);
  const png_rows raw = raw_rows(h);
  if (!bytes_per_pixel || excess_image_data(raw, extras.image_data))
    return std::nullopt;
  std::uint64_t decoder = added_bytes(extras_bytes(extras), decoded_bytes(h.width, row_buffer_bytes_per_pixel, 1));
  decoder = added_bytes(decoder, decoded_bytes(h.height, row_pointer_bytes, 1));
  if (*bytes_per_pixel == least_bytes_per_pixel && h.depth == 1)
    decoder = added_bytes(decoder, one_bit_bitmap_bytes(h));
  const declared_size size{h.width, h.height, *bytes_per_pixel, decoder};
  // A size past the decode limit is refused by that alone: the data of a picture that large
  // may inflate for many seconds within its rows.
  const std::uint64_t inflated_most = added_bytes(raw.bytes, inflated_past_rows_most);
  if (total_bytes(size) <= decode_limit_bytes && extras.image_data_at != 0 &&
      inflates_past(b, extras.image_data_at, inflated_most))
    return std::nullopt;
  return size;
}
}
