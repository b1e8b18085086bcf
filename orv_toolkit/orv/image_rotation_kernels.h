#pragma once
// Pixel work behind image_unified::rotated, on raw scan lines so that every store can use
// it. Each pixel size has a scalar reference (also the body on a processor without SSE4.1),
// an SSE body (4 pixels per step, SSE4.1) and an AVX2 body (8 per step, gathered loads);
// all give identical pixels: coordinates and bilinear results are rounded to nearest,
// halves to even, in every step. Columns left over after the last whole group of a row go
// through the scalar single-pixel path.
#include <cstddef>

namespace orv
{
template <int N, typename T>
class image_simple;
}

namespace orv::detail
{
struct rotation_job
{
  const unsigned char* source; // scan line 0 of the source
  std::ptrdiff_t source_stride; // bytes between source scan lines
  unsigned char* result;        // scan line 0 of the result, of the source's size
  std::ptrdiff_t result_stride;
  int width;
  int height;
  bool interpolate;
  float s; // sine and cosine of the angle in radians
  float c;
  float cx; // the centre: width * 0.5, height * 0.5
  float cy;
  // The 3-byte store, whose own bilinear sample the 3-byte kernels take.
  const image_simple<3, unsigned char>* rgb_source;
};

// Fills the sine, cosine and centre from an angle in degrees (single-precision degrees
// over 180, times pi in double, rounded to single).
void set_rotation_angle(rotation_job& job, float angle);

// True when every source pixel offset fits a signed 32-bit gather index.
bool gather_addressable(const rotation_job& job, int bytes_per_pixel);

// Result pixels [x_from, x_to) of row y, one at a time.
void rotate_pixels_bpp1(const rotation_job& job, int y, int x_from, int x_to);
void rotate_pixels_bpp3(const rotation_job& job, int y, int x_from, int x_to);
void rotate_pixels_bpp4(const rotation_job& job, int y, int x_from, int x_to);

// The 3-byte store's own bilinear sample at (sx, sy), written as R, G, B.
void sample_bilinear_bpp3(const rotation_job& job, float sx, float sy, unsigned char* out);

// One vector step: result pixels x .. x + group size - 1 of row y, with the row terms
// ys = (y - cy) * s and yc = (y - cy) * c.
using rotation_group = void (*)(const rotation_job& job, int x, int y, float ys, float yc);
using rotation_pixels = void (*)(const rotation_job& job, int y, int x_from, int x_to);

// Rows [top, bottom] in tiles (so that the source lines a tile reads stay cached): whole
// groups from column 0 of every row, then the single-pixel path for the columns left over.
void rotate_rows_in_groups(const rotation_job& job, int top, int bottom, int group_size, rotation_group group,
                           rotation_pixels single);

using rotation_rows = void (*)(const rotation_job& job, int top, int bottom);

// The band body for a pixel size (1, 3 or 4) on a processor with these features: the AVX2
// body with `avx2`, else the SSE body, which needs `sse4_1`, else the scalar one.
rotation_rows choose_rotation_body(int bytes_per_pixel, bool avx2, bool sse4_1);

// Result rows [top, bottom]. The 1-byte AVX2 body reads up to 3 bytes past a source
// pixel, which the plain store's slack covers; the 3-byte AVX2 body is the single-pixel path.
void rotate_rows_bpp1_scalar(const rotation_job& job, int top, int bottom);
void rotate_rows_bpp1_sse2(const rotation_job& job, int top, int bottom);
void rotate_rows_bpp1_avx2(const rotation_job& job, int top, int bottom);
void rotate_rows_bpp3_scalar(const rotation_job& job, int top, int bottom);
void rotate_rows_bpp3_sse2(const rotation_job& job, int top, int bottom);
void rotate_rows_bpp3_avx2(const rotation_job& job, int top, int bottom);
void rotate_rows_bpp4_scalar(const rotation_job& job, int top, int bottom);
void rotate_rows_bpp4_sse2(const rotation_job& job, int top, int bottom);
void rotate_rows_bpp4_avx2(const rotation_job& job, int top, int bottom);
}
