// Many loads at once under the user's address-space limit (ulimit -v): where this program's own
// memory runs out beside its decodes (the copy of a decoded picture, ExifTool's reply, Qt's
// reader), each load that can't be made fails alone with a line naming the file and this
// program's memory; none ends the program, none waits forever, none blames the decoder.
#include "dng_fixture.h"
#include "fixtures.h"
#include "load_roads.h"
#include "processes.h"
#include "zt_test.h"

#include "orv/decode_helper.h"
#include "orv/decode_helper_protocol.h"
#include "orv/decode_limit.h"
#include "orv/exiftool.h"
#include "orv/thread.h"

#include <QFile>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <malloc.h>
#include <mutex>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{
constexpr int loads_at_once = 16;

// A photo-sized JPEG: `w` x `h` pixels of a pattern that compresses about as a photo does.
bool write_photo(const QString& path, int w, int h)
{
  QImage photo(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgb((x * 7 + y * 13) & 0xFF, ((x >> 3) * (y >> 3)) & 0xFF, (x ^ y) & 0xFF);
  }
  return photo.save(path, "JPG", 90);
}

// Sets an address-space limit of what this process maps and takes every block malloc can still
// give into `taken`; false where the limit can't be set.
bool take_all_memory(std::vector<void*>& taken)
{
  taken.reserve(std::size_t(1) << 20);
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0)
    return false;
  limit.rlim_cur = std::min<rlim_t>(rlim_t(orv::held_bytes("VmSize")), limit.rlim_max);
  if (setrlimit(RLIMIT_AS, &limit) != 0)
    return false;
  for (std::size_t size = std::size_t(1) << 20; size >= 16; size /= 2)
    while (taken.size() < taken.capacity())
      if (void* block = std::malloc(size))
        taken.push_back(block);
      else
        break;
  return true;
}

// "<exe> --child loads <limit> <warm|first> <path>...": each path loaded on a toolkit thread of its
// own, all at once, under an address-space limit of <limit> MB, or of that many MB above what this
// process maps then for "+<limit>". The decoder helper and ExifTool run before the limit is set,
// and so do the loading threads (each waits to start); "warm" loads the first path on each road
// before too, "first" leaves the stores' own first loads (Qt's first reader, FreeImage's set-up;
// Qt's plugins load with the application) to the limit. Writes "null <path>" or "loaded <path>"
// for each load, then "after loaded" or "after null" for the first path loaded once more, alone,
// under the limit; exits with 0.
// "<exe> --child report <name>": under an address-space limit of what this process maps, with
// every block malloc can still give taken, tells that the load of <name> ran out of this program's
// memory; exits with 0.
int report_child(const QString& name)
{
  std::vector<void*> taken;
  if (!take_all_memory(taken))
    return 4;
  orv::report_own_memory_ran_out(name);
  for (void* block : taken)
    std::free(block);
  return 0;
}

// "<exe> --child adopted": a toolkit thread started as the program starts its threads, then, with
// no memory left, asks Qt for its thread (as any Qt call on it does: a QObject, a regular
// expression's match); writes "asked" once it returned, then exits with 0.
int adopted_child()
{
  std::mutex mutex;
  std::condition_variable wake;
  bool started = false, go = false;
  orv::thread_wait thread([&](orv::thread&) {
    std::unique_lock<std::mutex> lock(mutex);
    started = true;
    wake.notify_all();
    wake.wait(lock, [&] { return go; });
    QThread::currentThread();
  });
  std::vector<void*> taken;
  bool limited = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [&] { return started; });
    limited = take_all_memory(taken);
    go = true; // also where the limit could not be set: the thread must end for the join
  }
  wake.notify_all();
  thread.join();
  for (void* block : taken)
    std::free(block);
  if (!limited)
    return 4;
  std::cout << "asked" << std::endl;
  return 0;
}

// An address-space limit as the children are given it: "<n>" MB, or "+<n>" MB above what this
// process maps now.
std::uint64_t limit_bytes(const QString& limit)
{
  const bool above = limit.startsWith('+');
  return (limit.mid(above ? 1 : 0).toULongLong() << 20) + (above ? orv::held_bytes("VmSize") : 0);
}

// "<exe> --child rounds <limit> <stack> <rounds> (<roads> <path>)...": under an address-space limit
// of <limit> (limit_bytes) and, unless <stack> is 0, a stack limit of <stack> MB, both set before
// anything is decoded (so the decoder helper and its workers run under them too, as under "ulimit
// -v" and "ulimit -s"), each <path> is loaded on each of its <roads> in turn (digits, as
// zt::test::load_on numbers them), the pairs in order, <rounds> times. Writes "<round> <road>
// loaded|null" for each load and "workers <n>" for the most decoder workers seen running after a
// load; exits with 0.
int rounds_child(const QStringList& args)
{
  const rlim_t stack = rlim_t(args.at(2).toULongLong()) << 20;
  if (!zt::test::set_soft_limit(RLIMIT_AS, rlim_t(limit_bytes(args.at(1)))) ||
      (stack != 0 && !zt::test::set_soft_limit(RLIMIT_STACK, stack)))
    return 4;
  const int rounds = args.at(3).toInt();
  int most_workers = 0;
  for (int round = 0; round < rounds; ++round)
    for (int pair = 4; pair + 1 < args.size(); pair += 2)
      for (const QChar digit : args.at(pair)) {
        const int road = digit.digitValue();
        const bool loaded = zt::test::load_on(road, args.at(pair + 1));
        most_workers = std::max(most_workers, int(zt::test::child_pids(orv::decode_helper_pid()).size()));
        std::cout << round << ' ' << road << (loaded ? " loaded" : " null") << std::endl;
      }
  std::cout << "workers " << most_workers << std::endl;
  orv::exiftool::shutdown();
  return 0;
}

int child_main(const QStringList& args)
{
  if (args.size() == 2 && args.at(0) == QLatin1String("report"))
    return report_child(args.at(1));
  if (args.size() == 1 && args.at(0) == QLatin1String("adopted"))
    return adopted_child();
  if (args.size() >= 6 && args.size() % 2 == 0 && args.at(0) == QLatin1String("rounds"))
    return rounds_child(args);
  if (args.size() < 4 || args.at(0) != QLatin1String("loads"))
    return 2;
  const QStringList paths = args.mid(3);
  orv::exiftool::read_tags(paths.first());
  const unsigned char nothing[16] = {};
  orv::decode_helper_run(nothing, sizeof nothing).run("raw-identify", {}, orv::decode_limits_for(0, 16, 0, 0));
  if (args.at(2) == QLatin1String("warm"))
    for (int road = 0; road < 3; ++road)
      if (!zt::test::load_on(road, paths.first()))
        return 3;
  rlimit before{};
  if (getrlimit(RLIMIT_AS, &before) != 0)
    return 4;
  std::mutex mutex;
  std::condition_variable wake;
  bool go = false;
  int ready = 0;
  std::vector<int> loaded(std::size_t(paths.size()), 0);
  // The toolkit's threads, which the program's loads run on, each started as it would be, before
  // the limit; malloc keeps the two arenas the program, started under the limit, keeps from its
  // start (the threads' first allocations, before the limit, would make an arena each).
  mallopt(M_ARENA_MAX, 2);
  std::vector<std::unique_ptr<orv::thread_wait>> threads;
  for (int i = 0; i < paths.size(); ++i)
    threads.push_back(std::make_unique<orv::thread_wait>([&, i](orv::thread&) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        wake.notify_all();
        wake.wait(lock, [&] { return go; });
      }
      loaded[std::size_t(i)] = zt::test::load_on(i, paths.at(i)) ? 1 : 0;
    }));
  {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [&] { return ready == paths.size(); });
  }
  const std::uint64_t limit = limit_bytes(args.at(1));
  rlimit limited = before;
  limited.rlim_cur = std::min(rlim_t(limit), before.rlim_max);
  const bool set = setrlimit(RLIMIT_AS, &limited) == 0;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    go = true; // also where the limit could not be set: the threads must end for their joins
  }
  wake.notify_all();
  for (const auto& t : threads)
    t->join();
  if (!set)
    return 4;
  const bool after = zt::test::load_on(0, paths.first());
  setrlimit(RLIMIT_AS, &before);
  for (int i = 0; i < paths.size(); ++i)
    std::cout << (loaded[std::size_t(i)] ? "loaded " : "null ") << QFile::encodeName(paths.at(i)).constData()
              << std::endl;
  std::cout << (after ? "after loaded" : "after null") << std::endl;
  orv::exiftool::shutdown();
  return 0;
}
}

class tst_loads_under_address_space_limit : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  QStringList photos;

  // The photo of that name, made at its first use: "j6", "j24", "j48" JPEGs of 6, 24 and 48 MP,
  // "p16" and "t16" a 12 MP PNG and TIFF of 16 bits a channel, "d6" a camera file of 6 MP (one of 12
  // MP needs more than 512 MB at LibRaw's peak). Empty where it can't be made.
  QString photo_named(const QString& name)
  {
    static const QMap<QString, QSize> sizes{{"j6", {3000, 2000}},  {"j24", {6000, 4000}}, {"j48", {8000, 6000}},
                                           {"p16", {4000, 3000}}, {"t16", {4000, 3000}}, {"d6", {3000, 2000}}};
    const QSize size = sizes.value(name);
    const QString suffix = name.startsWith('j') ? "jpg" : name.startsWith('p') ? "png" : name.startsWith('t') ? "tif" : "dng";
    const QString path = dir.filePath(name + "." + suffix);
    if (QFile::exists(path))
      return path;
    bool made = false;
    if (suffix == "jpg")
      made = write_photo(path, size.width(), size.height());
    else if (suffix == "dng")
      made = zt::test::write_dng(path, zt::test::sample_dng(size.width(), size.height(), {1, 1, 256}));
    else
      made = zt::test::write_deep_image(path, size.width(), size.height());
    return made ? path : QString();
  }

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    const QString first = dir.filePath("photo_00.jpg");
    QVERIFY(write_photo(first, 4000, 3000));
    photos << first;
    for (int i = 1; i < loads_at_once; ++i) {
      const QString copy = dir.filePath(QString("photo_%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
      QVERIFY(QFile::copy(first, copy));
      photos << copy;
    }
  }

  // Sixteen 12 MP JPEGs loaded at once on the three roads under an address-space limit, several
  // runs: 1 GiB, as a user may set it; and just above what the process maps, where most loads
  // can't be made. The child ends by itself, every load that gave no picture is told on standard
  // error naming its file, none blames the decoder for what this program could not hold, and a
  // load alone afterwards, under the same limit, gives its picture.
  void sixteen_loads_at_once_data()
  {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("runs");
    QTest::newRow("1_gib") << "1024" << "warm" << 4;
    QTest::newRow("1_gib_first_loads") << "1024" << "first" << 2;
    QTest::newRow("128_mb_room") << "+128" << "warm" << 2;
    QTest::newRow("no_room_first_loads") << "+0" << "first" << 2;
  }
  void sixteen_loads_at_once()
  {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer's shadow memory does not fit an address-space limit of 1 GiB");
#endif
    QFETCH(QString, limit);
    QFETCH(QString, start);
    QFETCH(int, runs);
    for (int run = 0; run < runs; ++run) {
      const zt::test::child_result child = zt::test::run_child(QStringList{"loads", limit, start} + photos, 180000);
      const QByteArray said = "run " + QByteArray::number(run) + ":\n" + child.out + child.err.right(6000);
      QVERIFY2(!child.crashed && child.exit_code == 0, said.constData());
      const QList<QByteArray> told = child.err.split('\n');
      int refused = 0;
      for (const QByteArray& line : child.out.split('\n')) {
        if (!line.startsWith("null "))
          continue;
        const QByteArray start = line.mid(5) + " is not decoded: ";
        QVERIFY2(std::any_of(told.begin(), told.end(), [&](const QByteArray& l) { return l.startsWith(start); }),
                 said.constData());
        ++refused;
      }
      QVERIFY2(!child.err.contains("handed over"), said.constData());
      QVERIFY2(child.out.contains("after loaded"), said.constData());
      qInfo("run %d: %d of %d loads gave no picture", run, refused, loads_at_once);
    }
  }

  // Photos loaded again and again, everything (the decoder helper and its workers too) under an
  // address-space limit, as a user sets it; each row names the roads and photos of one round in
  // turn. A worker kept for the next decode must leave it the room a fresh worker has, whatever
  // it decodes (after a thumbnail, Qt's pool threads and malloc's arenas; after a FreeImage load,
  // what was kept for its picture), and no decode may wait for a thread of Qt's pool that could
  // not start (where each thread's stack is 128 MB, "ulimit -s", or where a 16-bit picture's
  // conversion finds no room for the threads Qt starts): every load gives its picture, and the
  // kept workers stay within the helper's cap. This program gives a freed picture's memory back,
  // so a large photo that loads as the first load of a process loads after smaller ones too.
  // Just above what the program maps, where not even a fresh worker has room for the picture,
  // each load through the FreeImage store is refused with one line giving what the limit left and
  // what the picture takes.
  void photos_in_kept_workers_data()
  {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QString>("rounds");
    QTest::addColumn<QStringList>("steps"); // roads, then photo, for each step
    QTest::addColumn<bool>("room");
    QTest::newRow("thumbnail_then_stores_512_mb") << "512" << "0" << "5" << QStringList{"201", "j24"} << true;
    QTest::newRow("thumbnails_with_stacks_of_128_mb") << "512" << "128" << "3" << QStringList{"2", "j24"} << true;
    QTest::newRow("every_kind_512_mb") << "512" << "0" << "2"
                                       << QStringList{"012", "j6",  "0",   "d6", "01", "p16",
                                                      "01",  "t16", "012", "j24", "0",  "d6"}
                                       << true;
    QTest::newRow("deep_tiff_through_qt_320_mb") << "320" << "0" << "2" << QStringList{"1", "t16"} << true;
    QTest::newRow("large_photo_first") << "+218" << "0" << "1" << QStringList{"1", "j48"} << true;
    QTest::newRow("large_photo_after_others") << "+218" << "0" << "1" << QStringList{"01", "j6", "1", "j48"}
                                              << true;
    QTest::newRow("no_room_in_a_fresh_worker") << "+48" << "0" << "2" << QStringList{"0", "j24"} << false;
  }
  void photos_in_kept_workers()
  {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer's shadow memory does not fit an address-space limit of 512 MB");
#endif
    QFETCH(QString, limit);
    QFETCH(QString, stack);
    QFETCH(QString, rounds);
    QFETCH(QStringList, steps);
    QFETCH(bool, room);
    QStringList arguments{"rounds", limit, stack, rounds};
    int loads = 0;
    for (int i = 0; i + 1 < steps.size(); i += 2) {
      const QString photo = photo_named(steps.at(i + 1));
      QVERIFY(!photo.isEmpty());
      arguments << steps.at(i) << photo;
      loads += rounds.toInt() * int(steps.at(i).size());
    }
    const zt::test::child_result child = zt::test::run_child(arguments, 300000);
    const QByteArray said = child.out + child.err.right(6000);
    QVERIFY2(!child.crashed && child.exit_code == 0, said.constData());
    QVERIFY2(child.out.count(room ? " loaded\n" : " null\n") == loads, said.constData());
    const int workers = child.out.mid(child.out.indexOf("workers ") + 8).trimmed().toInt();
    QVERIFY2(workers <= 16, said.constData());
    // "... left beside the <n> MB it mapped; the picture takes up to <n> MB as it is decoded and
    // converted (...)"
    const QRegularExpression told("^" + QRegularExpression::escape(arguments.last()) +
                                  " is not decoded: the decoder needed more memory than the (\\d+) MB the "
                                  "address-space limit of (\\d+) MB \\(ulimit -v\\) left beside the \\d+ MB it "
                                  "mapped; the picture takes up to (\\d+) MB as it is decoded and converted \\(",
                                  QRegularExpression::MultilineOption);
    int lines = 0;
    for (auto match = told.globalMatch(QString::fromUtf8(child.err)); match.hasNext(); ++lines) {
      const QRegularExpressionMatch m = match.next();
      QVERIFY2(m.captured(1).toInt() < m.captured(2).toInt() && m.captured(1).toInt() < m.captured(3).toInt(),
               said.constData());
    }
    QVERIFY2(lines == (room ? 0 : loads), said.constData());
    QVERIFY2(child.err.count(" is not decoded: ") == lines, said.constData());
  }

  // Qt makes its data for a thread it did not start at the first Qt call there, and ends the
  // process where that allocation fails: a toolkit thread has them from its start, so that a Qt
  // call on it with no memory left (a load's first) ends nothing.
  void toolkit_thread_is_known_to_qt_from_its_start()
  {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer's shadow memory does not fit an address-space limit");
#endif
    const zt::test::child_result child = zt::test::run_child({"adopted"});
    QVERIFY2(!child.crashed && child.exit_code == 0 && child.out.contains("asked"), child.err.constData());
  }

  // A load whose own memory ran out, where not even its file's name can be copied any more, is
  // told naming that file (a long name, beyond ASCII), not as some image.
  void line_names_the_file_when_no_memory_is_left()
  {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer's shadow memory does not fit an address-space limit");
#endif
    const QString name = "/media/card/DCIM/Sommer am Meer mit Ämilie und Jörg 😀 " + QString(120, 'x') + ".jpg";
    const zt::test::child_result child = zt::test::run_child({"report", name});
    QVERIFY2(!child.crashed && child.exit_code == 0, child.err.constData());
    QVERIFY2(child.err.contains(name.toUtf8() + " is not decoded: this program ran out of memory under the "
                                                "address-space limit of "),
             child.err.constData());
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_loads_under_address_space_limit, child_main)
#include "tst_loads_under_address_space_limit.moc"
