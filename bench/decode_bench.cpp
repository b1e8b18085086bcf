// Single store loads (and the thumbnail road's reads) through the decoder helper against the same
// decode in this process (as the stores decoded before the helper), in pairs: prints each file's
// and store's medians, and the median of the pairs' ratios (helper / in process) with their
// spread.
//   decode_bench [pairs=9] [folder]   with a folder, its files; else 6000 x 4000 photos it makes
//                                     (JPEG, PNG, TIFF)
//   decode_bench --cpu <file>...      the processor time of each file's decode in this process,
//                                     in every store
//   decode_bench --repeat <store> <helper|here> <count> <file>   one store's loads alone, to profile
#include "bench_pairs.h"

#include "thumbnail_picture.h"

#include "orv/decode_helper.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_simple.h"
#include "orv/image_unified.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <functional>

namespace
{
QImage photo()
{
  QImage image(6000, 4000, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 4000);
  sky.setColorAt(0, QColor(90, 140, 230));
  sky.setColorAt(1, QColor(40, 60, 30));
  p.fillRect(image.rect(), sky);
  for (int i = 0; i < 40; ++i) {
    p.setBrush(QColor::fromHsv(i * 29 % 360, 200, 200));
    p.drawEllipse(QPoint(i * 997 % 6000, i * 577 % 4000), 150 + i * 7, 120 + i * 5);
  }
  for (int x = 0; x < 6000; x += 9)
    p.fillRect(QRect(x, 3000, 3, 1000), QColor(20, 20, 20));
  return image;
}

QStringList make_photos(const QString& folder)
{
  const QImage image = photo();
  QStringList paths;
  for (const char* suffix : {"jpg", "png", "tif"}) {
    paths << folder + "/photo." + suffix;
    const QImage stored = QString(suffix) == "jpg" ? image : image.convertToFormat(QImage::Format_RGB888);
    if (!stored.save(paths.last(), nullptr, QString(suffix) == "jpg" ? 90 : -1))
      std::abort();
  }
  return paths;
}

// The stores' loads as the program makes them, the metadata read left out.
struct store
{
  const char* name;
  std::function<bool(const QString&)> load;
};

const store stores[] = {
  {"freeimage",
   [](const QString& path) {
     orv::image_unified<orv::image_freeimage> image;
     return image.load(path, true, false, false);
   }},
  {"qimage",
   [](const QString& path) {
     orv::image_unified<orv::image_crossbreed> image;
     return image.load(path, true, false, false);
   }},
  {"argb32",
   [](const QString& path) {
     orv::image_unified<orv::image_simple<4>> image;
     return image.load(path, true, false, false);
   }},
  {"thumbnail", [](const QString& path) { return !thumbnail::read_image(path).isNull(); }},
};

double ms_of_load(const store& s, const QString& path, bool in_process)
{
  orv::set_decodes_in_process(in_process);
  bool loaded = false;
  const double ms = bench::ms_of([&] { loaded = s.load(path); });
  if (!loaded) {
    std::fprintf(stderr, "%s: not loaded by the %s store\n", qPrintable(path), s.name);
    std::exit(1);
  }
  return ms;
}

int compare(const QStringList& paths, int pairs)
{
  std::printf("store loads, helper / in process, %d pairs each\n", pairs);
  for (const QString& path : paths)
    for (const store& s : stores) {
      ms_of_load(s, path, false); // the helper started, the plugins loaded
      ms_of_load(s, path, true);
      const bench::pair_runs runs =
        bench::run_pairs(pairs, [&] { return ms_of_load(s, path, false); }, [&] { return ms_of_load(s, path, true); });
      std::printf("%-12s %-9s helper %7.1f ms  in process %7.1f ms  ratio %.3f (%s)\n",
                  qPrintable(QFileInfo(path).fileName()), s.name, bench::median(runs.a), bench::median(runs.b),
                  bench::median(runs.ratios), bench::spread(runs.ratios, 3).c_str());
    }
  return 0;
}

double cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int cpu(const QStringList& paths)
{
  for (const QString& path : paths)
    for (const store& s : stores) {
      orv::set_decodes_in_process(true);
      const double before = cpu_seconds();
      const bool loaded = s.load(path);
      std::printf("%-30s %-9s %s %.2f s of processor time\n", qPrintable(QFileInfo(path).fileName()), s.name,
                  loaded ? "decoded" : "refused", cpu_seconds() - before);
    }
  return 0;
}
}

int repeat(const QString& name, bool here, int count, const QString& path)
{
  for (const store& s : stores)
    if (name == s.name) {
      for (int i = 0; i < count; ++i)
        std::printf("%.1f ms\n", ms_of_load(s, path, here));
      return 0;
    }
  return 2;
}

int main(int argc, char* argv[])
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  orv::set_decode_helper_for_tests(ZT_DECODE_HELPER);
  const QStringList args = app.arguments();
  if (args.value(1) == "--cpu")
    return cpu(args.mid(2));
  if (args.value(1) == "--repeat" && args.size() == 6)
    return repeat(args.at(2), args.at(3) == "here", args.at(4).toInt(), args.at(5));
  const int pairs = args.size() > 1 ? args.at(1).toInt() : 9;
  if (args.size() > 2) {
    QStringList paths;
    for (const QFileInfo& file : QDir(args.at(2)).entryInfoList(QDir::Files, QDir::Name))
      paths << file.absoluteFilePath();
    return compare(paths, pairs);
  }
  QTemporaryDir dir;
  return compare(make_photos(dir.path()), pairs);
}
