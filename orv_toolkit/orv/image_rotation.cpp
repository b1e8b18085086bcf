// image_unified::rotated for every store, with the single-pixel path that the vector
// bodies share for their leftover columns.
#include "orv/image_rotation_kernels.h"

#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_pixel_rows.h"
#include "orv/image_threaded_process.h"
#include "orv/image_unified.h"
#include "orv/scope_timer.h"
#include "orv/simd_availability.h"

#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace orv
{
namespace detail
{
namespace
{
// Round to nearest, halves to even, as the vector conversions do; a value out of range or
// not a number gives INT_MIN, which every clamp turns into 0.
int round_even(float v)
{
  // The conversion follows the processor's current rounding mode, the same one that
  // _mm_cvtps_epi32 and _mm256_cvtps_epi32 use in the vector bodies, so 2.5 becomes 2 and 3.5
  // becomes 4 on every path.
  return _mm_cvtss_si32(_mm_set_ss(v));
}

int clamp_to(int v, int size)
{
  // Keeps a coordinate in 0..size-1, so a sample that falls off the image repeats the nearest edge
  // pixel. rotated returns early for an empty image, so size is at least 1 here.
  return std::min(std::max(v, 0), size - 1);
}

// Source position of result pixel (x, y); `ys`, `yc` are the row terms (y - cy) * s, * c.
struct source_point
{
  float sx, sy;

  // The terms are combined in the same order as in the SSE and AVX2 source_points, because float
  // addition is not associative and another grouping could move a sample across a rounding
  // boundary. Example at 90 degrees on a 4 x 4 image (cx = cy = 2, s = 1, c near 0): result (0, 0)
  // has dx = -2, ys = -2 and yc near 0, so sx is near 0 and sy is 4, which the callers clamp to
  // row 3.
  source_point(const rotation_job& j, int x, float ys, float yc)
  {
    const float dx = float(x) - j.cx;
    sx = j.cx + (dx * j.c + ys);
    sy = (dx * -j.s + yc) + j.cy;
  }
};

const unsigned char* source_pixel(const rotation_job& j, int x, int y, int bytes)
{
  return j.source + std::ptrdiff_t(y) * j.source_stride + std::ptrdiff_t(x) * bytes;
}

// Bilinear sample of every byte of a 1- or 4-byte pixel, each rounded and limited to 0..255.
void sample_bilinear(const rotation_job& j, const source_point& p, int bytes, unsigned char* out)
{
  // Example: sx = 1.25 gives column 1 with fx = 0.25 and neighbour column 2. At the last column,
  // x0 + 1 is clamped back to width - 1, so both neighbours are the edge pixel.
  const float fx_floor = std::floor(p.sx), fy_floor = std::floor(p.sy);
  const float fx = p.sx - fx_floor, fy = p.sy - fy_floor;
  const int x0 = round_even(fx_floor), y0 = round_even(fy_floor);
  const int xa = clamp_to(x0, j.width), xb = clamp_to(x0 + 1, j.width);
  const int ya = clamp_to(y0, j.height), yb = clamp_to(y0 + 1, j.height);
  const unsigned char *p00 = source_pixel(j, xa, ya, bytes), *p01 = source_pixel(j, xa, yb, bytes);
  const unsigned char *p10 = source_pixel(j, xb, ya, bytes), *p11 = source_pixel(j, xb, yb, bytes);
  // Each neighbour column is interpolated down first and then the two results across, the same
  // order as the vector blend, so every body rounds alike.
  const float wy = 1 - fy, wx = 1 - fx;
  for (int k = 0; k < bytes; ++k) {
    const float left = wy * float(p00[k]) + fy * float(p01[k]);
    const float right = wy * float(p10[k]) + fy * float(p11[k]);
    // Example: left 10, right 11 and fx 0.5 give 10.5, which rounds to 10.
    out[k] = static_cast<unsigned char>(std::min(std::max(round_even(left * wx + right * fx), 0), 255));
  }
}

template <int Bytes>
void rotate_pixels(const rotation_job& j, int y, int x_from, int x_to)
{
  // The row terms are computed once per row with the same expression that rotate_rows_in_groups
  // uses, so the leftover columns agree with the vector groups.
  const float ys = (float(y) - j.cy) * j.s, yc = (float(y) - j.cy) * j.c;
  unsigned char* out = j.result + std::ptrdiff_t(y) * j.result_stride;
  for (int x = x_from; x < x_to; ++x) {
    const source_point p(j, x, ys, yc);
    unsigned char* to = out + std::ptrdiff_t(x) * Bytes;
    // Nearest mode copies the whole pixel found by rounding and clamping each coordinate on its
    // own.
    if (!j.interpolate) {
      std::memcpy(to, source_pixel(j, clamp_to(round_even(p.sx), j.width), clamp_to(round_even(p.sy), j.height), Bytes),
                  Bytes);
    } else if (Bytes == 3) {
      sample_bilinear_bpp3(j, p.sx, p.sy, to);
    } else {
      sample_bilinear(j, p, Bytes, to);
    }
  }
}

template <int Bytes>
void rotate_rows(const rotation_job& j, int top, int bottom)
{
  // Covers every column of each row. This serves as the scalar body and also as the 3-byte AVX2
  // body.
  for (int y = top; y <= bottom; ++y)
    rotate_pixels<Bytes>(j, y, 0, j.width);
}
}

void set_rotation_angle(rotation_job& job, float angle)
{
  // Example: 90 degrees gives 0.5f times pi, about 1.5707964, so s is 1 and c is a tiny value near
  // 0. A 640 x 480 image turns about (320, 240).
  const float theta = float(double(angle / 180.0f) * 3.141592653589793);
  job.s = std::sin(theta);
  job.c = std::cos(theta);
  job.cx = float(job.width) * 0.5f;
  job.cy = float(job.height) * 0.5f;
}

bool gather_addressable(const rotation_job& job, int bytes_per_pixel)
{
  // last is one past the final byte of the last scan line. Example: 1000 x 1000 pixels of 4 bytes
  // with stride 4000 gives 4,000,000 bytes, or index 1,000,000. A stride of 4002 fails the
  // divisibility test because index_of divides the stride by the pixel size.
  const std::ptrdiff_t last = std::ptrdiff_t(job.height - 1) * job.source_stride + std::ptrdiff_t(job.width) * bytes_per_pixel;
  return job.source_stride % bytes_per_pixel == 0 && last / bytes_per_pixel < INT_MAX;
}

void rotate_rows_in_groups(const rotation_job& job, int top, int bottom, int group_size, rotation_group group,
                           rotation_pixels single)
{
  constexpr int tile_rows = 32, tile_groups = 32;
  // Example: width 100 with groups of 8 gives groups_end 96 and tiles of 256 columns, so one tile
  // covers columns 0..95 and columns 96..99 go through single. A width below the group size leaves
  // groups_end at 0, so every pixel takes the single path.
  const int groups_end = job.width / group_size * group_size, tile_columns = tile_groups * group_size;
  for (int y0 = top; y0 <= bottom; y0 += tile_rows) {
    const int y1 = std::min(y0 + tile_rows - 1, bottom);
    for (int x0 = 0; x0 < groups_end; x0 += tile_columns) {
      const int x1 = std::min(x0 + tile_columns, groups_end);
      for (int y = y0; y <= y1; ++y) {
        const float ys = (float(y) - job.cy) * job.s, yc = (float(y) - job.cy) * job.c;
        for (int x = x0; x < x1; x += group_size)
          group(job, x, y, ys, yc);
      }
    }
    // Within each band of up to 32 rows, the leftover columns run once, after all of the band's
    // group tiles.
    for (int y = y0; y <= y1; ++y)
      single(job, y, groups_end, job.width);
  }
}

void sample_bilinear_bpp3(const rotation_job& job, float sx, float sy, unsigned char* out)
{
  const pixel<3, unsigned char> v = job.rgb_source->get_bilinear(sx, sy);
  std::memcpy(out, &v, 3);
}

// These wrappers turn the templates into plain functions whose addresses fit the rotation_pixels
// and rotation_rows pointer types.
void rotate_pixels_bpp1(const rotation_job& job, int y, int x_from, int x_to)
{
  rotate_pixels<1>(job, y, x_from, x_to);
}

void rotate_pixels_bpp3(const rotation_job& job, int y, int x_from, int x_to)
{
  rotate_pixels<3>(job, y, x_from, x_to);
}

void rotate_pixels_bpp4(const rotation_job& job, int y, int x_from, int x_to)
{
  rotate_pixels<4>(job, y, x_from, x_to);
}

void rotate_rows_bpp1_scalar(const rotation_job& job, int top, int bottom)
{
  rotate_rows<1>(job, top, bottom);
}

void rotate_rows_bpp3_scalar(const rotation_job& job, int top, int bottom)
{
  rotate_rows<3>(job, top, bottom);
}

void rotate_rows_bpp3_avx2(const rotation_job& job, int top, int bottom)
{
  rotate_rows<3>(job, top, bottom);
}

void rotate_rows_bpp4_scalar(const rotation_job& job, int top, int bottom)
{
  rotate_rows<4>(job, top, bottom);
}

// The SSE bodies use SSE4.1 instructions (_mm_floor_ps, _mm_min_epi32, _mm_packus_epi32), which is
// why they depend on the sse4_1 flag. Example: 4 bytes, no AVX2 and SSE4.1 present give
// rotate_rows_bpp4_sse2. Any size other than 1 or 3 takes the 4-byte bodies.
rotation_rows choose_rotation_body(int bytes_per_pixel, bool avx2, bool sse4_1)
{
  switch (bytes_per_pixel) {
  case 1: return avx2 ? rotate_rows_bpp1_avx2 : (sse4_1 ? rotate_rows_bpp1_sse2 : rotate_rows_bpp1_scalar);
  case 3: return avx2 ? rotate_rows_bpp3_avx2 : (sse4_1 ? rotate_rows_bpp3_sse2 : rotate_rows_bpp3_scalar);
  default: return avx2 ? rotate_rows_bpp4_avx2 : (sse4_1 ? rotate_rows_bpp4_sse2 : rotate_rows_bpp4_scalar);
  }
}
}

namespace
{
// Only the five stores below have a name, so for any other Impl this call has no definition and
// the program does not link.
template <typename Impl>
const char* store_name();
template <>
const char* store_name<image_simple<1>>()
{
  return "orv::image_simple<1>";
}
template <>
const char* store_name<image_simple<3>>()
{
  return "orv::image_simple<3>";
}
template <>
const char* store_name<image_simple<4>>()
{
  return "orv::image_simple<4>";
}
template <>
const char* store_name<image_crossbreed>()
{
  return "orv::image_crossbreed";
}
template <>
const char* store_name<image_freeimage>()
{
  return "orv::image_freeimage";
}

template <typename Impl>
std::string rotation_timer_name()
{
  const std::string store = store_name<Impl>();
  // Example for image_simple<3>: "orv::image_unified<Impl>
  // orv::image_unified<orv::image_simple<3>>::rotated(float, bool) const [Impl =
  // orv::image_simple<3>]".
  return "orv::image_unified<Impl> orv::image_unified<" + store + ">::rotated(float, bool) const [Impl = " + store + "]";
}

// For an exact image_simple<3>, overload resolution prefers this non-template overload over the
// template, so only that store gets a pointer and every other store gets nullptr.
const image_simple<3>* rgb_store(const image_simple<3>& image)
{
  return &image;
}

template <typename Impl>
const image_simple<3>* rgb_store(const Impl&)
{
  return nullptr;
}
}

template <typename Impl>
image_unified<Impl> image_unified<Impl>::rotated(float angle, bool interpolate) const
{
  using traits = image_store_traits<Impl>;
  constexpr int bytes = detail::store_pixel_bytes<Impl>();
  const int w = traits::width(*this), h = traits::height(*this);
  scope_timer timer(rotation_timer_name<Impl>());
  // The byte count is recorded before the zero-angle shortcut, so an unturned image is counted
  // too.
  timer.bytes = std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(traits::bytes_per_pixel(*this));
  // Only an angle of exactly 0 skips the pixel-size check and all sampling. 360 still runs the
  // full path.
  if (angle == 0)
    return *this;
  // The check runs before the result is allocated, so a store with another pixel size throws
  // without allocating.
  detail::require_bytes_per_pixel(*this, bytes, "rotated");
  image_unified<Impl> result(w, h, false);
  if (w <= 0 || h <= 0 || traits::width(result) != w || traits::height(result) != h)
    return result; // nothing to turn, or the store could not allocate (and has said so)
  // s, c, cx and cy start at 0 and are filled by set_rotation_angle on the next line. The result
  // has the source's size, so width and height serve both.
  detail::rotation_job job{traits::scan_line(*this, 0), traits::stride(*this), traits::scan_line(result, 0),
                           traits::stride(result), w, h, interpolate, 0, 0, 0, 0, rgb_store(static_cast<const Impl&>(*this))};
  detail::set_rotation_angle(job, angle);
  const simd_availability& simd = simd_availability::instance();
  // The body is picked once for the whole image. The AVX2 body is taken only when the gather
  // indices fit in 32 bits.
  const detail::rotation_rows body =
      detail::choose_rotation_body(bytes, simd.avx2 && detail::gather_addressable(job, bytes), simd.sse4_1);
  // Each band's rows [top, bottom] go to the chosen body, and every body spans the full width.
  image_threaded_process<Impl>(result, QRect(0, 0, w, h),
                               [&job, body](image_unified<Impl>&, QRect band) { body(job, band.top(), band.bottom()); });
  return result;
}

// The member is defined only in this file, so these five stores are the ones for which rotated
// exists.
template image_unified<image_simple<1>> image_unified<image_simple<1>>::rotated(float, bool) const;
template image_unified<image_simple<3>> image_unified<image_simple<3>>::rotated(float, bool) const;
template image_unified<image_simple<4>> image_unified<image_simple<4>>::rotated(float, bool) const;
template image_unified<image_crossbreed> image_unified<image_crossbreed>::rotated(float, bool) const;
template image_unified<image_freeimage> image_unified<image_freeimage>::rotated(float, bool) const;
}
