// 256-bit vector groups of the filters. Built with -mavx2; only plain C functions and
// intrinsics here, so no inline function of a shared header is compiled with these flags.
#include "orv/image_filter_lines.h"

#include <immintrin.h>

#include <cstring>

namespace orv::detail
{
namespace
{
// Thirty-two vectors of eight 32-bit lanes stay on the stack; chunk_blocks divides those 256 lanes
// into blocks of the pass's width.
constexpr int chunk_vectors = 32; // running sums of one column chunk: 256 lanes

// Only the low 8 bytes are loaded; the upper half of the register is zero.
__m128i load8(const unsigned char* p)
{
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Unaligned load, so rows of any stride and offset can be read.
__m256i load32(const unsigned char* p)
{
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void store32(unsigned char* p, __m256i v)
{
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// memcpy reads a 4-byte pixel at any alignment without breaking aliasing rules.
unsigned int word_at(const unsigned char* p)
{
  unsigned int v;
  std::memcpy(&v, p, 4);
  return v;
}

// Bytes 8j ... 8j + 7 of 32 bytes, widened to eight 32-bit lanes.
__m256i widen(__m256i bytes, int j)
{
  // The byte shift and the half extraction take compile-time immediates, so each quarter has its
  // own case.
  switch (j) {
  case 0: return _mm256_cvtepu8_epi32(_mm256_castsi256_si128(bytes));
  case 1: return _mm256_cvtepu8_epi32(_mm_srli_si128(_mm256_castsi256_si128(bytes), 8));
  case 2: return _mm256_cvtepu8_epi32(_mm256_extracti128_si256(bytes, 1));
  default: return _mm256_cvtepu8_epi32(_mm_srli_si128(_mm256_extracti128_si256(bytes, 1), 8));
  }
}

__m256i rounded(__m256i sums, __m256 recip)
{
  // _mm256_cvtps_epi32 rounds by the current mode, by default to nearest with ties to even, which
  // is value_kind::rounded; sum 8 over window 3 gives 2.6666667 and so 3.
  return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sums), recip));
}

// Four vectors of eight 32-bit values (saturated) to 32 bytes in order.
__m256i pack_bytes(__m256i a, __m256i b, __m256i c, __m256i d)
{
  // The packs work inside each 128-bit half, leaving 4-byte groups in the order a0-3, b0-3, c0-3,
  // d0-3, a4-7, b4-7, c4-7, d4-7; the permutation puts them back in the order a, b, c, d.
  const __m256i mixed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  return _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Eight 32-bit values (saturated) to 8 bytes in lane order, in the low half of the result.
__m128i pack_eight(__m256i v)
{
  const __m256i words = _mm256_packs_epi32(v, v); // lanes 0-3 and 4-7, each twice per half
  // Quadwords 0 and 2 hold lanes 0-3 and 4-7, so selecting them brings all eight words into the
  // low half before the final pack.
  const __m128i w = _mm256_castsi256_si128(_mm256_permute4x64_epi64(words, 0x08));
  return _mm_packus_epi16(w, w);
}

// Sample `at` of eight rows, one row per lane.
__m256i gather_bytes(const unsigned char* const* rows, std::ptrdiff_t at)
{
  // Eight scalar loads, one per row, used where a window is clamped at an edge.
  return _mm256_setr_epi32(rows[0][at], rows[1][at], rows[2][at], rows[3][at], rows[4][at], rows[5][at],
                           rows[6][at], rows[7][at]);
}

__m256i gather_words(const unsigned char* const* rows, std::ptrdiff_t at)
{
  return _mm256_setr_epi32(int(word_at(rows[0] + at)), int(word_at(rows[1] + at)), int(word_at(rows[2] + at)),
                           int(word_at(rows[3] + at)), int(word_at(rows[4] + at)), int(word_at(rows[5] + at)),
                           int(word_at(rows[6] + at)), int(word_at(rows[7] + at)));
}

void scatter_bytes(unsigned char* const* rows, std::ptrdiff_t at, __m128i eight)
{
  // Byte i of the low 8 goes to row i.
  alignas(16) unsigned char b[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(b), eight);
  for (int i = 0; i < 8; ++i)
    rows[i][at] = b[i];
}

void scatter_words(unsigned char* const* rows, std::ptrdiff_t at, __m256i words)
{
  // The four bytes of lane i go to row i.
  alignas(32) unsigned char b[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), words);
  for (int i = 0; i < 8; ++i)
    std::memcpy(rows[i] + at, b + 4 * i, 4);
}

// An 8 x 8 tile of bytes: the 8 bytes from `at` of eight rows become eight columns, two per
// register (column j in the low or high half of columns[j / 2]).
struct byte_tile
{
  __m128i columns[4];
  // After transposing, lane i of column j holds row i's byte at at + j, so once widened each lane
  // carries one row's running sum.
  __m128i column(int j) const { return j % 2 == 0 ? columns[j / 2] : _mm_srli_si128(columns[j / 2], 8); }
};

byte_tile transposed(const unsigned char* const* rows, std::ptrdiff_t at)
{
  __m128i r[8];
  for (int i = 0; i < 8; ++i)
    r[i] = load8(rows[i] + at);
  // Unpacking bytes, then words, then double words of row pairs gathers the 8 bytes of each
  // column: columns[0] gets columns 0 and 1, each as rows 0 ... 7.
  const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
  return {{_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
           _mm_unpackhi_epi32(b1, b3)}};
}

// Eight columns of eight 32-bit values (0 ... 255) written as 8 bytes into each of eight rows.
void store_transposed(unsigned char* const* rows, std::ptrdiff_t at, const __m256i* v)
{
  // After packing, each half holds its four rows column by column; taking bytes 0, 4, 8 and 12
  // first regroups them into rows of four bytes.
  const __m128i by_row = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i order = _mm256_broadcastsi128_si256(by_row);
  // Per 128-bit half: columns 0-3 (or 4-7) of rows 0-3 (or 4-7), column-major, then row-major.
  const __m256i low = _mm256_shuffle_epi8(
      _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3])), order);
  const __m256i high = _mm256_shuffle_epi8(
      _mm256_packus_epi16(_mm256_packs_epi32(v[4], v[5]), _mm256_packs_epi32(v[6], v[7])), order);
  const __m256i rows01 = _mm256_unpacklo_epi32(low, high); // rows 0, 1 | rows 4, 5
  const __m256i rows23 = _mm256_unpackhi_epi32(low, high); // rows 2, 3 | rows 6, 7
  alignas(32) unsigned char b[64];
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), rows01);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b + 32), rows23);
  // b holds rows 0, 1, 4 and 5 in its first 32 bytes and rows 2, 3, 6 and 7 in the next 32, so row
  // i starts at slot[i].
  const int slot[8] = {0, 8, 32, 40, 16, 24, 48, 56};
  for (int i = 0; i < 8; ++i)
    std::memcpy(rows[i] + at, b + slot[i], 8);
}

// The alpha bytes of 8 pixels from `at` of eight rows, as eight rows of 8 bytes in `alphas`.
void alphas_of_rows(const unsigned char* const* rows, std::ptrdiff_t at, unsigned char (*alphas)[8],
                    const unsigned char** alpha_rows)
{
  // Bytes 3, 7, 11 and 15 of each 128-bit half are the alphas of four pixels. They land in double
  // words 0 and 4, which the permutation moves to the first 8 bytes.
  const __m256i pick = _mm256_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 7, 11, 15, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (int i = 0; i < 8; ++i) {
    // Each row reads 32 bytes, eight whole pixels from `at`.
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load32(rows[i] + at), pick),
                                                      _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(alphas[i]), _mm256_castsi256_si128(bytes));
    // The pointers let transposed read these eight alpha rows as it reads image rows.
    alpha_rows[i] = alphas[i];
  }
}

// Whether the windows of x0 ... x0 + 7 lie inside the line, so that whole tiles can be read.
bool inner_tile(int x0, int radius, int n)
{
  // x0 >= radius keeps x - radius from going below 0, and radius <= n - 8 - x0 keeps x + radius at
  // most n - 1 for every x up to x0 + 7. No sample of the tile then needs clamping, and every
  // 8-byte read stays in the line. For n = 100 and radius 5, the tiles from x0 = 8 to x0 = 80 are
  // inner.
  return x0 >= radius && radius <= n - 8 - x0;
}

// Eight rows from `first` of a plane: their starts, and the first window of each as lanes.
struct row_group
{
  // `in` holds the source rows first ... first + 7 and `out` the destination rows; every group
  // needs all eight rows to exist.
  const unsigned char* in[8];
  unsigned char* out[8];
};

row_group rows_of(const pixel_plane& src, const pixel_plane& dst, int first)
{
  row_group g;
  for (int i = 0; i < 8; ++i) {
    g.in[i] = line_of(src, first + i);
    g.out[i] = line_of(dst, first + i);
  }
  return g;
}

// First-window sums (or zero counts) of eight rows whose sample x is at rows[i][x * step + offset].
__m256i group_start(const row_group& g, const window_start& w, int n, int step, int offset, bool count_zeros)
{
  // Each row's first window is computed in scalar code with the sum of window_sum or zero_count,
  // so lane i starts where the plain function for row first + i would.
  alignas(32) int s[8];
  for (int i = 0; i < 8; ++i) {
    const auto at = [&](int x) -> int {
      const unsigned char v = g.in[i][std::ptrdiff_t(x) * step + offset];
      return count_zeros ? v == 0 : v;
    };
    int sum = w.low * at(0) + w.high * at(n - 1);
    for (int x = w.from; x <= w.to; ++x)
      sum += at(x);
    s[i] = sum;
  }
  // The aligned load is valid because s is alignas(32).
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(s));
}

// Column chunks: `blocks` vectors of running sums, started from the first window, whose
// block b covers the bytes at + 32 b (or the 8 words there).
template <typename Lanes>
void start_chunk(__m256i* sums, int blocks, const pixel_plane& src, std::ptrdiff_t at, const window_start& w,
                 Lanes lanes, int per_block)
{
  const int h = src.height;
  // Clamped copies of the first and last rows are multiplied in by low and high, as in window_sum.
  for (int b = 0; b < blocks * per_block; ++b)
    sums[b] = _mm256_add_epi32(_mm256_mullo_epi32(lanes(line_of(src, 0) + at, b), _mm256_set1_epi32(w.low)),
                               _mm256_mullo_epi32(lanes(line_of(src, h - 1) + at, b), _mm256_set1_epi32(w.high)));
  // Then each row from `from` to `to` adds its lanes once.
  for (int y = w.from; y <= w.to; ++y)
    for (int b = 0; b < blocks * per_block; ++b)
      sums[b] = _mm256_add_epi32(sums[b], lanes(line_of(src, y) + at, b));
}

__m256i byte_lanes(const unsigned char* p, int j)
{
  // Eight bytes from 8j become one 32-bit lane each; with four per block, a 32-byte block takes
  // four vectors.
  return _mm256_cvtepu8_epi32(load8(p + 8 * j));
}

__m256i alpha_lanes(const unsigned char* p, int b)
{
  // The top byte of each of eight little-endian pixel words, which is their alpha.
  return _mm256_srli_epi32(load32(p + 32 * b), 24);
}

__m256i zero_lanes(const unsigned char* p, int b)
{
  // The compare gives -1 where a byte is 0, and subtracting from zero turns that into 1, so the
  // lanes count zeros.
  return _mm256_sub_epi32(_mm256_setzero_si256(),
                          _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(load8(p + 8 * b)), _mm256_setzero_si256()));
}

int chunk_blocks(int count, int c0, int lanes_per_block)
{
  // Takes the lanes left in the current 256-lane chunk, in whole blocks because count is a
  // multiple of the group size. box_columns with a count of 320 bytes gets 8 blocks of 32 bytes,
  // then 2.
  const int left = count - c0 < 8 * chunk_vectors ? count - c0 : 8 * chunk_vectors;
  return left / lanes_per_block;
}
}

void box_columns_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first_byte, int count)
{
  const int h = src.height;
  // The reciprocal is rounded to float once, as in the plain box_value.
  const __m256 recip = _mm256_set1_ps(1.0f / float(2 * radius + 1));
  const window_start w = first_window(0, radius, h);
  __m256i sums[chunk_vectors];
  for (int c0 = 0; c0 < count; c0 += 8 * chunk_vectors) {
    // 32 bytes per block, with four vectors of running sums each.
    const int blocks = chunk_blocks(count, c0, 32);
    const std::ptrdiff_t at = first_byte + c0;
    start_chunk(sums, blocks, src, at, w, byte_lanes, 4);
    for (int y = 0; y < h; ++y) {
      const unsigned char* in = line_of(src, entering(y, radius, h)) + at;
      const unsigned char* out_of = line_of(src, leaving(y, radius)) + at;
      unsigned char* out = line_of(dst, y) + at;
      for (int b = 0; b < blocks; ++b) {
        __m256i* s = sums + 4 * b;
        const __m256i v = load32(in + 32 * b);
        for (int j = 0; j < 4; ++j)
          s[j] = _mm256_add_epi32(s[j], widen(v, j));
        // Same add, write, subtract order as box_columns, so each lane's sum matches the plain
        // column; means never exceed 255, so the saturating pack changes nothing.
        store32(out + 32 * b, pack_bytes(rounded(s[0], recip), rounded(s[1], recip), rounded(s[2], recip),
                                         rounded(s[3], recip)));
        const __m256i u = load32(out_of + 32 * b);
        for (int j = 0; j < 4; ++j)
          s[j] = _mm256_sub_epi32(s[j], widen(u, j));
      }
    }
  }
}

// Rows go in groups of eight, one row per lane; count is a multiple of 8.
void box_rows_bpp1_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int count)
{
  const int n = src.width;
  const __m256 recip = _mm256_set1_ps(1.0f / float(2 * radius + 1));
  const window_start w = first_window(0, radius, n);
  for (int y = first; y < first + count; y += 8) {
    const row_group g = rows_of(src, dst, y);
    __m256i sum = group_start(g, w, n, 1, 0, false);
    for (int x0 = 0; x0 < n; x0 += 8) {
      if (inner_tile(x0, radius, n)) {
        // For tile column j = 0 ... 7 the entering byte is at x0 + j + radius and the leaving one
        // at x0 + j - radius, so two 8 x 8 tiles give every sample the tile needs.
        const byte_tile in = transposed(g.in, x0 + radius), out_of = transposed(g.in, x0 - radius);
        __m256i v[8];
        for (int j = 0; j < 8; ++j) {
          sum = _mm256_add_epi32(sum, _mm256_cvtepu8_epi32(in.column(j)));
          v[j] = rounded(sum, recip);
          sum = _mm256_sub_epi32(sum, _mm256_cvtepu8_epi32(out_of.column(j)));
        }
        // Lane i of v[j] becomes byte x0 + j of row i.
        store_transposed(g.out, x0, v);
        continue;
      }
      // Edge tiles and the short last tile use per-position gathers at clamped positions; the sum
      // carries over unchanged between the two paths.
      for (int x = x0; x < x0 + 8 && x < n; ++x) {
        sum = _mm256_add_epi32(sum, gather_bytes(g.in, entering(x, radius, n)));
        scatter_bytes(g.out, x, pack_eight(rounded(sum, recip)));
        sum = _mm256_sub_epi32(sum, gather_bytes(g.in, leaving(x, radius)));
      }
    }
  }
}

void box_rows_bpp4_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last)
{
  // Two rows side by side: row y in lanes 0-3, row y + 1 in lanes 4-7.
  const int n = src.width;
  const __m256 recip = _mm256_set1_ps(1.0f / float(2 * radius + 1));
  const window_start w = first_window(0, radius, n);
  int y = first;
  for (; y + 1 <= last; y += 2) {
    const unsigned char* a = line_of(src, y);
    const unsigned char* b = line_of(src, y + 1);
    unsigned char* out_a = line_of(dst, y);
    unsigned char* out_b = line_of(dst, y + 1);
    const auto pixels = [a, b](int x) {
      // Widening the low 8 bytes puts row y's pixel x in lanes 0-3 and row y + 1's in lanes 4-7,
      // so each channel of each row keeps its own sum.
      return _mm256_cvtepu8_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(int(word_at(a + 4 * x))), int(word_at(b + 4 * x)), 1));
    };
    __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(pixels(0), _mm256_set1_epi32(w.low)),
                                   _mm256_mullo_epi32(pixels(n - 1), _mm256_set1_epi32(w.high)));
    for (int x = w.from; x <= w.to; ++x)
      sum = _mm256_add_epi32(sum, pixels(x));
    for (int x = 0; x < n; ++x) {
      sum = _mm256_add_epi32(sum, pixels(entering(x, radius, n)));
      const __m256i r = rounded(sum, recip);
      // Only the first double word of each 128-bit half is taken, so the second pack operand does
      // not matter; that word holds the four saturated channel bytes of one row.
      const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(r, r), r);
      const int pa = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
      const int pb = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
      std::memcpy(out_a + 4 * x, &pa, 4);
      std::memcpy(out_b + 4 * x, &pb, 4);
      sum = _mm256_sub_epi32(sum, pixels(leaving(x, radius)));
    }
  }
  // A leftover odd row goes through the 128-bit kernel, one pixel per vector.
  if (y <= last)
    box_rows_bpp4_sse2(src, dst, radius, y, last);
}

void transparent_adjacent_rows_bpp4_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                         int count)
{
  const int n = src.width;
  const int full = 255 * (2 * radius + 1);
  // g0 and k equal coverage_four_bytes' g and k; the vector conversion rounds, which is
  // value_kind::rounded.
  const int g0 = int(0.5f * float(full));
  const __m256 k = _mm256_set1_ps(255.0f / float(full - g0));
  const __m256i gv = _mm256_set1_epi32(g0), colour = _mm256_set1_epi32(0xFFFFFF), zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi32(255);
  const window_start w = first_window(0, radius, n);
  const auto alpha_of = [&](__m256i sum) {
    const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(sum, gv)), k));
    // Clamps to 0 ... 255, as to_byte does.
    return _mm256_min_epi32(_mm256_max_epi32(a, zero), top);
  };
  // T's pixels: the colour, with the new alpha unless the pixel is transparent.
  const auto made = [&](__m256i px, __m256i alpha) {
    const __m256i transparent = _mm256_cmpeq_epi32(_mm256_srli_epi32(px, 24), zero);
    // 0xFFFFFF keeps the three colour bytes, and the compare drops the new alpha of a pixel whose
    // source alpha is 0, as the plain row pass writes 0 there.
    return _mm256_or_si256(_mm256_and_si256(px, colour), _mm256_andnot_si256(transparent, _mm256_slli_epi32(alpha, 24)));
  };
  for (int y = first; y < first + count; y += 8) {
    const row_group g = rows_of(src, dst, y);
    __m256i sum = group_start(g, w, n, 4, 3, false);
    for (int x0 = 0; x0 < n; x0 += 8) {
      if (inner_tile(x0, radius, n)) {
        unsigned char entering_alphas[8][8], leaving_alphas[8][8];
        const unsigned char* rows_in[8];
        const unsigned char* rows_out_of[8];
        // Alphas of the entering pixels from x0 + radius and the leaving ones from x0 - radius,
        // eight per row, packed into 8-byte rows so byte tiles can transpose them.
        alphas_of_rows(g.in, std::ptrdiff_t(x0 + radius) * 4, entering_alphas, rows_in);
        alphas_of_rows(g.in, std::ptrdiff_t(x0 - radius) * 4, leaving_alphas, rows_out_of);
        const byte_tile in = transposed(rows_in, 0), out_of = transposed(rows_out_of, 0);
        __m256i v[8];
        for (int j = 0; j < 8; ++j) {
          sum = _mm256_add_epi32(sum, _mm256_cvtepu8_epi32(in.column(j)));
          v[j] = alpha_of(sum);
          sum = _mm256_sub_epi32(sum, _mm256_cvtepu8_epi32(out_of.column(j)));
        }
        alignas(8) unsigned char alphas[8][8];
        unsigned char* alpha_rows[8];
        for (int i = 0; i < 8; ++i)
          alpha_rows[i] = alphas[i];
        // The new alphas are transposed back into a local array, not the image, because each must
        // first be joined with its pixel's colour.
        store_transposed(alpha_rows, 0, v);
        for (int i = 0; i < 8; ++i) {
          const std::ptrdiff_t at = std::ptrdiff_t(x0) * 4;
          // Each row's eight pixels are rewritten whole, from the source colour and the new alpha.
          store32(g.out[i] + at, made(load32(g.in[i] + at), _mm256_cvtepu8_epi32(load8(alphas[i]))));
        }
        continue;
      }
      for (int x = x0; x < x0 + 8 && x < n; ++x) {
        // Byte 4 * position + 3 is the alpha of each row's pixel.
        sum = _mm256_add_epi32(sum, gather_bytes(g.in, std::ptrdiff_t(entering(x, radius, n)) * 4 + 3));
        scatter_words(g.out, std::ptrdiff_t(x) * 4, made(gather_words(g.in, std::ptrdiff_t(x) * 4), alpha_of(sum)));
        sum = _mm256_sub_epi32(sum, gather_bytes(g.in, std::ptrdiff_t(leaving(x, radius)) * 4 + 3));
      }
    }
  }
}

void transparent_adjacent_columns_bpp4_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                            int count)
{
  const int h = src.height;
  const int full = 255 * (2 * radius + 1);
  const int g0 = int(0.5f * float(full));
  const __m256 k = _mm256_set1_ps(255.0f / float(full - g0));
  const __m256i gv = _mm256_set1_epi32(g0), colour = _mm256_set1_epi32(0xFFFFFF), zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi32(255);
  const window_start w = first_window(0, radius, h);
  __m256i sums[chunk_vectors];
  for (int c0 = 0; c0 < count; c0 += 8 * chunk_vectors) {
    // Eight 32-bit pixels per block, so a chunk of 256 pixels has 32 blocks.
    const int blocks = chunk_blocks(count, c0, 8);
    const std::ptrdiff_t at = std::ptrdiff_t(first + c0) * 4;
    start_chunk(sums, blocks, src, at, w, alpha_lanes, 1);
    for (int y = 0; y < h; ++y) {
      // t is row y of the source plane T, whose alpha decides whether the pixel is written.
      const unsigned char* t = line_of(src, y) + at;
      const unsigned char* in = line_of(src, entering(y, radius, h)) + at;
      const unsigned char* out_of = line_of(src, leaving(y, radius)) + at;
      unsigned char* out = line_of(dst, y) + at;
      for (int b = 0; b < blocks; ++b) {
        sums[b] = _mm256_add_epi32(sums[b], alpha_lanes(in, b));
        const __m256i tv = load32(t + 32 * b);
        __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(sums[b], gv)), k));
        a = _mm256_min_epi32(_mm256_max_epi32(a, zero), top);
        // Colour from T, with the new alpha in the top byte.
        const __m256i made = _mm256_or_si256(_mm256_and_si256(tv, colour), _mm256_slli_epi32(a, 24));
        const __m256i keep = _mm256_cmpeq_epi32(_mm256_srli_epi32(tv, 24), zero);
        // Where T's alpha is 0, the blend takes the destination's own bytes back, leaving those
        // pixels as they were, like the plain pass that skips them.
        store32(out + 32 * b, _mm256_blendv_epi8(made, load32(out + 32 * b), keep));
        sums[b] = _mm256_sub_epi32(sums[b], alpha_lanes(out_of, b));
      }
    }
  }
}

void shrink_rows_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int count)
{
  const int n = src.width;
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
  const window_start w = first_window(0, radius, n);
  for (int y = first; y < first + count; y += 8) {
    const row_group g = rows_of(src, dst, y);
    // Each lane counts the zero bytes in its row's window.
    __m256i zeros = group_start(g, w, n, 1, 0, true);
    for (int x0 = 0; x0 < n; x0 += 8) {
      if (inner_tile(x0, radius, n)) {
        const byte_tile in = transposed(g.in, x0 + radius), out_of = transposed(g.in, x0 - radius);
        __m256i v[8];
        for (int j = 0; j < 8; ++j) {
          // -1 in the lanes whose byte is 0
          zeros = _mm256_sub_epi32(zeros, _mm256_cvtepi8_epi32(_mm_cmpeq_epi8(in.column(j), _mm_setzero_si128())));
          // 255 where the count is 0, 0 elsewhere.
          v[j] = _mm256_and_si256(_mm256_cmpeq_epi32(zeros, zero), full);
          // The compare gives -1 for a leaving zero, so adding removes it from the count.
          zeros = _mm256_add_epi32(zeros,
                                   _mm256_cvtepi8_epi32(_mm_cmpeq_epi8(out_of.column(j), _mm_setzero_si128())));
        }
        store_transposed(g.out, x0, v);
        continue;
      }
      for (int x = x0; x < x0 + 8 && x < n; ++x) {
        // cmpeq_epi32 gives -1 at a zero byte, so subtracting adds one to the count.
        zeros = _mm256_sub_epi32(zeros, _mm256_cmpeq_epi32(gather_bytes(g.in, entering(x, radius, n)), zero));
        scatter_bytes(g.out, x, pack_eight(_mm256_and_si256(_mm256_cmpeq_epi32(zeros, zero), full)));
        zeros = _mm256_add_epi32(zeros, _mm256_cmpeq_epi32(gather_bytes(g.in, leaving(x, radius)), zero));
      }
    }
  }
}

void shrink_columns_avx2(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int count)
{
  const int h = src.height;
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
  const window_start w = first_window(0, radius, h);
  __m256i zeros[chunk_vectors];
  for (int c0 = 0; c0 < count; c0 += 8 * chunk_vectors) {
    // Eight bytes per block, one per lane, so a 256-byte chunk has 32 blocks.
    const int blocks = chunk_blocks(count, c0, 8);
    const std::ptrdiff_t at = first + c0;
    start_chunk(zeros, blocks, src, at, w, zero_lanes, 1);
    for (int y = 0; y < h; ++y) {
      const unsigned char* in = line_of(src, entering(y, radius, h)) + at;
      const unsigned char* out_of = line_of(src, leaving(y, radius)) + at;
      unsigned char* out = line_of(dst, y) + at;
      for (int b = 0; b < blocks; ++b) {
        zeros[b] = _mm256_add_epi32(zeros[b], zero_lanes(in, b));
        const __m128i keep = pack_eight(_mm256_and_si256(_mm256_cmpeq_epi32(zeros[b], zero), full)); // 0xFF: no 0 near
        // The AND leaves a byte unchanged where its column window holds no zero and sets it to 0
        // otherwise, as the plain shrink_columns does.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * b), _mm_and_si128(load8(out + 8 * b), keep));
        zeros[b] = _mm256_sub_epi32(zeros[b], zero_lanes(out_of, b));
      }
    }
  }
}

void shadow_strength_avx2(unsigned char* shadow, std::size_t n, float strength)
{
  const __m256 s = _mm256_set1_ps(strength), top = _mm256_set1_ps(255.0f), zero = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = load32(shadow + i);
    __m256i r[4];
    for (int j = 0; j < 4; ++j) {
      // min first: a NaN product becomes 255, as in the plain function.
      const __m256 x = _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(widen(v, j)), s), top);
      // Clamping at 0 and then converting with truncation gives the plain int(x) for x > 0.
      r[j] = _mm256_cvttps_epi32(_mm256_max_ps(x, zero));
    }
    store32(shadow + i, pack_bytes(r[0], r[1], r[2], r[3]));
  }
  // The last n % 32 bytes go through the plain loop.
  shadow_strength(shadow + i, n - i, strength);
}

void shadow_combine_avx2(unsigned char* shadow, const unsigned char* mask, std::size_t n)
{
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    store32(shadow + i, _mm256_subs_epu8(load32(shadow + i), load32(mask + i)));
  shadow_combine(shadow + i, mask + i, n - i);
}

void shadow_apply_avx2(unsigned char* argb, const unsigned char* shadow, std::size_t n)
{
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
  // Within each 128-bit half, the low 8 bytes are pixels 0 and 1 (or 4 and 5). These masks repeat
  // each pixel's alpha byte into its four 16-bit words with zero high bytes; alpha_high does the
  // same for pixels 2 and 3 (or 6 and 7).
  const __m256i alpha_low = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3,
                                             -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m256i alpha_high = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1,
                                              11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
  // Byte k of the shadow goes to the alpha byte of pixel k; index -1 zeroes every other byte.
  const __m256i to_alpha = _mm256_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 4,
                                            -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7);
  const __m256i alpha_bytes = _mm256_set1_epi32(int(0xFF000000u));
  // c * a / 255 for products below 65536: (p + 1 + (p >> 8)) >> 8.
  const auto scaled = [one](__m256i c, __m256i a) {
    // c * a is at most 65025 and fits in 16 unsigned bits. c = 200 and a = 128 give p = 25600 and
    // (25600 + 1 + 100) >> 8 = 100, the same as the plain 25600 / 255.
    const __m256i p = _mm256_mullo_epi16(c, a);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(p, one), _mm256_srli_epi16(p, 8)), 8);
  };
  std::size_t i = 0;
  // Eight pixels, 32 bytes, per step.
  for (; i + 8 <= n; i += 8) {
    unsigned char* p = argb + 4 * i;
    const __m256i px = load32(p);
    const __m256i lo = scaled(_mm256_unpacklo_epi8(px, zero), _mm256_shuffle_epi8(px, alpha_low));
    const __m256i hi = scaled(_mm256_unpackhi_epi8(px, zero), _mm256_shuffle_epi8(px, alpha_high));
    // Both halves get the same 8 shadow bytes because the byte shuffle indexes within a half, so
    // the high half can pick bytes 4-7.
    const __m256i s = _mm256_broadcastsi128_si256(load8(shadow + i));
    // The saturating add gives min(a + s, 255) at the alpha bytes; the colour bytes of raised are
    // unchanged and are not used.
    const __m256i raised = _mm256_adds_epu8(px, _mm256_shuffle_epi8(s, to_alpha));
    // The packs keep pixel order within each half. The blend takes colours from the scaled values
    // and alpha bytes from raised, so alpha itself is never scaled.
    store32(p, _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), raised, alpha_bytes));
  }
  // Fewer than 8 remaining pixels go through the plain function.
  shadow_apply(argb + 4 * i, shadow + i, n - i);
}
}
