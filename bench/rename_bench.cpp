// Renames N files in one folder through the batch rename (one rename of each file to a new
// name, no GUI) and, on another set of the same files, through a minimal loop of no-replace
// renames that takes the same input and gives the same output: the map of old to new paths
// in, each path converted to the file system's encoding inside the clock, the map of the
// renames made out. The batch's own extra is its planning. Fresh files for every run, made
// outside the clock; the two run in pairs in alternating order. Prints the median rates and
// the median and spread of the pairs' ratios.
// With a folder, the files are made in fresh folders inside it (a mounted card), each of `bytes`
// bytes of its own; where that file system has no no-replace rename (FAT through fusefat) the
// loop renames each file in place once the new name is found free, as QFile::rename does.
//   rename_bench [count=10000] [pairs=11] [folder] [bytes=0]
#include "rename_plan.h"

#include "bench_pairs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
QString target_of(const QString& path)
{
  return QString(path).replace("/IMG_", "/2024-05-01_");
}

// Where the files are made: a fresh folder inside `folder`, or the system's temporary folder.
struct setup
{
  int count = 0;
  QString folder;
  qint64 bytes = 0;
};

// A fresh folder for one run's files, removed with them. Inside a given folder it is made
// without QTemporaryDir, whose change of permissions a FAT driver may refuse.
class run_dir
{
public:
  explicit run_dir(const QString& folder)
  {
    if (folder.isEmpty()) {
      temporary = std::make_unique<QTemporaryDir>();
      path = temporary->isValid() ? temporary->path() : QString();
    } else {
      path = folder + "/rename_bench-" + QString::number(QRandomGenerator::global()->generate64(), 36);
      if (!QDir().mkdir(path))
        path.clear();
    }
    if (path.isEmpty())
      std::abort();
  }
  ~run_dir()
  {
    if (!temporary)
      QDir(path).removeRecursively();
  }
  run_dir(const run_dir&) = delete;
  run_dir& operator=(const run_dir&) = delete;

  QString path;

private:
  std::unique_ptr<QTemporaryDir> temporary;
};

// The files in `dir`, each of `where.bytes` bytes of its own, with their new paths.
std::map<QString, QString> make_files(const QString& dir, const setup& where)
{
  std::map<QString, QString> renames;
  for (int i = 0; i < where.count; ++i) {
    const QString path = dir + QString("/IMG_%1.jpg").arg(i, 5, 10, QChar('0'));
    QFile f(path);
    QByteArray content(int(where.bytes), char(i));
    if (!content.isEmpty())
      content.replace(0, std::min(int(sizeof i), content.size()), reinterpret_cast<const char*>(&i));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
      std::abort();
    renames[path] = target_of(path);
  }
  return renames;
}

// Where no no-replace rename exists: the rename in place once the new name is found free.
bool rename_if_free(const char* source, const char* target)
{
  struct stat status{};
  return lstat(target, &status) != 0 && errno == ENOENT && rename(source, target) == 0;
}

double batch_seconds(const setup& where)
{
  const run_dir dir(where.folder);
  const std::map<QString, QString> renames = make_files(dir.path, where);
  QElapsedTimer clock;
  clock.start();
  const auto result = execute_renames(renames);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  // A batch that failed is no rate, as in the loop below.
  if (result.failed != 0) {
    std::fprintf(stderr, "batch: %d failed\n", result.failed);
    std::abort();
  }
  return seconds;
}

double loop_seconds(const setup& where)
{
  const run_dir dir(where.folder);
  const std::map<QString, QString> renames = make_files(dir.path, where);
  QElapsedTimer clock;
  clock.start();
  std::map<QString, QString> done;
  for (const auto& [from, to] : renames) {
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0 ||
        (errno == EINVAL && rename_if_free(source.constData(), target.constData())))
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
  const setup where{argc > 1 ? std::atoi(argv[1]) : 10000, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString(),
                    argc > 4 ? std::atoll(argv[4]) : 0};
  const int count = where.count;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  // Seconds of the loop over seconds of the batch: the batch's rate over the loop's.
  const bench::pair_runs runs = bench::run_pairs(
      pairs, [&where] { return loop_seconds(where); }, [&where] { return batch_seconds(where); });
  std::printf("files: %d, %d pairs\nbatch rename: %.0f files/s (median %.3f s)\nplain no-replace loop: %.0f files/s "
              "(median %.3f s)\nratio batch/loop of the rates: median %.2f (%s; pair by pair: %s)\n",
              count, pairs, count / bench::median(runs.b), bench::median(runs.b), count / bench::median(runs.a),
              bench::median(runs.a), bench::median(runs.ratios), bench::spread(runs.ratios).c_str(),
              bench::listing(runs.ratios).c_str());
  return 0;
}
