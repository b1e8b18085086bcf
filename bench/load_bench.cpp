// Loads the metadata of N small JPEGs through images_table_model::add_images (one
// stay-open ExifTool command per file) and through one "exiftool -fast -j" run over all of
// them; prints both times and their ratio.
//   load_bench [count=500]
#include "images_table_model.h"

#include "orv/exiftool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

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

double batch_seconds(const QStringList& paths)
{
  QProcess exiftool;
  QElapsedTimer clock;
  clock.start();
  exiftool.start(QStringLiteral("perl"),
                 QStringList{QStandardPaths::findExecutable(QStringLiteral("exiftool")), QStringLiteral("-fast"),
                             QStringLiteral("-j")} + paths);
  exiftool.waitForFinished(-1);
  exiftool.readAllStandardOutput();
  return double(clock.nsecsElapsed()) / 1e9;
}
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  QTemporaryDir dir;
  const QStringList paths = make_jpegs(dir.path(), count);
  orv::exiftool::read_tags(paths.first(), false, false); // starts ExifTool outside the timing
  const double model = model_seconds(paths);
  const double batch = batch_seconds(paths);
  std::printf("load %d JPEGs: add_images %.2f s, exiftool -fast -j %.2f s, ratio %.2f\n", count, model, batch,
              model / batch);
  orv::exiftool::shutdown();
  return 0;
}
