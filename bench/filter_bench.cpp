// Times every filter kernel, called by name, on 4096 x 4096 gray and ARGB32 images at radii
// 2, 20 and 100 with 1 and 8 band threads, against OpenCV's cv::blur (replicated borders) at
// the same thread count in the same run, and a banded memcpy of the image as the limit.
// Each kernel allocates a scratch image of the image's size with huge-page advice on every
// call; cv::blur writes into a new image of the same store with the same advice on every
// call. Each kernel and cv::blur run in pairs in alternating order. Prints a Markdown table of
// the median ms and, in brackets, the median and spread of the pairs' ratios to cv::blur.
//   filter_bench [pairs=7]
#include "orv/global_storage.h"
#include "orv/image_filter.h"
#include "orv/image_threaded_process.h"
#include "orv/image_unified.h"
#include "orv/memory_advice.h"

#include "bench_pairs.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

namespace
{
using grey_image = orv::image_unified<orv::image_simple<1>>;
using argb_image = orv::image_unified<orv::image_simple<4>>;
constexpr int side = 4096;
int pairs = 7;

double median_ms(const std::function<void()>& work)
{
  std::vector<double> ms;
  for (int i = 0; i < pairs; ++i)
    ms.push_back(bench::ms_of(work));
  return bench::median(ms);
}

// Random content with about one pixel in 50 transparent (value or alpha 0).
template <typename Image>
void fill(Image& img, int bytes)
{
  std::mt19937 rng(7);
  for (std::int64_t i = 0; i < img.count * bytes; ++i) {
    const bool value_byte = i % bytes == bytes - 1;
    img.data[i] = value_byte && rng() % 50 == 0 ? 0 : static_cast<unsigned char>(1 + rng() % 255);
  }
}

template <typename Impl>
void banded_memcpy(orv::image_unified<Impl>& src, orv::image_unified<Impl>& dst)
{
  const std::size_t row = std::size_t(src.width) * std::size_t(Impl::bytes_per_pixel());
  orv::image_threaded_process<Impl>(src, QRect(0, 0, src.width, src.height),
                                    [&dst, row](orv::image_unified<Impl>& s, QRect band) {
                                      const std::size_t at = std::size_t(band.top()) * row;
                                      std::memcpy(dst.data + at, s.data + at, row * std::size_t(band.height()));
                                    });
}

struct kernel
{
  const char* name;
  std::function<void(int radius)> run;
};

// The result in a new image of the store a kernel's scratch image is, with the same advice.
template <typename Image>
void blur_into_new(const cv::Mat& src, int radius)
{
  Image out(side, side, false);
  orv::detail::prefer_huge_pages(out.data, src.total() * src.elemSize());
  cv::Mat dst(side, side, src.type(), out.data);
  cv::blur(src, dst, cv::Size(2 * radius + 1, 2 * radius + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
}

template <typename Image>
void table(const char* title, int bytes, const std::vector<kernel>& kernels, const cv::Mat& cv_src, double copy_ms[2])
{
  std::printf("\n%s (%d x %d, %d byte%s per pixel), median of %d pairs, ms (median of the pairs' ratios to "
              "cv::blur, their spread)\n\n",
              title, side, side, bytes, bytes == 1 ? "" : "s", pairs);
  std::printf("| kernel | threads | r = 2 | r = 20 | r = 100 |\n|---|---|---|---|---|\n");
  const int radii[] = {2, 20, 100};
  for (int t = 0; t < 2; ++t) {
    const int threads = t == 0 ? 1 : 8;
    orv::global_storage<std::string, int>::set("custom_core_count", threads);
    cv::setNumThreads(threads);
    std::vector<double> theirs[3]; // every cv::blur time of the radius at this thread count
    for (const kernel& k : kernels) {
      std::printf("| %s | %d |", k.name, threads);
      for (int r = 0; r < 3; ++r) {
        const bench::pair_runs runs =
            bench::run_pairs(pairs, [&] { return bench::ms_of([&] { k.run(radii[r]); }); },
                             [&] { return bench::ms_of([&] { blur_into_new<Image>(cv_src, radii[r]); }); });
        theirs[r].insert(theirs[r].end(), runs.b.begin(), runs.b.end());
        std::printf(" %.1f (%.2fx, %s) |", bench::median(runs.a), bench::median(runs.ratios),
                    bench::spread(runs.ratios).c_str());
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    std::printf("| cv::blur BORDER_REPLICATE, new result | %d |", threads);
    for (const auto& times : theirs)
      std::printf(" %.1f |", bench::median(times));
    std::printf("\n| banded memcpy (limit) | %d | %.1f | | |\n", threads, copy_ms[t]);
  }
}

template <typename Impl>
void memcpy_times(orv::image_unified<Impl>& src, double out[2])
{
  orv::image_unified<Impl> dst(src.width, src.height, false);
  for (int t = 0; t < 2; ++t) {
    orv::global_storage<std::string, int>::set("custom_core_count", t == 0 ? 1 : 8);
    out[t] = median_ms([&] { banded_memcpy(src, dst); });
  }
}
}

int main(int argc, char* argv[])
{
  pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : pairs;
  grey_image grey(side, side, false);
  argb_image argb(side, side, false);
  fill(grey, 1);
  fill(argb, 4);
  const grey_image pristine(grey);
  cv::Mat cv_grey(side, side, CV_8UC1, grey.data), cv_argb(side, side, CV_8UC4, argb.data);
  double grey_copy[2], argb_copy[2];
  memcpy_times(grey, grey_copy);
  memcpy_times(argb, argb_copy);

  const std::vector<kernel> grey_kernels{
      {"blur_box_bpp1_sse2", [&](int r) { orv::blur_box_bpp1_sse2(grey, r, true, true); }},
      {"blur_box_bpp1_avx2", [&](int r) { orv::blur_box_bpp1_avx2(grey, r, true, true); }},
      {"blur_transparent_adjacent_bpp1_sse2_simple1",
       [&](int r) { orv::blur_transparent_adjacent_bpp1_sse2_simple1(grey, r); }},
      {"blur_transparent_adjacent_bpp1_avx2_simple1",
       [&](int r) { orv::blur_transparent_adjacent_bpp1_avx2_simple1(grey, r); }},
      // Shrinking leaves zeros behind: each run starts from a copy, whose time is part of it.
      {"shrink_from_transparent_bpp1_sse2_simple1 (with copy)",
       [&](int r) {
         std::memcpy(grey.data, pristine.data, std::size_t(grey.count));
         orv::shrink_from_transparent_bpp1_sse2_simple1(grey, r);
       }},
      {"shrink_from_transparent_bpp1_avx2_simple1 (with copy)",
       [&](int r) {
         std::memcpy(grey.data, pristine.data, std::size_t(grey.count));
         orv::shrink_from_transparent_bpp1_avx2_simple1(grey, r);
       }},
  };
  // The shadow's blur radii are fractions of the larger side: r / 4096.
  const auto shadow = [&](void (*k)(orv::image_access_argb32, float, float, float, float, float), int r) {
    std::ostringstream sink; // its timers print on every call
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    const float f = float(r) / side;
    k({reinterpret_cast<orv::pixel_argb*>(argb.data), side, side, 0}, 1.5f, f, f, 2 * f, f);
    std::cout.rdbuf(old);
  };
  const std::vector<kernel> argb_kernels{
      {"blur_box_bpp4_sse2_simple4", [&](int r) { orv::blur_box_bpp4_sse2_simple4(argb, r, true, true); }},
      {"blur_box_bpp4_avx2_simple4", [&](int r) { orv::blur_box_bpp4_avx2_simple4(argb, r, true, true); }},
      {"blur_transparent_adjacent_bpp4_sse2_simple4",
       [&](int r) { orv::blur_transparent_adjacent_bpp4_sse2_simple4(argb, r); }},
      {"blur_transparent_adjacent_bpp4_avx2_simple4",
       [&](int r) { orv::blur_transparent_adjacent_bpp4_avx2_simple4(argb, r); }},
      {"shadow_artificial_sse2 (8 box blurs of 1 byte)", [&](int r) { shadow(orv::shadow_artificial_sse2, r); }},
      {"shadow_artificial_avx2 (8 box blurs of 1 byte)", [&](int r) { shadow(orv::shadow_artificial_avx2, r); }},
  };
  table<grey_image>("Gray", 1, grey_kernels, cv_grey, grey_copy);
  table<argb_image>("ARGB32", 4, argb_kernels, cv_argb, argb_copy);
  return 0;
}
