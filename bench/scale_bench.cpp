// Times scaled_fast and scaled_bilinear of a 4096 x 4096 RGBA image (plain 4-byte store) to
// half, double and non-integer sizes at 1 and 8 band threads, against OpenCV's cv::resize
// (INTER_NEAREST, INTER_LINEAR, INTER_AREA) with cv::setNumThreads at the same count.
// Prints the median of several runs in ms and the ratio (ours / OpenCV). Both sides make a
// new result image on every run.
#include "orv/global_storage.h"
#include "orv/image_unified.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using image = orv::image_unified<orv::image_simple<4>>;
constexpr int side = 4096, runs = 11;

double median(std::vector<double> times)
{
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double ms_of(const std::function<void()>& work)
{
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Medians of both sides, their runs taken in turns so that both meet the same load.
std::pair<double, double> median_ms(const std::function<void()>& ours, const std::function<void()>& theirs)
{
  std::vector<double> a, b;
  std::ostringstream sink; // keeps the "upscaling" stopwatch lines off the table
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  for (int i = 0; i < runs; ++i) {
    a.push_back(ms_of(ours));
    b.push_back(ms_of(theirs));
  }
  std::cout.rdbuf(old);
  return {median(a), median(b)};
}

struct size_case
{
  const char* name;
  int width;
  int height;
};

struct method
{
  const char* ours;
  const char* theirs;
  int interpolation;
  std::function<image(const image&, int, int)> scale;
  bool shrinking_only; // area average: reductions only; interpolation: enlargements only
  bool enlarging_only;
};
}

// An optional argument keeps only the rows whose OpenCV method or size contains it.
int main(int argc, char** argv)
{
  const std::string only = argc > 1 ? argv[1] : "";
  // Large blocks from the heap and kept there: each run reuses the pages of the last one,
  // so neither side's figures are page faults of fresh mappings.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  image source(side, side, false);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      source.get(x, y).value = 0xFF000000u | unsigned(x * 2654435761u ^ y * 40503u);
  const cv::Mat mat(side, side, CV_8UC4, source.data);

  const std::vector<size_case> sizes = {
    {"half 2048", 2048, 2048}, {"double 8192", 8192, 8192}, {"x0.71 2900", 2900, 2900}, {"x1.41 5793", 5793, 5793}};
  const std::vector<method> methods = {
    {"scaled_fast", "INTER_NEAREST", cv::INTER_NEAREST,
     [](const image& s, int w, int h) { return s.scaled_fast(w, h); }, false, false},
    {"scaled_bilinear", "INTER_LINEAR", cv::INTER_LINEAR,
     [](const image& s, int w, int h) { return s.scaled_bilinear(w, h); }, false, true},
    {"scaled_bilinear", "INTER_AREA", cv::INTER_AREA,
     [](const image& s, int w, int h) { return s.scaled_bilinear(w, h); }, true, false},
  };

  std::printf("| operation | OpenCV | size | threads | ours ms | OpenCV ms | ours / OpenCV |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const method& m : methods)
    for (const size_case& s : sizes) {
      const bool enlarges = s.width > side;
      if ((m.shrinking_only && enlarges) || (m.enlarging_only && !enlarges))
        continue;
      if ((std::string(m.theirs) + " " + s.name).find(only) == std::string::npos)
        continue;
      for (int threads : {1, 8}) {
        orv::global_storage<std::string, int>::set("custom_core_count", threads);
        cv::setNumThreads(threads);
        const auto [ours, theirs] = median_ms([&] { m.scale(source, s.width, s.height); },
                                              [&] {
                                                cv::Mat out;
                                                cv::resize(mat, out, cv::Size(s.width, s.height), 0, 0,
                                                           m.interpolation);
                                              });
        std::printf("| %s | %s | %s | %d | %.1f | %.1f | %.2f |\n", m.ours, m.theirs, s.name, threads, ours, theirs,
                    ours / theirs);
        std::fflush(stdout);
      }
    }
  return 0;
}
