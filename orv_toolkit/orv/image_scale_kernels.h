#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Row kernels behind fill, translated, scaled_fast and scaled_bilinear. They work on raw
// rows, so every store (padded scan lines included) can use them. Each SSE2 variant gives
// exactly the bytes of its scalar reference; the plain names choose the variant.
namespace orv::detail
{
// Writes `width` pixels of `bytes` (1, 3 or 4) bytes, copied from `value`, and nothing
// after them. The 1- and 4-byte bodies use aligned streaming stores.
void fill_row_scalar(unsigned char* row, int width, const unsigned char* value, int bytes);
void fill_row_sse2(unsigned char* row, int width, const unsigned char* value, int bytes);
void fill_row(unsigned char* row, int width, const unsigned char* value, int bytes);

// One destination value of the exact area average: optionally the unused part of the source
// value that the previous destination value ended in, the whole source values
// [first, last), and optionally the first part of source value `tail`.
struct average_step
{
  int carry = -1; // source index, -1 for none
  float carry_weight = 0;
  int first = 0;
  int last = 0;
  int tail = -1; // source index, -1 for none
  float tail_weight = 0;
};

// The steps that average S values into D <= S values (each source value D units long, each
// destination value S units); `scale` is D / S.
struct average_plan
{
  std::vector<average_step> steps;
  float scale = 1;
  int whole = 0; // S / D when D divides S: every step then takes whole values only
};
average_plan make_average_plan(int source_count, int destination_count);

// Averages one row of pixels of `channels` (1 or 4) bytes into plan.steps.size() pixels;
// each channel keeps its own accumulator.
void average_row_scalar(const unsigned char* source, unsigned char* destination, const average_plan& plan,
                        int channels);
void average_row_sse2(const unsigned char* source, unsigned char* destination, const average_plan& plan,
                      int channels);
void average_row(const unsigned char* source, unsigned char* destination, const average_plan& plan, int channels);

// Destination row `step` of the column average: `bytes` bytes from byte `offset` of every
// source row are averaged independently; rows[k] is source row k (only the step's rows
// are read).
void average_rows_scalar(const unsigned char* const* rows, int offset, const average_step& step, float scale,
                         unsigned char* destination, int bytes);
void average_rows_sse2(const unsigned char* const* rows, int offset, const average_step& step, float scale,
                       unsigned char* destination, int bytes);
void average_rows(const unsigned char* const* rows, int offset, const average_step& step, float scale,
                  unsigned char* destination, int bytes);

// Bilinear weights are 8-bit: w stands for w / 256.
// Byte by byte: out = (a * (256 - weight) + b * weight) >> 8.
void blend_rows_scalar(const unsigned char* a, const unsigned char* b, int weight, unsigned char* out, int bytes);
void blend_rows_sse2(const unsigned char* a, const unsigned char* b, int weight, unsigned char* out, int bytes);
void blend_rows(const unsigned char* a, const unsigned char* b, int weight, unsigned char* out, int bytes);

// Destination pixel x of `count` pixels of `channels` (1 or 4) bytes blends source pixels
// column[x] and column[x] + 1 with the weight weights[4x] (written 4 times, weights[4x] to
// weights[4x + 3], so that vector code loads it ready); the source row holds one pixel more
// than any column index reaches (a copy of its last pixel at the right edge).
void blend_columns_scalar(const unsigned char* source, const int* column, const std::int16_t* weights, unsigned char* out,
                          int count, int channels);
void blend_columns_sse2(const unsigned char* source, const int* column, const std::int16_t* weights, unsigned char* out,
                        int count, int channels);
void blend_columns(const unsigned char* source, const int* column, const std::int16_t* weights, unsigned char* out, int count,
                   int channels);
}
