/*
 * Scalar reference kernels for filling, exact area averaging and 8-bit bilinear blending of raw
 * byte rows; each plain entry point forwards to its SSE2 variant. make_average_plan turns two
 * counts into steps that both average_row (across a row) and average_rows (down a column) read
 * through average_one, so both passes apply the same weights and scale.
 */
#include "orv/image_scale_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv::detail
{
namespace
{
unsigned char round_to_byte(float v)
{
  // Only the top needs clamping: the sums are of bytes with non-negative weights, and float
  // rounding can push a full-weight sum just past 255.
  return static_cast<unsigned char>(std::min(255.0f, std::round(v)));
}

// One channel of one destination value; `at(k)` reads source value k.
template <typename At>
unsigned char average_one(const average_step& s, float scale, At at)
{
  float acc = s.carry >= 0 ? float(at(s.carry)) * s.carry_weight : 0.0f;
  for (int k = s.first; k < s.last; ++k)
    acc += float(at(k));
  if (s.tail >= 0)
    acc += float(at(s.tail)) * s.tail_weight;
  return round_to_byte(acc * scale);
}

int blend(int a, int b, int weight)
{
  // Weights run 0 to 255, so b is never taken whole. Example: a = 100, b = 200, weight 64 gives
  // (19200 + 12800) >> 8 = 125.
  return (a * (256 - weight) + b * weight) >> 8;
}
}

void fill_row_scalar(unsigned char* row, int width, const unsigned char* value, int bytes)
{
  for (int x = 0; x < width; ++x)
    std::memcpy(row + std::ptrdiff_t(x) * bytes, value, std::size_t(bytes));
}

void fill_row(unsigned char* row, int width, const unsigned char* value, int bytes)
{
  fill_row_sse2(row, width, value, bytes);
}

average_plan make_average_plan(int source_count, int destination_count)
{
  const int s = source_count, d = destination_count;
  average_plan plan;
  plan.scale = float(d) / float(s);
  plan.whole = d > 0 && s % d == 0 ? s / d : 0;
  plan.steps.resize(std::size_t(std::max(0, d)));
  // Each source value is d units and each destination value s units; budget is what remains of the
  // current destination's s units. Example with s = 3, d = 2: step 0 takes v0 plus half of v1,
  // step 1 the other half of v1 plus v2, each times 2/3.
  int budget = s, k = 0;
  average_step next;
  for (auto& step : plan.steps) {
    step = next;
    step.first = k;
    // Whole source values that fit in the budget.
    while (budget >= d) {
      budget -= d;
      ++k;
    }
    step.last = std::min(k, s);
    // A remainder smaller than d takes the first part of value k as the tail.
    if (budget > 0) {
      step.tail = std::min(k, s - 1);
      step.tail_weight = float(budget) / float(d);
      budget -= d;
    }
    next = {};
    // After a tail the budget is negative: the rest of value k becomes the next step's carry, and
    // k moves past it so that value is not also counted whole.
    if (budget != 0) {
      next.carry = std::min(k, s - 1);
      next.carry_weight = float(-budget) / float(d);
      ++k;
    }
    budget += s;
  }
  return plan;
}

void average_row_scalar(const unsigned char* source, unsigned char* destination, const average_plan& plan,
                        int channels)
{
  // Output is interleaved like the input: every channel of one pixel before the next pixel.
  for (const auto& step : plan.steps)
    for (int c = 0; c < channels; ++c)
      *destination++ = average_one(step, plan.scale, [=](int k) { return source[k * channels + c]; });
}

void average_row(const unsigned char* source, unsigned char* destination, const average_plan& plan, int channels)
{
  average_row_sse2(source, destination, plan, channels);
}

void average_rows_scalar(const unsigned char* const* rows, int offset, const average_step& step, float scale,
                         unsigned char* destination, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    destination[i] = average_one(step, scale, [=](int k) { return rows[k][offset + i]; });
}

void average_rows(const unsigned char* const* rows, int offset, const average_step& step, float scale,
                  unsigned char* destination, int bytes)
{
  average_rows_sse2(rows, offset, step, scale, destination, bytes);
}

void blend_rows_scalar(const unsigned char* a, const unsigned char* b, int weight, unsigned char* out, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    out[i] = static_cast<unsigned char>(blend(a[i], b[i], weight));
}

void blend_rows(const unsigned char* a, const unsigned char* b, int weight, unsigned char* out, int bytes)
{
  blend_rows_sse2(a, b, weight, out, bytes);
}

void blend_columns_scalar(const unsigned char* source, const int* column, const std::int16_t* weights,
                          unsigned char* out, int count, int channels)
{
  for (int x = 0; x < count; ++x) {
    const unsigned char* p = source + std::ptrdiff_t(column[x]) * channels;
    for (int c = 0; c < channels; ++c)
      *out++ = static_cast<unsigned char>(blend(p[c], p[c + channels], weights[4 * x]));
  }
}

void blend_columns(const unsigned char* source, const int* column, const std::int16_t* weights, unsigned char* out,
                   int count, int channels)
{
  blend_columns_sse2(source, column, weights, out, count, channels);
}
}
