/*
 * Scalar forms of the filter passes. Each row function keeps one running sum or zero count per
 * line, and each column function keeps one per column of a chunk of at most 256 columns, walking
 * every row once per chunk. Every pass starts its sum with first_window. Then, at each position,
 * it adds the clamped entering sample, writes, and removes the clamped leaving one, so border
 * samples repeat. The two-pass filters pair a row function that writes an intermediate plane with
 * a column function that reads it and writes or clears bytes of the image. value_kind picks how a
 * sum becomes a byte, so one loop can reproduce a vector group's rounding or the truncation of
 * single pixels; the 256-bit shadow stages call the plain ones for their tails.
 */
#include "orv/image_filter_lines.h"

#include <cmath>
#include <cstring>

namespace orv::detail
{
namespace
{
// Column passes keep one running sum per column of a chunk, so a band of any width walks
// the rows once per chunk without allocating (band work must not throw).
constexpr int column_chunk = 256;

// Clamps into 0 ... 255, so the negative results of the transparent-adjacent mappings become 0.
int to_byte(int v)
{
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

int convert(float z, value_kind kind)
{
  return to_byte(kind == value_kind::rounded ? int(std::nearbyint(z)) : int(z));
}

// The divided kind never exceeds 255, since a window holds 2r + 1 samples of at most 255. The
// float kinds multiply by the reciprocal computed once per call: window 3 and sum 8 give 8 *
// 0.33333334 = 2.6666667, which is 3 rounded and 2 truncated, while divided gives 2.
int box_value(int sum, float recip, int window, value_kind kind)
{
  if (kind == value_kind::divided)
    return sum / window;
  return convert(float(sum) * recip, kind);
}

// Sum of the first window of a line whose sample i is at[i * step].
int window_sum(const unsigned char* at, std::ptrdiff_t step, const window_start& w, int n)
{
  // Positions left of the line repeat sample 0 and those right of it repeat sample n - 1. For n =
  // 5 and radius 2 this is 2 * s0 + s0 + s1, the window -2 ... 1 before the first entering sample
  // is added.
  int sum = w.low * at[0] + w.high * at[std::ptrdiff_t(n - 1) * step];
  for (int i = w.from; i <= w.to; ++i)
    sum += at[std::ptrdiff_t(i) * step];
  return sum;
}

// The same for a line whose sample is the top byte of a 32-bit word.
int alpha_at(const unsigned char* words, int i)
{
  // Byte 4i + 3 of four-byte pixels, the alpha.
  return words[std::ptrdiff_t(i) * 4 + 3];
}

// Counts the samples of the first window that are 0.
int zero_count(const unsigned char* at, std::ptrdiff_t step, const window_start& w, int n)
{
  // A zero border sample counts once for each clamped copy of it.
  int count = (at[0] == 0 ? w.low : 0) + (at[std::ptrdiff_t(n - 1) * step] == 0 ? w.high : 0);
  for (int i = w.from; i <= w.to; ++i)
    count += at[std::ptrdiff_t(i) * step] == 0;
  return count;
}

// Constants of the transparent-adjacent blur for one radius.
struct coverage_one_byte
{
  // k1 turns a sum into the plain mean, sum * 255 / full. gf and k2 map sums from half the full
  // value up to the full value onto 0 ... 255. For radius 1 (full 765, gf 382.5), a sum of 765
  // gives 255 and any sum up to 382 gives 0 after clamping.
  float k1, gf, k2;
  explicit coverage_one_byte(int radius)
  {
    const int full = 255 * (2 * radius + 1);
    k1 = 255.0f / float(full);
    gf = 0.5f * float(full);
    k2 = 255.0f / (float(full) - gf);
  }
};

struct coverage_four_bytes
{
  // The same mapping with the half value truncated to an int: radius 1 gives g = 382 and k = 255 /
  // 383, so a sum of 765 gives 255 and a sum of 382 gives 0.
  int g;
  float k;
  explicit coverage_four_bytes(int radius)
  {
    const int full = 255 * (2 * radius + 1);
    g = int(0.5f * float(full));
    k = 255.0f / float(full - g);
  }
  unsigned char alpha(int sum, value_kind kind) const
  {
    // A sum below g gives a negative product, which to_byte clamps to 0.
    return static_cast<unsigned char>(convert(float(sum - g) * k, kind));
  }
};

// Runs `work(first_byte, bytes, sums)` over the column chunks of [first, last], with `sums`
// holding the first window of every column of the chunk (column i of the chunk at sums[i]).
template <typename Start, typename Work>
void for_column_chunks(int first, int last, Start start, Work work)
{
  // The sums of at most column_chunk columns live on the stack.
  int sums[column_chunk];
  for (int c0 = first; c0 <= last; c0 += column_chunk) {
    // The last chunk is shorter: first 0 and last 599 give chunks of 256, 256 and 88 columns.
    const int m = last - c0 + 1 < column_chunk ? last - c0 + 1 : column_chunk;
    for (int i = 0; i < m; ++i)
      sums[i] = start(c0 + i);
    work(c0, m, sums);
  }
}
}

// Each channel of an interleaved row is its own line with step `channels`, so bytes of different
// channels never mix.
void box_rows(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last, int channels,
              value_kind kind)
{
  const int n = src.width, window = 2 * radius + 1;
  const float recip = 1.0f / float(window);
  const window_start w = first_window(0, radius, n);
  for (int y = first; y <= last; ++y) {
    const unsigned char* in = line_of(src, y);
    unsigned char* out = line_of(dst, y);
    for (int c = 0; c < channels; ++c) {
      int sum = window_sum(in + c, channels, w, n);
      for (int x = 0; x < n; ++x) {
        // The entering sample is added before the byte is written and the leaving one removed
        // after, so the written sum covers x - radius ... x + radius; every pass here keeps this
        // order.
        sum += in[entering(x, radius, n) * channels + c];
        out[x * channels + c] = static_cast<unsigned char>(box_value(sum, recip, window, kind));
        sum -= in[leaving(x, radius) * channels + c];
      }
    }
  }
}

// Columns are counted in bytes, so one call blurs every channel of four-byte pixels without
// knowing the channel count.
void box_columns(const pixel_plane& src, const pixel_plane& dst, int radius, int first_byte, int last_byte,
                 value_kind kind)
{
  const int h = src.height, window = 2 * radius + 1;
  const float recip = 1.0f / float(window);
  const window_start w = first_window(0, radius, h);
  const auto start = [&](int b) { return window_sum(src.bits + b, src.stride, w, h); };
  // Each chunk walks all rows once, reading each row's entering and leaving lines at the same
  // column offset.
  for_column_chunks(first_byte, last_byte, start, [&](int c0, int m, int* sums) {
    for (int y = 0; y < h; ++y) {
      const unsigned char* in = line_of(src, entering(y, radius, h)) + c0;
      const unsigned char* out_of = line_of(src, leaving(y, radius)) + c0;
      unsigned char* out = line_of(dst, y) + c0;
      for (int i = 0; i < m; ++i) {
        sums[i] += in[i];
        out[i] = static_cast<unsigned char>(box_value(sums[i], recip, window, kind));
        sums[i] -= out_of[i];
      }
    }
  });
}

void transparent_adjacent_rows_bpp1(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last)
{
  const coverage_one_byte c(radius);
  const int n = src.width;
  const window_start w = first_window(0, radius, n);
  for (int y = first; y <= last; ++y) {
    const unsigned char* in = line_of(src, y);
    unsigned char* out = line_of(dst, y);
    int sum = window_sum(in, 1, w, n);
    for (int x = 0; x < n; ++x) {
      sum += in[entering(x, radius, n)];
      // A zero source byte stays 0; other bytes get the truncated mean.
      out[x] = in[x] == 0 ? 0 : static_cast<unsigned char>(convert(float(sum) * c.k1, value_kind::truncated));
      sum -= in[leaving(x, radius)];
    }
  }
}

void transparent_adjacent_columns_bpp1(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                       int last)
{
  const coverage_one_byte c(radius);
  const int h = src.height;
  const window_start w = first_window(0, radius, h);
  const auto start = [&](int x) { return window_sum(src.bits + x, src.stride, w, h); };
  for_column_chunks(first, last, start, [&](int c0, int m, int* sums) {
    for (int y = 0; y < h; ++y) {
      const unsigned char* t = line_of(src, y) + c0;
      const unsigned char* in = line_of(src, entering(y, radius, h)) + c0;
      const unsigned char* out_of = line_of(src, leaving(y, radius)) + c0;
      unsigned char* out = line_of(dst, y) + c0;
      for (int i = 0; i < m; ++i) {
        sums[i] += in[i];
        // Where T is 0 at this position, the destination byte is left as it was; elsewhere the
        // column sum is mapped through gf and k2.
        if (t[i] != 0)
          out[i] = static_cast<unsigned char>(convert((float(sums[i]) - c.gf) * c.k2, value_kind::truncated));
        sums[i] -= out_of[i];
      }
    }
  });
}

void transparent_adjacent_rows_bpp4(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last,
                                    value_kind kind)
{
  const coverage_four_bytes c(radius);
  const int n = src.width;
  const window_start w = first_window(0, radius, n);
  for (int y = first; y <= last; ++y) {
    const unsigned char* in = line_of(src, y);
    unsigned char* out = line_of(dst, y);
    // The sum runs over alpha bytes only, starting at byte 3 with step 4.
    int sum = window_sum(in + 3, 4, w, n);
    for (int x = 0; x < n; ++x) {
      sum += alpha_at(in, entering(x, radius, n));
      // Colour bytes are copied unchanged; only alpha is recomputed.
      std::memcpy(out + 4 * x, in + 4 * x, 3);
      out[4 * x + 3] = in[4 * x + 3] == 0 ? 0 : c.alpha(sum, kind);
      sum -= alpha_at(in, leaving(x, radius));
    }
  }
}

void transparent_adjacent_columns_bpp4(const pixel_plane& src, const pixel_plane& dst, int radius, int first,
                                       int last, value_kind kind)
{
  const coverage_four_bytes c(radius);
  const int h = src.height;
  const window_start w = first_window(0, radius, h);
  const auto start = [&](int x) { return window_sum(src.bits + 4 * x + 3, src.stride, w, h); };
  for_column_chunks(first, last, start, [&](int c0, int m, int* sums) {
    for (int y = 0; y < h; ++y) {
      const unsigned char* t = line_of(src, y) + 4 * c0;
      const unsigned char* in = line_of(src, entering(y, radius, h)) + 4 * c0;
      const unsigned char* out_of = line_of(src, leaving(y, radius)) + 4 * c0;
      unsigned char* out = line_of(dst, y) + 4 * c0;
      for (int i = 0; i < m; ++i) {
        sums[i] += alpha_at(in, i);
        // Pixels whose alpha in T is 0 are not written, so the destination keeps its own colour
        // and alpha there.
        if (alpha_at(t, i) != 0) {
          std::memcpy(out + 4 * i, t + 4 * i, 3);
          out[4 * i + 3] = c.alpha(sums[i], kind);
        }
        sums[i] -= alpha_at(out_of, i);
      }
    }
  });
}

void shrink_rows(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last)
{
  const int n = src.width;
  const window_start w = first_window(0, radius, n);
  for (int y = first; y <= last; ++y) {
    const unsigned char* in = line_of(src, y);
    unsigned char* out = line_of(dst, y);
    int count = zero_count(in, 1, w, n);
    for (int x = 0; x < n; ++x) {
      count += in[entering(x, radius, n)] == 0;
      // Gives 255 only when the window around x holds no zero byte.
      out[x] = count == 0 ? 255 : 0;
      count -= in[leaving(x, radius)] == 0;
    }
  }
}

void shrink_columns(const pixel_plane& src, const pixel_plane& dst, int radius, int first, int last)
{
  const int h = src.height;
  const window_start w = first_window(0, radius, h);
  const auto start = [&](int x) { return zero_count(src.bits + x, src.stride, w, h); };
  for_column_chunks(first, last, start, [&](int c0, int m, int* counts) {
    for (int y = 0; y < h; ++y) {
      const unsigned char* in = line_of(src, entering(y, radius, h)) + c0;
      const unsigned char* out_of = line_of(src, leaving(y, radius)) + c0;
      unsigned char* out = line_of(dst, y) + c0;
      for (int i = 0; i < m; ++i) {
        counts[i] += in[i] == 0;
        // The column pass only clears: where the mask's column window holds no zero, the image
        // byte keeps its value.
        if (counts[i] != 0)
          out[i] = 0;
        counts[i] -= out_of[i] == 0;
      }
    }
  });
}

void shadow_strength(unsigned char* shadow, std::size_t n, float strength)
{
  for (std::size_t i = 0; i < n; ++i) {
    // Written as the vector minimum is defined, so that a NaN product gives 255 in every variant.
    float x = float(shadow[i]) * strength;
    x = x < 255.0f ? x : 255.0f;
    // Negative products, from a negative strength, give 0; others truncate, so 3 * 0.7 gives 2.
    shadow[i] = static_cast<unsigned char>(x > 0.0f ? int(x) : 0);
  }
}

void shadow_combine(unsigned char* shadow, const unsigned char* mask, std::size_t n)
{
  for (std::size_t i = 0; i < n; ++i)
    shadow[i] = shadow[i] > mask[i] ? static_cast<unsigned char>(shadow[i] - mask[i]) : 0;
}

void shadow_apply(unsigned char* argb, const unsigned char* shadow, std::size_t n)
{
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char* p = argb + 4 * i;
    // Alpha is read before it is raised, so colours are scaled by the old alpha. With a = 128, c =
    // 200 becomes 25600 / 255 = 100; a shadow of 200 then raises alpha to 255.
    const int a = p[3];
    for (int k = 0; k < 3; ++k)
      p[k] = static_cast<unsigned char>(p[k] * a / 255);
    p[3] = static_cast<unsigned char>(a + shadow[i] > 255 ? 255 : a + shadow[i]);
  }
}
}
