// Renames N files in one folder through the batch rename (one rename of each file to a new
// name, no GUI) and, on another set of the same files, through a minimal loop of no-replace
// renames that takes the same input and gives the same output: the map of old to new paths
// in, each path converted to the file system's encoding inside the clock, the map of the
// renames made out. The batch's own extra is its planning. Fresh files for every run, made
// outside the clock; the two run in pairs in alternating order. Prints the median rates and
// the median and spread of the pairs' ratios.
//   rename_bench [count=10000] [pairs=11]
#include "rename_plan.h"

#include "bench_pairs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
QString target_of(const QString& path)
{
  return QString(path).replace("/IMG_", "/2024-05-01_");
}

// `count` empty files in `dir`, each with its new path.
std::map<QString, QString> make_files(const QString& dir, int count)
{
  std::map<QString, QString> renames;
  for (int i = 0; i < count; ++i) {
    const QString path = dir + QString("/IMG_%1.jpg").arg(i, 5, 10, QChar('0'));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
      std::abort();
    renames[path] = target_of(path);
  }
  return renames;
}

double batch_seconds(int count)
{
  QTemporaryDir dir;
  const std::map<QString, QString> renames = make_files(dir.path(), count);
  QElapsedTimer clock;
  clock.start();
  const auto result = execute_renames(renames);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  if (result.failed != 0)
    std::fprintf(stderr, "batch: %d failed\n", result.failed);
  return seconds;
}

double loop_seconds(int count)
{
  QTemporaryDir dir;
  const std::map<QString, QString> renames = make_files(dir.path(), count);
  QElapsedTimer clock;
  clock.start();
  std::map<QString, QString> done;
  for (const auto& [from, to] : renames) {
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
      done.emplace(from, to);
    else
      std::fprintf(stderr, "loop: rename failed\n");
  }
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  if (done.size() != renames.size())
    std::abort();
  return seconds;
}
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  // Seconds of the loop over seconds of the batch: the batch's rate over the loop's.
  const bench::pair_runs runs = bench::run_pairs(
      pairs, [count] { return loop_seconds(count); }, [count] { return batch_seconds(count); });
  std::printf("files: %d, %d pairs\nbatch rename: %.0f files/s\nplain no-replace loop: %.0f files/s\n"
              "ratio batch/loop of the rates: median %.2f (%s; pair by pair: %s)\n",
              count, pairs, count / bench::median(runs.b), count / bench::median(runs.a), bench::median(runs.ratios),
              bench::spread(runs.ratios).c_str(), bench::listing(runs.ratios).c_str());
  return 0;
}
