// Composes the new names of N images (7 blocks, 3 search-and-replace pairs) through the
// preview model's column 1, and builds the same names with a hand-written concatenation
// loop; prints the best of five times of each and their ratio.
//   compose_bench [count=10000]
#include "exif_cache.h"
#include "filenames_list_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>

#include <algorithm>
#include <cstdio>

namespace
{
using preset_type = presets_model::preset_type;

// Zero-pads the index to five digits, so 7 gives /photos/IMG_00007.JPG; fill_store, the model's
// rows and the loop all call it, so every lookup finds the tags written for that index.
QString path_of(int i)
{
  return QStringLiteral("/photos/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
}

// Every path gets the same date, time and aperture tags, so the composed names differ only in
// their counter.
void fill_store(int count)
{
  for (int i = 0; i < count; ++i)
    exif_cache::instance()->set_tags(path_of(i), {{"rec_year", "2019"},  {"rec_month", "07"}, {"rec_day", "04"},
                                                  {"rec_hour", "13"},    {"rec_minute", "45"}, {"rec_second", "09"},
                                                  {"fstop", "5.6"},      {"has_data", "true"}});
}

preset_type seven_blocks()
{
  const auto counter = QVariant::fromValue(presets_model::number_block_type(QStringLiteral("0001"), 1));
  return preset_type{QStringLiteral("bench"),
                     {{filename_block_kind::text, QStringLiteral("Trip ")},
                      {filename_block_kind::date, 4},
                      {filename_block_kind::filler, 1},
                      {filename_block_kind::time, 5},
                      {filename_block_kind::filler, 1},
                      {filename_block_kind::number, counter},
                      {filename_block_kind::extension, 3}},
                     {{QStringLiteral(" "), QStringLiteral("_")},
                      {QStringLiteral("Trip"), QStringLiteral("Tour")},
                      {QStringLiteral("-07-"), QStringLiteral("-Jul-")}}};
}

// The row store and the model are built and given their options before the clock starts, so only
// reading column 1 of each row is timed.
double model_seconds(int count, QStringList& names)
{
  QStandardItemModel paths;
  for (int i = 0; i < count; ++i)
    paths.appendRow(new QStandardItem(path_of(i)));
  filenames_list_model model(&paths);
  model.set_renaming_options(seven_blocks());
  QElapsedTimer clock;
  clock.start();
  for (int row = 0; row < count; ++row)
    names << model.index(row, 1).data().toString();
  return double(clock.nsecsElapsed()) / 1e9;
}

// The tag lookup runs inside the clock, so this side also pays for reading the tags.
double loop_seconds(int count, QStringList& names)
{
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < count; ++i) {
    const auto tags = exif_cache::instance()->get_tags(path_of(i));
    // For i = 0 this gives "Trip 2019-07-04_13_45_0001.jpg"; the three replacements below then
    // make "Tour_2019-Jul-04_13_45_0001.jpg". rightJustified pads to four digits but does not cut,
    // so i = 9999 gives "10000".
    QString name = QStringLiteral("Trip ") + tags.at("rec_year") + '-' + tags.at("rec_month") + '-' +
                   tags.at("rec_day") + '_' + tags.at("rec_hour") + '_' + tags.at("rec_minute") + '_' +
                   QString::number(1 + i).rightJustified(4, '0') + QStringLiteral(".jpg");
    // Replacements run in the preset's order: spaces first, then Trip, then -07-.
    name.replace(' ', '_').replace(QLatin1String("Trip"), QLatin1String("Tour"));
    names << name.replace(QLatin1String("-07-"), QLatin1String("-Jul-"));
  }
  return double(clock.nsecsElapsed()) / 1e9;
}
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  app.setOrganizationName(QStringLiteral("Quorvane"));
  app.setApplicationName(QStringLiteral("ZentorraBench")); // no settings: the defaults apply
  // std::atoi yields 0 for a non-numeric argument, which means no names are composed.
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  fill_store(count);
  // Best of five runs each: the machine is shared, and the first run pays for heap growth.
  QStringList by_model, by_loop;
  // Both start far above any real time, so the first run's times always replace them.
  double model = 1e9, loop = 1e9;
  for (int run = 0; run < 5; ++run) {
    // Cleared on each run, so after the loop both lists hold only the last run's names, and those
    // are the ones compared.
    by_model.clear();
    by_loop.clear();
    model = std::min(model, model_seconds(count, by_model));
    loop = std::min(loop, loop_seconds(count, by_loop));
  }
  if (by_model != by_loop) {
    // Only the first name of each list is printed, which need not be the pair that differs.
    std::printf("names differ: %s vs %s\n", qPrintable(by_model.value(0)), qPrintable(by_loop.value(0)));
    return 1;
  }
  // A ratio above 1 means the model is slower than the hand-written loop.
  std::printf("compose %d names: model %.1f ms, concatenation loop %.1f ms, ratio %.2f\n", count, model * 1e3,
              loop * 1e3, model / loop);
  return 0;
}
