#include "orv/image_header_size.h"

#include "orv/decode_limit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv
{
namespace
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

declared_size larger(const declared_size& a, const declared_size& b)
{
  return decoded_bytes(a.width, a.height, a.bytes_per_pixel) >= decoded_bytes(b.width, b.height, b.bytes_per_pixel)
           ? a
           : b;
}

// Bits per sample as JPEG 2000 stores them: the low 7 bits hold the depth less one.
bool deep_sample(unsigned depth_byte)
{
  return (depth_byte & 0x7F) + 1 > 8;
}

// OpenJPEG decodes every component into 32-bit samples before FreeImage's bitmap is made.
std::uint64_t jpeg2000_bytes_per_pixel(std::uint64_t components, bool deep)
{
  return 4 * components + (deep ? deep_bytes_per_pixel : least_bytes_per_pixel);
}

// "DDS ", then the 124-byte surface description.
std::optional<declared_size> dds_size(const bytes& b)
{
  if (!b.has(0, 4 + 124) || !b.tag_at(0, "DDS ") || b.le(4, 4) != 124)
    return std::nullopt;
  return declared_size{b.le(16, 4), b.le(12, 4), least_bytes_per_pixel};
}

// FreeImage decodes one to four channels; the RLE row table it reads first grows with the
// channel count, so other counts are not sized.
std::optional<declared_size> sgi_size(const bytes& b)
{
  if (!b.has(0, 12) || b.be(0, 2) != 474)
    return std::nullopt;
  const std::uint64_t dimension = b.be(4, 2);
  const std::uint64_t channels = dimension < 3 ? 1 : b.be(10, 2);
  if (channels == 0 || channels > 4)
    return std::nullopt;
  const std::uint64_t height = dimension < 2 ? 1 : b.be(8, 2);
  return declared_size{b.be(6, 2), height, b.data[3] == 2 ? deep_bytes_per_pixel : least_bytes_per_pixel};
}

// SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, four tile fields, Csiz, and three
// bytes a component.
std::optional<declared_size> codestream_size(const bytes& b, std::size_t at)
{
  if (!b.has(at, 42) || b.be(at, 2) != 0xFF4F || b.be(at + 2, 2) != 0xFF51)
    return std::nullopt;
  const std::uint64_t x = b.be(at + 8, 4), y = b.be(at + 12, 4), x0 = b.be(at + 16, 4), y0 = b.be(at + 20, 4);
  const std::uint64_t components = b.be(at + 40, 2);
  if (x0 >= x || y0 >= y || components == 0 || !b.has(at + 42, 3 * components))
    return std::nullopt;
  bool deep = false;
  for (std::uint64_t c = 0; c < components; ++c)
    deep = deep || deep_sample(b.data[at + 42 + 3 * c]);
  return declared_size{x - x0, y - y0, jpeg2000_bytes_per_pixel(components, deep)};
}

std::optional<declared_size> j2k_size(const bytes& b)
{
  return codestream_size(b, 0);
}

struct box
{
  bool is(const bytes& b, const char* tag) const { return b.tag_at(start + 4, tag); }

  std::size_t start, begin, end; // the box, its contents, past its end
};

// The box at `at` within [at, end): length 1 gives a 64-bit length, 0 runs to `end`. Empty
// when it does not fit.
std::optional<box> box_at(const bytes& b, std::size_t at, std::size_t end)
{
  if (at > end || end - at < 8)
    return std::nullopt;
  std::uint64_t length = b.be(at, 4);
  std::size_t header = 8;
  if (length == 1 && end - at >= 16) {
    length = b.be(at + 8, 8);
    header = 16;
  } else if (length == 0) {
    length = end - at;
  }
  if (length < header || length > end - at)
    return std::nullopt;
  return box{at, at + header, at + std::size_t(length)};
}

// 'ihdr' inside 'jp2h': HEIGHT, WIDTH, NC, BPC.
std::optional<declared_size> ihdr_size(const bytes& b, const box& header)
{
  for (auto inner = box_at(b, header.begin, header.end); inner; inner = box_at(b, inner->end, header.end)) {
    if (!inner->is(b, "ihdr") || inner->end - inner->begin < 11)
      continue;
    const unsigned depth = b.data[inner->begin + 10];
    return declared_size{b.be(inner->begin + 4, 4), b.be(inner->begin, 4),
                         jpeg2000_bytes_per_pixel(b.be(inner->begin + 8, 2), depth == 255 || deep_sample(depth))};
  }
  return std::nullopt;
}

std::optional<declared_size> larger(const std::optional<declared_size>& a, const std::optional<declared_size>& b)
{
  if (!a || !b)
    return a ? a : b;
  return larger(*a, *b);
}

// Both the image header and the codestream it holds: the codestream's SIZ is what the
// decoder allocates for, so it must be there and is measured too. Repeated boxes count at
// their largest.
std::optional<declared_size> jp2_size(const bytes& b)
{
  std::optional<declared_size> image, codestream;
  for (auto top = box_at(b, 0, b.size); top; top = box_at(b, top->end, b.size)) {
    if (top->is(b, "jp2h"))
      image = larger(image, ihdr_size(b, *top));
    else if (top->is(b, "jp2c"))
      codestream = larger(codestream, codestream_size(b, top->begin));
  }
  if (!image || !codestream)
    return std::nullopt;
  return larger(*image, *codestream);
}

// "FORM", length, "ILBM" or "PBM ", then chunks padded to even lengths, walked as
// FreeImage walks them: while the FORM length, less each chunk, is not zero, in 32 bits, so
// a chunk end that wraps sends it back into bytes a 64-bit walk takes for data. It allocates
// anew at every BMHD it reaches (the largest counts) and stops at BODY, at a CMAP before any
// BMHD and at a plane count it can't decode. A walk that runs out of data (it then reads
// stale bytes) or comes round again can't be sized. At most 24 bits a pixel.
std::optional<declared_size> iff_size(const bytes& b)
{
  if (!b.tag_at(0, "FORM") || !(b.tag_at(8, "ILBM") || b.tag_at(8, "PBM ")))
    return std::nullopt;
  std::optional<declared_size> largest;
  std::uint32_t left = std::uint32_t(b.be(4, 4)) - 4;
  for (std::size_t at = 12, steps = 0; left != 0; ++steps) {
    if (b.tag_at(at, "BODY") || (b.tag_at(at, "CMAP") && !largest)) // whatever their lengths
      return largest;
    if (!b.has(at, 8) || steps > b.size)
      return std::nullopt;
    std::uint32_t length = std::uint32_t(b.be(at + 4, 4));
    if (b.tag_at(at, "BMHD")) {
      if (!b.has(at + 8, 20)) // the header's full 20 bytes, as FreeImage reads it
        return std::nullopt;
      const unsigned planes = b.data[at + 16] + (b.data[at + 17] & 1u);
      if (planes > 8 && planes != 24)
        return largest;
      largest = larger(largest, declared_size{b.be(at + 8, 2), b.be(at + 10, 2), least_bytes_per_pixel});
    }
    length += length & 1;
    at = std::uint32_t(at + 8 + length);
    left -= length + 8;
  }
  return largest;
}

// What follows a GIF block's label: sub-blocks of a length byte and that many bytes, up to a
// zero length. Where the next block starts; empty when the data ends first.
std::optional<std::size_t> past_sub_blocks(const bytes& b, std::size_t at)
{
  for (;;) {
    if (!b.has(at, 1))
      return std::nullopt;
    const std::size_t length = b.data[at];
    if (length == 0)
      return at + 1;
    at += 1 + length;
  }
}

// FreeImage decodes a GIF's first frame alone, allocated at its image descriptor's size (not
// the logical screen's): the blocks before it are skipped as its plugin skips them.
std::optional<declared_size> gif_size(const bytes& b)
{
  if (!b.has(0, 13) || (std::memcmp(b.data, "GIF87a", 6) != 0 && std::memcmp(b.data, "GIF89a", 6) != 0))
    return std::nullopt;
  std::size_t table = 0;
  if (b.data[10] & 0x80) // the global colour table
    table = 3 * (std::size_t(2) << (b.data[10] & 7));
  // Extensions (a label, then sub-blocks) up to the first image descriptor: left, top, width,
  // height, flags. The trailer, or a block the plugin refuses, means no frame.
  for (std::optional<std::size_t> at = 13 + table; at && b.has(*at, 1); at = past_sub_blocks(b, *at + 2)) {
    if (b.data[*at] == 0x2C && b.has(*at + 1, 9))
      return declared_size{b.le(*at + 5, 2), b.le(*at + 7, 2), least_bytes_per_pixel};
    if (b.data[*at] != 0x21)
      return std::nullopt;
  }
  return std::nullopt;
}

// XBM as FreeImage's plugin reads it: lines of at most 511 bytes, the last width and height
// defines, then the data values. Its reader does not notice the end of the data (it reads
// stale bytes and may never stop), so every value it reads must be there.
constexpr std::size_t xbm_line = 512;

struct xbm_header
{
  int width = -1, height = -1;
  int version = 0;       // 10 for "static short" data, 11 for "static char"
  std::size_t data_at = 0; // past the declaration line
};

struct cursor
{
  const bytes& b;
  std::size_t at;

  int next() { return at < b.size ? b.data[at++] : -1; } // -1 past the end
};

// FreeImage's readLine: up to xbm_line bytes through the first newline, as a C string;
// false when the data ends first, or when the line fills the plugin's whole buffer: it then
// writes its terminator one byte past it.
bool read_line(cursor& c, char (&line)[xbm_line + 1])
{
  std::size_t i = 0;
  do {
    const int ch = c.next();
    if (ch < 0)
      return false;
    line[i++] = char(ch);
  } while (line[i - 1] != '\n' && i < xbm_line);
  line[i] = '\0';
  return i < xbm_line;
}

// The same scanf patterns as the plugin, so numbers beyond an int come out as it sees them.
std::optional<xbm_header> xbm_header_of(const bytes& b)
{
  xbm_header header;
  char line[xbm_line + 1], name[xbm_line + 1];
  cursor c{b, 0};
  while (header.version == 0) {
    if (!read_line(c, line) || std::strlen(line) == xbm_line - 1)
      return std::nullopt;
    int value = 0;
    if (std::sscanf(line, "#define %512s %d", name, &value) == 2) {
      const char* underscore = std::strrchr(name, '_');
      const char* key = underscore ? underscore + 1 : name;
      if (std::strcmp(key, "width") == 0)
        header.width = value;
      else if (std::strcmp(key, "height") == 0)
        header.height = value;
    } else if (std::sscanf(line, "static short %512s = {", name) == 1) {
      header.version = 10;
    } else if (std::sscanf(line, "static char %512s = {", name) == 1 ||
               std::sscanf(line, "static unsigned char %512s = {", name) == 1) {
      header.version = 11;
    }
  }
  header.data_at = c.at;
  if (header.width == -1 || header.height == -1)
    return std::nullopt;
  return header;
}

int hex_value(int ch)
{
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  return 256; // the plugin's mark for not a digit
}

// "static short" data: the plugin reads up to an 'x', then two pairs of digits, for every two
// bytes. True when its read ends within the data: after the last value or at a syntax error.
bool short_values_end_within(cursor c, std::int64_t raster)
{
  for (std::int64_t n = 0; n < raster; n += 2) {
    for (int ch = c.next(); ch != 'x'; ch = c.next())
      if (ch < 0)
        return false;
    for (int pair = 0; pair < 2; ++pair) {
      const int high = c.next(), low = c.next();
      if (high < 0 || low < 0)
        return false;
      if ((hex_value(high) << 4) + hex_value(low) >= 256)
        return true;
    }
  }
  return true;
}

// Where the plugin's read of one value ends.
enum class value_end
{
  value,
  syntax_error, // the plugin stops reading
  past_data,
};

// One "static char" value: the plugin skips to a digit, then reads digits up to the first
// other character, taking an 'x' after a zero as a prefix.
value_end char_value(cursor& c)
{
  int value = 256;
  for (int ch = 0; value == 256; value = hex_value(ch))
    if ((ch = c.next()) < 0)
      return value_end::past_data;
  for (;;) {
    const int ch = c.next(), digit = hex_value(ch);
    if (ch < 0)
      return value_end::past_data;
    if (digit == 256 && ch != 'x' && ch != 'X')
      return value_end::value;
    if (digit != 256)
      value = value << 4 | digit;
    if (value >= 256 || (digit == 256 && value != 0))
      return value_end::syntax_error;
  }
}

// True when the plugin's read of `raster` bytes of "static char" data ends within the data.
bool char_values_end_within(cursor c, std::int64_t raster)
{
  for (std::int64_t n = 0; n < raster; ++n) {
    const value_end end = char_value(c);
    if (end != value_end::value)
      return end == value_end::syntax_error;
  }
  return true;
}

// FreeImage reads the data into a raster of ((width + 7) / 8 + padding) x height bytes in int
// arithmetic, which wraps, then allocates the bitmap at the absolute sizes.
std::optional<declared_size> xbm_size(const bytes& b)
{
  const auto header = xbm_header_of(b);
  if (!header)
    return std::nullopt;
  const std::int64_t w = header->width, h = header->height, int_max = INT32_MAX;
  const std::int64_t padding = header->version == 10 && w % 16 >= 1 && w % 16 <= 8 ? 1 : 0;
  const std::int64_t raster = ((w + 7) / 8 + padding) * h;
  if (w + 7 > int_max || raster > int_max || raster < -int_max - 1)
    return std::nullopt;
  const cursor data{b, header->data_at};
  const bool ends_within =
    header->version == 10 ? short_values_end_within(data, raster) : char_values_end_within(data, raster);
  if (raster > 0 && !ends_within)
    return std::nullopt;
  return declared_size{std::uint64_t(std::abs(w)), std::uint64_t(std::abs(h)), least_bytes_per_pixel};
}
}

std::optional<declared_size> read_declared_size(header_format format, const unsigned char* data, std::size_t size)
{
  const bytes b{data, size};
  switch (format) {
  case header_format::dds: return dds_size(b);
  case header_format::sgi: return sgi_size(b);
  case header_format::j2k: return j2k_size(b);
  case header_format::jp2: return jp2_size(b);
  case header_format::iff: return iff_size(b);
  case header_format::gif: return gif_size(b);
  case header_format::xbm: return xbm_size(b);
  }
  return std::nullopt;
}
}
