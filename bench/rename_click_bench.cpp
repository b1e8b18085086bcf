// Renames N freshly handed-in photos (6000 x 4000 JPEGs) through the window: the files are
// dropped, and the rename button is clicked as soon as their metadata is in, while their
// thumbnails are still being made. Prints the time from the click to the end of the rename
// job (median of the runs).
//   rename_click_bench [count=300] [runs=5]
#include "main_window_access.h"

#include "filename_blocks_widget.h"
#include "image_preview.h"
#include "presets_model.h"

#include "orv/button_dark.h"
#include "orv/exiftool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace
{
// One photo-sized JPEG with fine detail, made once beside this program; every run links it
// under N names in a fresh folder, so each name is a file of its own to read and rename.
QString model_photo()
{
  const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/rename_click_photo.jpg");
  if (QFile::exists(path))
    return path;
  QImage image(6000, 4000, QImage::Format_RGB32);
  quint32 state = 12345;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      line[x] = qRgb(int(state >> 24), (x + y) & 255, int((state >> 16) & 255));
    }
  }
  if (!image.save(path, "JPEG", 92))
    std::abort();
  return path;
}

QStringList link_photos(const QString& photo, const QString& dir, int count)
{
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    paths << dir + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    if (::link(QFile::encodeName(photo).constData(), QFile::encodeName(paths.last()).constData()) != 0)
      std::abort();
  }
  return paths;
}

double rename_seconds(int count)
{
  QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/rename_click_XXXXXX"));
  const QStringList photos = link_photos(model_photo(), dir.path(), count);
  MainWindow window;
  main_window_test_access access(window);
  window.show();
  access.drop(photos);
  const auto counter = QVariant::fromValue(presets_model::number_block_type(QStringLiteral("0001"), 1));
  access.blocks()->load_block_list({{filename_block_kind::text, QStringLiteral("renamed_")},
                                    {filename_block_kind::number, counter},
                                    {filename_block_kind::extension, 1}});
  QCoreApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  access.rename()->click();
  while (access.rename_running())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  if (QDir(dir.path()).entryList({QStringLiteral("renamed_*")}).size() != count)
    std::abort();
  image_preview::cancel_pending_preview_generation();
  while (image_preview::workers.busy())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return seconds;
}
}

int main(int argc, char* argv[])
{
  QTemporaryDir home;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
    qputenv(name, home.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  presets_model::register_meta_types();
  const int count = argc > 1 ? std::atoi(argv[1]) : 300;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run)
    seconds.push_back(rename_seconds(count));
  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  QStringList listing;
  for (double s : seconds)
    listing << QString::number(s, 'f', 3);
  std::printf("rename %d photos clicked straight after intake: median %.3f s from click to job end (runs %s)\n",
              count, sorted[sorted.size() / 2], qPrintable(listing.join(' ')));
  orv::exiftool::shutdown(); // no event loop ran, so nothing else stops ExifTool
  return 0;
}
