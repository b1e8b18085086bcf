// Renames N files in one folder through the batch rename (one rename of each file to a new
// name, no GUI) and, on a second set of the same files, through a minimal loop of
// no-replace renames; prints both rates.
//   rename_bench [count=10000]
#include "rename_plan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
QStringList make_files(const QString& dir, int count)
{
  QStringList names;
  for (int i = 0; i < count; ++i) {
    const QString path = dir + QString("/IMG_%1.jpg").arg(i, 5, 10, QChar('0'));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
      std::abort();
    names << path;
  }
  return names;
}

QString target_of(const QString& path)
{
  return QString(path).replace("/IMG_", "/2024-05-01_");
}

double batch_rate(const QString& dir, int count)
{
  std::map<QString, QString> renames;
  for (const auto& path : make_files(dir, count))
    renames[path] = target_of(path);
  QElapsedTimer clock;
  clock.start();
  const auto result = execute_renames(renames);
  const double secs = clock.nsecsElapsed() / 1e9;
  if (result.failed != 0)
    std::fprintf(stderr, "batch: %d failed\n", result.failed);
  return count / secs;
}

double loop_rate(const QString& dir, int count)
{
  std::vector<std::pair<QByteArray, QByteArray>> renames;
  for (const auto& path : make_files(dir, count))
    renames.emplace_back(QFile::encodeName(path), QFile::encodeName(target_of(path)));
  QElapsedTimer clock;
  clock.start();
  for (const auto& [from, to] : renames)
    if (syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0)
      std::fprintf(stderr, "loop: rename failed\n");
  return count / (clock.nsecsElapsed() / 1e9);
}
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  QTemporaryDir a, b;
  const double loop = loop_rate(b.path(), count);
  const double batch = batch_rate(a.path(), count);
  std::printf("files: %d\nbatch rename: %.0f files/s\nplain no-replace loop: %.0f files/s\nratio batch/loop: %.2f\n",
              count, batch, loop, batch / loop);
  return 0;
}
