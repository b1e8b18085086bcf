// Times rotation by 17 degrees of a 4096 x 4096 ARGB image (nearest and bilinear, at 1 and
// 8 band threads) against cv::warpAffine with replicated borders at the same thread count,
// and the stack blur at radii 5 and 20 against cv::GaussianBlur of the same kernel width
// and standard deviation on one thread. Prints the median of several runs in ms.
// Both sides make a fresh result on every run. Freed memory stays in the heap, so that the
// runs measure pixel work rather than the first touch of new pages (which costs tens of
// microseconds per page on a busy virtual machine).
#include "orv/global_storage.h"
#include "orv/image_unified.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

namespace
{
using image = orv::image_unified<orv::image_simple<4>>;
constexpr int side = 4096, runs = 7;
constexpr float angle = 17.0f;

// Median time of `runs` calls; the operations' stopwatch lines are kept off the report.
double median_ms(const std::function<void()>& work)
{
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::cout.rdbuf(old);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

image source_image()
{
  image img(side, side, false);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      img.get(x, y).value = 0xFF000000u | unsigned(x * 31 + y * 17) | unsigned((x ^ y) & 255) << 16;
  return img;
}

// The same turn as image_unified::rotated: result (x, y) samples the source at
// c (x - cx) + s (y - cy) + cx, -s (x - cx) + c (y - cy) + cy.
cv::Mat rotation_matrix()
{
  const float theta = float(double(angle / 180.0f) * 3.141592653589793);
  const double s = std::sin(theta), c = std::cos(theta), cx = side * 0.5, cy = side * 0.5;
  return (cv::Mat_<double>(2, 3) << c, s, cx - c * cx - s * cy, -s, c, cy + s * cx - c * cy);
}

void row(const char* what, double ours, double theirs)
{
  std::printf("| %-34s | %8.1f | %8.1f | %5.2f |\n", what, ours, theirs, ours / theirs);
}
}

int main()
{
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const image src = source_image();
  const cv::Mat mat(side, side, CV_8UC4, src.data);
  cv::Mat out;
  const cv::Mat m = rotation_matrix();
  std::printf("| operation (4096 x 4096 ARGB) | ours ms | OpenCV ms | ratio |\n|---|---:|---:|---:|\n");
  for (int threads : {1, 8}) {
    orv::global_storage<std::string, int>::set("custom_core_count", threads);
    cv::setNumThreads(threads);
    for (bool bilinear : {false, true}) {
      const double ours = median_ms([&] { src.rotated(angle, bilinear); });
      const int flags = (bilinear ? cv::INTER_LINEAR : cv::INTER_NEAREST) | cv::WARP_INVERSE_MAP;
      // A fresh result each time, as rotated() makes one.
      const double theirs = median_ms([&] {
        cv::Mat fresh;
        cv::warpAffine(mat, fresh, m, mat.size(), flags, cv::BORDER_REPLICATE);
      });
      char what[64];
      std::snprintf(what, sizeof what, "rotate 17, %s, %d thread%s", bilinear ? "bilinear" : "nearest", threads,
                    threads == 1 ? "" : "s");
      row(what, ours, theirs);
    }
  }
  cv::setNumThreads(1);
  for (int radius : {5, 20}) {
    image img = src;
    const double ours = median_ms([&] { img.blur(radius); });
    // The tent of radius r has the standard deviation sqrt(r (r + 2) / 6).
    const double sigma = std::sqrt(radius * (radius + 2) / 6.0);
    const double theirs =
        median_ms([&] { cv::GaussianBlur(mat, out, cv::Size(2 * radius + 1, 2 * radius + 1), sigma, sigma); });
    char what[64];
    std::snprintf(what, sizeof what, "stack blur r %d vs Gaussian, 1 thread", radius);
    row(what, ours, theirs);
  }
  return 0;
}
