// Loads the metadata of N small JPEGs through images_table_model::add_images (one
// stay-open ExifTool command per file, a few in flight) and through one
// "exiftool -fast -j -@ <argument file>" run over all of them. Each side starts ExifTool and
// ends it inside its clock: the model's run starts with no ExifTool running and shuts it down
// at the end, as the batch's process starts and exits. The two run in pairs in alternating
// order; prints the median of each and the median and spread of the pairs' ratios. A
// run of either side that fails fails the bench.
//   load_bench [count=500] [pairs=11] [folder]   with a folder, its files instead of made JPEGs
#include "images_table_model.h"

#include "bench_pairs.h"

#include "orv/exiftool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
QStringList make_jpegs(const QString& dir, int count)
{
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    paths << dir + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    if (!image.save(paths.last()))
      std::abort();
  }
  return paths;
}

// Up to `count` of the folder's files, in name order.
QStringList files_of(const QString& folder, int count)
{
  QStringList paths;
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name).mid(0, count))
    paths << file.absoluteFilePath();
  return paths;
}

// A new model each run, so that no run finds the files in it already.
double model_seconds(const QStringList& paths)
{
  images_table_model model;
  QElapsedTimer clock;
  clock.start();
  model.add_images(paths);
  orv::exiftool::shutdown();
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  if (model.rowCount() != paths.size()) {
    std::fprintf(stderr, "load_bench: the model took in %d of %d files\n", model.rowCount(), int(paths.size()));
    std::exit(1);
  }
  return seconds;
}

// The file list goes in an argument file: a command line of 50,000 paths cannot be started.
QString argument_file(const QString& dir, const QStringList& paths)
{
  const QString path = dir + QStringLiteral("/files.args");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    std::abort();
  for (const QString& p : paths)
    file.write(QFile::encodeName(p) + '\n');
  return path;
}

double batch_seconds(const QString& args)
{
  QProcess exiftool;
  exiftool.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  exiftool.start(QStringLiteral("perl"), QStringList{QStandardPaths::findExecutable(QStringLiteral("exiftool")),
                                                     QStringLiteral("-fast"), QStringLiteral("-j"),
                                                     QStringLiteral("-@"), args});
  if (!exiftool.waitForFinished(-1) || exiftool.exitStatus() != QProcess::NormalExit || exiftool.exitCode() != 0) {
    std::fprintf(stderr, "load_bench: the reference batch failed: %s %s\n", qPrintable(exiftool.errorString()),
                 exiftool.readAllStandardError().constData());
    std::exit(1);
  }
  return double(clock.nsecsElapsed()) / 1e9;
}
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  QTemporaryDir dir;
  const QStringList paths = argc > 3 ? files_of(QString::fromLocal8Bit(argv[3]), count) : make_jpegs(dir.path(), count);
  const QString args = argument_file(dir.path(), paths);
  const bench::pair_runs runs =
      bench::run_pairs(pairs, [&paths] { return model_seconds(paths); }, [&args] { return batch_seconds(args); });
  std::printf("load %d files, ExifTool started and ended in both: add_images %.2f s, exiftool -fast -j -@ %.2f s "
              "(medians of %d), ratio %.2f (median of the pairs' ratios; %s; pair by pair: %s)\n",
              int(paths.size()), bench::median(runs.a), bench::median(runs.b), pairs, bench::median(runs.ratios),
              bench::spread(runs.ratios).c_str(), bench::listing(runs.ratios).c_str());
  return 0;
}
