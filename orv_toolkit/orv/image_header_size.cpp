#include "orv/image_header_size.h"

#include "orv/decode_limit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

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

std::uint64_t total_bytes(const declared_size& size)
{
  return added_bytes(decoded_bytes(size.width, size.height, size.bytes_per_pixel), size.decoder_bytes);
}

declared_size larger(const declared_size& a, const declared_size& b)
{
  return total_bytes(a) >= total_bytes(b) ? a : b;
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

std::uint64_t ceil_shift(std::uint64_t v, unsigned shift)
{
  return (v >> shift) + ((v & ((std::uint64_t(1) << shift) - 1)) != 0);
}

// What OpenJPEG 2.5 (x86-64) allocates beside the image. At the SIZ marker, every tile gets
// its coding parameters: 5.7 KB, 1.1 KB a component, and about 3 KB of codestream index
// (measured: 9.9 KB a tile with one component, 13.2 KB with four). The tile being decoded
// gets, per component, resolution, band and precinct, its code-block structures: 80 bytes
// each, 240 bytes of segment records, and two tag-tree nodes of 24 bytes at about 4/3 a
// code-block; each precinct 56 bytes and two tag trees.
constexpr std::uint64_t j2k_tile_bytes = 9000;
constexpr std::uint64_t j2k_tile_component_bytes = 1100;
constexpr std::uint64_t j2k_code_block_bytes = 384;
constexpr std::uint64_t j2k_precinct_bytes = 120;
// The codestream index keeps a record of 24 bytes for every tile-part a SOT marker says its
// tile has (TNsot, up to 255).
constexpr std::uint64_t j2k_tile_part_bytes = 24;

// A COD or COC's coding style, as OpenJPEG reads it.
struct j2k_style
{
  unsigned levels;                    // decomposition levels, at most 32
  unsigned block_width, block_height; // code-block size exponents
  unsigned char precincts[33];        // PPy << 4 | PPx for each resolution
};

// SPcod or SPcoc at `at`: levels, code-block width and height, style, transform, then the
// precinct sizes when `own_precincts`.
std::optional<j2k_style> coding_style_at(const bytes& b, std::size_t at, std::size_t end, bool own_precincts)
{
  if (at > end || end - at < 5)
    return std::nullopt;
  j2k_style style{std::min(unsigned(b.data[at]), 32u), std::min(b.data[at + 1] + 2u, 10u),
                  std::min(b.data[at + 2] + 2u, 10u), {}};
  std::fill(std::begin(style.precincts), std::end(style.precincts), 0xFF); // 2^15 x 2^15
  if (own_precincts) {
    if (end - at - 5 < style.levels + 1)
      return std::nullopt;
    std::copy(b.data + at + 5, b.data + at + 6 + style.levels, style.precincts);
  }
  return style;
}

// Code-block and precinct structures of one component of a w x h tile. Every extent counts
// one more block than it spans, for the grid the tile may start anywhere on.
std::uint64_t component_structure_bytes(const j2k_style& style, std::uint64_t w, std::uint64_t h,
                                        std::uint64_t& most_precincts)
{
  std::uint64_t bytes = 0;
  for (unsigned r = 0; r <= style.levels; ++r) {
    const unsigned level = style.levels - r, bands = r == 0 ? 1 : 3;
    const std::uint64_t res_w = ceil_shift(w, level) + 1, res_h = ceil_shift(h, level) + 1;
    const unsigned ppx = style.precincts[r] & 0x0F, ppy = style.precincts[r] >> 4;
    const unsigned group_x = r == 0 || ppx == 0 ? ppx : ppx - 1, group_y = r == 0 || ppy == 0 ? ppy : ppy - 1;
    const unsigned block_x = std::min(style.block_width, group_x), block_y = std::min(style.block_height, group_y);
    const std::uint64_t band_w = r == 0 ? res_w : res_w / 2 + 1, band_h = r == 0 ? res_h : res_h / 2 + 1;
    const std::uint64_t precincts = decoded_bytes(ceil_shift(res_w, ppx) + 1, ceil_shift(res_h, ppy) + 1, 1);
    const std::uint64_t blocks = decoded_bytes(ceil_shift(band_w, block_x) + 1, ceil_shift(band_h, block_y) + 1, 1);
    const std::uint64_t band_bytes =
      added_bytes(decoded_bytes(precincts, j2k_precinct_bytes, 1), decoded_bytes(blocks, j2k_code_block_bytes, 1));
    bytes = added_bytes(bytes, decoded_bytes(bands, band_bytes, 1));
    most_precincts = std::max(most_precincts, precincts);
  }
  return bytes;
}

// One tile's decode structures under `style`, for all components and apart from the packet
// iterator's inclusion table; `inclusion_per_layer` gets that table's bytes for each layer
// (and one more): two for each resolution, component and precinct of the resolution with
// the most.
std::uint64_t tile_structure_bytes(const j2k_style& style, std::uint64_t w, std::uint64_t h,
                                   std::uint64_t components, std::uint64_t& inclusion_per_layer)
{
  std::uint64_t most_precincts = 0;
  const std::uint64_t one = component_structure_bytes(style, w, h, most_precincts);
  inclusion_per_layer = decoded_bytes(decoded_bytes(style.levels + 1, components, 2), most_precincts, 1);
  return decoded_bytes(one, components, 1);
}

// The coding styles of the main header and of every tile-part header (COD and COC) after
// the SIZ segment that ends at `at`, up to `end`, at their worst for one w x h tile, and the
// tile-part records every SOT asks for. A tile-part is skipped by its length.
std::uint64_t coding_structure_bytes(const bytes& b, std::size_t at, std::size_t end, std::uint64_t w,
                                     std::uint64_t h, std::uint64_t components)
{
  std::uint64_t most = 0, most_inclusion = 0, layers = 1, tile_parts = 0;
  std::size_t next_tile_part = end;
  while (at < end && end - at >= 4 && b.be(at, 1) == 0xFF) {
    const std::uint64_t marker = b.be(at, 2), length = b.be(at + 2, 2);
    if (marker == 0xFF93) { // SOD: the tile-part's data follows
      if (next_tile_part <= at)
        break;
      at = next_tile_part;
      next_tile_part = end;
      continue;
    }
    if (length < 2 || length > end - at - 2)
      break;
    const std::size_t segment = at + 4, segment_end = at + 2 + std::size_t(length);
    std::optional<j2k_style> style;
    if (marker == 0xFF90 && length >= 10) { // SOT: Isot, Psot, TPsot, TNsot
      const std::uint64_t part = b.be(segment + 2, 4);
      if (part != 0 && part < 14)
        break;
      next_tile_part = part == 0 || part > end - at ? end : at + std::size_t(part);
      tile_parts += b.be(segment + 7, 1);
    } else if (marker == 0xFF52 && length >= 12) { // COD: Scod, SGcod, SPcod
      layers = std::max(layers, b.be(segment + 2, 2));
      style = coding_style_at(b, segment + 5, segment_end, b.data[segment] & 1);
    } else if (marker == 0xFF53) { // COC: Ccoc, Scoc, SPcoc
      const std::size_t index = components < 257 ? 1 : 2;
      if (segment_end - segment > index)
        style = coding_style_at(b, segment + index + 1, segment_end, b.data[segment + index] & 1);
    }
    if (style) {
      std::uint64_t inclusion = 0;
      most = std::max(most, tile_structure_bytes(*style, w, h, components, inclusion));
      most_inclusion = std::max(most_inclusion, inclusion);
    }
    at = segment_end;
  }
  return added_bytes(added_bytes(most, decoded_bytes(layers + 1, most_inclusion, 1)),
                     tile_parts * j2k_tile_part_bytes);
}

// SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz,
// and three bytes a component; the codestream runs to `end`. Beside the image come every
// tile's parameters and tile-part records, the largest tile's decode structures under the
// worst coding style the codestream names, and, with more than one tile, that tile's
// 32-bit samples.
std::optional<declared_size> codestream_size(const bytes& b, std::size_t at, std::size_t end)
{
  if (!b.has(at, 42) || b.be(at, 2) != 0xFF4F || b.be(at + 2, 2) != 0xFF51)
    return std::nullopt;
  const std::uint64_t x = b.be(at + 8, 4), y = b.be(at + 12, 4), x0 = b.be(at + 16, 4), y0 = b.be(at + 20, 4);
  const std::uint64_t tile_w = b.be(at + 24, 4), tile_h = b.be(at + 28, 4);
  const std::uint64_t tile_x0 = b.be(at + 32, 4), tile_y0 = b.be(at + 36, 4);
  const std::uint64_t components = b.be(at + 40, 2);
  if (x0 >= x || y0 >= y || components == 0 || !b.has(at + 42, 3 * components))
    return std::nullopt;
  // OpenJPEG refuses these tile grids before it allocates.
  if (tile_w == 0 || tile_h == 0 || tile_x0 > x0 || tile_y0 > y0 || tile_x0 + tile_w <= x0 || tile_y0 + tile_h <= y0)
    return std::nullopt;
  bool deep = false;
  for (std::uint64_t c = 0; c < components; ++c)
    deep = deep || deep_sample(b.data[at + 42 + 3 * c]);
  const std::uint64_t tiles = decoded_bytes((x - tile_x0 + tile_w - 1) / tile_w, (y - tile_y0 + tile_h - 1) / tile_h, 1);
  const std::uint64_t w = std::min(tile_w, x - x0), h = std::min(tile_h, y - y0);
  std::uint64_t decoder = decoded_bytes(tiles, added_bytes(j2k_tile_bytes, j2k_tile_component_bytes * components), 1);
  decoder =
    added_bytes(decoder, coding_structure_bytes(b, at + 4 + std::size_t(b.be(at + 4, 2)), end, w, h, components));
  if (tiles > 1)
    decoder = added_bytes(decoder, decoded_bytes(w, h, 4 * components));
  return declared_size{x - x0, y - y0, jpeg2000_bytes_per_pixel(components, deep), decoder};
}

std::optional<declared_size> j2k_size(const bytes& b)
{
  return codestream_size(b, 0, b.size);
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

// The most channels a 'pclr' box inside 'jp2h' gives (NE, then NPC): OpenJPEG makes each a
// component of 32-bit samples as large as the image.
std::uint64_t palette_channels(const bytes& b, const box& header)
{
  std::uint64_t channels = 0;
  for (auto inner = box_at(b, header.begin, header.end); inner; inner = box_at(b, inner->end, header.end))
    if (inner->is(b, "pclr") && inner->end - inner->begin >= 3)
      channels = std::max(channels, b.be(inner->begin + 2, 1));
  return channels;
}

std::optional<declared_size> larger(const std::optional<declared_size>& a, const std::optional<declared_size>& b)
{
  if (!a || !b)
    return a ? a : b;
  return larger(*a, *b);
}

// Both the image header and the codestream it holds: the codestream's SIZ is what the
// decoder allocates for, so it must be there and is measured too. Repeated boxes count at
// their largest; a palette adds its channels.
std::optional<declared_size> jp2_size(const bytes& b)
{
  std::optional<declared_size> image, codestream;
  std::uint64_t channels = 0;
  for (auto top = box_at(b, 0, b.size); top; top = box_at(b, top->end, b.size)) {
    if (top->is(b, "jp2h")) {
      image = larger(image, ihdr_size(b, *top));
      channels = std::max(channels, palette_channels(b, *top));
    } else if (top->is(b, "jp2c")) {
      codestream = larger(codestream, codestream_size(b, top->begin, top->end));
    }
  }
  if (!image || !codestream)
    return std::nullopt;
  declared_size size = larger(*image, *codestream);
  size.bytes_per_pixel += 4 * channels;
  return size;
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
  std::uint64_t bits = 1, samples = 1, photometric = 0, planar = 1;
  std::uint64_t rows_per_strip = 0xFFFFFFFF;
  std::uint64_t tile_width = 0, tile_length = 0;
  bool has_width = false, has_height = false, has_exif = false;
  std::uint64_t next = 0, first_sub_image = 0;
};

// The first value of an entry of unsigned integers, where it is held inline or at its
// offset; empty, as libtiff fails, when not all its values are there.
std::optional<std::uint64_t> tiff_value(const tiff_file& t, std::size_t entry)
{
  const std::uint64_t type = t.number(entry + 2, 2);
  const int size = type == 1 ? 1 : type == 3 ? 2 : type == 4 || type == 13 ? 4 : type == 16 || type == 18 ? 8 : 0;
  const std::uint64_t count = t.number(entry + 4, int(t.offset_bytes()));
  if (size == 0 || count == 0)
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
  return t.number(at, size);
}

// The directory at `offset`; empty when it or a field it needs does not fit.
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
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t entry = at + e * t.entry_bytes();
    const std::uint64_t tag = t.number(entry, 2);
    std::uint64_t* field = tag == 256   ? &image.width
                           : tag == 257 ? &image.height
                           : tag == 258 ? &image.bits
                           : tag == 262 ? &image.photometric
                           : tag == 277 ? &image.samples
                           : tag == 278 ? &image.rows_per_strip
                           : tag == 284 ? &image.planar
                           : tag == 322 ? &image.tile_width
                           : tag == 323 ? &image.tile_length
                           : tag == 330 ? &image.first_sub_image
                                        : nullptr;
    image.has_exif = image.has_exif || tag == 34665;
    if (!field)
      continue;
    const auto value = tiff_value(t, entry);
    if (!value)
      return std::nullopt;
    *field = *value;
    image.has_width = image.has_width || tag == 256;
    image.has_height = image.has_height || tag == 257;
  }
  if (!image.has_width || !image.has_height || (image.tile_width == 0) != (image.tile_length == 0))
    return std::nullopt;
  image.next = t.number(at + std::size_t(count) * t.entry_bytes(), int(t.offset_bytes()));
  return image;
}

// FreeImage's bitmap: up to four samples (LogLuv as three floats), at least 32 bits, 64
// from 16 bits a sample; CMYK with more than four samples has an alpha plane beside it.
std::uint64_t tiff_bytes_per_pixel(const tiff_image& image)
{
  if (image.photometric == 32844 || image.photometric == 32845)
    return 12;
  const std::uint64_t bits = decoded_bytes(image.bits, std::min<std::uint64_t>(image.samples, 4), 1);
  const std::uint64_t alpha = image.photometric == 5 && image.samples > 4 ? (image.bits > 8 ? 2 : 1) : 0;
  return std::max((bits + 7) / 8, image.bits > 8 ? deep_bytes_per_pixel : least_bytes_per_pixel) + alpha;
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

declared_size tiff_size_of(const tiff_image& image)
{
  return declared_size{image.width, image.height, tiff_bytes_per_pixel(image), tiff_buffer_bytes(image)};
}

// The first directory, and the thumbnail FreeImage decodes whole with it (even for a
// header-only load): the next directory when the first has EXIF data, else, or when that
// fails, the first sub-directory. The larger counts among the decoder's bytes.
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
  declared_size size = tiff_size_of(*first);
  std::uint64_t thumbnail_bytes = 0;
  for (const std::uint64_t at : {first->has_exif ? first->next : 0, first->first_sub_image}) {
    const auto thumbnail = at == 0 ? std::nullopt : tiff_directory(t, at);
    if (at != 0 && !thumbnail)
      return std::nullopt;
    if (thumbnail)
      thumbnail_bytes = std::max(thumbnail_bytes, total_bytes(tiff_size_of(*thumbnail)));
  }
  size.decoder_bytes = added_bytes(size.decoder_bytes, thumbnail_bytes);
  return size;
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
  case header_format::tiff: return tiff_size(b);
  }
  return std::nullopt;
}
}
