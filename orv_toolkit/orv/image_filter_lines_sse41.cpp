// 128-bit vector groups of the filters. Built with -msse4.1; only plain C functions and
// intrinsics here, so no inline function of a shared header is compiled with these flags.
#include "orv/image_filter_lines.h"

#include <smmintrin.h>

#include <cstring>

namespace orv::detail
{
namespace
{
// Each chunk spans 4 * 64 = 256 lanes: 256 bytes in box_columns_sse2 (16 blocks of four vectors)
// or 256 pixels' alphas in the transparent pass (64 vectors), so one stack array holds a whole
// chunk's running sums.
constexpr int chunk_vectors = 64; // running sums of one column chunk: 256 lanes

// memcpy reads four unaligned bytes into the low 32-bit lane and zeroes the upper lanes; store4
// writes back only that low lane.
__m128i load4(const unsigned char* p)
{
  int v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

void store4(unsigned char* p, __m128i v)
{
  const int w = _mm_cvtsi128_si32(v);
  std::memcpy(p, &w, 4);
}

// Byte k of the four 32-bit lanes' bytes 4j ... 4j + 3, widened.
__m128i widen(__m128i bytes, int j)
{
  // A j outside 0 to 3 falls to the last group, bytes 12 to 15.
  switch (j) {
  case 0: return _mm_cvtepu8_epi32(bytes);
  case 1: return _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 4));
  case 2: return _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 8));
  default: return _mm_cvtepu8_epi32(_mm_srli_si128(bytes, 12));
  }
}

// Rounded value of four window sums (MXCSR rounding: to nearest, ties to even).
__m128i rounded(__m128i sums, __m128 recip)
{
  // Worked: radius 1 gives recip 1/3, so sums of 10 and 11 become 3.33 and 3.67, then 3 and 4.
  return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sums), recip));
}

__m128i pack_bytes(__m128i a, __m128i b, __m128i c, __m128i d)
{
  // Narrows sixteen 32-bit lanes to bytes in the order a, b, c, d, clamping each: -5 becomes 0 and
  // 300 becomes 255.
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

__m128i alphas(const unsigned char* words)
{
  // Gives the top byte of each of four 32-bit words; the transparent pass treats it as alpha and
  // the low 24 bits as colour.
  return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), 24);
}
}

// Vertical box filter over bytes first_byte to first_byte + count of every row, with each byte in
// its own lane. Columns go in chunks of up to 256 bytes. Each chunk is seeded with the window of
// row 0 and then slid down all h rows.
void box_columns_sse2(const pixel_plane& src, const pixel_plane& dst, int radius, int first_byte, int count)
{
  const int h = src.height;
  const __m128 recip = _mm_set1_ps(1.0f / float(2 * radius + 1));
  const window_start w = first_window(0, radius, h);
  const __m128i low = _mm_set1_epi32(w.low), high = _mm_set1_epi32(w.high);
  __m128i sums[chunk_vectors];
  for (int c0 = 0; c0 < count; c0 += 4 * chunk_vectors) {
    // Only whole 16-byte blocks are handled: with count 40, blocks is 2 and bytes 32 to 39 are not
    // touched.
    const int blocks = (count - c0 < 4 * chunk_vectors ? count - c0 : 4 * chunk_vectors) / 16;
    const int at = first_byte + c0;
    for (int b = 0; b < blocks; ++b) {
      // Seed: the top and bottom rows weighted by w.low and w.high from first_window, then rows
      // w.from to w.to added below.
      const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line_of(src, 0) + at + 16 * b));
      const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line_of(src, h - 1) + at + 16 * b));
      for (int j = 0; j < 4; ++j)
        sums[4 * b + j] = _mm_add_epi32(_mm_mullo_epi32(widen(top, j), low), _mm_mullo_epi32(widen(bottom, j), high));
    }
    for (int y = w.from; y <= w.to; ++y)
      for (int b = 0; b < blocks; ++b) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line_of(src, y) + at + 16 * b));
        for (int j = 0; j < 4; ++j)
          sums[4 * b + j] = _mm_add_epi32(sums[4 * b + j], widen(v, j));
      }
    // Each step adds the entering row, writes the rounded mean and only then subtracts the leaving
    // row. So at the start of step y the sums hold y's window minus its entering row; swapping the
    // last two steps would drop that row from the output.
    for (int y = 0; y < h; ++y) {
      const unsigned char* in = line_of(src, entering(y, radius, h)) + at;
      const unsigned char* out_of = line_of(src, leaving(y, radius)) + at;
      unsigned char* out = line_of(dst, y) + at;
      for (int b = 0; b < blocks; ++b) {
        __m128i* s = sums + 4 * b;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b));
        for (int j = 0; j < 4; ++j)
          s[j] = _mm_add_epi32(s[j], widen(v, j));
        const __m128i r = pack_bytes(rounded(s[0], recip), rounded(s[1], recip), rounded(s[2], recip),
                                     rounded(s[3], recip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), r);
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out_of + 16 * b));
        for (int j = 0; j < 4; ++j)
          s[j] = _mm_sub_epi32(s[j], widen(u, j));
      }
    }
  }
}

// Horizontal box filter over rows first to last inclusive of a 4-byte-per-pixel plane. A pixel's
// four bytes sit in the four lanes of one running sum, which is seeded and slid along x the way
// columns slide along y.
void box_rows_bpp4_sse2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last)
{
  const int n = src.width;
  const __m128 recip = _mm_set1_ps(1.0f / float(2 * radius + 1));
  const window_start w = first_window(0, radius, n);
  for (int y = first; y <= last; ++y) {
    const unsigned char* in = line_of(src, y);
    unsigned char* out = line_of(dst, y);
    const auto pixel = [in](int x) { return _mm_cvtepu8_epi32(load4(in + 4 * x)); };
    __m128i sum = _mm_add_epi32(_mm_mullo_epi32(pixel(0), _mm_set1_epi32(w.low)),
                                _mm_mullo_epi32(pixel(n - 1), _mm_set1_epi32(w.high)));
    for (int x = w.from; x <= w.to; ++x)
      sum = _mm_add_epi32(sum, pixel(x));
    for (int x = 0; x < n; ++x) {
      sum = _mm_add_epi32(sum, pixel(entering(x, radius, n)));
      const __m128i r = rounded(sum, recip);
      // Both packs keep r's lanes in the low four bytes, clamped to 0 to 255, and store4 writes
      // only those.
      store4(out + 4 * x, _mm_packus_epi16(_mm_packs_epi32(r, r), r));
      sum = _mm_sub_epi32(sum, pixel(leaving(x, radius)));
    }
  }
}

// Vertical box sum of alpha over pixels first to first + count, four pixels per vector and up to
// 256 per chunk. Only whole groups of four pixels are handled. The sum is mapped so that half
// cover gives alpha 0 and full cover gives 255.
void transparent_adjacent_columns_bpp4_sse2(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                            int count)
{
  const int h = src.height;
  const int full = 255 * (2 * radius + 1);
  // Radius 1: full is 765, g truncates to 382 and k is 255 / 383; a sum of 573 gives 191 * k =
  // 127.2, rounded to 127, and a sum of 765 gives 255.
  const int g = int(0.5f * float(full));
  const __m128 k = _mm_set1_ps(255.0f / float(full - g));
  const __m128i gv = _mm_set1_epi32(g), colour = _mm_set1_epi32(0xFFFFFF), zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi32(255);
  const window_start w = first_window(0, radius, h);
  __m128i sums[chunk_vectors];
  for (int c0 = 0; c0 < count; c0 += 4 * chunk_vectors) {
    const int blocks = (count - c0 < 4 * chunk_vectors ? count - c0 : 4 * chunk_vectors) / 4;
    // The byte offset is formed in ptrdiff_t, so the pixel index times 4 is not computed in int.
    const std::ptrdiff_t at = std::ptrdiff_t(first + c0) * 4;
    for (int b = 0; b < blocks; ++b)
      sums[b] = _mm_add_epi32(_mm_mullo_epi32(alphas(line_of(src, 0) + at + 16 * b), _mm_set1_epi32(w.low)),
                              _mm_mullo_epi32(alphas(line_of(src, h - 1) + at + 16 * b), _mm_set1_epi32(w.high)));
    for (int y = w.from; y <= w.to; ++y)
      for (int b = 0; b < blocks; ++b)
        sums[b] = _mm_add_epi32(sums[b], alphas(line_of(src, y) + at + 16 * b));
    for (int y = 0; y < h; ++y) {
      const unsigned char* t = line_of(src, y) + at;
      const unsigned char* in = line_of(src, entering(y, radius, h)) + at;
      const unsigned char* out_of = line_of(src, leaving(y, radius)) + at;
      unsigned char* out = line_of(dst, y) + at;
      for (int b = 0; b < blocks; ++b) {
        sums[b] = _mm_add_epi32(sums[b], alphas(in + 16 * b));
        const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * b));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 16 * b));
        __m128i a = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(sums[b], gv)), k));
        a = _mm_min_epi32(_mm_max_epi32(a, zero), top);
        const __m128i made = _mm_or_si128(_mm_and_si128(tv, colour), _mm_slli_epi32(a, 24));
        // Where the source pixel in this row has alpha 0, the destination word keeps its old
        // value; elsewhere it gets the source colour with the new alpha. The compare yields
        // all-ones words, so blendv moves whole words.
        const __m128i keep = _mm_cmpeq_epi32(_mm_srli_epi32(tv, 24), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), _mm_blendv_epi8(made, old, keep));
        sums[b] = _mm_sub_epi32(sums[b], alphas(out_of + 16 * b));
      }
    }
  }
}

// Scales each byte by strength, clamps to 0 to 255 and truncates: 3 with strength 0.5 gives 1, and
// any negative product gives 0.
void shadow_strength_sse2(unsigned char* shadow, std::size_t n, float strength)
{
  const __m128 s = _mm_set1_ps(strength), top = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shadow + i));
    __m128i r[4];
    for (int j = 0; j < 4; ++j) {
      // min first: a NaN product becomes 255, as in the plain function.
      const __m128 x = _mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(widen(v, j)), s), top);
      r[j] = _mm_cvttps_epi32(_mm_max_ps(x, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(shadow + i), pack_bytes(r[0], r[1], r[2], r[3]));
  }
  // The last n % 16 bytes go to shadow_strength.
  shadow_strength(shadow + i, n - i, strength);
}

// Per-byte saturating subtraction of mask from shadow: 10 minus 30 gives 0, not a wrapped 236. The
// n % 16 tail goes to shadow_combine.
void shadow_combine_sse2(unsigned char* shadow, const unsigned char* mask, std::size_t n)
{
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shadow + i));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(shadow + i), _mm_subs_epu8(s, m));
  }
  shadow_combine(shadow + i, mask + i, n - i);
}

// For n 4-byte pixels, scales bytes 0 to 2 of each pixel by its own byte 3 over 255 and raises
// byte 3 by that pixel's shadow byte, saturating at 255. Four pixels go per step, and the tail
// goes to shadow_apply.
void shadow_apply_sse2(unsigned char* argb, const unsigned char* shadow, std::size_t n)
{
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  // Each 16-bit lane gets its pixel's byte 3 with a zero high byte. to_alpha moves shadow byte i
  // into byte 3 of pixel i, and index -1 zeroes every other byte.
  const __m128i alpha_low = _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m128i alpha_high = _mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
  const __m128i to_alpha = _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
  const __m128i alpha_bytes = _mm_set1_epi32(int(0xFF000000u));
  // c * a / 255 for products below 65536: (p + 1 + (p >> 8)) >> 8.
  const auto scaled = [one](__m128i c, __m128i a) {
    const __m128i p = _mm_mullo_epi16(c, a);
    // Worked: 255 * 255 = 65025, plus 1 plus 254 is 65280, shifted to 255; 128 * 255 = 32640, plus
    // 1 plus 127 is 32768, shifted to 128. The largest sum, 65280, stays inside 16 bits.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, one), _mm_srli_epi16(p, 8)), 8);
  };
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    unsigned char* p = argb + 4 * i;
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = scaled(_mm_unpacklo_epi8(px, zero), _mm_shuffle_epi8(px, alpha_low));
    const __m128i hi = scaled(_mm_unpackhi_epi8(px, zero), _mm_shuffle_epi8(px, alpha_high));
    const __m128i raised = _mm_adds_epu8(px, _mm_shuffle_epi8(load4(shadow + i), to_alpha));
    // alpha_bytes sets only the top bit of byte 3 in each word, so blendv takes the raised alpha
    // there and the scaled colour bytes elsewhere; byte 3's own scaled value is dropped.
    const __m128i r = _mm_blendv_epi8(_mm_packus_epi16(lo, hi), raised, alpha_bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), r);
  }
  shadow_apply(argb + 4 * i, shadow + i, n - i);
}
}
