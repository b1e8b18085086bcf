// The AVX2 bodies of the rotation: eight result pixels per step, source pixels fetched with
// gathered loads. Only intrinsics and this file's own functions are used here, so no
// AVX2-compiled copy of a shared inline function can reach the rest of the program.
#include "orv/image_rotation_kernels.h"

#include <immintrin.h>

namespace orv::detail
{
namespace
{
struct source_points
{
  __m256 sx, sy;

  // Lanes hold columns x..x+7, combined in the same order as in the scalar source_point.
  source_points(const rotation_job& j, int x, __m256 ys, __m256 yc)
  {
    const __m256 cx = _mm256_set1_ps(j.cx);
    const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 dx = _mm256_sub_ps(_mm256_cvtepi32_ps(columns), cx);
    sx = _mm256_add_ps(cx, _mm256_add_ps(_mm256_mul_ps(dx, _mm256_set1_ps(j.c)), ys));
    sy = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, _mm256_set1_ps(-j.s)), yc), _mm256_set1_ps(j.cy));
  }
};

__m256i clamp_to(__m256i v, int size)
{
  // The limits match the scalar clamp_to: INT_MIN from an out-of-range conversion becomes 0.
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(size - 1));
}

// Gather index of the (clamped) positions, in units of `unit` bytes.
__m256i index_of(const rotation_job& j, __m256i x, __m256i y, int unit)
{
  // The division is exact because gather_addressable requires the stride to be a multiple of the
  // unit. Example: stride 4000, unit 4 and position (5, 2) give 2 * 1000 + 5 = 2005, which the
  // gather scale of 4 turns into byte 8020.
  const __m256i line = _mm256_set1_epi32(int(j.source_stride / unit));
  return _mm256_add_epi32(_mm256_mullo_epi32(clamp_to(y, j.height), line), clamp_to(x, j.width));
}

__m256i words_at(const rotation_job& j, __m256i index)
{
  // A scale of 4 turns each index back into a byte offset, loading one whole 4-byte pixel per
  // lane.
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(j.source), index, 4);
}

// The byte at each index; the 32-bit load reaches up to 3 bytes past it.
__m256i bytes_at(const rotation_job& j, __m256i index)
{
  // A scale of 1 loads 4 bytes starting at the pixel. The mask keeps the lowest byte, which on x86
  // is the byte at the index.
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(j.source), index, 1),
                          _mm256_set1_epi32(255));
}

struct neighbours
{
  __m256i i00, i01, i10, i11;
  __m256 fx, fy;

  neighbours(const rotation_job& j, const source_points& p, int unit)
  {
    const __m256 fl_x = _mm256_floor_ps(p.sx), fl_y = _mm256_floor_ps(p.sy);
    fx = _mm256_sub_ps(p.sx, fl_x);
    fy = _mm256_sub_ps(p.sy, fl_y);
    // Converting floored values is exact. x1 and y1 are formed before clamping, so at the last
    // column or row both neighbours clamp to the edge pixel, as in the scalar sample.
    const __m256i x0 = _mm256_cvtps_epi32(fl_x), y0 = _mm256_cvtps_epi32(fl_y), one = _mm256_set1_epi32(1);
    const __m256i x1 = _mm256_add_epi32(x0, one), y1 = _mm256_add_epi32(y0, one);
    i00 = index_of(j, x0, y0, unit);
    i01 = index_of(j, x0, y1, unit);
    i10 = index_of(j, x1, y0, unit);
    i11 = index_of(j, x1, y1, unit);
  }
};

__m256i blend(const neighbours& n, __m256 p00, __m256 p01, __m256 p10, __m256 p11)
{
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 wy = _mm256_sub_ps(one, n.fy), wx = _mm256_sub_ps(one, n.fx);
  const __m256 left = _mm256_add_ps(_mm256_mul_ps(wy, p00), _mm256_mul_ps(n.fy, p01));
  const __m256 right = _mm256_add_ps(_mm256_mul_ps(wy, p10), _mm256_mul_ps(n.fy, p11));
  // Halves round to even under the default rounding mode, matching round_even, and the result is
  // then limited to 0..255.
  const __m256i v = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(left, wx), _mm256_mul_ps(right, n.fx)));
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

__m256 channel(__m256i words, int k)
{
  // Gives byte k of each 32-bit pixel as a float, with k = 0 the lowest address.
  return _mm256_cvtepi32_ps(
      _mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(8 * k)), _mm256_set1_epi32(255)));
}

void group_bpp4(const rotation_job& j, int x, int y, float ys, float yc)
{
  const source_points p(j, x, _mm256_set1_ps(ys), _mm256_set1_ps(yc));
  unsigned char* out = j.result + std::ptrdiff_t(y) * j.result_stride + std::ptrdiff_t(x) * 4;
  __m256i result;
  if (!j.interpolate) {
    // Rounding the coordinates with cvtps matches round_even in the scalar nearest path.
    result = words_at(j, index_of(j, _mm256_cvtps_epi32(p.sx), _mm256_cvtps_epi32(p.sy), 4));
  } else {
    const neighbours n(j, p, 4);
    const __m256i w00 = words_at(j, n.i00), w01 = words_at(j, n.i01);
    const __m256i w10 = words_at(j, n.i10), w11 = words_at(j, n.i11);
    result = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k) {
      const __m256i v = blend(n, channel(w00, k), channel(w01, k), channel(w10, k), channel(w11, k));
      // Each blended channel is shifted back to its byte position, rebuilding the 4-byte pixels.
      result = _mm256_or_si256(result, _mm256_sll_epi32(v, _mm_cvtsi32_si128(8 * k)));
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
}

void group_bpp1(const rotation_job& j, int x, int y, float ys, float yc)
{
  const source_points p(j, x, _mm256_set1_ps(ys), _mm256_set1_ps(yc));
  unsigned char* out = j.result + std::ptrdiff_t(y) * j.result_stride + x;
  __m256i v;
  if (!j.interpolate) {
    v = bytes_at(j, index_of(j, _mm256_cvtps_epi32(p.sx), _mm256_cvtps_epi32(p.sy), 1));
  } else {
    const neighbours n(j, p, 1);
    v = blend(n, _mm256_cvtepi32_ps(bytes_at(j, n.i00)), _mm256_cvtepi32_ps(bytes_at(j, n.i01)),
              _mm256_cvtepi32_ps(bytes_at(j, n.i10)), _mm256_cvtepi32_ps(bytes_at(j, n.i11)));
  }
  // Both packs saturate, but the values are already in 0..255. Packing the low half before the
  // high half keeps lanes 0 to 7 in order, and the 64-bit store writes exactly eight bytes.
  const __m128i words16 = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words16, _mm_setzero_si128()));
}
}

void rotate_rows_bpp1_avx2(const rotation_job& job, int top, int bottom)
{
  // Works in groups of 8 columns, with leftover columns done one at a time by the scalar path.
  rotate_rows_in_groups(job, top, bottom, 8, group_bpp1, rotate_pixels_bpp1);
}

void rotate_rows_bpp4_avx2(const rotation_job& job, int top, int bottom)
{
  rotate_rows_in_groups(job, top, bottom, 8, group_bpp4, rotate_pixels_bpp4);
}
}
