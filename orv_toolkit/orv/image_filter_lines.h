#pragma once
#include "orv/image_plane.h"

#include <cstddef>

// The per-line work of the filters (box blur, transparent-adjacent blur, shrink from
// transparent, artificial shadow) on raw planes; nothing here knows threads or stores.
// Row functions handle rows [first, last] or `count` rows from `first`; column functions
// handle columns the same way, always over every row. Reading planes: `src`; written: `dst`.
// Every function expects radius >= 1 and leaves its inputs unchanged.
//
// Plain functions (image_filter_lines.cpp) are the scalar arithmetic and the references;
// the *_sse2 ones (image_filter_lines_sse41.cpp) need SSE4.1, the *_avx2 ones
// (image_filter_lines_avx2.cpp) AVX2. A vector function gives exactly the bytes of its
// plain counterpart with `value_kind::rounded`.
namespace orv::detail
{
// How a window sum S of 2r + 1 samples becomes a byte.
enum class value_kind
{
  rounded,   // float(S) * (1 / (2r + 1)) in single precision, to nearest, ties to even
  truncated, // the same product, truncated toward zero
  divided    // S / (2r + 1) in integers
};

// The first window of a line of n samples at position `start`, that is positions
// start - r ... start + r - 1 clamped into 0 ... n - 1: `low` copies of sample 0, `high`
// copies of sample n - 1 and the samples from ... to (none when from > to).
struct window_start
{
  int low;
  int high;
  int from;
  int to;
};

static inline window_start first_window(int start, int radius, int n)
{
  const long long a = static_cast<long long>(start) - radius;
  const long long b = static_cast<long long>(start) + radius - 1;
  const long long below = (b < -1 ? b : -1) - a + 1;
  const long long above = b - (a > n ? a : n) + 1;
  return {int(below > 0 ? below : 0), int(above > 0 ? above : 0), int(a > 0 ? a : 0),
          int(b < n - 1 ? b : n - 1)};
}

// Clamped positions of the sample entering at i + r and leaving at i - r.
static inline int entering(int i, int radius, int n)
{
  return radius >= n - 1 - i ? n - 1 : i + radius;
}

static inline int leaving(int i, int radius)
{
  return i - radius <= 0 ? 0 : i - radius;
}

static inline unsigned char* line_of(const pixel_plane& p, int y)
{
  return p.bits + std::ptrdiff_t(y) * p.stride;
}

// Box blur. Rows of `channels` (1 or 4) interleaved bytes; columns counted in bytes.
void box_rows(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last, int channels,
              value_kind kind);
void box_columns(const pixel_plane& src, const pixel_plane& dst, int radius, int first_byte, int last_byte,
                 value_kind kind);

// Transparent-adjacent blur, one byte per pixel (no vector groups): the row pass writes the
// plain means into `dst` (T), the column pass maps T's column sums onto the image `dst`.
void transparent_adjacent_rows_bpp1(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last);
void transparent_adjacent_columns_bpp1(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                       int last);
// Four bytes per pixel (alpha in byte 3): `kind` is rounded (vector groups) or truncated.
void transparent_adjacent_rows_bpp4(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last,
                                    value_kind kind);
void transparent_adjacent_columns_bpp4(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                       int last, value_kind kind);

// Shrink from transparent: the row pass writes the mask `dst` (255: no 0 in the horizontal
// window), the column pass sets image pixels to 0 where a mask window holds a 0.
void shrink_rows(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last);
void shrink_columns(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last);

// Artificial shadow, on runs of n contiguous pixels. Strength: v becomes
// trunc(min(float(v) * strength, 255)) (a product that is not a number gives 255). Combine:
// shadow - mask, saturated at 0. Apply: colour bytes c become c * a / 255 in integers, alpha
// a becomes min(a + s, 255).
void shadow_strength(unsigned char* shadow, std::size_t n, float strength);
void shadow_combine(unsigned char* shadow, const unsigned char* mask, std::size_t n);
void shadow_apply(unsigned char* argb, const unsigned char* shadow, std::size_t n);

// The vector groups, each group computed with value_kind::rounded. `count` is a multiple
// of the group size: 16 (sse2) or 32 (avx2) bytes for box_columns, 4 (sse2) or 8 (avx2)
// pixels for the column passes of four-byte pixels, 8 rows or columns for the row groups.
void box_columns_sse2(const pixel_plane& src, const pixel_plane& dst, int radius, int first_byte, int count);
void box_columns_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first_byte, int count);
void box_rows_bpp1_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int count);
// Every row of the four-byte row pass, one pixel's four channels per vector.
void box_rows_bpp4_sse2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last);
void box_rows_bpp4_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last);
void transparent_adjacent_rows_bpp4_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                         int count);
void transparent_adjacent_columns_bpp4_sse2(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                            int count);
void transparent_adjacent_columns_bpp4_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                            int count);
// Blocks of 8 rows or columns; identical to the plain shrink functions.
void shrink_rows_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int count);
void shrink_columns_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int count);
// The shadow's per-pixel stages; identical to the plain ones for every pixel.
void shadow_strength_sse2(unsigned char* shadow, std::size_t n, float strength);
void shadow_combine_sse2(unsigned char* shadow, const unsigned char* mask, std::size_t n);
void shadow_apply_sse2(unsigned char* argb, const unsigned char* shadow, std::size_t n);
void shadow_strength_avx2(unsigned char* shadow, std::size_t n, float strength);
void shadow_combine_avx2(unsigned char* shadow, const unsigned char* mask, std::size_t n);
void shadow_apply_avx2(unsigned char* argb, const unsigned char* shadow, std::size_t n);
}
