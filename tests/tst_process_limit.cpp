// The user's process limit (RLIMIT_NPROC; a pids cgroup or systemd's TasksMax does the same) may
// leave the program no thread at any moment: wherever the program starts a thread of its own,
// one that can't be started ends no process and hangs nothing. The work runs on the calling
// thread where it can (band threads), or fails with its reason and a result the caller sees,
// and the next request tries again. Each case runs in a child that becomes an ordinary user
// (root passes over the limit), as `prlimit --nproc=N` does for one.
#include "dng_fixture.h"
#include "fixtures.h"
#include "load_roads.h"
#include "zt_test.h"

#include "orv/async.h"
#include "orv/exiftool.h"
#include "orv/image_simple.h"
#include "orv/image_threaded_process.h"
#include "orv/image_unified.h"
#include "orv/thread_pool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char* const refused = "Resource temporarily unavailable";

void nap(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// True once `done` holds, asked every 10 ms for up to `timeout_ms`.
bool soon(const std::function<bool()>& done, int timeout_ms = 20000)
{
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeout_ms)
    nap(10);
  return done();
}

// A child's verdict: 0, or 1 with why on standard error.
int verdict(const std::string& failure)
{
  if (failure.empty())
    return 0;
  std::fprintf(stderr, "child failed: %s\n", failure.c_str());
  return 1;
}

// Children, each run as a user of its own whose limit first leaves no thread to start.

std::string pool_child()
{
  orv::thread_pool<void> pool(2);
  std::atomic<int> ran{0};
  const auto task = [&ran](orv::thread&) { ++ran; };
  if (pool.add_task(task))
    return "a pool without a worker took a task";
  if (pool.start_failure() != refused)
    return "the pool says it was refused for " + pool.start_failure();
  zt::test::set_process_limit(RLIM_INFINITY);
  if (!pool.add_task(task))
    return "the pool takes no task once threads can be started: " + pool.start_failure();
  return soon([&] { return ran == 1; }) ? std::string() : "the task did not run";
}

// A 301 x 211 picture half opaque, half clear.
orv::image_unified<orv::image_simple<4>> sample_picture()
{
  orv::image_unified<orv::image_simple<4>> image(301, 211, false);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.get(x, y).value = (x < 150 ? 0xFF000000u : 0u) | (quint32(x * 40503u + y * 2654435761u) & 0xFFFFFFu);
  return image;
}

bool same_pixels(const orv::image_unified<orv::image_simple<4>>& a, const orv::image_unified<orv::image_simple<4>>& b)
{
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.get(x, y).value != b.get(x, y).value)
        return false;
  return true;
}

// Rows and runs of scan lines each covered once; the same gamma and shadow (whose two blurs run
// on a pool of their own) as with threads.
std::string bands_child()
{
  std::vector<int> rows(997, 0);
  orv::image_threaded_process(QRect(0, 0, 3, int(rows.size())), [&rows](QRect band) {
    for (int y = band.top(); y <= band.bottom(); ++y)
      ++rows[std::size_t(y)];
  });
  if (std::count(rows.begin(), rows.end(), 1) != std::ptrdiff_t(rows.size()))
    return "a band ran other than once";
  auto gamma_threadless = sample_picture(), gamma_threaded = sample_picture();
  auto shadow_threadless = sample_picture(), shadow_threaded = sample_picture();
  gamma_threadless.gamma(0.45f);
  shadow_threadless.shadow_artificial(0.6f, 0.05f, 0.02f, 0.01f, 0.01f);
  zt::test::set_process_limit(RLIM_INFINITY);
  gamma_threaded.gamma(0.45f);
  shadow_threaded.shadow_artificial(0.6f, 0.05f, 0.02f, 0.01f, 0.01f);
  if (!same_pixels(gamma_threadless, gamma_threaded))
    return "gamma without threads differs";
  if (!same_pixels(shadow_threadless, shadow_threaded))
    return "the shadow without threads differs";
  return same_pixels(shadow_threaded, sample_picture()) ? "the shadow changed nothing" : std::string();
}

std::string async_child()
{
  auto ran = std::make_shared<std::atomic<bool>>(false);
  const std::string why = orv::async([ran] { *ran = true; });
  if (why != refused)
    return "async said \"" + why + "\"";
  nap(200);
  if (*ran)
    return "a job that was not started ran";
  zt::test::set_process_limit(RLIM_INFINITY);
  const std::string then = orv::async([ran] { *ran = true; });
  if (!then.empty())
    return "async still says " + then;
  return soon([ran] { return ran->load(); }) ? std::string() : "the job did not run";
}

// The decoder helper is started from a thread of its own: a decode that can't start it is
// refused (its line on standard error), and the next starts it.
std::string decode_child(const QString& photo)
{
  orv::image_unified<orv::image_simple<3>> first, second;
  if (first.load(photo, true))
    return "a decode without a thread to start the helper from gave a picture";
  zt::test::set_process_limit(RLIM_INFINITY);
  return second.load(photo, true) ? std::string() : "the next decode gave no picture";
}

// ExifTool's worker thread that can't be started fails the read at once, not after a wait;
// the next read starts it. The thread started with the application, and is ended first.
std::string exiftool_child(const QString& photo)
{
  orv::exiftool::shutdown();
  QElapsedTimer clock;
  clock.start();
  if (!orv::exiftool::read_tags(photo).empty())
    return "a read without ExifTool's thread gave tags";
  if (clock.elapsed() > 10000)
    return "the failed read took " + std::to_string(clock.elapsed()) + " ms";
  zt::test::set_process_limit(RLIM_INFINITY);
  const orv::exif_tag_map tags = orv::exiftool::read_tags(photo);
  orv::exiftool::shutdown();
  return tags.count(QStringLiteral("FileName")) ? std::string() : "the next read gave no tags";
}

// Eight threads, started before the limit is set (at `limit` processes and threads of the user),
// load: the first a 12 MP DNG in the FreeImage store, the others a JPEG on the three roads in
// turn while it does, each at least three times. Says on standard output "tally <loads> <null
// loads> <file>" for each file and "camera decoded" where the DNG gave a picture.
std::string loads_child(rlim_t limit, const QString& photo, const QString& camera)
{
  std::mutex mutex;
  std::condition_variable gate;
  bool open = false;
  std::map<QString, std::pair<int, int>> tally;
  bool camera_decoded = false;
  std::atomic<bool> camera_done{false};
  const auto count = [&](const QString& path, bool loaded) {
    const std::lock_guard<std::mutex> lock(mutex);
    ++tally[path].first;
    tally[path].second += loaded ? 0 : 1;
    camera_decoded = camera_decoded || (loaded && path == camera);
  };
  std::vector<std::thread> loaders;
  for (int k = 0; k < 8; ++k)
    loaders.emplace_back([&, k] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        gate.wait(lock, [&] { return open; });
      }
      if (k == 0) {
        count(camera, zt::test::load_on(0, camera));
        camera_done = true;
        return;
      }
      for (int i = 0; i < 3 || !camera_done; ++i)
        count(photo, zt::test::load_on(k + i, photo));
    });
  if (!zt::test::set_process_limit(limit))
    return "the limit can't be set";
  {
    const std::lock_guard<std::mutex> lock(mutex);
    open = true;
  }
  gate.notify_all();
  for (std::thread& loader : loaders)
    loader.join();
  zt::test::set_process_limit(RLIM_INFINITY);
  orv::exiftool::shutdown();
  for (const auto& [path, loads] : tally)
    std::printf("tally %d %d %s\n", loads.first, loads.second, QFile::encodeName(path).constData());
  if (camera_decoded)
    std::printf("camera decoded\n");
  std::fflush(stdout);
  return {};
}

int child_main(const QStringList& args)
{
  if (args.isEmpty() || !zt::test::become_ordinary_user())
    return 2;
  const QString what = args.first();
  if (what == "loads" && args.size() == 4)
    return verdict(loads_child(rlim_t(args[1].toULong()), args[2], args[3]));
  if (!zt::test::set_process_limit(1))
    return 2;
  if (what == "pool")
    return verdict(pool_child());
  if (what == "bands")
    return verdict(bands_child());
  if (what == "async")
    return verdict(async_child());
  if (what == "decode" && args.size() == 2)
    return verdict(decode_child(args[1]));
  if (what == "exiftool" && args.size() == 2)
    return verdict(exiftool_child(args[1]));
  return 2;
}

// Lines of `err` that name `path` as not decoded.
int refusals_of(const QByteArray& err, const QString& path)
{
  return err.count(QFile::encodeName(path) + " is not decoded: ");
}
}

class tst_process_limit : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase()
  {
    ZT_SKIP_WITHOUT_CHILD_AS_OTHER_USER("the user's process limit");
    shared = zt::test::folder_for_other_users();
    photo = shared + "/photo.jpg";
    camera = shared + "/camera.dng";
    // Small enough that Qt converts it on the calling thread: below a few threads Qt's own
    // conversion in its thread pool hangs.
    QVERIFY(zt::test::write_jpeg(photo, 300, 200));
    QVERIFY(zt::test::write_dng(camera, zt::test::sample_dng(4032, 3024)));
    for (const QString& file : {photo, camera})
      QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
  }

  // A pool none of whose workers can be started takes no task, and says why; the next task,
  // once a thread can be started, starts a worker and runs.
  void pool_without_a_thread_takes_no_task_until_one_starts() { verify_child({"pool"}); }

  // Bands whose threads can't be started run on the calling thread, with the same result.
  void bands_without_threads_run_on_the_calling_thread() { verify_child({"bands"}); }

  // A job that gets no thread is not started, and the caller hears why.
  void async_without_a_thread_says_why() { verify_child({"async"}); }

  void decode_without_a_thread_to_start_the_helper_is_refused()
  {
    const QByteArray err = verify_child({"decode", photo});
    if (QTest::currentTestFailed())
      return;
    QVERIFY2(err.contains(QFile::encodeName(photo) + " is not decoded: the decoder helper ") &&
               err.contains(QByteArray(" can't be started: no thread to start it from (") + refused + ")"),
             err.constData());
  }

  void exiftool_without_its_thread_fails_the_read()
  {
    const QByteArray err = verify_child({"exiftool", photo});
    if (QTest::currentTestFailed())
      return;
    QVERIFY2(err.contains("Worker thread can't be started"), err.constData());
  }

  // Eight threads loading at the user's process limit of 9 to 24: the child ends by itself,
  // every null load is told on standard error, and from 16 on the DNG decodes (LibRaw's team,
  // which can't be started there, tried again with one thread).
  void loads_at_the_process_limit_data()
  {
    QTest::addColumn<int>("limit");
    for (int limit : {9, 12, 16, 20, 24})
      QTest::newRow(qPrintable(QString::number(limit))) << limit;
  }
  void loads_at_the_process_limit()
  {
    QFETCH(int, limit);
    const zt::test::child_result result =
      zt::test::run_child_becoming_ordinary_user({"loads", QString::number(limit), photo, camera}, 240000);
    QVERIFY2(!result.crashed && result.exit_code == 0, result.err.right(3000).constData());
    const QList<QByteArray> lines = result.out.split('\n');
    int told = 0;
    for (const QString& file : {photo, camera}) {
      const auto line = std::find_if(lines.begin(), lines.end(), [&file](const QByteArray& l) {
        return l.startsWith("tally ") && l.endsWith(' ' + QFile::encodeName(file));
      });
      QVERIFY2(line != lines.end(), result.out.constData());
      const int nulls = line->split(' ').value(2).toInt();
      QVERIFY2(refusals_of(result.err, file) >= nulls,
               qPrintable(QString("%1 null loads of %2, told %3 times:\n%4")
                            .arg(nulls)
                            .arg(file)
                            .arg(refusals_of(result.err, file))
                            .arg(QString::fromLocal8Bit(result.err.right(3000)))));
      told += nulls;
    }
    if (limit >= 16)
      QVERIFY2(result.out.contains("camera decoded"), result.err.right(3000).constData());
    qInfo("%d null loads, each told", told);
  }

private:
  // Runs the child and checks that it ended by itself with 0 (a failure is recorded); its
  // standard error.
  QByteArray verify_child(const QStringList& args)
  {
    const zt::test::child_result result = zt::test::run_child_becoming_ordinary_user(args, 60000);
    if (result.crashed || result.exit_code != 0)
      QTest::qFail(result.err.constData(), __FILE__, __LINE__);
    return result.err;
  }

  QString shared, photo, camera;
};

ZT_TEST_MAIN_WITH_CHILD(tst_process_limit, child_main)
#include "tst_process_limit.moc"
