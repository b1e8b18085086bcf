// Re-sorts N images by recording date through sort_images_set_proxy_model and prints the
// time of one sort_by, against std::stable_sort over the same keys taken from the store once
// (path, file name, recording date and time, kept as the proxy keeps them), compared by the same rule (dates, then names
// by the locale's collation). The images are empty files loaded through ExifTool, then given
// recording dates in the metadata store. Medians of 21 pairs run in alternating order; the
// ratio is the median of the pairs' ratios.
//   sort_bench [count=10000] [runs=21]
#include "exif_cache.h"
#include "images_table_model.h"
#include "sort_images_set_proxy_model.h"

#include "orv/exiftool.h"

#include "bench_pairs.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <vector>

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

// The same flat keys the proxy keeps: the date packed into two numbers (invalid ones first
// and equal), the file name as a view into the path.
struct cached_keys
{
  std::int64_t year = 0;
  std::int64_t rest = 0;
  QString path;
  int name_start = 0;
};

std::vector<cached_keys> keys_of(const QStringList& paths)
{
  std::vector<cached_keys> keys;
  for (const QString& path : paths) {
    cached_keys k;
    k.path = path;
    k.name_start = path.lastIndexOf(QLatin1Char('/')) + 1;
    const orv::exif_tag_map tags = exif_cache::instance()->get_tags(path);
    const char* fields[] = {"rec_year", "rec_month", "rec_day", "rec_hour", "rec_minute", "rec_second"};
    std::array<int, 6> t{};
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = tags.at(QLatin1String(fields[i])).toInt();
    if (QDate::isValid(t[0], t[1], t[2]) && QTime::isValid(t[3], t[4], t[5])) {
      k.year = t[0];
      k.rest = ((((t[1] * 100LL + t[2]) * 100 + t[3]) * 100 + t[4]) * 100) + t[5];
    } else {
      k.year = std::numeric_limits<std::int64_t>::min();
    }
    keys.push_back(k);
  }
  return keys;
}

// Recording date ascending, equal dates by file name, then path.
double reference_seconds(const std::vector<cached_keys>& keys)
{
  std::vector<int> rows(keys.size());
  std::iota(rows.begin(), rows.end(), 0);
  QElapsedTimer clock;
  clock.start();
  std::stable_sort(rows.begin(), rows.end(), [&keys](int left, int right) {
    const cached_keys& l = keys[size_t(left)];
    const cached_keys& r = keys[size_t(right)];
    if (l.year != r.year || l.rest != r.rest)
      return l.year != r.year ? l.year < r.year : l.rest < r.rest;
    const QStringRef l_name(&l.path, l.name_start, l.path.size() - l.name_start);
    const QStringRef r_name(&r.path, r.name_start, r.path.size() - r.name_start);
    const int by_name = l_name == r_name ? QString::localeAwareCompare(l.path, r.path)
                                         : QStringRef::localeAwareCompare(l_name, r_name);
    return by_name < 0;
  });
  return double(clock.nsecsElapsed()) / 1e9;
}
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  QTemporaryDir dir;
  const QStringList paths = make_files(dir.path(), count);
  images_table_model model;
  sort_images_set_proxy_model proxy(&model);
  model.add_images(paths);
  set_dates(paths);
  const int first_sort_ms = int(sort_seconds(proxy, image_sort_type::recording_date_descending) * 1e3);
  const std::vector<cached_keys> keys = keys_of(paths);
  const bench::pair_runs pairs = bench::run_pairs(
      runs,
      [&proxy] {
        sort_seconds(proxy, image_sort_type::filename_ascending);
        return sort_seconds(proxy, image_sort_type::recording_date_ascending);
      },
      [&keys] { return reference_seconds(keys); });
  std::printf("re-sort %d images by date: proxy %.2f ms, std::stable_sort over cached keys %.2f ms, ratio %.2f "
              "(medians of %d, the ratio pair by pair); first sort after a store change %d ms\n",
              count, bench::median(pairs.a) * 1e3, bench::median(pairs.b) * 1e3, bench::median(pairs.ratios), runs,
              first_sort_ms);
  std::fflush(stdout);
  orv::exiftool::shutdown();
  return 0;
}
