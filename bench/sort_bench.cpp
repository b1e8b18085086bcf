// Re-sorts N images by recording date through sort_images_set_proxy_model and prints the
// time of one sort_by. The images are empty files loaded through ExifTool, then given
// recording dates in the metadata store.
//   sort_bench [count=10000]
#include "exif_cache.h"
#include "images_table_model.h"
#include "sort_images_set_proxy_model.h"

#include "orv/exiftool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace
{
QStringList make_files(const QString& dir, int count)
{
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    paths << dir + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
    QFile file(paths.last());
    if (!file.open(QIODevice::WriteOnly))
      std::abort();
  }
  return paths;
}

// Dates spread over years in a scrambled order, some equal to exercise the tie-break.
void set_dates(const QStringList& paths)
{
  for (int i = 0; i < paths.size(); ++i) {
    const int k = (i * 7919) % paths.size() / 2;
    exif_cache::instance()->set_tags(
        paths[i], {{"rec_year", QString::number(2000 + k % 20)},
                   {"rec_month", QStringLiteral("%1").arg(1 + k % 12, 2, 10, QLatin1Char('0'))},
                   {"rec_day", QStringLiteral("%1").arg(1 + k % 28, 2, 10, QLatin1Char('0'))},
                   {"rec_hour", QStringLiteral("%1").arg(k % 24, 2, 10, QLatin1Char('0'))},
                   {"rec_minute", QStringLiteral("%1").arg(k % 60, 2, 10, QLatin1Char('0'))},
                   {"rec_second", QStringLiteral("%1").arg(k % 60, 2, 10, QLatin1Char('0'))},
                   {"has_data", "true"}});
  }
}

double sort_seconds(sort_images_set_proxy_model& proxy, int mode)
{
  QElapsedTimer clock;
  clock.start();
  proxy.sort_by(mode);
  proxy.index(0, 0).data(); // the proxy sorts lazily, when its rows are first asked for
  return double(clock.nsecsElapsed()) / 1e9;
}
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  QTemporaryDir dir;
  const QStringList paths = make_files(dir.path(), count);
  images_table_model model;
  sort_images_set_proxy_model proxy(&model);
  model.add_images(paths);
  set_dates(paths);
  const int first_sort_ms = int(sort_seconds(proxy, image_sort_type::recording_date_descending) * 1e3);
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    sort_seconds(proxy, image_sort_type::filename_ascending);
    best = std::min(best, sort_seconds(proxy, image_sort_type::recording_date_ascending));
  }
  std::printf("re-sort %d images by date: %.1f ms (best of 3); first sort after a store change %d ms\n", count,
              best * 1e3, first_sort_ms);
  orv::exiftool::shutdown();
  return 0;
}
