// Times the orientation correction (codes 3, 6, 8) and gamma on a 6000 x 4000 ARGB32 image
// at 1, 2 and 8 band threads, against a banded memcpy of the same bytes and OpenCV with
// cv::setNumThreads at the same count: cv::rotate of bands of the image through
// cv::parallel_for_ (cv::rotate alone runs on one thread) and cv::LUT.
// correct_orientation is timed on its own: it turns a copy of the image made before its clock
// into a new buffer and frees the copy, and its references do the same work (a copy made
// before the clock, a new result buffer, the copy freed inside the clock). The kernel alone
// is compared with a memcpy into a buffer that exists already; gamma and cv::LUT both work in
// place. Each comparison runs in pairs in alternating order; prints the median time of each
// side and the median and spread of the pairs' ratios.
//   image_bench [pairs=11]
#include "orv/global_storage.h"
#include "orv/image_crossbreed.h"
#include "orv/image_orientation.h"
#include "orv/image_threaded_process.h"
#include "orv/image_unified.h"

#include "bench_pairs.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>

namespace
{
using image = orv::image_unified<orv::image_crossbreed>;
constexpr int width = 6000, height = 4000;
int pairs = 11;

image source_image()
{
  image img(width, height, false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      *img.get(x, y) = 0xFF000000u | unsigned(x * 31 + y * 17);
  return img;
}

orv::detail::pixel_plane plane(const image& img)
{
  return {img.line(0), img.width(), img.height(), img.bytesPerLine()};
}

void banded_memcpy(image& src, image& dst)
{
  orv::image_threaded_process<orv::image_crossbreed>(src, src.rect(), [&dst](image& s, QRect band) {
    const auto bytes = std::size_t(band.height()) * std::size_t(s.bytesPerLine());
    std::memcpy(dst.line(band.top()), s.line(band.top()), bytes);
  });
}

// The orientation kernel alone, into a result that already exists.
void kernel_only(int code, image& src, image& dst)
{
  image& banded = code >= 5 ? dst : src;
  orv::image_threaded_process<orv::image_crossbreed>(banded, banded.rect(), [&](image&, QRect band) {
    orv::detail::orient_rows(code, 4, plane(src), plane(dst), band.top(), band.bottom());
  });
}

int cv_code_of(int code)
{
  return code == 3 ? cv::ROTATE_180 : code == 6 ? cv::ROTATE_90_COUNTERCLOCKWISE : cv::ROTATE_90_CLOCKWISE;
}

// cv::rotate of one band of source rows per OpenCV thread, each into its place in `dst`.
void banded_rotate(const cv::Mat& src, cv::Mat& dst, int cv_code)
{
  const bool turn = cv_code != cv::ROTATE_180;
  dst.create(turn ? src.cols : src.rows, turn ? src.rows : src.cols, src.type());
  const int bands = cv::getNumThreads();
  cv::parallel_for_(
      cv::Range(0, bands),
      [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b) {
          const int top = src.rows * b / bands, bottom = src.rows * (b + 1) / bands;
          cv::Mat part = cv_code == cv::ROTATE_180            ? dst.rowRange(src.rows - bottom, src.rows - top)
                         : cv_code == cv::ROTATE_90_CLOCKWISE ? dst.colRange(src.rows - bottom, src.rows - top)
                                                              : dst.colRange(top, bottom);
          cv::rotate(src.rowRange(top, bottom), part, cv_code);
        }
      },
      bands);
}

double ms_since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double correct_orientation_ms(const image& src, int code)
{
  image work(src);
  const auto start = std::chrono::steady_clock::now();
  work.correct_orientation(code);
  return ms_since(start);
}

double cv_rotate_ms(const image& src, int code)
{
  std::optional<image> copy(std::in_place, src);
  cv::Mat input(height, width, CV_8UC4, copy->line(0), std::size_t(copy->bytesPerLine())), out;
  const auto start = std::chrono::steady_clock::now();
  banded_rotate(input, out, cv_code_of(code));
  copy.reset();
  return ms_since(start);
}

double memcpy_to_new_ms(const image& src)
{
  std::optional<image> copy(std::in_place, src);
  const auto start = std::chrono::steady_clock::now();
  image out(width, height, false);
  banded_memcpy(*copy, out);
  copy.reset();
  return ms_since(start);
}

// Keeps the stopwatch lines of gamma off the report.
double quiet_ms(const std::function<void()>& work)
{
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  const double ms = bench::ms_of(work);
  std::cout.rdbuf(old);
  return ms;
}

void report(const char* what, int threads, const char* reference, const bench::pair_runs& runs)
{
  std::printf("%-30s threads %d: %7.1f ms | %-28s %7.1f ms | ratio %.2f (%s)\n", what, threads,
              bench::median(runs.a), reference, bench::median(runs.b), bench::median(runs.ratios),
              bench::spread(runs.ratios).c_str());
  std::fflush(stdout);
}
}

int main(int argc, char* argv[])
{
  pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : pairs;
  image src = source_image();
  image same(width, height, false), turned(height, width, false);
  cv::Mat cv_src(height, width, CV_8UC4, src.line(0), std::size_t(src.bytesPerLine()));
  cv::Mat lut(1, 256, CV_8UC4);
  for (int i = 0; i < 256; ++i) {
    const auto v = cv::saturate_cast<uchar>(std::lround(std::pow(i / 255.0f, 0.45454544f) * 255.0f));
    lut.at<cv::Vec4b>(0, i) = cv::Vec4b(v, v, v, uchar(i));
  }
  std::printf("6000 x 4000 ARGB32 (%.0f MB); medians of %d pairs, ratio: median of the pairs' ratios (spread)\n",
              width * height * 4 / 1e6, pairs);
  for (int threads : {1, 2, 8}) {
    orv::global_storage<std::string, int>::set("custom_core_count", threads);
    cv::setNumThreads(threads);
    for (int code : {3, 6, 8}) {
      image& dst = code >= 5 ? turned : same;
      char label[64];
      std::snprintf(label, sizeof label, "code %d kernel", code);
      report(label, threads, "banded memcpy",
             bench::run_pairs(
                 pairs, [&] { return bench::ms_of([&] { kernel_only(code, src, dst); }); },
                 [&] { return bench::ms_of([&] { banded_memcpy(src, same); }); }));
      std::snprintf(label, sizeof label, "code %d correct_orientation", code);
      const auto ours = [&] { return correct_orientation_ms(src, code); };
      report(label, threads, "cv::rotate in bands",
             bench::run_pairs(pairs, ours, [&] { return cv_rotate_ms(src, code); }));
      report(label, threads, "banded memcpy to a new buffer",
             bench::run_pairs(pairs, ours, [&] { return memcpy_to_new_ms(src); }));
    }
    report("gamma (in place)", threads, "cv::LUT (in place)",
           bench::run_pairs(
               pairs, [&] { return quiet_ms([&] { src.gamma(0.45454544f); }); },
               [&] { return bench::ms_of([&] { cv::LUT(cv_src, lut, cv_src); }); }));
  }
  return 0;
}
