#include "orv/image_orientation.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace orv::detail
{
namespace
{
// The geometry of one turn: result row y is source column `column(y)`, result column x is
// source line `line(x)`.
struct turn_geometry
{
  const unsigned char* start; // source line of result column 0
  std::ptrdiff_t step;        // bytes from the source line of result column x to that of x + 1
  bool flip_column;
  int source_width;

  turn_geometry(int code, const pixel_plane& s)
    : start(code == 7 || code == 8 ? s.bits + std::ptrdiff_t(s.height - 1) * s.stride : s.bits),
      step(code == 7 || code == 8 ? -s.stride : s.stride),
      flip_column(code == 6 || code == 7),
      source_width(s.width)
  {
  }

  int column(int y) const { return flip_column ? source_width - 1 - y : y; }
  const unsigned char* at(int x, int column) const { return start + std::ptrdiff_t(x) * step + std::ptrdiff_t(column) * 4; }
};

std::uint32_t* result_row(const pixel_plane& d, int y)
{
  return reinterpret_cast<std::uint32_t*>(d.bits + std::ptrdiff_t(y) * d.stride);
}

// Result rows y..y+3, columns x..x+3: four source lines, four columns each, transposed.
void block_4x4(const turn_geometry& g, const pixel_plane& d, int y, int x)
{
  const int first_column = g.flip_column ? g.column(y + 3) : g.column(y);
  const auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.at(x + k, first_column))); };
  const __m128i a0 = load(0), a1 = load(1), a2 = load(2), a3 = load(3);
  const __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3);
  const __m128i t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
  const __m128i columns[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                              _mm_unpackhi_epi64(t2, t3)};
  for (int j = 0; j < 4; ++j) {
    const int row = g.flip_column ? y + 3 - j : y + j;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result_row(d, row) + x), columns[j]);
  }
}

void single_pixels(const turn_geometry& g, const pixel_plane& d, int y0, int y1, int x0, int x1)
{
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* out = result_row(d, y);
    for (int x = x0; x < x1; ++x)
      out[x] = *reinterpret_cast<const std::uint32_t*>(g.at(x, g.column(y)));
  }
}

// One tile: whole 4 x 4 blocks, then the columns and rows left over at its edges.
void tile(const turn_geometry& g, const pixel_plane& d, int y0, int y1, int x0, int x1)
{
  const int y4 = y0 + (y1 - y0) / 4 * 4, x4 = x0 + (x1 - x0) / 4 * 4;
  for (int y = y0; y < y4; y += 4)
    for (int x = x0; x < x4; x += 4)
      block_4x4(g, d, y, x);
  single_pixels(g, d, y0, y4, x4, x1);
  single_pixels(g, d, y4, y1, x0, x1);
}
}

void turn_rows_argb_sse2(int code, const pixel_plane& src, const pixel_plane& dst, int top, int bottom)
{
  constexpr int tile_rows = 16, tile_columns = 128;
  const turn_geometry g(code, src);
  for (int y0 = top; y0 <= bottom; y0 += tile_rows)
    for (int x0 = 0; x0 < dst.width; x0 += tile_columns)
      tile(g, dst, y0, std::min(y0 + tile_rows, bottom + 1), x0, std::min(x0 + tile_columns, dst.width));
}
}
