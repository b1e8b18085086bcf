// Gamma and black-and-white adjustment of image_unified, for every store.
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_threaded_process.h"
#include "orv/image_tone_kernels.h"
#include "orv/image_unified.h"
#include "orv/scope_timer.h"

#include <cmath>
#include <iostream>
#include <mutex>

namespace orv
{
namespace
{
// Runs `work` on the byte ranges of whole scan lines of the pixel-range harness.
template <typename Impl>
void for_each_line_range(image_unified<Impl>& image, const std::function<void(unsigned char*, unsigned char*)>& work)
{
  using iterator = unified_pixel_iterator<Impl>;
  // The pixel-range harness cuts the image into runs of whole scan lines, one thread each, with
  // the run count from custom_core_count. Only the byte pointers of each run's bounds reach
  // `work`; the offset is ignored. Capturing `work` by reference is sound because the harness
  // joins every run before it returns.
  image_threaded_process<Impl>(image, [&work](image_unified<Impl>&, iterator begin, iterator end, unsigned int) {
    work(begin.bytes(), end.bytes());
  });
}

// Returns void, so callers can write `return report_unsupported(...)` to print and leave in one
// statement.
void report_unsupported(const char* operation, int bytes, const char* supported)
{
  std::cout << operation << " does not support images with " << bytes << " bytes per pixel. Only " << supported
            << " bytes per pixel are supported." << std::endl;
}

// The brightness histogram of a 4-byte image, counted on the calling thread row by row.
template <typename Impl>
std::vector<int> histogram_8(const image_unified<Impl>& image)
{
  using traits = image_store_traits<Impl>;
  // One bin for each value 0..764, which is 3 × 255 + 1 bins.
  std::vector<int> histogram(765, 0);
  // The image is const here, and the harness takes a mutable image, so the rows are walked on this
  // thread.
  for (int y = 0; y < traits::height(image); ++y) {
    const unsigned char* line = traits::scan_line(image, y);
    // Only width × 4 bytes of each line are counted, so any stride padding past the last pixel
    // stays out. The product is taken in ptrdiff_t so that it cannot overflow int.
    detail::count_brightness_8(line, line + std::ptrdiff_t(traits::width(image)) * 4, histogram);
  }
  return histogram;
}

// The brightness histogram of an 8-byte image: each range counts privately, then adds
// its counters under one lock.
template <typename Impl>
std::vector<int> histogram_16(image_unified<Impl>& image)
{
  // One bin for each value 0..196604, which is 3 × 65535 + 1 bins.
  std::vector<int> histogram(196605, 0);
  std::mutex mutex;
  for_each_line_range(image, [&](unsigned char* from, unsigned char* to) {
    // A private copy of about 786 KB per range keeps the threads off shared counters while they
    // count.
    std::vector<int> own(histogram.size(), 0);
    detail::count_brightness_16(from, to, own);
    // The lock covers only the merge, and addition makes the order of merges irrelevant.
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < own.size(); ++i)
      histogram[i] += own[i];
  });
  return histogram;
}
}

template <typename Impl>
void image_unified<Impl>::gamma(float g)
{
  scope_timer timer("gamma");
  const int bytes = image_store_traits<Impl>::bytes_per_pixel(*this);
  if (bytes != 1 && bytes != 4 && bytes != 8)
    return report_unsupported("gamma", bytes, "1, 4 or 8");
  // This check comes before the table is built, so a NaN exponent never reaches the lookup tables.
  if (std::isnan(g)) {
    std::cout << "gamma: the exponent is not a number; the image is left unchanged." << std::endl;
    return;
  }
  if (bytes == 8) {
    // Eight bytes a pixel take the 16-bit table; every other accepted size takes the 8-bit one,
    // with `bytes` passed along.
    const detail::lut16 table = detail::gamma_table_16(g);
    timer.step("calc gamma lut 16bit");
    for_each_line_range(*this, [&table](unsigned char* f, unsigned char* t) { detail::apply_table_16(f, t, table); });
  } else {
    const detail::lut8 table = detail::gamma_table_8(g);
    timer.step("calc gamma lut 8bit");
    for_each_line_range(*this,
                        [&table, bytes](unsigned char* f, unsigned char* t) { detail::apply_table_8(f, t, bytes, table); });
  }
  timer.step("apply lut");
}

template <typename Impl>
void image_unified<Impl>::adjust_black_white(float percent)
{
  using traits = image_store_traits<Impl>;
  scope_timer timer("adjust_black_white");
  const int bytes = traits::bytes_per_pixel(*this);
  if (bytes != 4 && bytes != 8)
    return report_unsupported("adjust_black_white", bytes, "4 or 8");
  // Written as a negation so that a NaN percent, which fails every comparison, is rejected too.
  // For example, 50 is rejected and 49.9 goes on.
  if (!(percent < 50)) {
    // Clipping half the pixels at each end would leave nothing between the points.
    std::cout << "adjust_black_white: a percent of " << percent
              << " leaves no range between black and white; the image is left unchanged." << std::endl;
    return;
  }
  const std::vector<int> histogram = bytes == 4 ? histogram_8(*this) : histogram_16(*this);
  timer.step("count pixel brightness");
  // Counted in 64 bits: a 50000 × 50000 image has 2.5e9 pixels, which is more than an int holds.
  const std::int64_t pixels = std::int64_t(traits::width(*this)) * traits::height(*this);
  // The top level is 255 for 8-bit samples and 65535 for 16-bit ones.
  const detail::tone_levels levels = detail::find_levels(histogram, pixels, percent, bytes == 4 ? 255.0f : 65535.0f);
  timer.step("calculate black and white point");
  // When no usable levels are found, the image is left unchanged and nothing is printed.
  if (!levels.usable)
    return;
  if (bytes == 4) {
    const detail::lut8 table = detail::level_table_8(levels);
    for_each_line_range(*this, [&table](unsigned char* f, unsigned char* t) { detail::apply_table_8(f, t, 4, table); });
  } else {
    const detail::lut16 table = detail::level_table_16(levels);
    for_each_line_range(*this, [&table](unsigned char* f, unsigned char* t) { detail::apply_table_16(f, t, table); });
  }
  timer.step("adjust image");
}

// Explicit instantiations, one for each store, so callers in other files can link against these
// definitions.
template void image_unified<image_simple<1>>::gamma(float);
template void image_unified<image_simple<3>>::gamma(float);
template void image_unified<image_simple<4>>::gamma(float);
template void image_unified<image_crossbreed>::gamma(float);
template void image_unified<image_freeimage>::gamma(float);
template void image_unified<image_simple<1>>::adjust_black_white(float);
template void image_unified<image_simple<3>>::adjust_black_white(float);
template void image_unified<image_simple<4>>::adjust_black_white(float);
template void image_unified<image_crossbreed>::adjust_black_white(float);
template void image_unified<image_freeimage>::adjust_black_white(float);
}
