// Loads the metadata of N small JPEGs through images_table_model::add_images (one
// stay-open ExifTool command per file, a few in flight) and through one
// "exiftool -fast -j -@ <argument file>" run over all of them; prints the medians of five runs
// of each and their ratio. A reference run that fails fails the bench.
//   load_bench [count=500]
#include "images_table_model.h"

#include "orv/exiftool.h"

#include <QCoreApplication>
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

double model_seconds(const QStringList& paths)
{
  images_table_model model;
  QElapsedTimer clock;
  clock.start();
  model.add_images(paths);
  return double(clock.nsecsElapsed()) / 1e9;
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

double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  QTemporaryDir dir;
  const QStringList paths = make_jpegs(dir.path(), count);
  const QString args = argument_file(dir.path(), paths);
  orv::exiftool::read_tags(paths.first(), false, false); // starts ExifTool outside the timing
  std::vector<double> model, batch;
  for (int run = 0; run < 5; ++run) {
    // A fresh path list each run, so no run finds the files in the model already.
    model.push_back(model_seconds(paths));
    batch.push_back(batch_seconds(args));
  }
  std::printf("load %d JPEGs: add_images %.2f s, exiftool -fast -j -@ %.2f s, ratio %.2f (medians of 5)\n", count,
              median(model), median(batch), median(model) / median(batch));
  orv::exiftool::shutdown();
  return 0;
}
