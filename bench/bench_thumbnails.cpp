// Times the thumbnail strip on a folder of photos: every file gets a tile, its metadata is
// marked as loaded, and the clock stops when the last tile holds its picture.
//   bench_thumbnails <folder>                        time the tiles of every .jpg, .png and .tif in the folder
//   bench_thumbnails --pairs <n> <folder>            the same through the decoder helper and with the decodes
//     in this process (as before the helper), <n> pairs: the medians and the median ratio
//   bench_thumbnails --whole helper|here <folder>    once, the decodes in the helper or in this process: a
//     whole process to time from outside, from its start (the helper's included) to the last tile's picture
//   bench_thumbnails --make <folder> <count> [kind]  write <count> 6000 x 4000 test photos first, of one
//     kind: baseline (JPEG, the default), progressive (JPEG), icc (JPEG with an Adobe RGB profile), png, tiff
#include "exif_cache.h"
#include "image_preview.h"
#include "image_preview_list.h"

#include "bench_pairs.h"

#include "orv/decode_helper.h"

#include <QApplication>
#include <QDir>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace
{
QImage photo(int seed)
{
  QImage image(6000, 4000, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 4000);
  sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 230));
  sky.setColorAt(1, QColor(40, 60, 30));
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 40; ++i) {
    p.setBrush(QColor::fromHsv((seed * 13 + i * 29) % 360, 200, 200));
    p.drawEllipse(QPoint((i * 997 + seed * 131) % 6000, (i * 577 + seed * 71) % 4000), 150 + i * 7, 120 + i * 5);
  }
  for (int x = 0; x < 6000; x += 9)
    p.fillRect(QRect(x, 3000, 3, 1000), QColor(20, 20, 20));
  return image;
}

// Writes one photo of the kind as a camera or an editor would; false for an unknown kind.
bool save_photo(QImage image, const QString& base, const QString& kind)
{
  const bool png = kind == "png", tiff = kind == "tiff";
  if (!png && !tiff && kind != "baseline" && kind != "progressive" && kind != "icc")
    return false;
  QImageWriter writer(base + (png ? ".png" : tiff ? ".tif" : ".jpg"));
  // Qt's PNG writer reads a quality as the compression level: 90 would store the pixels uncompressed.
  if (!png)
    writer.setQuality(90);
  writer.setProgressiveScanWrite(kind == "progressive");
  if (kind == "icc")
    image.setColorSpace(QColorSpace::AdobeRgb);
  return writer.write(png || tiff ? image.convertToFormat(QImage::Format_RGB888) : image);
}

int make_photos(const QString& folder, int count, const QString& kind)
{
  QDir().mkpath(folder);
  for (int i = 0; i < count; ++i)
    if (!save_photo(photo(i), QDir(folder).filePath(QString("photo_%1").arg(i, 3, 10, QChar('0'))), kind))
      return 1;
  return 0;
}

// Seconds until every tile of the folder's photos holds its picture; -1 when one stays pending.
double strip_seconds(const QString& folder)
{
  QStringList paths;
  for (const QFileInfo& file : QDir(folder).entryInfoList({"*.jpg", "*.png", "*.tif"}, QDir::Files, QDir::Name))
    paths << file.absoluteFilePath();
  for (const QString& path : paths)
    exif_cache::instance()->set_tag(path, "has_data", "true");
  image_preview_list strip;
  QElapsedTimer clock;
  clock.start();
  strip.add_images(paths);
  while (image_preview::workers.busy())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::processEvents();
  const QList<image_preview*> tiles = strip.findChildren<image_preview*>();
  const int pending = int(std::count_if(tiles.begin(), tiles.end(), [](const image_preview* tile) {
    return !tile->get_file_name().isEmpty() && tile->is_pending();
  }));
  return pending == 0 ? clock.elapsed() / 1000.0 : -1;
}

int time_strip(const QString& folder)
{
  const double seconds = strip_seconds(folder);
  std::printf("%s in %.3f s\n", seconds < 0 ? "some thumbnails still pending" : "thumbnails", seconds);
  return seconds < 0 ? 1 : 0;
}

int compare(int pairs, const QString& folder)
{
  const auto run = [&folder](bool in_process) {
    orv::set_decodes_in_process(in_process);
    const double seconds = strip_seconds(folder);
    if (seconds < 0)
      std::exit(1);
    return seconds;
  };
  run(false);
  run(true);
  const bench::pair_runs runs = bench::run_pairs(pairs, [&] { return run(false); }, [&] { return run(true); });
  std::printf("thumbnails of %s, %d pairs\n", qPrintable(folder), pairs);
  std::printf("  helper:     median %.3f s (%s)\n", bench::median(runs.a), bench::listing(runs.a, 3).c_str());
  std::printf("  in process: median %.3f s (%s)\n", bench::median(runs.b), bench::listing(runs.b, 3).c_str());
  std::printf("  ratio:      median %.3f (%s)\n", bench::median(runs.ratios), bench::spread(runs.ratios, 3).c_str());
  return 0;
}
}

int main(int argc, char* argv[])
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  orv::set_decode_helper_for_tests(ZT_DECODE_HELPER);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args.at(1) == "--pairs")
    return compare(args.at(2).toInt(), args.at(3));
  if (args.size() == 4 && args.at(1) == "--whole" && (args.at(2) == "helper" || args.at(2) == "here")) {
    orv::set_decodes_in_process(args.at(2) == "here");
    return time_strip(args.at(3));
  }
  if ((args.size() == 4 || args.size() == 5) && args.at(1) == "--make")
    return make_photos(args.at(2), args.at(3).toInt(), args.value(4, "baseline"));
  if (args.size() == 2)
    return time_strip(args.at(1));
  std::fprintf(stderr, "usage: bench_thumbnails <folder> | --pairs <n> <folder> | --whole helper|here <folder> | "
                       "--make <folder> <count> [baseline|progressive|icc|png|tiff]\n");
  return 2;
}
