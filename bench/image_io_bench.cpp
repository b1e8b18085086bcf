// Loads and saves a 6000 x 4000 JPEG and PNG through each of the toolkit's paths (the
// QImage-backed store, the FreeImage store, the plain stores' PNG data in memory, our PNG
// layer) against OpenCV's imread/imwrite and plain libspng, in one run. Prints the median
// of several runs in ms and the size of every PNG written, then compares the fast PNG path
// with FreeImage's lowest PNG level (PNG_Z_BEST_SPEED).
// No photographs ship with the program, so the picture is made here: smooth colour fields
// with sensor-like noise of +-4 levels per channel, which compresses like a photograph.
// Run: image_io_bench [runs]   (default 5)
//      image_io_bench <runs> <photo>...   only the load rows, for each photo given
#include "orv/decode_helper.h"
#include "orv/fpng.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <FreeImage.h>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <spng.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

namespace
{
// The picture's fixed size; every whole-picture copy below is width * height * 4 bytes, 6000 *
// 4000 * 4 = 96,000,000 bytes, and every row holds 24,000 bytes.
constexpr int width = 6000, height = 4000;
// Set from the first argument and clamped to at least 1, so median() never sees an empty vector.
int runs = 5;

using crossbreed = orv::image_unified<orv::image_crossbreed>;
using freeimage = orv::image_unified<orv::image_freeimage>;
using simple4 = orv::image_unified<orv::image_simple<4>>;
using simple3 = orv::image_unified<orv::image_simple<3>>;

// CPU time of the whole process, summed over all its threads, in ms; an encoder that uses several
// threads can therefore show more CPU ms than wall ms.
double cpu_ms_now()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Sorts a copy and takes the upper middle element; with 5 runs that is index 2, and with 4 runs it
// is index 2, the third smallest.
double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The process CPU time of the last measurement's median run: steadier than the wall time
// on a shared machine.
double last_cpu_ms = 0;

// The median wall time of `runs` calls, with the library's own chatter kept off the report.
double median_ms(const std::function<void()>& work)
{
  // The CPU median and the wall median are taken separately, so they may come from different runs.
  std::vector<double> wall, cpu;
  std::ostringstream sink;
  // Only std::cout is captured; printf and stderr still reach the terminal, which is why row()
  // prints with printf after the stream has been put back.
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = cpu_ms_now();
    const auto start = std::chrono::steady_clock::now();
    work();
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(cpu_ms_now() - cpu_start);
  }
  std::cout.rdbuf(old);
  // Set before returning, so row(what, median_ms(...)) reads the CPU figure of this same
  // measurement: the call runs before row's body does.
  last_cpu_ms = median(cpu);
  return median(wall);
}

// The picture as ARGB32 words (blue, green, red, alpha in memory).
QImage make_picture()
{
  // ARGB32 is 4 bytes per pixel, so each row is 24,000 bytes with no padding, and the picture is
  // one contiguous block that the memcpy calls in main rely on.
  QImage picture(width, height, QImage::Format_ARGB32);
  std::uint32_t noise = 1;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const double field[3] = {std::sin(x * 0.003) * std::cos(y * 0.004), std::sin((x + y) * 0.0021),
                               std::cos(x * 0.0013 - y * 0.0027)};
      int c[3];
      for (int k = 0; k < 3; ++k) {
        // Each step of this linear congruential generator yields a top byte; % 9 maps it to 0..8
        // and - 4 maps that to -4..+4. The first step gives 1015568748, whose top byte is 60; 60 %
        // 9 = 6, so the first red value is 128 + 6 - 4 = 130.
        noise = noise * 1664525u + 1013904223u;
        // The field lies in [-1, 1] and the sine product in [-1, 1], so v stays within 128 +- 100;
        // clamping only matters at the edges once the noise is added.
        const double v = 128 + 60 * field[k] + 40 * std::sin(x * 0.02 * (k + 1)) * std::sin(y * 0.015);
        c[k] = std::clamp(int(v) + int((noise >> 24) % 9) - 4, 0, 255);
      }
      // qRgb sets alpha to 255, so every PNG written carries a fully opaque alpha channel.
      line[x] = qRgb(c[0], c[1], c[2]);
    }
  }
  return picture;
}

qint64 file_size(const QString& path)
{
  return QFileInfo(path).size();
}

QByteArray read_all(const QString& path)
{
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// The default of -1 leaves the size column blank; sizes are shown in MB of 1e6 bytes, so
// 12,345,678 bytes prints as 12.35.
void row(const char* what, double ms, qint64 bytes = -1)
{
  if (bytes >= 0)
    std::printf("| %-46s | %9.0f | %9.0f | %12.2f |\n", what, ms, last_cpu_ms, bytes / 1e6);
  else
    std::printf("| %-46s | %9.0f | %9.0f | %12s |\n", what, ms, last_cpu_ms, "");
}

// libspng alone: level 1 with its default (adaptive) filter choice, the same 4 channels.
std::vector<unsigned char> spng_encode(const unsigned char* rgba)
{
  std::vector<unsigned char> out;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_ihdr(ctx, &ihdr);
  // The row stride is width * 4 with no padding, which matches the RGBA8888 QImage passed in. On
  // any failure the result is empty.
  if (spng_encode_image(ctx, rgba, std::size_t(width) * height * 4, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    std::size_t length = 0;
    int error = 0;
    // With SPNG_ENCODE_TO_BUFFER the encoded PNG is handed over to the caller, which is why it is
    // freed here after being copied out.
    auto* png = static_cast<unsigned char*>(spng_get_png_buffer(ctx, &length, &error));
    if (png)
      out.assign(png, png + length);
    std::free(png);
  }
  spng_ctx_free(ctx);
  return out;
}

std::vector<unsigned char> spng_decode(const QByteArray& png)
{
  std::vector<unsigned char> out;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.constData(), std::size_t(png.size()));
  std::size_t length = 0;
  // For this picture the RGBA8 size is 96,000,000 bytes. If the header cannot be read, the result
  // stays empty.
  if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &length) == 0) {
    out.resize(length);
    spng_decode_image(ctx, out.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  }
  spng_ctx_free(ctx);
  return out;
}

void header()
{
  // The dash runs are each field width plus its two surrounding spaces (46 + 2, 9 + 2, 12 + 2), so
  // they line up with row()'s columns.
  std::printf("| %-46s | %9s | %9s | %12s |\n|%s|%s|%s|%s|\n", "path", "wall ms", "CPU ms", "PNG MB",
              std::string(48, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str(),
              std::string(14, '-').c_str());
}

// The load rows of a photo given on the command line.
void load_rows(const QString& photo)
{
  // The load-average line ends with its own newline, so the format has none.
  std::printf("%s: median of %d runs; %s", qPrintable(QFileInfo(photo).fileName()), runs,
              read_all("/proc/loadavg").constData());
  header();
  // Writing the widths from inside the timed work keeps the loads observable, and lets the printed
  // line show whether all three readers saw the same picture; the last run's value is the one
  // kept.
  int widths[3] = {};
  row("load, QImage-backed store", median_ms([&] {
        crossbreed image(orv::image_crossbreed(photo, false, {}));
        widths[0] = image.width();
      }));
  row("load, FreeImage store", median_ms([&] {
        freeimage image;
        static_cast<orv::image_freeimage&>(image).load(photo, {});
        widths[1] = image.width();
      }));
  // IMREAD_UNCHANGED keeps an alpha channel when the file has one; without it, imread returns
  // 3-channel BGR.
  row("load, OpenCV imread", median_ms([&] { widths[2] = cv::imread(photo.toStdString(), cv::IMREAD_UNCHANGED).cols; }));
  std::printf("widths loaded: %d / %d / %d\n", widths[0], widths[1], widths[2]);
}

orv::memory_plain<char> block_of(const QByteArray& data)
{
  // The copy happens inside the timed lambda that calls block_of, so its cost counts toward that
  // load row.
  char* copy = static_cast<char*>(std::malloc(std::size_t(data.size())));
  std::memcpy(copy, data.constData(), std::size_t(data.size()));
  return orv::memory_plain<char>(copy, data.size());
}
}

int main(int argc, char* argv[])
{
  QGuiApplication app(argc, argv);
  orv::set_decode_helper_for_tests(ZT_DECODE_HELPER);
  // atoi gives 0 for text that is not a number, which the max turns into 1 run.
  if (argc > 1)
    runs = std::max(1, std::atoi(argv[1]));
  // With photos given, only their load rows run, and the synthetic picture is never made.
  if (argc > 2) {
    for (int i = 2; i < argc; ++i)
      load_rows(QString::fromLocal8Bit(argv[i]));
    return 0;
  }
  QTemporaryDir dir;
  const QString jpeg = dir.filePath("picture.jpg"), png = dir.filePath("picture.png");
  const QImage picture = make_picture();
  // RGBA8888 holds the bytes in red, green, blue, alpha order for libspng and our PNG layer, while
  // picture keeps the blue-first order used by the OpenCV and store rows.
  const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888); // the PNG byte order
  // The Mat wraps picture's pixels without copying them, so picture must outlive bgra; it is only
  // read, by cvtColor and imwrite.
  cv::Mat bgra(height, width, CV_8UC4, const_cast<uchar*>(picture.constBits()), std::size_t(picture.bytesPerLine()));
  cv::Mat bgr;
  // JPEG has no alpha, so the JPEG rows get a 3-channel copy.
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  cv::imwrite(jpeg.toStdString(), bgr, {cv::IMWRITE_JPEG_QUALITY, 90});
  // This level-1 file is the input for every PNG load row below.
  cv::imwrite(png.toStdString(), bgra, {cv::IMWRITE_PNG_COMPRESSION, 1});
  const QByteArray png_bytes = read_all(png);
  freeimage fi_picture;
  static_cast<orv::image_freeimage&>(fi_picture) = orv::image_freeimage(width, height, false);
  // A single copy from data_row(0) assumes the store keeps its rows contiguous at 4 bytes per
  // pixel, in the same order as picture.
  std::memcpy(fi_picture.data_row(0), picture.constBits(), std::size_t(width) * height * 4);
  // All save rows go through this const view of the one prepared store, so no row pays for setting
  // it up.
  const orv::image_freeimage& fi_store = fi_picture;
  simple4 plain4(width, height, false);
  std::memcpy(plain4.data, picture.constBits(), std::size_t(width) * height * 4);

  std::printf("6000 x 4000 pictures, median of %d runs; %s", runs, read_all("/proc/loadavg").constData());
  header();

  // Loading.
  row("JPEG load, QImage-backed store", median_ms([&] { crossbreed image(orv::image_crossbreed(jpeg, false, {})); }));
  row("JPEG load, FreeImage store", median_ms([&] {
        freeimage image;
        static_cast<orv::image_freeimage&>(image).load(jpeg, {});
      }));
  row("JPEG load, OpenCV imread", median_ms([&] { cv::Mat m = cv::imread(jpeg.toStdString()); }));
  row("PNG load, QImage-backed store", median_ms([&] { crossbreed image(orv::image_crossbreed(png, false, {})); }));
  row("PNG load, FreeImage store", median_ms([&] {
        freeimage image;
        static_cast<orv::image_freeimage&>(image).load(png, {});
      }));
  row("PNG load, plain 4-byte store (file + PNG data)", median_ms([&] {
        simple4 image;
        image.load_from_memory_fpng(block_of(read_all(png)));
      }));
  row("PNG load, our PNG layer (file + decode)", median_ms([&] {
        const QByteArray bytes = read_all(png);
        std::vector<unsigned char> out;
        unsigned w = 0, h = 0, c = 0;
        fpng::fpng_decode_memory(bytes.constData(), unsigned(bytes.size()), out, w, h, c, 4);
      }));
  row("PNG load, plain libspng (file + decode)", median_ms([&] { spng_decode(read_all(png)); }));
  row("PNG load, OpenCV imread", median_ms([&] { cv::Mat m = cv::imread(png.toStdString(), cv::IMREAD_UNCHANGED); }));

  // Saving JPEG at quality 90.
  const QString out_jpeg = dir.filePath("out.jpg");
  row("JPEG save q90, QImage-backed store", median_ms([&] { picture.save(out_jpeg, "JPG", 90); }));
  row("JPEG save q90, FreeImage store", median_ms([&] {
        fi_store.save(out_jpeg, 90, orv::save_libraries::freeimage, QStringLiteral("JPG"));
      }));
  row("JPEG save q90, OpenCV imwrite", median_ms([&] { cv::imwrite(out_jpeg.toStdString(), bgr, {cv::IMWRITE_JPEG_QUALITY, 90}); }));

  // Saving PNG.
  const QString out_png = dir.filePath("out.png");
  // One save row's figures, kept so the final line can compare two of the rows.
  struct measured
  {
    double wall, cpu;
    qint64 bytes;
  };
  // Each save lambda must write to out_png, because the size reported is that of the file left by
  // the last run.
  auto saved = [&](const char* what, const std::function<void()>& save) {
    const double ms = median_ms(save);
    row(what, ms, file_size(out_png));
    return measured{ms, last_cpu_ms, file_size(out_png)};
  };
  saved("PNG save, QImage-backed store (zlib default)", [&] { picture.save(out_png, "PNG"); });
  // This row and the fast-path row below are the ones that feed the final comparison; these rows
  // differ only in the quality value and the library passed to save.
  const auto fi_fast = saved("PNG save, FreeImage PNG_Z_BEST_SPEED", [&] {
    fi_store.save(out_png, -1, orv::save_libraries::freeimage, QStringLiteral("PNG"));
  });
  saved("PNG save, FreeImage PNG_Z_DEFAULT_COMPRESSION", [&] {
    fi_store.save(out_png, 60, orv::save_libraries::freeimage, QStringLiteral("PNG"));
  });
  const auto fast = saved("PNG save, FreeImage store, fast PNG path", [&] {
    fi_store.save(out_png, 100, orv::save_libraries::fpng, QStringLiteral("PNG"));
  });
  saved("PNG save, FreeImage store, careful PNG path", [&] {
    fi_store.save(out_png, 40, orv::save_libraries::fpng, QStringLiteral("PNG"));
  });
  saved("PNG save, our PNG layer to file (fast)", [&] {
    fpng::fpng_encode_image_to_file(QFile::encodeName(out_png).constData(), rgba.constBits(), width, height, 4, 0);
  });
  std::int64_t block_size = 0;
  // No file is written on these memory paths, so each reports the byte count from its last run.
  const double memory_ms = median_ms([&] { block_size = plain4.save_to_memory_fpng().size; });
  row("PNG data, plain 4-byte store (memory, fast)", memory_ms, block_size);
  std::size_t spng_size = 0;
  const double spng_ms = median_ms([&] { spng_size = spng_encode(rgba.constBits()).size(); });
  row("PNG data, plain libspng level 1 (memory)", spng_ms, qint64(spng_size));
  saved("PNG save, OpenCV imwrite (level 1)", [&] {
    cv::imwrite(out_png.toStdString(), bgra, {cv::IMWRITE_PNG_COMPRESSION, 1});
  });

  // A ratio below 1 means the fast path is quicker or smaller; for example, 400 ms against 500 ms
  // prints 0.80x. The goal is only printed, and the exit code is 0 either way.
  std::printf("\nfast PNG path vs FreeImage PNG_Z_BEST_SPEED: %.2fx the wall time, %.2fx the CPU time, %.3fx the size "
              "(goal: <= 1.00x the time, <= 1.10x the size)\n",
              fast.wall / fi_fast.wall, fast.cpu / fi_fast.cpu, double(fast.bytes) / double(fi_fast.bytes));
  return 0;
}
