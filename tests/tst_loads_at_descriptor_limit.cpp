// Loads under the user's limit on open files (ulimit -n): where descriptors run out in a burst of
// loads, each load that can't get one fails alone with a line naming its file and why (the
// descriptor limit, never "Unsupported image format"), the program goes on, and nothing the burst
// met refuses later loads of the same files once descriptors are free again.
#include "fixtures.h"
#include "load_roads.h"
#include "zt_test.h"

#include "orv/exiftool.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int loaders = 16;
constexpr int later_loads = 4;

// Descriptors of /dev/null held until the object ends, so that only `left` stay free under the
// limit; none held for a negative `left`.
class held_descriptors
{
public:
  explicit held_descriptors(int left)
  {
    for (int fd = 0; left >= 0 && (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
      held.push_back(fd);
    for (; left > 0 && !held.empty(); --left) {
      close(held.back());
      held.pop_back();
    }
  }
  ~held_descriptors()
  {
    for (int fd : held)
      close(fd);
  }

private:
  std::vector<int> held;
};

// "<exe> --child burst <limit> <left> <file>...": under a limit of <limit> open files, set as the
// child starts, and with all but <left> of them held meanwhile where <left> is not negative,
// sixteen threads load at once, each every file on every road (each thread from another file and
// road); then, with the held ones free again, each file is loaded on each road four more times,
// one load at a time. Writes "burst <loads> <null loads> <file>" for each file, and "later null
// <road> <file>" for each later load that gave no picture; exits with 0.
int child_main(const QStringList& args)
{
  if (args.size() < 4 || args.at(0) != QLatin1String("burst") ||
      !zt::test::set_soft_limit(RLIMIT_NOFILE, args.at(1).toULong()))
    return 2;
  const QStringList files = args.mid(3);
  auto held = std::make_unique<held_descriptors>(args.at(2).toInt());
  const int combinations = int(files.size()) * zt::test::load_road_count;
  std::mutex mutex;
  std::condition_variable wake;
  bool go = false;
  std::map<QString, std::pair<int, int>> tally;
  std::vector<std::thread> threads;
  for (int k = 0; k < loaders; ++k)
    threads.emplace_back([&, k] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return go; });
      }
      for (int i = 0; i < combinations; ++i) {
        const int c = (k + i) % combinations;
        const QString& file = files.at(c % files.size());
        const bool loaded = zt::test::load_on(c / int(files.size()), file);
        const std::lock_guard<std::mutex> lock(mutex);
        ++tally[file].first;
        tally[file].second += loaded ? 0 : 1;
      }
    });
  {
    const std::lock_guard<std::mutex> lock(mutex);
    go = true;
  }
  wake.notify_all();
  for (std::thread& t : threads)
    t.join();
  held.reset();
  for (const auto& [file, loads] : tally)
    std::printf("burst %d %d %s\n", loads.first, loads.second, QFile::encodeName(file).constData());
  for (int road = 0; road < zt::test::load_road_count; ++road)
    for (const QString& file : files)
      for (int i = 0; i < later_loads; ++i)
        if (!zt::test::load_on(road, file))
          std::printf("later null %d %s\n", road, QFile::encodeName(file).constData());
  std::fflush(stdout);
  orv::exiftool::shutdown();
  return 0;
}

// The null loads of `file` in the burst, as the child wrote them; -1 when it wrote none.
int burst_nulls(const QByteArray& out, const QString& file)
{
  for (const QByteArray& line : out.split('\n'))
    if (line.startsWith("burst ") && line.endsWith(' ' + QFile::encodeName(file)))
      return line.split(' ').value(2).toInt();
  return -1;
}

// Lines of `err` that name `path` as not decoded; -1 when one of them gives a reason other than the
// limit on open files.
int refusals_of(const QByteArray& err, const QString& path)
{
  const QByteArray start = QFile::encodeName(path) + " is not decoded: ";
  int told = 0;
  for (const QByteArray& line : err.split('\n')) {
    if (!line.startsWith(start))
      continue;
    if (!line.endsWith(": Too many open files"))
      return -1;
    ++told;
  }
  return told;
}
}

class tst_loads_at_descriptor_limit : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  QStringList files;

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    for (const char* name : {"photo.jpg", "photo.png", "photo.tif"}) {
      files << dir.filePath(name);
      QVERIFY(zt::test::make_image(files.last(), 320, 240)); // the format by the name
    }
  }

  // Sixteen loads at once over the three roads at a limit of open files where they run out, many
  // runs, also with all but one or two of the descriptors held elsewhere in the program: the child
  // ends by itself, every load of the burst that gave no picture is told, with the limit on open
  // files as its reason (no ordinary file called unsupported), and every later load gives its
  // picture.
  void burst_then_later_loads_data()
  {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("runs");
    QTest::newRow("32") << 32 << -1 << 8;
    QTest::newRow("16") << 16 << -1 << 6;
    QTest::newRow("32_two_left") << 32 << 2 << 4;
    QTest::newRow("32_one_left") << 32 << 1 << 4;
  }
  void burst_then_later_loads()
  {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("UndefinedBehaviorSanitizer tests whether an object's memory can be read through a pipe, and "
          "with no descriptor free it reports every such object as having an invalid vptr");
#endif
    QFETCH(int, limit);
    QFETCH(int, left);
    QFETCH(int, runs);
    for (int run = 0; run < runs; ++run) {
      const zt::test::child_result child =
        zt::test::run_child(QStringList{"burst", QString::number(limit), QString::number(left)} + files, 240000);
      const QByteArray said = "run " + QByteArray::number(run) + (child.crashed ? ", crashed" : ", exit code ") +
                              QByteArray::number(child.exit_code) + ":\n" + child.out + child.err.right(6000);
      QVERIFY2(!child.crashed && child.exit_code == 0, said.constData());
      QVERIFY2(!child.out.contains("later null"), said.constData());
      QVERIFY2(!child.err.contains("Unsupported image format"), said.constData());
      int nulls = 0;
      for (const QString& file : files) {
        const int null_loads = burst_nulls(child.out, file);
        QVERIFY2(null_loads >= 0 && refusals_of(child.err, file) >= null_loads, said.constData());
        nulls += null_loads;
      }
      qInfo("run %d: %d loads of the burst gave no picture, each told", run, nulls);
    }
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_loads_at_descriptor_limit, child_main)
#include "tst_loads_at_descriptor_limit.moc"
