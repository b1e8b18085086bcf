// The artificial shadow: public entry and its two kernels.
#include "orv/exception.h"
#include "orv/image_crossbreed.h"
#include "orv/image_filter.h"
#include "orv/image_filter_lines.h"
#include "orv/image_freeimage.h"
#include "orv/image_threaded_process.h"
#include "orv/memory_advice.h"
#include "orv/scope_timer.h"
#include "orv/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <thread>

namespace orv
{
namespace
{
using mask_image = image_unified<image_simple<1>>;

// The per-pixel stages of one kernel width; every width computes the same bytes.
struct shadow_stages
{
  // Each stage gets whole rows as one contiguous run plus a pixel count. strength works in place
  // on shadow bytes with the strength factor, combine updates the shadow run from the mask run of
  // the same rows, and apply changes the 4-byte image pixels from the shadow bytes.
  void (*strength)(unsigned char*, std::size_t, float);
  void (*combine)(unsigned char*, const unsigned char*, std::size_t);
  void (*apply)(unsigned char*, const unsigned char*, std::size_t);
};

// One table per kernel width. shadow_kernel reaches the stages only through the table, so the same
// pipeline runs for each width.
constexpr shadow_stages sse2_stages{detail::shadow_strength_sse2, detail::shadow_combine_sse2,
                                    detail::shadow_apply_sse2};
constexpr shadow_stages avx2_stages{detail::shadow_strength_avx2, detail::shadow_combine_avx2,
                                    detail::shadow_apply_avx2};
constexpr shadow_stages plain_stages{detail::shadow_strength, detail::shadow_combine, detail::shadow_apply};

// trunc(float(L) * fraction) without leaving the int range; not a number gives 0.
int scaled_length(int larger_side, float fraction)
{
  const float v = float(larger_side) * fraction;
  // Only NaN compares unequal to itself.
  if (!(v == v))
    return 0;
  // 2147483520 is the largest float below 2^31, and converting anything larger to int would
  // overflow. For example, a larger side of 4000 with fraction 0.01 gives 40.
  if (v >= 2147483520.0f)
    return INT_MAX;
  // The negative side is clamped symmetrically, to -INT_MAX.
  if (v <= -2147483520.0f)
    return -INT_MAX;
  return int(v);
}

// A step's byte count: width * height * factor, held within int.
int step_bytes(int w, int h, int factor)
{
  // Computed in 64 bits. For example, 50000 * 50000 * 4 = 10^10 is clamped to INT_MAX.
  const long long bytes = static_cast<long long>(w) * h * factor;
  return bytes > INT_MAX ? INT_MAX : int(bytes);
}

std::uint64_t timer_bytes(int w, int h)
{
  // The 4-byte-per-pixel image size, in 64 bits so large images do not overflow.
  return std::uint64_t(std::int64_t(w)) * std::uint64_t(std::int64_t(h)) * 4u;
}

// The rows [first, last] of a w-wide image as one contiguous run from `base` (`bytes` per pixel).
template <typename T>
T* run_start(T* base, int w, int first, int bytes)
{
  // Rows are contiguous with no padding. For example, w 100, first 2, bytes 4 starts 800 bytes in.
  return base + std::ptrdiff_t(first) * w * bytes;
}

std::size_t run_length(int w, int first, int last)
{
  // last is inclusive: first 2, last 4 is 3 rows, 300 pixels when w is 100.
  return std::size_t(last - first + 1) * std::size_t(w);
}

void for_row_bands(mask_image& shadow, const std::function<void(int, int)>& rows)
{
  // The whole image rectangle goes to image_threaded_process. A QRect's bottom() is inclusive,
  // matching run_length's last row.
  image_threaded_process<image_simple<1>>(shadow, QRect(0, 0, shadow.width, shadow.height),
                                          [&rows](mask_image&, QRect band) { rows(band.top(), band.bottom()); });
}

struct shadow_radii
{
  // Pixel lengths scaled from the larger side. Only spread, mask and shadow are limited; shift may
  // be any value, including negative.
  int shift, spread, mask, shadow;
};

shadow_radii radii_of(const image_access_argb32& image, float shadow_blur, float mask_blur, float mask_shift,
                      float mask_spread)
{
  // Each fraction is taken relative to the larger side.
  const int larger = std::max(image.width, image.height);
  const shadow_radii r{scaled_length(larger, mask_shift), scaled_length(larger, mask_spread),
                       scaled_length(larger, mask_blur), scaled_length(larger, shadow_blur)};
  // Checked here, on the calling thread, so that the blurs on the pool cannot refuse them.
  for (int radius : {r.spread, r.mask, r.shadow})
    if (radius > largest_filter_radius)
      throw exception("ERROR: shadow_artificial currently only available for blur radii of at most " +
                      std::to_string(largest_filter_radius) + " pixels.");
  return r;
}

// Row j of the mask becomes row j + shift of the shadow image, or 0 where that row lies outside.
void copy_shifted(const mask_image& shadow, mask_image& mask, int shift)
{
  const int w = mask.width, h = mask.height;
  if (mask.count == 0)
    return; // no pixel block (a null pointer), which memcpy and memset must not be given
  for (int j = 0; j < h; ++j) {
    // Computed in long long so j + shift cannot overflow when shift is near INT_MAX. For example,
    // shift 3 and h 10: mask row 0 comes from row 3, and rows 7 to 9 are zero.
    const long long from = static_cast<long long>(j) + shift;
    unsigned char* out = run_start(mask.data, w, j, 1);
    if (from >= 0 && from < h)
      std::memcpy(out, run_start(shadow.data, w, int(from), 1), std::size_t(w));
    else
      std::memset(out, 0, std::size_t(w));
  }
}

void mask_task(mask_image& mask, const shadow_radii& r)
{
  const int w = mask.width, h = mask.height;
  scope_timer timer("artificial shadow sub timer mask");
  timer.bytes = timer_bytes(w, h);
  if (r.spread > 0)
    blur_box_bpp1(mask, r.spread, true, false);
  timer.step("blur mask rows only", step_bytes(w, h, 2));
  // Any byte the spread reached becomes 255, so the spread area is a hard-edged mask before the
  // three blurs.
  for (std::int64_t i = 0; i < mask.count; ++i)
    mask.data[i] = mask.data[i] != 0 ? 255 : 0;
  timer.step("mask threshold", step_bytes(w, h, 1));
  if (r.mask > 0)
    for (int i = 0; i < 3; ++i)
      blur_box_bpp1(mask, r.mask, true, true);
  timer.step("blur mask", step_bytes(w, h, 12));
}

void shadow_task(mask_image& shadow, const shadow_radii& r, float strength, const shadow_stages& stages)
{
  const int w = shadow.width, h = shadow.height;
  scope_timer timer("artificial shadow sub timer shadow");
  timer.bytes = timer_bytes(w, h);
  // Two blurs, then the strength stage, then one more blur, in that order.
  if (r.shadow > 0)
    for (int i = 0; i < 2; ++i)
      blur_box_bpp1(shadow, r.shadow, true, true);
  timer.step("blur shadow", step_bytes(w, h, 8));
  unsigned char* bytes = shadow.data;
  for_row_bands(shadow, [=, &stages](int first, int last) {
    stages.strength(run_start(bytes, w, first, 1), run_length(w, first, last), strength);
  });
  timer.step("shadow strength", step_bytes(w, h, 1));
  if (r.shadow > 0)
    blur_box_bpp1(shadow, r.shadow, true, true);
  timer.step("blur shadow", step_bytes(w, h, 4));
}

// Runs the two blur sequences at once on the kernel's pool and waits until the pool is idle;
// one the pool can't take (no thread of it could start: the user's process limit) runs on this
// thread. A task's exception (memory for a blur) is carried back and thrown here.
void blur_both(thread_pool<void>& pool, mask_image& mask, mask_image& shadow, const shadow_radii& r, float strength,
               const shadow_stages& stages)
{
  std::exception_ptr mask_error, shadow_error;
  const auto run = [&pool](const std::function<void()>& task) {
    // The task is captured by reference. It stays alive because blur_both waits until the pool is
    // idle before returning.
    if (!pool.add_task([&task](orv::thread&) { task(); }))
      task();
  };
  // Each task catches its own exception, since none may leave a pool thread. The two slots are
  // separate, so the tasks never write the same variable.
  const std::function<void()> mask_blur = [&] {
    try {
      mask_task(mask, r);
    } catch (...) {
      mask_error = std::current_exception();
    }
  };
  const std::function<void()> shadow_blur = [&] {
    try {
      shadow_task(shadow, r, strength, stages);
    } catch (...) {
      shadow_error = std::current_exception();
    }
  };
  run(mask_blur);
  run(shadow_blur);
  // Polls every 100 microseconds.
  while (pool.busy())
    std::this_thread::sleep_for(std::chrono::nanoseconds(100000));
  // The mask error is thrown first. If both tasks failed, the shadow error is not thrown.
  if (mask_error)
    std::rethrow_exception(mask_error);
  if (shadow_error)
    std::rethrow_exception(shadow_error);
}

void shadow_kernel(image_access_argb32 image, float strength, float shadow_blur, float mask_blur, float mask_shift,
                   float mask_spread, const shadow_stages& stages, thread_pool<void>& (*pool)())
{
  const int w = image.width, h = image.height;
  scope_timer timer("shadow_artificial");
  timer.bytes = std::uint64_t(std::int64_t(w) * std::int64_t(h) * 4);
  // The radii are checked before any allocation, so a radius that is too large throws before work
  // starts.
  const shadow_radii r = radii_of(image, shadow_blur, mask_blur, mask_shift, mask_spread);
  unsigned char* const argb = reinterpret_cast<unsigned char*>(image.data);

  mask_image shadow(w, h, false);
  detail::prefer_huge_pages(shadow.data, std::size_t(shadow.count));
  timer.step("alloc", 0);
  // Byte 3 of each 4-byte pixel becomes the 1-byte shadow image, band by band.
  for_row_bands(shadow, [&](int first, int last) {
    unsigned char* out = run_start(shadow.data, w, first, 1);
    const unsigned char* in = run_start(argb, w, first, 4);
    for (std::size_t i = 0, n = run_length(w, first, last); i < n; ++i)
      out[i] = in[4 * i + 3];
  });
  timer.step("copy alpha to create shadow image", step_bytes(w, h, 4));

  mask_image mask(w, h, false);
  detail::prefer_huge_pages(mask.data, std::size_t(mask.count));
  // This must come before blur_both: the mask is built from the unblurred shadow bytes, and the
  // shadow task blurs shadow in place.
  copy_shifted(shadow, mask, r.shift);
  timer.step("copy shifted mask", step_bytes(w, h, 4));

  // Returns only after both blur sequences have finished, which combine needs.
  blur_both(pool(), mask, shadow, r, strength, stages);
  timer.step("blur shadow and mask", 0);

  for_row_bands(shadow, [&](int first, int last) {
    stages.combine(run_start(shadow.data, w, first, 1), run_start(mask.data, w, first, 1), run_length(w, first, last));
  });
  timer.step("combine shadow image with the mask", step_bytes(w, h, 2));

  // Last stage: the only one that writes the image itself.
  for_row_bands(shadow, [&](int first, int last) {
    stages.apply(run_start(argb, w, first, 4), run_start(shadow.data, w, first, 1), run_length(w, first, last));
  });
  timer.step("apply shadow to image", step_bytes(w, h, 4));
}

// Each kernel has its own pool of two, made when a call first needs it.
thread_pool<void>& sse2_pool()
{
  // A function-local static is built on the first call, safely across threads, and lives until the
  // program exits. Each kernel's pool is separate.
  static thread_pool<void> pool(2);
  return pool;
}

thread_pool<void>& avx2_pool()
{
  static thread_pool<void> pool(2);
  return pool;
}

thread_pool<void>& reference_pool()
{
  static thread_pool<void> pool(2);
  return pool;
}
}

void shadow_artificial_sse2(image_access_argb32 image, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_spread)
{
  shadow_kernel(image, strength, shadow_blur, mask_blur, mask_shift, mask_spread, sse2_stages, sse2_pool);
}

void shadow_artificial_avx2(image_access_argb32 image, float strength, float shadow_blur, float mask_blur,
                            float mask_shift, float mask_spread)
{
  shadow_kernel(image, strength, shadow_blur, mask_blur, mask_shift, mask_spread, avx2_stages, avx2_pool);
}

void shadow_artificial_reference(image_access_argb32 image, float strength, float shadow_blur, float mask_blur,
                                 float mask_shift, float mask_spread)
{
  shadow_kernel(image, strength, shadow_blur, mask_blur, mask_shift, mask_spread, plain_stages, reference_pool);
}

template <typename Impl>
void image_unified<Impl>::shadow_artificial(float strength, float shadow_blur, float mask_blur, float mask_shift,
                                            float mask_spread)
{
  using traits = image_store_traits<Impl>;
  assert_throw(traits::bytes_per_pixel(*this) == 4, __FILE__, __LINE__, __PRETTY_FUNCTION__, "bytes_per_pixel()==4");
  // A strength of zero or below returns with the image unchanged, before any allocation.
  if (strength <= 0)
    return;
  // avx2 runs only when chosen; any other width takes the SSE2 kernel.
  const simd_width width = choose_simd_width("shadow_artificial");
  detail::make_own(*this);
  const image_access_argb32 view{reinterpret_cast<pixel_argb*>(traits::scan_line(*this, 0)), traits::width(*this),
                                 traits::height(*this), 0};
  if (width == simd_width::avx2)
    shadow_artificial_avx2(view, strength, shadow_blur, mask_blur, mask_shift, mask_spread);
  else
    shadow_artificial_sse2(view, strength, shadow_blur, mask_blur, mask_shift, mask_spread);
}

// Explicit instantiations for the four store types.
template void image_unified<image_simple<1>>::shadow_artificial(float, float, float, float, float);
template void image_unified<image_simple<4>>::shadow_artificial(float, float, float, float, float);
template void image_unified<image_crossbreed>::shadow_artificial(float, float, float, float, float);
template void image_unified<image_freeimage>::shadow_artificial(float, float, float, float, float);
}
