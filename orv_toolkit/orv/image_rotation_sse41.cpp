// The SSE bodies of the rotation: four result pixels per step.
#include "orv/image_rotation_kernels.h"

#include <smmintrin.h>

#include <cstdint>
#include <cstring>

namespace orv::detail
{
namespace
{
// Source positions of result pixels x .. x + 3 of a row.
struct source_points
{
  __m128 sx, sy;

  source_points(const rotation_job& j, int x, __m128 ys, __m128 yc)
  {
    const __m128 cx = _mm_set1_ps(j.cx);
    // Columns x..x+3 are combined in the same order as in the scalar source_point.
    const __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3))), cx);
    sx = _mm_add_ps(cx, _mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(j.c)), ys));
    sy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(-j.s)), yc), _mm_set1_ps(j.cy));
  }
};

__m128i clamp_to(__m128i v, int size)
{
  // The limits match the scalar clamp_to: INT_MIN from an out-of-range conversion becomes 0.
  return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), _mm_set1_epi32(size - 1));
}

// Byte offsets of the source pixels at the (clamped) positions.
void offsets(const rotation_job& j, __m128i x, __m128i y, int bytes, std::ptrdiff_t* out)
{
  // Offsets are formed per lane in std::ptrdiff_t. Unlike the AVX2 gather, this sets no 32-bit
  // index limit and no rule that the stride be a multiple of the pixel size, which also lets
  // 3-byte pixels use it.
  alignas(16) int xs[4], ys[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(xs), clamp_to(x, j.width));
  _mm_store_si128(reinterpret_cast<__m128i*>(ys), clamp_to(y, j.height));
  for (int k = 0; k < 4; ++k)
    out[k] = std::ptrdiff_t(ys[k]) * j.source_stride + std::ptrdiff_t(xs[k]) * bytes;
}

// The four neighbours of each lane for a bilinear sample, and the weights.
struct neighbours
{
  std::ptrdiff_t p00[4], p01[4], p10[4], p11[4];
  __m128 fx, fy;

  neighbours(const rotation_job& j, const source_points& p, int bytes)
  {
    // Floored values convert exactly. x1 and y1 are formed before clamping, so at the last column
    // or row both neighbours are the edge pixel.
    const __m128 fl_x = _mm_floor_ps(p.sx), fl_y = _mm_floor_ps(p.sy);
    fx = _mm_sub_ps(p.sx, fl_x);
    fy = _mm_sub_ps(p.sy, fl_y);
    const __m128i x0 = _mm_cvtps_epi32(fl_x), y0 = _mm_cvtps_epi32(fl_y), one = _mm_set1_epi32(1);
    const __m128i x1 = _mm_add_epi32(x0, one), y1 = _mm_add_epi32(y0, one);
    offsets(j, x0, y0, bytes, p00);
    offsets(j, x0, y1, bytes, p01);
    offsets(j, x1, y0, bytes, p10);
    offsets(j, x1, y1, bytes, p11);
  }
};

// ((1 - fy) P00 + fy P01) (1 - fx) + ((1 - fy) P10 + fy P11) fx, rounded, limited to 0..255.
__m128i blend(const neighbours& n, __m128 p00, __m128 p01, __m128 p10, __m128 p11)
{
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 wy = _mm_sub_ps(one, n.fy), wx = _mm_sub_ps(one, n.fx);
  const __m128 left = _mm_add_ps(_mm_mul_ps(wy, p00), _mm_mul_ps(n.fy, p01));
  const __m128 right = _mm_add_ps(_mm_mul_ps(wy, p10), _mm_mul_ps(n.fy, p11));
  // cvtps rounds halves to even under the default rounding mode, as round_even does.
  const __m128i v = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(left, wx), _mm_mul_ps(right, n.fx)));
  return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), _mm_set1_epi32(255));
}

__m128i words(const unsigned char* base, const std::ptrdiff_t* at)
{
  std::uint32_t w[4];
  // memcpy reads four bytes at any alignment, which for 4-byte pixels is exactly one pixel.
  for (int k = 0; k < 4; ++k)
    std::memcpy(&w[k], base + at[k], 4);
  return _mm_setr_epi32(int(w[0]), int(w[1]), int(w[2]), int(w[3]));
}

__m128 bytes_as_floats(const unsigned char* base, const std::ptrdiff_t* at)
{
  // Reads only the addressed byte, so the 1-byte SSE body never reads past a pixel.
  return _mm_cvtepi32_ps(_mm_setr_epi32(base[at[0]], base[at[1]], base[at[2]], base[at[3]]));
}

__m128 channel(__m128i words, int k)
{
  // Gives byte k of each 32-bit word as a float, with k = 0 the lowest address.
  return _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(8 * k)), _mm_set1_epi32(255)));
}

void group_bpp4(const rotation_job& j, int x, int y, float ys, float yc)
{
  const source_points p(j, x, _mm_set1_ps(ys), _mm_set1_ps(yc));
  unsigned char* out = j.result + std::ptrdiff_t(y) * j.result_stride + std::ptrdiff_t(x) * 4;
  if (!j.interpolate) {
    std::ptrdiff_t at[4];
    // cvtps rounding matches round_even in the scalar nearest path, and each lane copies one whole
    // pixel.
    offsets(j, _mm_cvtps_epi32(p.sx), _mm_cvtps_epi32(p.sy), 4, at);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words(j.source, at));
    return;
  }
  const neighbours n(j, p, 4);
  const __m128i w00 = words(j.source, n.p00), w01 = words(j.source, n.p01);
  const __m128i w10 = words(j.source, n.p10), w11 = words(j.source, n.p11);
  __m128i result = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const __m128i v = blend(n, channel(w00, k), channel(w01, k), channel(w10, k), channel(w11, k));
    // Each channel, rounded and limited, goes back to byte k, rebuilding the four pixels.
    result = _mm_or_si128(result, _mm_sll_epi32(v, _mm_cvtsi32_si128(8 * k)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
}

void store_bytes(__m128i v, unsigned char* out)
{
  // Two saturating packs narrow the four 0..255 lanes to bytes in lane order, and the low 4 bytes
  // hold them.
  const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v, v), _mm_setzero_si128()));
  std::memcpy(out, &packed, 4);
}

void group_bpp1(const rotation_job& j, int x, int y, float ys, float yc)
{
  const source_points p(j, x, _mm_set1_ps(ys), _mm_set1_ps(yc));
  unsigned char* out = j.result + std::ptrdiff_t(y) * j.result_stride + x;
  if (!j.interpolate) {
    std::ptrdiff_t at[4];
    offsets(j, _mm_cvtps_epi32(p.sx), _mm_cvtps_epi32(p.sy), 1, at);
    for (int k = 0; k < 4; ++k)
      out[k] = j.source[at[k]];
    return;
  }
  const neighbours n(j, p, 1);
  store_bytes(blend(n, bytes_as_floats(j.source, n.p00), bytes_as_floats(j.source, n.p01),
                    bytes_as_floats(j.source, n.p10), bytes_as_floats(j.source, n.p11)),
              out);
}

void group_bpp3(const rotation_job& j, int x, int y, float ys, float yc)
{
  const source_points p(j, x, _mm_set1_ps(ys), _mm_set1_ps(yc));
  unsigned char* out = j.result + std::ptrdiff_t(y) * j.result_stride + std::ptrdiff_t(x) * 3;
  if (!j.interpolate) {
    std::ptrdiff_t at[4];
    offsets(j, _mm_cvtps_epi32(p.sx), _mm_cvtps_epi32(p.sy), 3, at);
    for (int k = 0; k < 4; ++k)
      std::memcpy(out + 3 * k, j.source + at[k], 3);
    return;
  }
  // Interpolated 3-byte pixels go lane by lane through the store's own bilinear sample, as in the
  // scalar path, so both give the same pixels.
  alignas(16) float sx[4], sy[4];
  _mm_store_ps(sx, p.sx);
  _mm_store_ps(sy, p.sy);
  for (int k = 0; k < 4; ++k)
    sample_bilinear_bpp3(j, sx[k], sy[k], out + 3 * k);
}
}

void rotate_rows_bpp1_sse2(const rotation_job& job, int top, int bottom)
{
  // Each SSE body works in groups of 4 columns and sends leftover columns to the matching
  // single-pixel function.
  rotate_rows_in_groups(job, top, bottom, 4, group_bpp1, rotate_pixels_bpp1);
}

void rotate_rows_bpp3_sse2(const rotation_job& job, int top, int bottom)
{
  rotate_rows_in_groups(job, top, bottom, 4, group_bpp3, rotate_pixels_bpp3);
}

void rotate_rows_bpp4_sse2(const rotation_job& job, int top, int bottom)
{
  rotate_rows_in_groups(job, top, bottom, 4, group_bpp4, rotate_pixels_bpp4);
}
}
