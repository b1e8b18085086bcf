// JPEG 2000: the codestream's SIZ and coding styles, and a JP2 file's boxes.
#include "orv/image_size/reader.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

namespace orv::image_size
{
namespace
{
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

// Resolution r of one component of a w x h tile under a coding style, as OpenJPEG lays it
// out: its extent, its precincts' and its bands' code-blocks' size exponents, its bands, and
// how many code-blocks a band has. Every extent counts one more than it spans, for the grid
// the tile may start anywhere on.
struct j2k_resolution
{
  unsigned level, bands;
  std::uint64_t width, height;
  unsigned precinct_x, precinct_y; // PPx, PPy
  unsigned group_x, group_y;       // a precinct's size within a band
  unsigned block_x, block_y;
  std::uint64_t blocks; // in each band

  j2k_resolution(const j2k_style& style, unsigned r, std::uint64_t w, std::uint64_t h)
    : level(style.levels - r), bands(r == 0 ? 1 : 3), width(ceil_shift(w, level) + 1),
      height(ceil_shift(h, level) + 1), precinct_x(style.precincts[r] & 0x0F), precinct_y(style.precincts[r] >> 4),
      group_x(r == 0 || precinct_x == 0 ? precinct_x : precinct_x - 1),
      group_y(r == 0 || precinct_y == 0 ? precinct_y : precinct_y - 1),
      block_x(std::min(style.block_width, group_x)), block_y(std::min(style.block_height, group_y))
  {
    const std::uint64_t band_w = r == 0 ? width : width / 2 + 1, band_h = r == 0 ? height : height / 2 + 1;
    blocks = decoded_bytes(ceil_shift(band_w, block_x) + 1, ceil_shift(band_h, block_y) + 1, 1);
  }
};

// Code-block and precinct structures of one component of a w x h tile.
std::uint64_t component_structure_bytes(const j2k_style& style, std::uint64_t w, std::uint64_t h,
                                        std::uint64_t& most_precincts)
{
  std::uint64_t bytes = 0;
  for (unsigned r = 0; r <= style.levels; ++r) {
    const j2k_resolution res(style, r, w, h);
    const std::uint64_t precincts =
      decoded_bytes(ceil_shift(res.width, res.precinct_x) + 1, ceil_shift(res.height, res.precinct_y) + 1, 1);
    const std::uint64_t band_bytes = added_bytes(decoded_bytes(precincts, j2k_precinct_bytes, 1),
                                                 decoded_bytes(res.blocks, j2k_code_block_bytes, 1));
    bytes = added_bytes(bytes, decoded_bytes(res.bands, band_bytes, 1));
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

// One axis of the tile grid on the reference grid: the image from `start` to `end`, tiles of
// `size` from `origin`.
struct j2k_axis
{
  std::uint64_t start, end, origin, size;

  // How many cells of 2^shift the tiles' ranges at resolution `level` span together, as
  // OpenJPEG counts a tile's precincts (or, at level 0, its positions): the first and last
  // tiles as they lie, each one between as the grid meets it (one cell more where it may not
  // start on a cell).
  std::uint64_t cells(unsigned level, unsigned shift) const
  {
    const auto span = [&](std::uint64_t from, std::uint64_t to) -> std::uint64_t {
      from = ceil_shift(from, level);
      to = ceil_shift(to, level);
      return to <= from ? 0 : ((to - 1) >> shift) - (from >> shift) + 1;
    };
    const std::uint64_t tiles = (end - origin + size - 1) / size;
    if (tiles == 1)
      return span(start, end);
    const std::uint64_t grid = (std::uint64_t(1) << (level + shift)) - 1;
    const std::uint64_t between = ((origin | size) & grid) == 0 ? size >> (level + shift)
                                                                 : ceil_shift(ceil_shift(size, level), shift) + 1;
    return added_bytes(span(start, origin + size) + span(origin + (tiles - 1) * size, end),
                       decoded_bytes(tiles - 2, between, 1));
  }
};

// The image's tile grid and what OpenJPEG allocates a tile by: what a packet walk is sized by.
struct j2k_geometry
{
  j2k_axis x, y;
  std::uint64_t tile_w, tile_h; // the largest tile's extent within the image
  std::uint64_t tiles, components;
  unsigned depth; // the smallest component's bits a sample
};

// What OpenJPEG's packet iterator walks in one component of every tile under `style`, for
// each layer: a packet (a header read) for every precinct of every resolution; for a
// position-first progression, the positions it steps through (on the grid of the smallest
// precinct on the reference grid) for every resolution; and the code-blocks a packet's
// header walks when it says the packet is there, those of one tile and of the largest
// precinct.
struct j2k_walk
{
  std::uint64_t packets = 0, position_steps = 0, tile_blocks = 0, most_precinct_blocks = 0;
};

j2k_walk component_walk(const j2k_style& style, const j2k_geometry& g)
{
  j2k_walk walk;
  unsigned finest = 64;
  for (unsigned r = 0; r <= style.levels; ++r) {
    const j2k_resolution res(style, r, g.tile_w, g.tile_h);
    walk.packets = added_bytes(walk.packets, decoded_bytes(g.x.cells(res.level, res.precinct_x),
                                                           g.y.cells(res.level, res.precinct_y), 1));
    walk.tile_blocks = added_bytes(walk.tile_blocks, decoded_bytes(res.bands, res.blocks, 1));
    const std::uint64_t in_precinct =
      decoded_bytes(std::min(std::uint64_t(1) << (res.group_x - res.block_x), ceil_shift(res.width, res.block_x) + 1),
                    std::min(std::uint64_t(1) << (res.group_y - res.block_y), ceil_shift(res.height, res.block_y) + 1),
                    res.bands);
    walk.most_precinct_blocks = std::max(walk.most_precinct_blocks, in_precinct);
    finest = std::min({finest, res.precinct_x + res.level, res.precinct_y + res.level});
  }
  walk.position_steps = decoded_bytes(decoded_bytes(g.x.cells(0, finest), g.y.cells(0, finest), 1), style.levels + 1, 1);
  return walk;
}

// The walk against the work bound (decode_work_limit_bytes, a unit a quarter of a nanosecond):
// each step counts 4 units a nanosecond it takes. Measured with OpenJPEG 2.5 through
// FreeImage's plugin: a packet header takes about 70 ns (opj_t2_read_packet_header, whether
// or not data follows; 25.7 million with their other steps in 1.5 s), up to 7 us where the coding style asks for SOP
// markers and they are missing (a warning each, a line on standard error: 242,000 into a pipe
// took 2.7 us each, 550,000 7 us, the reader falling behind);
// a step of the iterator that reads no header (a position of a position-first progression, a
// packet a further progression of a POC marker steps over) a few ns, a code-block's
// tag-tree walk in a header that says its packet is there about 15 ns.
constexpr std::uint64_t j2k_packet_work = 300;
constexpr std::uint64_t j2k_sop_packet_work = 32000;
constexpr std::uint64_t j2k_step_work = 16;
constexpr std::uint64_t j2k_block_work = 64;
constexpr std::uint64_t j2k_most_progressions = 32; // OpenJPEG's J2K_MAX_POCS
// Each marker segment of a main or tile-part header is read, handled and added to the
// codestream index (about 0.5 us); an unknown marker adds a warning, a line on standard error
// (about 6 us), and OpenJPEG reads on two bytes at a time to the next marker it knows (about
// 50 ns a step). Measured through FreeImage's plugin: 2.4 million empty COM segments (9.6 MB)
// take 1.0 s, 1.6 million pairs of an unknown marker and an empty COM 10 s.
constexpr std::uint64_t j2k_marker_work = 2000;
constexpr std::uint64_t j2k_unknown_marker_work = 32000;
constexpr std::uint64_t j2k_unknown_step_work = 256;
// OpenJPEG refuses a grid of more tiles at the SIZ marker; its walk is refused, not measured.
constexpr std::uint64_t j2k_most_tiles = 65535;

// OpenJPEG's t1 decoder makes up to three passes over every sample of a code-block for each
// bit-plane its band's quantisation names (the exponent and the guard bits, fewer than 31 with a
// region of interest's shift), less the bit-planes its packet header says are zero. An encoder
// names at most the component's depth, the band's level and 3 more (a 5/3 band's gain or a 9/7
// band's norm with two guard bits: OpenJPEG's name depth + level + 2, a guard bit is to spare),
// and a picture's own passes are a written bound; the bit-planes a quantisation names beyond
// those count as work: a pass over a sample takes 2.7 ns where little turns significant (a
// 10000 x 10000 grey image of 30 bit-planes, 88 passes a code-block, 115 KB, takes 24 s), up to
// 26 ns where the data makes samples significant (5000 x 5000 grey of 10 passes a code-block,
// 21 KB, 6.5 s of processor time).
constexpr std::uint64_t j2k_sample_pass_work = 104;
constexpr unsigned j2k_most_bit_planes = 30;
constexpr unsigned j2k_ordinary_planes_beyond = 3;
constexpr std::size_t j2k_most_bands = 97; // OpenJPEG's OPJ_J2K_MAXBANDS

// The most bit-planes each band (by its index in a QCD or QCC) is named, the region of
// interest's largest shift, and the decomposition levels the coding styles name.
struct j2k_bit_planes
{
  unsigned planes[j2k_most_bands] = {};
  unsigned shift = 0;
  bool levels[33] = {};
};

// Sqcx and SPqcx from `at` to `end`, as OpenJPEG reads them: no quantisation gives a byte
// (the exponent in its high 5 bits) a band; scalar derived quantisation gives the first band's
// exponent, one less for each resolution after; scalar expounded gives two bytes a band.
void read_quantisation(const bytes& b, std::size_t at, std::size_t end, j2k_bit_planes& planes)
{
  if (at >= end)
    return;
  const unsigned style = b.data[at] & 0x1F, guard = b.data[at] >> 5;
  const std::size_t entry = style == 0 ? 1 : 2, bands = style == 1 ? j2k_most_bands : (end - at - 1) / entry;
  for (std::size_t k = 0; k < std::min(bands, j2k_most_bands); ++k) {
    const std::size_t read = style == 1 ? 0 : k;
    if (end - at - 1 < (read + 1) * entry)
      break;
    const unsigned exponent = unsigned(b.be(at + 1 + read * entry, int(entry)) >> (entry == 1 ? 3 : 11));
    const unsigned lower = style == 1 && k > 0 ? unsigned(k - 1) / 3 : 0;
    const unsigned named = exponent > lower ? exponent - lower + guard : guard;
    planes.planes[k] = std::max(planes.planes[k], named > 0 ? named - 1 : 0);
  }
}

// The passes beyond an encoder's over every band of every component, for each number of
// decomposition levels named (the worst counts).
std::uint64_t bit_plane_work(const j2k_bit_planes& planes, const j2k_geometry& g)
{
  const std::uint64_t width = g.x.end - g.x.start, height = g.y.end - g.y.start;
  std::uint64_t most = 0;
  for (unsigned levels = 0; levels <= 32; ++levels) {
    if (!planes.levels[levels])
      continue;
    std::uint64_t work = 0;
    for (std::size_t k = 0; k < std::min<std::size_t>(3 * levels + 1, j2k_most_bands); ++k) {
      const unsigned level = k == 0 ? levels : levels - unsigned(k - 1) / 3;
      const unsigned named = std::min(planes.planes[k] + planes.shift, j2k_most_bit_planes);
      const unsigned ordinary = g.depth + level + j2k_ordinary_planes_beyond;
      if (named <= ordinary)
        continue;
      const std::uint64_t samples = decoded_bytes(ceil_shift(width, level), ceil_shift(height, level), g.components);
      work = added_bytes(work, decoded_bytes(samples, 3 * (named - ordinary), j2k_sample_pass_work));
    }
    most = std::max(most, work);
  }
  return most;
}

// The markers OpenJPEG's header reader has a handler for (j2k_memory_marker_handler_tab).
bool j2k_known_marker(std::uint64_t marker)
{
  static constexpr std::uint16_t known[] = {0xFF50, 0xFF51, 0xFF52, 0xFF53, 0xFF55, 0xFF57, 0xFF58, 0xFF59,
                                            0xFF5C, 0xFF5D, 0xFF5E, 0xFF5F, 0xFF60, 0xFF61, 0xFF63, 0xFF64,
                                            0xFF74, 0xFF75, 0xFF77, 0xFF78, 0xFF90, 0xFF91, 0xFF93};
  return std::find(std::begin(known), std::end(known), marker) != std::end(known);
}

// An unknown marker at `at`: OpenJPEG warns, then reads two bytes at a time up to a marker it
// knows. Returns where that is (or `end`), with the work.
std::size_t skip_unknown_marker(const bytes& b, std::size_t at, std::size_t end, std::uint64_t& work)
{
  work = added_bytes(work, j2k_unknown_marker_work);
  for (at += 2; end - at >= 2 && !j2k_known_marker(b.be(at, 2)); at += 2)
    work = added_bytes(work, j2k_unknown_step_work);
  return at;
}

// What the coding styles of a codestream make OpenJPEG allocate and walk.
struct j2k_coding
{
  std::uint64_t bytes = 0; // beside the image and the tiles' parameters
  std::uint64_t work = 0;  // the packet walk, as decode_work
};

// The packet walk over every tile under the worst of the coding styles for each of its
// parts: every layer's packets (one header each), every progression's steps over them and
// over the positions, and the code-blocks the headers of packets that are there walk; those
// can be no more than the codestream's `data` bytes, a byte each at least.
std::uint64_t packet_walk_work(const j2k_walk& walk, const j2k_geometry& g, std::uint64_t layers,
                               std::uint64_t progressions, bool sop, std::uint64_t data)
{
  const std::uint64_t packets = decoded_bytes(layers, walk.packets, g.components);
  const std::uint64_t positions = decoded_bytes(walk.position_steps, g.components, 1);
  const std::uint64_t steps = decoded_bytes(progressions, added_bytes(packets, positions), 1);
  const std::uint64_t blocks = std::min(decoded_bytes(decoded_bytes(g.tiles, layers, 1), walk.tile_blocks, g.components),
                                        decoded_bytes(data, walk.most_precinct_blocks, 1));
  return added_bytes(decoded_bytes(packets, sop ? j2k_sop_packet_work : j2k_packet_work, 1),
                     added_bytes(decoded_bytes(steps, j2k_step_work, 1), decoded_bytes(blocks, j2k_block_work, 1)));
}

// The coding styles of the main header and of every tile-part header (COD and COC) after
// the SIZ segment that ends at `at`, up to `end`, at their worst for the largest tile, the
// tile-part records every SOT asks for, and the progressions POC markers add; the work of
// reading every marker of those headers joins the packet walk's. A tile-part's data is skipped
// by its length.
j2k_coding coding_structures(const bytes& b, std::size_t at, std::size_t end, const j2k_geometry& g)
{
  std::uint64_t most = 0, most_inclusion = 0, layers = 1, tile_parts = 0, progressions = 0, marker_work = 0;
  j2k_bit_planes planes;
  bool sop = false;
  j2k_walk walk;
  const std::size_t data = end - at;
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
    if (!j2k_known_marker(marker)) {
      at = skip_unknown_marker(b, at, end, marker_work);
      continue;
    }
    if (length < 2 || length > end - at - 2)
      break;
    marker_work = added_bytes(marker_work, j2k_marker_work);
    const std::size_t segment = at + 4, segment_end = at + 2 + std::size_t(length);
    const std::size_t component_bytes = g.components < 257 ? 1 : 2;
    std::optional<j2k_style> style;
    if (marker == 0xFF90 && length >= 10) { // SOT: Isot, Psot, TPsot, TNsot
      const std::uint64_t part = b.be(segment + 2, 4);
      if (part != 0 && part < 14)
        break;
      next_tile_part = part == 0 || part > end - at ? end : at + std::size_t(part);
      tile_parts += b.be(segment + 7, 1);
    } else if (marker == 0xFF52 && length >= 12) { // COD: Scod, SGcod, SPcod
      layers = std::max(layers, b.be(segment + 2, 2));
      sop = sop || (b.data[segment] & 2) != 0;
      style = coding_style_at(b, segment + 5, segment_end, b.data[segment] & 1);
    } else if (marker == 0xFF53) { // COC: Ccoc, Scoc, SPcoc
      if (segment_end - segment > component_bytes)
        style = coding_style_at(b, segment + component_bytes + 1, segment_end, b.data[segment + component_bytes] & 1);
    } else if (marker == 0xFF5F) { // POC: a progression for each entry
      progressions += (length - 2) / (5 + 2 * component_bytes);
    } else if (marker == 0xFF5C) { // QCD: Sqcd, SPqcd
      read_quantisation(b, segment, segment_end, planes);
    } else if (marker == 0xFF5D) { // QCC: Cqcc, Sqcc, SPqcc
      read_quantisation(b, segment + component_bytes, segment_end, planes);
    } else if (marker == 0xFF5E && segment_end - segment > component_bytes + 1) { // RGN: Crgn, Srgn, SPrgn
      planes.shift = std::max(planes.shift, unsigned(b.data[segment + component_bytes + 1]));
    }
    if (style) {
      planes.levels[style->levels] = true;
      std::uint64_t inclusion = 0;
      most = std::max(most, tile_structure_bytes(*style, g.tile_w, g.tile_h, g.components, inclusion));
      most_inclusion = std::max(most_inclusion, inclusion);
    }
    if (style && g.tiles <= j2k_most_tiles) {
      const j2k_walk one = component_walk(*style, g);
      walk = {std::max(walk.packets, one.packets), std::max(walk.position_steps, one.position_steps),
              std::max(walk.tile_blocks, one.tile_blocks), std::max(walk.most_precinct_blocks, one.most_precinct_blocks)};
    }
    at = segment_end;
  }
  progressions = std::clamp<std::uint64_t>(progressions, 1, j2k_most_progressions);
  const std::uint64_t work =
    g.tiles <= j2k_most_tiles
      ? added_bytes(added_bytes(packet_walk_work(walk, g, layers, progressions, sop, data), marker_work),
                    bit_plane_work(planes, g))
      : std::numeric_limits<std::uint64_t>::max();
  return {added_bytes(added_bytes(most, decoded_bytes(layers + 1, most_inclusion, 1)), tile_parts * j2k_tile_part_bytes),
          work};
}

// SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz,
// and three bytes a component; the codestream runs to `end`. Beside the image come every
// tile's parameters and tile-part records, the largest tile's decode structures under the
// worst coding style the codestream names, and, with more than one tile, that tile's
// 32-bit samples; the packet walk is the decode's work.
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
  unsigned depth = 38;
  for (std::uint64_t c = 0; c < components; ++c) {
    deep = deep || deep_sample(b.data[at + 42 + 3 * c]);
    depth = std::min(depth, (b.data[at + 42 + 3 * c] & 0x7Fu) + 1);
  }
  const std::uint64_t tiles = decoded_bytes((x - tile_x0 + tile_w - 1) / tile_w, (y - tile_y0 + tile_h - 1) / tile_h, 1);
  const std::uint64_t w = std::min(tile_w, x - x0), h = std::min(tile_h, y - y0);
  const j2k_geometry geometry{{x0, x, tile_x0, tile_w}, {y0, y, tile_y0, tile_h}, w, h, tiles, components, depth};
  const j2k_coding coding = coding_structures(b, at + 4 + std::size_t(b.be(at + 4, 2)), end, geometry);
  std::uint64_t decoder = decoded_bytes(tiles, added_bytes(j2k_tile_bytes, j2k_tile_component_bytes * components), 1);
  decoder = added_bytes(decoder, coding.bytes);
  if (tiles > 1)
    decoder = added_bytes(decoder, decoded_bytes(w, h, 4 * components));
  return declared_size{x - x0, y - y0, jpeg2000_bytes_per_pixel(components, deep), decoder, coding.work};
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
}

std::optional<declared_size> j2k_size(const bytes& b)
{
  return codestream_size(b, 0, b.size);
}
// Both the image header and the codestream it holds: the codestream's SIZ is what the
// decoder allocates for, so it must be there and is measured too. Repeated boxes count at
// their largest, and so does their packet walk; a palette adds its channels.
std::optional<declared_size> jp2_size(const bytes& b)
{
  std::optional<declared_size> image, codestream;
  std::uint64_t channels = 0, work = 0;
  for (auto top = box_at(b, 0, b.size); top; top = box_at(b, top->end, b.size)) {
    if (top->is(b, "jp2h")) {
      image = larger(image, ihdr_size(b, *top));
      channels = std::max(channels, palette_channels(b, *top));
    } else if (top->is(b, "jp2c")) {
      const auto one = codestream_size(b, top->begin, top->end);
      work = std::max(work, one ? one->decode_work : 0);
      codestream = larger(codestream, one);
    }
  }
  if (!image || !codestream)
    return std::nullopt;
  declared_size size = larger(*image, *codestream);
  size.bytes_per_pixel += 4 * channels;
  size.decode_work = work;
  return size;
}
}
