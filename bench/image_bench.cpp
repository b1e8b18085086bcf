// Times the orientation correction (codes 3, 6, 8) and gamma on a 6000 x 4000 ARGB32 image
// at 1, 2 and 8 band threads, against a banded memcpy of the same bytes and OpenCV's
// cv::rotate / cv::LUT at the same thread count. Prints the best of several runs in ms.
// correct_orientation makes its result in a new buffer, so the references it is compared
// with (memcpy, cv::rotate) write into a new buffer each run as well; the kernel alone is
// compared with a memcpy into a buffer that exists already. cv::rotate of Debian's OpenCV
// runs on one thread whatever cv::setNumThreads says.
#include "orv/global_storage.h"
#include "orv/image_crossbreed.h"
#include "orv/image_orientation.h"
#include "orv/image_threaded_process.h"
#include "orv/image_unified.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>

namespace
{
using image = orv::image_unified<orv::image_crossbreed>;
constexpr int width = 6000, height = 4000, runs = 7;

double best_ms(const std::function<void()>& work)
{
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

// Keeps the stopwatch lines of gamma off the report.
double quiet_best_ms(const std::function<void()>& work)
{
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  const double ms = best_ms(work);
  std::cout.rdbuf(old);
  return ms;
}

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

void banded_memcpy_to_new(image& src)
{
  image dst(width, height, false);
  banded_memcpy(src, dst);
}

// `memcpy_ms`: the memcpy of the same kind (into an existing or a new buffer).
void report(const char* what, int threads, double ms, double memcpy_ms)
{
  std::printf("%-38s threads %d: %8.2f ms  (%.2fx banded memcpy)\n", what, threads, ms, ms / memcpy_ms);
}
}

int main()
{
  image src = source_image();
  image same(width, height, false), turned(height, width, false);
  cv::Mat cv_src(height, width, CV_8UC4, src.line(0), std::size_t(src.bytesPerLine()));
  cv::Mat cv_dst;
  cv::Mat lut(1, 256, CV_8UC4);
  for (int i = 0; i < 256; ++i) {
    const auto v = cv::saturate_cast<uchar>(std::lround(std::pow(i / 255.0f, 0.45454544f) * 255.0f));
    lut.at<cv::Vec4b>(0, i) = cv::Vec4b(v, v, v, uchar(i));
  }
  std::printf("6000 x 4000 ARGB32 (%.0f MB), best of %d runs\n", width * height * 4 / 1e6, runs);
  for (int threads : {1, 2, 8}) {
    orv::global_storage<std::string, int>::set("custom_core_count", threads);
    cv::setNumThreads(threads);
    const double copy_ms = best_ms([&] { banded_memcpy(src, same); });
    const double new_copy_ms = best_ms([&] { banded_memcpy_to_new(src); });
    report("banded memcpy", threads, copy_ms, copy_ms);
    report("banded memcpy to a new buffer", threads, new_copy_ms, new_copy_ms);
    for (int code : {3, 6, 8}) {
      image& dst = code >= 5 ? turned : same;
      const double kernel_ms = best_ms([&] { kernel_only(code, src, dst); });
      const double full_ms = best_ms([&] {
        image work(src);
        work.correct_orientation(code);
      });
      const double copy_of_src_ms = best_ms([&] { image work(src); });
      const int cv_code = code == 3 ? cv::ROTATE_180 : code == 6 ? cv::ROTATE_90_COUNTERCLOCKWISE : cv::ROTATE_90_CLOCKWISE;
      const double cv_ms = best_ms([&] {
        cv::Mat fresh;
        cv::rotate(cv_src, fresh, cv_code);
      });
      char label[64];
      std::snprintf(label, sizeof label, "code %d kernel", code);
      report(label, threads, kernel_ms, copy_ms);
      std::snprintf(label, sizeof label, "code %d correct_orientation", code);
      report(label, threads, full_ms - copy_of_src_ms, new_copy_ms);
      std::snprintf(label, sizeof label, "code %d cv::rotate (1 thread)", code);
      report(label, threads, cv_ms, new_copy_ms);
    }
    const double gamma_ms = quiet_best_ms([&] { src.gamma(0.45454544f); });
    const double lut_ms = best_ms([&] { cv::LUT(cv_src, lut, cv_dst); });
    report("gamma (in place)", threads, gamma_ms, copy_ms);
    report("cv::LUT", threads, lut_ms, copy_ms);
  }
  return 0;
}
