/*
 * SSE2 row kernels for scaling 8-bit images: filling a row with one pixel value, averaging whole
 * or weighted runs of source pixels along a row (average_row_sse2) or down a set of rows
 * (average_rows_sse2), and linear blends between two rows or between neighbouring columns. Apart
 * from fill_row_sse2, each public kernel handles the bulk in 16-byte vectors and hands the
 * remainder, or channel counts other than 4, to the matching _scalar function. Averages of whole
 * pixels use exact integer sums or byte averages. Weighted ones accumulate floats, multiply by the
 * scale and round with round_half_up.
 */
#include "orv/image_scale_kernels.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace orv::detail
{
namespace
{
// True when p sits on a 16-byte boundary, which the target of _mm_stream_si128 must do.
bool aligned16(const unsigned char* p)
{
  return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

// Single values up to the first 16-byte boundary (none if the row's pixels never reach
// one), streaming stores of `pattern` while 16 bytes remain, single values for the rest.
void fill_streaming(unsigned char* row, int width, const unsigned char* value, int bytes, __m128i pattern)
{
  unsigned char* p = row;
  unsigned char* const end = row + std::ptrdiff_t(width) * bytes;
  // Pixels only start on a 16-byte boundary if the row start is a multiple of the pixel size. For
  // example, 4-byte pixels starting at an address ending in 0x6 never do, so the whole row goes
  // through memcpy and nothing is streamed. For 1-byte pixels this is always true.
  const bool reaches_boundary = (reinterpret_cast<std::uintptr_t>(row) & std::uintptr_t(bytes - 1)) == 0;
  // For example, 4-byte pixels starting at an address ending in 0x34: three pixels (12 bytes) are
  // copied one by one to reach 0x40.
  while (p < end && (!reaches_boundary || !aligned16(p))) {
    std::memcpy(p, value, std::size_t(bytes));
    p += bytes;
  }
  // Taken before the loop, so the fence below is only paid when at least one streaming store was
  // issued.
  const bool streamed = end - p >= 16;
  // p is both a pixel start and 16-byte aligned here, and 16 is a multiple of both pixel sizes
  // used (1 and 4), so the broadcast pattern lines up with the pixels.
  for (; end - p >= 16; p += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), pattern);
  for (; p < end; p += bytes)
    std::memcpy(p, value, std::size_t(bytes));
  if (streamed)
    _mm_sfence(); // streaming stores are weakly ordered; readers on other threads come next
}

// Three-byte pixels: a 48-byte pattern of 16 pixels with ordinary stores.
void fill_rgb(unsigned char* row, int width, const unsigned char* value)
{
  alignas(16) unsigned char pattern[48];
  // 48 bytes is the smallest multiple of 16 that holds whole 3-byte pixels, so the three vectors
  // repeat with no seam. Byte i is channel i % 3, so bytes 15, 16, 17 are channels 0, 1, 2.
  for (int i = 0; i < 48; ++i)
    pattern[i] = value[i % 3];
  const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
  const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16));
  const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 32));
  int x = 0;
  // Unaligned stores, so any row address works; each pass writes 16 pixels.
  for (; x + 16 <= width; x += 16, row += 48) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 32), c);
  }
  // Pixels left after the last full group of 16, for example 5 of 37.
  for (; x < width; ++x, row += 3)
    std::memcpy(row, value, 3);
}

// One 4-byte pixel as four floats, one per byte in memory order. The memcpy reads exactly those 4
// bytes at any alignment.
__m128 pixel_floats(const unsigned char* p)
{
  std::int32_t word;
  std::memcpy(&word, p, 4);
  const __m128i zero = _mm_setzero_si128();
  // Zero-extending the bytes to 16 and then 32 bits keeps 0..255 exact through the conversion.
  const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(bytes, zero));
}

// Round half away from zero of non-negative values, as std::round does.
__m128i round_half_up(__m128 v)
{
  // For non-negative v, truncation is the floor. Where the fraction is at least 0.5 the comparison
  // gives an all-ones lane (-1), and subtracting it adds 1. For example, 2.5 gives t 2, fraction
  // 0.5, result 3; 2.49 gives 2.
  const __m128i t = _mm_cvttps_epi32(v);
  const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
  return _mm_sub_epi32(t, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
}

__m128i to_bytes(__m128i a, __m128i b, __m128i c, __m128i d)
{
  // A signed pack to 16 bits, then an unsigned saturating pack to bytes: lanes above 255 become
  // 255 and negative lanes become 0. The byte order is a0..a3, b0..b3, c0..c3, d0..d3.
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Sixteen bytes as four vectors of four floats.
struct floats16
{
  __m128 v[4];

  // v[0] holds bytes 0-3, v[1] bytes 4-7, v[2] bytes 8-11 and v[3] bytes 12-15, the same order in
  // which to_bytes packs them back.
  static floats16 load(const unsigned char* p)
  {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
    return {{_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)),
             _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))}};
  }
};

// Sums of whole values are exact integers, so they may be added as integers: 16-bit lanes
// hold up to 257 values of 255. The result is the same float product and rounding.
constexpr int most_whole_values = 257;

bool whole_values_only(const average_step& s)
{
  // Requires no weighted carry or tail pixel and at most 257 whole values. Unsigned 16-bit sums
  // then stay within 257 * 255 = 65535. _mm_add_epi16 wraps, but reading the lanes as unsigned
  // stays exact.
  return s.carry < 0 && s.tail < 0 && s.last - s.first <= most_whole_values;
}

// Two destination pixels (8 bytes) from the 16-bit channel sums of each.
void store_two(unsigned char* destination, __m128i sums, __m128 scale)
{
  const __m128i zero = _mm_setzero_si128();
  // Lanes 0-3 are the first pixel's channel sums and lanes 4-7 the second's. Zero-extension reads
  // them as unsigned, so sums above 32767 stay positive.
  const __m128i a = round_half_up(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(sums, zero)), scale));
  const __m128i b = round_half_up(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(sums, zero)), scale));
  // _mm_storel_epi64 writes exactly 8 bytes, which is two pixels.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), _mm_packus_epi16(_mm_packs_epi32(a, b), zero));
}

// Halving: the average of two bytes rounded half up is (a + b + 1) >> 1, which is exactly
// round((a + b) * 0.5f), since 0.5 and the products are exact in single precision.
void average_row_pairs(const unsigned char* source, unsigned char* destination, int count)
{
  int j = 0;
  // Each pass makes four destination pixels from eight source pixels (32 bytes).
  for (; j + 4 <= count; j += 4) {
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + j * 8)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + j * 8 + 16)));
    // Seen as 32-bit lanes, one per pixel, even collects source pixels 0, 2, 4, 6 of the group and
    // odd collects 1, 3, 5, 7. Lane k of each then holds the pair for destination pixel k, and
    // _mm_avg_epu8 averages them byte by byte.
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + j * 4), _mm_avg_epu8(even, odd));
  }
  // The remaining 0 to 3 destination pixels, using the same formula in scalar code.
  for (; j < count; ++j)
    for (int c = 0; c < 4; ++c)
      destination[j * 4 + c] = static_cast<unsigned char>((source[j * 8 + c] + source[j * 8 + 4 + c] + 1) >> 1);
}

// A row whose every destination pixel is the average of `n` whole source pixels.
void average_row_whole(const unsigned char* source, unsigned char* destination, int count, int n, float scale)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128 factor = _mm_set1_ps(scale);
  int j = 0;
  for (; j + 2 <= count; j += 2, destination += 8) {
    // p0 starts destination j's n source pixels; p1 starts destination j+1's, which follow
    // directly.
    const unsigned char* p0 = source + std::ptrdiff_t(j) * n * 4;
    const unsigned char* p1 = p0 + n * 4;
    __m128i sums = zero;
    if (n == 2) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0));
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      sums = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    } else {
      // Each k interleaves pixel k of both groups into 8 bytes and adds them as 16-bit lanes,
      // giving the two-pixel layout store_two expects.
      for (int k = 0; k < n; ++k) {
        std::int32_t a, b;
        std::memcpy(&a, p0 + k * 4, 4);
        std::memcpy(&b, p1 + k * 4, 4);
        const __m128i pair = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
        sums = _mm_add_epi16(sums, _mm_unpacklo_epi8(pair, zero));
      }
    }
    store_two(destination, sums, factor);
  }
  // With an odd count the last destination pixel is left alone. store_two writes 8 bytes, so it
  // writes into a local buffer and only the first 4 bytes are copied, which keeps writes inside
  // the destination row.
  if (j < count) {
    unsigned char last[8];
    __m128i sums = zero;
    for (int k = 0; k < n; ++k) {
      std::int32_t a;
      std::memcpy(&a, source + (std::ptrdiff_t(j) * n + k) * 4, 4);
      sums = _mm_add_epi16(sums, _mm_unpacklo_epi8(_mm_cvtsi32_si128(a), zero));
    }
    store_two(last, sums, factor);
    std::memcpy(destination, last, 4);
  }
}

// Two destination pixels from the source pixel pairs at c0 and c1: left + floor((right -
// left) * w / 256), which equals (left * (256 - w) + right * w) >> 8. The difference times
// 128 and the weight times 2 fit 16 bits; their product's high half is the floor.
__m128i blend_two(const unsigned char* source, int c0, int c1, const std::int16_t* weights)
{
  const __m128i zero = _mm_setzero_si128();
  // Reads 8 bytes at column c0: the left pixel c0 and its right neighbour c0+1. The source must
  // therefore hold pixels c0+1 and c1+1.
  const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + std::ptrdiff_t(c0) * 4));
  const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + std::ptrdiff_t(c1) * 4));
  const __m128i lr = _mm_unpacklo_epi32(p0, p1); // left 0, left 1, right 0, right 1
  const __m128i left = _mm_unpacklo_epi8(lr, zero), right = _mm_unpackhi_epi8(lr, zero);
  // Weights come as four 16-bit values per destination pixel, one per channel, so these 8 cover
  // both pixels.
  const __m128i w = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)), 1);
  // For example, left 10, right 20, w 128: the difference 10 becomes 1280, the weight becomes 256,
  // the high half of 327680 is 5, and the result is 15 = (10*128 + 20*128) >> 8. Swapping them
  // gives -327680, high half -5, and 20 - 5 = 15.
  return _mm_add_epi16(left, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(right, left), 7), w));
}

__m128i blend16(__m128i a, __m128i b, __m128i wa, __m128i wb)
{
  // With weights summing to 256, a*wa + b*wb is at most 255*256 = 65280, which fits unsigned 16
  // bits, so the wrapping add and the logical shift give the exact floor. For example, a 100, b
  // 200, weight 64: (19200 + 12800) >> 8 = 125.
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 8);
}
}

void fill_row_sse2(unsigned char* row, int width, const unsigned char* value, int bytes)
{
  if (bytes == 3)
    return fill_rgb(row, width, value);
  if (bytes == 1)
    return fill_streaming(row, width, value, 1, _mm_set1_epi8(static_cast<char>(value[0])));
  // Any pixel size other than 1 or 3 is filled as 4-byte pixels: the first 4 bytes of value are
  // broadcast.
  std::int32_t word;
  std::memcpy(&word, value, 4);
  fill_streaming(row, width, value, 4, _mm_set1_epi32(word));
}

void average_row_sse2(const unsigned char* source, unsigned char* destination, const average_plan& plan,
                      int channels)
{
  if (channels != 4)
    return average_row_scalar(source, destination, plan, channels);
  // Every destination pixel averages two whole source pixels, which takes the byte-average path.
  if (plan.whole == 2)
    return average_row_pairs(source, destination, int(plan.steps.size()));
  // Whole counts up to 257 keep the 16-bit sums in average_row_whole exact.
  if (plan.whole > 0 && plan.whole <= most_whole_values)
    return average_row_whole(source, destination, int(plan.steps.size()), plan.whole, plan.scale);
  const __m128 scale = _mm_set1_ps(plan.scale);
  // Otherwise, for each step: the carry pixel times its weight, the whole pixels first..last-1,
  // and the tail pixel times its weight, then scaled and rounded. A negative carry or tail index
  // means there is none.
  for (const auto& s : plan.steps) {
    __m128 acc = _mm_setzero_ps();
    if (s.carry >= 0)
      acc = _mm_mul_ps(pixel_floats(source + s.carry * 4), _mm_set1_ps(s.carry_weight));
    for (int k = s.first; k < s.last; ++k)
      acc = _mm_add_ps(acc, pixel_floats(source + k * 4));
    if (s.tail >= 0)
      acc = _mm_add_ps(acc, _mm_mul_ps(pixel_floats(source + s.tail * 4), _mm_set1_ps(s.tail_weight)));
    const __m128i r = round_half_up(_mm_mul_ps(acc, scale));
    // Packing r with itself leaves the four rounded channels, saturated to 0..255, in the low 32
    // bits.
    const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r, r), r));
    std::memcpy(destination, &word, 4);
    destination += 4;
  }
}

void average_rows_sse2(const unsigned char* const* rows, int offset, const average_step& s, float scale,
                       unsigned char* destination, int bytes)
{
  // rows are indexed by source row, offset is the byte column where the run starts, and bytes is
  // the run length.
  const __m128 factor = _mm_set1_ps(scale);
  int i = 0;
  if (whole_values_only(s) && s.last - s.first == 2) {
    // Exact for the same reason as average_row_pairs.
    const unsigned char* a = rows[s.first] + offset;
    // Two whole rows: byte averages, 16 bytes at a time.
    const unsigned char* b = rows[s.first + 1] + offset;
    for (; i + 16 <= bytes; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i),
                       _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
  } else if (whole_values_only(s)) {
    // 16 bytes per pass: low and high halves are summed in 16-bit lanes over every row of the
    // step. Each quarter is then widened, scaled and rounded.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes; i += 16) {
      __m128i lo = zero, hi = zero;
      for (int k = s.first; k < s.last; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + offset + i));
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
      }
      const auto rounded = [&](__m128i sums16, bool high) {
        const __m128i sums = high ? _mm_unpackhi_epi16(sums16, zero) : _mm_unpacklo_epi16(sums16, zero);
        return round_half_up(_mm_mul_ps(_mm_cvtepi32_ps(sums), factor));
      };
      // The quarters in the order lo low, lo high, hi low, hi high match bytes 0-3, 4-7, 8-11,
      // 12-15.
      const __m128i r = to_bytes(rounded(lo, false), rounded(lo, true), rounded(hi, false), rounded(hi, true));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), r);
    }
  }
  // After either whole path, i is already past the last full 16 bytes, so this loop runs only for
  // steps with weighted rows. For example, with bytes 40, i is 32 in every case.
  for (; i + 16 <= bytes; i += 16) {
    const int column = offset + i;
    __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    if (s.carry >= 0) {
      const floats16 f = floats16::load(rows[s.carry] + column);
      const __m128 w = _mm_set1_ps(s.carry_weight);
      for (int q = 0; q < 4; ++q)
        acc[q] = _mm_mul_ps(f.v[q], w);
    }
    for (int k = s.first; k < s.last; ++k) {
      const floats16 f = floats16::load(rows[k] + column);
      for (int q = 0; q < 4; ++q)
        acc[q] = _mm_add_ps(acc[q], f.v[q]);
    }
    if (s.tail >= 0) {
      const floats16 f = floats16::load(rows[s.tail] + column);
      const __m128 w = _mm_set1_ps(s.tail_weight);
      for (int q = 0; q < 4; ++q)
        acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(f.v[q], w));
    }
    const __m128i r = to_bytes(round_half_up(_mm_mul_ps(acc[0], factor)), round_half_up(_mm_mul_ps(acc[1], factor)),
                               round_half_up(_mm_mul_ps(acc[2], factor)), round_half_up(_mm_mul_ps(acc[3], factor)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), r);
  }
  // The last bytes - i bytes (fewer than 16, or all of them when bytes < 16) go to the scalar
  // version with offset and destination shifted to match.
  average_rows_scalar(rows, offset + i, s, scale, destination + i, bytes - i);
}

void blend_rows_sse2(const unsigned char* a, const unsigned char* b, int weight, unsigned char* out, int bytes)
{
  const __m128i zero = _mm_setzero_si128();
  // Weight 0 copies a and weight 256 copies b. The two factors always sum to 256.
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - weight)), wb = _mm_set1_epi16(static_cast<short>(weight));
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i lo = blend16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), wa, wb);
    const __m128i hi = blend16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), wa, wb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  // The bytes after the last full 16.
  blend_rows_scalar(a + i, b + i, weight, out + i, bytes - i);
}

void blend_columns_sse2(const unsigned char* source, const int* column, const std::int16_t* weights,
                        unsigned char* out, int count, int channels)
{
  if (channels != 4)
    return blend_columns_scalar(source, column, weights, out, count, channels);
  // Enlarged rows are far larger than the caches: aligned rows are streamed past them.
  const bool stream = aligned16(out);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    // column[x] is the left source pixel of destination x. Weights advance 4 per pixel, so each
    // pass consumes 16.
    const __m128i a = blend_two(source, column[x], column[x + 1], weights + 4 * x);
    const __m128i b = blend_two(source, column[x + 2], column[x + 3], weights + 4 * x + 8);
    auto* target = reinterpret_cast<__m128i*>(out + x * 4);
    if (stream)
      _mm_stream_si128(target, _mm_packus_epi16(a, b));
    else
      _mm_storeu_si128(target, _mm_packus_epi16(a, b));
  }
  // The fence orders the streamed stores before the scalar tail and before later readers.
  if (stream)
    _mm_sfence();
  blend_columns_scalar(source, column + x, weights + 4 * x, out + x * 4, count - x, channels);
}
}
