#include "dng_fixture.h"
#include "fixtures.h"
#include "processes.h"
#include "stream_capture.h"
#include "zt_test.h"

#include "orv/decode_helper.h"
#include "orv/raw_decoder.h"

#include "orv/image_simple.h"
#include "orv/image_unified.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <csignal>
#include <future>
#include <optional>
#include <iostream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using bytes = std::vector<unsigned char>;

orv::raw_decode_result decode(const bytes& data)
{
  std::vector<unsigned char> pixels;
  return orv::decode_raw(data.data(), data.size(), 0x140, [&pixels](int width, int height) {
    pixels.resize(std::size_t(width) * std::size_t(height) * 6);
    return orv::raw_target{pixels.data(), std::ptrdiff_t(width) * 6};
  });
}

// The helper started afresh, with no workers.
void restart_helper()
{
  orv::set_decode_helper_for_tests(orv::decode_helper_program());
}

// The helper restarted under a user's limit lowered to `value`, as started by a user's shell,
// for as long as this lives (this process holds the limit too); restarted under the old one after.
class helper_under_limit
{
public:
  helper_under_limit(int resource, rlim_t value) : resource(resource)
  {
    rlimit lowered{};
    lowered_ok = getrlimit(resource, &before) == 0;
    lowered = before;
    lowered.rlim_cur = value;
    lowered_ok = lowered_ok && setrlimit(resource, &lowered) == 0;
    restart_helper();
  }
  ~helper_under_limit() { lift(); }
  helper_under_limit(const helper_under_limit&) = delete;
  helper_under_limit& operator=(const helper_under_limit&) = delete;

  bool lowered() const { return lowered_ok; }

  // False for an address-space limit in a build with AddressSanitizer: its shadow memory passes
  // any such limit, so that this process could start no helper under it.
  static bool possible(int resource)
  {
#ifdef __SANITIZE_ADDRESS__
    return resource != RLIMIT_AS;
#else
    return resource >= 0;
#endif
  }

  void lift()
  {
    if (std::exchange(lowered_ok, false))
      setrlimit(resource, &before);
    restart_helper();
  }

private:
  int resource;
  rlimit before{};
  bool lowered_ok = false;
};

// OMP_NUM_THREADS set to `threads` for as long as this lives: LibRaw's team in helpers started
// meanwhile, as on a machine of that many hardware threads.
class openmp_team
{
public:
  explicit openmp_team(const QByteArray& threads)
    : before(qgetenv("OMP_NUM_THREADS")), was_set(qEnvironmentVariableIsSet("OMP_NUM_THREADS"))
  {
    qputenv("OMP_NUM_THREADS", threads);
  }
  ~openmp_team()
  {
    if (was_set)
      qputenv("OMP_NUM_THREADS", before);
    else
      qunsetenv("OMP_NUM_THREADS");
  }
  openmp_team(const openmp_team&) = delete;
  openmp_team& operator=(const openmp_team&) = delete;

private:
  QByteArray before;
  bool was_set;
};

// An environment variable set to `value` for as long as this lives, as the user's shell would
// set it for the program: helpers started meanwhile inherit it.
class environment_variable
{
public:
  environment_variable(const char* name, const QByteArray& value)
    : name(name), before(qgetenv(name)), was_set(qEnvironmentVariableIsSet(name))
  {
    qputenv(name, value);
  }
  ~environment_variable()
  {
    if (was_set)
      qputenv(name, before);
    else
      qunsetenv(name);
  }
  environment_variable(const environment_variable&) = delete;
  environment_variable& operator=(const environment_variable&) = delete;

private:
  const char* name;
  QByteArray before;
  bool was_set;
};

// A decode of `data` by `job` under `limits`, handed straight to the helper: empty when it
// replied "ok", else why not.
std::string run_job(const bytes& data, const char* job, const orv::decode_limits& limits)
{
  orv::decode_helper_run run(data.data(), data.size());
  return run.run(job, {}, limits);
}

// `count` decodes at once that never end by themselves, each holding a worker of a fresh helper,
// their workers stopped once all run (they would keep processors busy); the workers' ids.
QList<qint64> stopped_endless_decodes(int count, std::vector<std::future<std::string>>& decodes)
{
  restart_helper();
  const bytes endless = zt::test::phase_one_loop();
  const orv::decode_limits unlimited{std::uint64_t(512) << 20, 100000, 100000000};
  for (int i = 0; i < count; ++i)
    decodes.push_back(std::async(std::launch::async, [endless, unlimited] {
      return run_job(endless, "raw-identify", unlimited);
    }));
  QElapsedTimer clock;
  clock.start();
  QList<qint64> workers;
  while (workers.size() < count && clock.elapsed() < 120000) {
    QTest::qWait(50);
    workers = zt::test::child_pids(orv::decode_helper_pid());
  }
  for (qint64 worker : workers)
    ::kill(pid_t(worker), SIGSTOP);
  return workers;
}

bool loads(const QString& path)
{
  orv::image_unified<orv::image_simple<3>> img;
  return img.load(path, true);
}

// The cgroup hierarchy (version 1's pids, or version 2) a test may make groups in, as root;
// empty where there is none.
QString pids_cgroup_root()
{
  if (geteuid() != 0)
    return {};
  for (const QString& root : {QStringLiteral("/sys/fs/cgroup/pids"), QStringLiteral("/sys/fs/cgroup")})
    if (QFile::exists(root + "/cgroup.procs"))
      return root;
  return {};
}

bool write_text(const QString& path, const QByteArray& text)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

// A cgroup of its own that caps how many processes and threads its members may have.
class process_cap
{
public:
  process_cap()
  {
    const QString root = pids_cgroup_root();
    if (root.isEmpty())
      return;
    const QString made = root + "/zt-test-" + QString::number(getpid());
    if (QDir().mkdir(made) && QFile::exists(made + "/pids.max"))
      group = made;
    else
      QDir().rmdir(made);
    parent = root;
  }
  ~process_cap()
  {
    if (group.isEmpty())
      return;
    QFile procs(group + "/cgroup.procs");
    if (procs.open(QIODevice::ReadOnly))
      for (const QByteArray& pid : procs.readAll().split('\n'))
        if (!pid.isEmpty())
          write_text(parent + "/cgroup.procs", pid);
    // A process that just ended may hold it a moment longer.
    for (int attempt = 0; attempt < 100 && !QDir().rmdir(group); ++attempt)
      QTest::qWait(50);
  }
  process_cap(const process_cap&) = delete;
  process_cap& operator=(const process_cap&) = delete;

  bool usable() const { return !group.isEmpty(); }
  bool hold(qint64 pid) { return write_text(group + "/cgroup.procs", QByteArray::number(pid)); }
  // No process or thread more than the group holds now and `more`; "max" lifts the cap.
  bool cap_at_current(int more = 0)
  {
    const QByteArray now = current();
    return !now.isEmpty() && set_max(QByteArray::number(now.toInt() + more));
  }
  bool lift() { return set_max("max"); }

private:
  QByteArray current() const
  {
    QFile file(group + "/pids.current");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
  }
  bool set_max(const QByteArray& value) { return !value.isEmpty() && write_text(group + "/pids.max", value); }

  QString parent, group;
};

// The helper's worker busy with a decode that keeps a processor busy; 0 when none is seen.
qint64 running_decode()
{
  QElapsedTimer clock;
  clock.start();
  qint64 worker = 0;
  while (!worker && clock.elapsed() < 15000)
    if (const qint64 helper = orv::decode_helper_pid())
      worker = zt::test::busy_child(helper, 1000);
  return worker;
}
}

class tst_decode_helper : public QObject
{
  Q_OBJECT

private slots:
  // However a decode's process or the helper itself ends or stops in mid-decode (here LibRaw
  // walking the Phase One file's endless directory), that decode is refused with the reason,
  // this process goes on, and the next decode works. A stopped decode ends at its time on the
  // clock, a stopped helper at that and the grace the program gives it: short ones here.
  void decode_ended_from_outside_is_a_refusal_data()
  {
    QTest::addColumn<bool>("whole_helper");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("wall_ms");
    QTest::addColumn<QString>("reason");
    QTest::newRow("aborted") << false << SIGABRT << 600000 << "the decoder ended on signal 6 (SIGABRT)";
    QTest::newRow("killed") << false << SIGKILL << 600000 << "the decoder ended on signal 9 (SIGKILL)";
    QTest::newRow("stopped") << false << SIGSTOP << 5000 << "the decoder took longer than 5 s";
    QTest::newRow("helper_killed") << true << SIGKILL << 600000 << "the decoder helper ended during the decode";
    QTest::newRow("helper_stopped") << true << SIGSTOP << 5000 << "the decoder helper stopped answering";
  }
  void decode_ended_from_outside_is_a_refusal()
  {
    QFETCH(bool, whole_helper);
    QFETCH(int, signal);
    QFETCH(int, wall_ms);
    QFETCH(QString, reason);
    const bytes hanging = zt::test::phase_one_loop();
    const orv::decode_limits limits{std::uint64_t(512) << 20, 100000, std::uint64_t(wall_ms)};
    auto refused = std::async(std::launch::async, [&hanging, limits] { return run_job(hanging, "raw-identify", limits); });
    const qint64 decoding = running_decode(), helper = orv::decode_helper_pid();
    QVERIFY(decoding != 0);
    ::kill(pid_t(whole_helper ? helper : decoding), signal);
    const std::string why = refused.get();
    QVERIFY2(QString::fromStdString(why).startsWith(reason), why.c_str());
    QTRY_VERIFY(zt::test::process_gone(decoding));
    if (whole_helper)
      QTRY_VERIFY(zt::test::process_gone(helper));
    QVERIFY(decode(zt::test::sample_dng()).ok);
  }

  // A stopped helper that the program ends for one decode's silence held others, whose own limits
  // were far off: they are told the same reason, not that the helper ended by itself.
  void decodes_held_by_a_stopped_helper_say_it_stopped_answering()
  {
    restart_helper();
    const bytes hanging = zt::test::phase_one_loop();
    std::vector<std::future<std::string>> held;
    for (const std::uint64_t wall_ms : {5000, 600000}) {
      const orv::decode_limits limits{std::uint64_t(512) << 20, 100000, wall_ms};
      held.push_back(std::async(std::launch::async, [&hanging, limits] { return run_job(hanging, "raw-identify", limits); }));
    }
    qint64 helper = 0;
    QTRY_VERIFY_WITH_TIMEOUT((helper = orv::decode_helper_pid()) != 0 && zt::test::child_pids(helper).size() == 2,
                             120000);
    ::kill(pid_t(helper), SIGSTOP);
    for (auto& decode : held) {
      const std::string why = decode.get();
      QVERIFY2(QString::fromStdString(why).startsWith("the decoder helper stopped answering"), why.c_str());
    }
    QTRY_VERIFY(zt::test::process_gone(helper));
    QVERIFY(decode(zt::test::sample_dng()).ok);
  }

  // A decode that commits more than its cap fails there, as a refusal; the next decode works.
  void decode_past_its_memory_cap_is_a_refusal()
  {
    const bytes photo = zt::test::sample_dng(2000, 1500);
    orv::set_decode_memory_for_tests(64 << 20);
    const orv::raw_decode_result capped = decode(photo);
    orv::set_decode_memory_for_tests(0);
    QVERIFY(!capped.ok);
    QVERIFY2(!capped.refusal.empty(), "no reason");
    QVERIFY(decode(photo).ok);
  }

  // With the workers at their cap, all kept and idle (16 decodes ran at once), a camera RAW
  // decode, which needs a fresh worker, retires an idle one instead of waiting behind them.
  void camera_decode_at_the_worker_cap_retires_an_idle_worker()
  {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    QVERIFY(zt::test::write_jpeg(photo, 2400, 1600));
    restart_helper();
    constexpr int cap = 16;
    for (int round = 0; round < 20 && zt::test::child_pids(orv::decode_helper_pid()).size() < cap; ++round) {
      std::vector<std::future<bool>> at_once;
      for (int i = 0; i < cap; ++i)
        at_once.push_back(std::async(std::launch::async, [&photo] { return loads(photo); }));
      for (auto& one : at_once)
        QVERIFY(one.get());
    }
    QCOMPARE(zt::test::child_pids(orv::decode_helper_pid()).size(), cap);
    const qint64 helper = orv::decode_helper_pid();
    const orv::raw_decode_result camera = decode(zt::test::sample_dng());
    QVERIFY2(camera.ok, camera.refusal.c_str());
    QVERIFY(loads(photo));
    QCOMPARE(orv::decode_helper_pid(), helper);
    QVERIFY(zt::test::child_pids(helper).size() <= cap);
  }

  // A decode that finds every worker busy waits for one, however long past its own limits that
  // takes: the helper still answers, so it is not taken for a stopped one; and the decodes
  // already running are not cut.
  void decode_waits_for_a_busy_worker()
  {
    std::vector<std::future<std::string>> endless;
    const QList<qint64> workers = stopped_endless_decodes(16, endless);
    QCOMPARE(workers.size(), 16);
    const qint64 helper = orv::decode_helper_pid();
    const orv::decode_limits quick{std::uint64_t(256) << 20, 10, 5000};
    const bytes photo = zt::test::sample_dng();
    auto waiting = std::async(std::launch::async, [&photo, quick] { return run_job(photo, "raw-identify", quick); });
    // Past the time the program gives a silent helper for a decode of those limits.
    const auto silent_helper_given = std::chrono::milliseconds(quick.wall_ms + 10000 + 2000);
    QCOMPARE(waiting.wait_for(silent_helper_given), std::future_status::timeout);
    QCOMPARE(orv::decode_helper_pid(), helper);
    ::kill(pid_t(workers.first()), SIGKILL);
    const std::string why = waiting.get();
    QVERIFY2(why.empty(), why.c_str());
    for (qint64 worker : workers)
      ::kill(pid_t(worker), SIGKILL);
    for (auto& one : endless) {
      const std::string ended = one.get();
      QVERIFY2(QString::fromStdString(ended).contains("ended on signal 9"), ended.c_str());
    }
    QCOMPARE(orv::decode_helper_pid(), helper);
  }

  // At the process limit (here a cgroup's cap), a decode that can't have a worker while none is
  // busy to wait for is refused at once with the reason; one whose worker can't start LibRaw's
  // threads (libgomp ends it) is tried again with one thread, and decodes. The next decode works.
  void decode_short_of_processes_is_refused_data()
  {
    QTest::addColumn<int>("more"); // processes and threads the helper may start beyond its own
    QTest::addColumn<QString>("reason"); // empty: decoded
    QTest::newRow("no_worker") << 0 << "the decoder helper can't start a decoder: Resource temporarily unavailable";
    QTest::newRow("no_threads") << 1 << QString();
  }
  void decode_short_of_processes_is_refused()
  {
    QFETCH(int, more);
    QFETCH(QString, reason);
    const openmp_team team("4");
    restart_helper();
    QVERIFY(decode(zt::test::sample_dng()).ok); // the helper runs, one worker kept
    process_cap cap;
    if (!cap.usable())
      QSKIP("no pids cgroup can be made here (not root, or no such controller)");
    QVERIFY(cap.hold(orv::decode_helper_pid()));
    QVERIFY(cap.cap_at_current(more));
    zt::test::stream_capture err(std::cerr);
    const orv::raw_decode_result capped = decode(zt::test::sample_dng()); // needs a fresh worker
    const std::string said = err.text();
    QVERIFY2(capped.ok == reason.isEmpty(), capped.refusal.c_str());
    QCOMPARE(QString::fromStdString(capped.refusal), reason);
    if (reason.isEmpty()) // libgomp's own line goes to standard error as it came
      QVERIFY2(said.find("LibRaw's threads could not be started; decoding again on one thread") != std::string::npos,
               said.c_str());
    QVERIFY(cap.lift());
    const orv::raw_decode_result decoded = decode(zt::test::sample_dng());
    QVERIFY2(decoded.ok, decoded.refusal.c_str());
  }

  // Descriptors that run out (a low `ulimit -n`) refuse the decode with the errno's words, not
  // as memory; the next decode works.
  void descriptors_run_out_is_a_refusal()
  {
    const bytes photo = zt::test::sample_dng(64, 48);
    QVERIFY(decode(photo).ok);
    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &before) == 0);
    const int lowest_free = dup(0);
    QVERIFY(lowest_free > 0);
    close(lowest_free);
    rlimit limited = before;
    limited.rlim_cur = rlim_t(lowest_free); // no new descriptor at all
    QVERIFY(setrlimit(RLIMIT_NOFILE, &limited) == 0);
    const orv::raw_decode_result refused = decode(photo);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &before) == 0);
    QVERIFY(!refused.ok);
    QVERIFY2(refused.refusal.find("can't be handed to ") != std::string::npos &&
               refused.refusal.find(": Too many open files") != std::string::npos,
             refused.refusal.c_str());
    QVERIFY(decode(photo).ok);
  }

  // A decode's processor time ends at its limit, in a kept worker as in a fresh one: not at the
  // worker's whole seconds and one more.
  void processor_time_limit_is_the_decodes_own()
  {
    restart_helper();
    QVERIFY(run_job(zt::test::sample_dng(), "raw-identify", {std::uint64_t(512) << 20, 100, 600000}).empty());
    const std::string why = run_job(zt::test::phase_one_loop(), "raw-identify", {std::uint64_t(512) << 20, 1, 600000});
    QVERIFY2(why.find("used more than 1 s of processor time") != std::string::npos, why.c_str());
    // The worker of both decodes was reaped before the refusal was told.
    const double used =
      double(zt::test::reaped_children_cpu_ticks(orv::decode_helper_pid())) / double(sysconf(_SC_CLK_TCK));
    QVERIFY2(used >= 0.98 && used < 1.3, qPrintable(QString::number(used)));
  }

  // The user's file-size limit counts the memory files a decode's data and picture go through:
  // a decode that would pass it is refused, naming the limit, and never ends this process.
  void file_size_limit_refuses_the_decodes_it_prevents()
  {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    QVERIFY(zt::test::write_jpeg(photo, 300, 200)); // 20 KB of file, 180 KB of picture
    helper_under_limit limited(RLIMIT_FSIZE, 64 * 1024);
    QVERIFY(limited.lowered());
    const orv::raw_decode_result camera = decode(zt::test::sample_dng(400, 300)); // 240 KB of data
    zt::test::stream_capture err(std::cerr);
    const bool loaded = loads(photo);
    limited.lift();
    QVERIFY(!camera.ok);
    QCOMPARE(camera.refusal, std::string("the data is larger than the file-size limit of 64 KB (ulimit -f)"));
    QVERIFY(!loaded);
    const QString refused = " is not decoded: what the decoder hands over is larger than the file-size limit of 64 KB";
    QVERIFY2(QString::fromStdString(err.text()).contains(refused + " (ulimit -f)"), err.text().c_str());
    QVERIFY(loads(photo));
    QVERIFY(decode(zt::test::sample_dng(400, 300)).ok);
  }

  // A decode that runs short of memory under the user's address-space limit in a worker that had
  // served before is tried once more in a fresh worker, what the first attempt said left out; one
  // that fails there too, where that limit lies below what the decode's cap would let its worker
  // reach, names the room the limit left and what the picture takes, not the cap. Nothing waits for
  // a thread that could not start: Qt converts a 16-bit picture to 32 bits with its pool's threads,
  // and waits for ever for one it could not start. The limit is set on the running helper and its
  // kept worker (prlimit), 256 MB above what the worker maps: a 12973 x 8192 PNG, 425 MB decoded,
  // passes it, and a 12 MP TIFF of 16 bits leaves no room for the stacks of Qt's threads; the
  // helper, whose limit the fresh worker inherits, gets that limit too, or 2 GB more.
  void allocation_failure_under_the_address_space_limit_data()
  {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("fresh_worker_fits");
    QTest::newRow("fresh_worker_fits") << "large.png" << true;
    QTest::newRow("no_worker_fits") << "large.png" << false;
    QTest::newRow("deep_picture_converted_by_qt") << "deep.tif" << true;
  }
  void allocation_failure_under_the_address_space_limit()
  {
    QFETCH(QString, picture);
    QFETCH(bool, fresh_worker_fits);
    QTemporaryDir dir;
    const QString small = dir.filePath("small.jpg"), large = dir.filePath(picture);
    QVERIFY(zt::test::write_jpeg(small, 300, 200));
    // Its rows whole: 64 KB and 19 times 16 MB of zeros are 8192 rows of 12973 pixels.
    QVERIFY(picture == "large.png" ? zt::test::write_file(large, zt::test::png_of_zeros(12973, 8192, 19))
                                   : zt::test::write_deep_image(large, 4000, 3000));
    restart_helper();
    QVERIFY(loads(small)); // the helper and a kept worker run
    const qint64 helper = orv::decode_helper_pid();
    const QList<qint64> kept = zt::test::child_pids(helper);
    QCOMPARE(kept.size(), 1);
    const rlimit limit{rlim_t(zt::test::address_space(kept.first()) + (std::uint64_t(256) << 20)), RLIM_INFINITY};
    const rlimit helpers{limit.rlim_cur + (fresh_worker_fits ? rlim_t(2) << 30 : 0), RLIM_INFINITY};
    QCOMPARE(prlimit(pid_t(kept.first()), RLIMIT_AS, &limit, nullptr), 0);
    QCOMPARE(prlimit(pid_t(helper), RLIMIT_AS, &helpers, nullptr), 0);
    zt::test::stream_capture err(std::cerr);
    const bool loaded = loads(large);
    restart_helper();
    QVERIFY2(loaded == fresh_worker_fits, err.text().c_str());
    QVERIFY2(err.text().find("more memory") == std::string::npos || !fresh_worker_fits, err.text().c_str());
    QVERIFY2(err.text().find("took longer") == std::string::npos, err.text().c_str());
    if (!fresh_worker_fits) {
      const std::string named = "MB the address-space limit of " + std::to_string(helpers.rlim_cur >> 20) +
                                " MB (ulimit -v) left beside the ";
      QVERIFY2(err.text().find("is not decoded: the decoder needed more memory than the ") != std::string::npos &&
                 err.text().find(named) != std::string::npos &&
                 err.text().find("; the picture takes up to ") != std::string::npos,
               err.text().c_str());
    }
    QVERIFY(loads(small));
  }

  // Where the user's address-space limit leaves a worker no room for the stack of the thread it
  // decodes on, a decode is refused at once, naming the room, in the kept worker and in a fresh
  // one: nothing waits for a thread that never started.
  void no_room_for_the_decode_thread()
  {
    if (!helper_under_limit::possible(RLIMIT_AS))
      QSKIP("AddressSanitizer's shadow memory passes any address-space limit");
    QTemporaryDir dir;
    const QString small = dir.filePath("small.jpg");
    QVERIFY(zt::test::write_jpeg(small, 300, 200));
    restart_helper();
    QVERIFY(loads(small));
    const qint64 helper = orv::decode_helper_pid();
    const QList<qint64> kept = zt::test::child_pids(helper);
    QCOMPARE(kept.size(), 1);
    for (const qint64 pid : {kept.first(), helper}) {
      const rlimit limit{rlim_t(zt::test::address_space(pid) + (std::uint64_t(4) << 20)), RLIM_INFINITY};
      QCOMPARE(prlimit(pid_t(pid), RLIMIT_AS, &limit, nullptr), 0);
    }
    zt::test::stream_capture err(std::cerr);
    const bool loaded = loads(small);
    restart_helper();
    QVERIFY(!loaded);
    QVERIFY2(err.text().find(QFile::encodeName(small).toStdString() +
                             " is not decoded: the decoder's thread can't be started in the 4 MB the "
                             "address-space limit of ") != std::string::npos,
             err.text().c_str());
    QVERIFY(loads(small));
  }

  // Under the user's address-space limit, which counts every thread's stack, a camera file decodes
  // with OpenMP's team fitted to what the limit leaves, however large the team OpenMP would give
  // it; one that needs more than the limit leaves is refused, naming the limit.
  void address_space_limit_fits_or_names_the_decode_data()
  {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("reason"); // empty: decoded
    QTest::newRow("12_mp") << 4032 << 3024 << QString();
    QTest::newRow("24_mp") << 6000 << 4000 << QString();
    QTest::newRow("61_mp") << 9504 << 6336 << "MB the address-space limit of 2048 MB (ulimit -v) leaves";
  }
  void address_space_limit_fits_or_names_the_decode()
  {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, reason);
    const bytes photo = zt::test::sample_dng(width, height, {1, 1, 256});
    if (!helper_under_limit::possible(RLIMIT_AS))
      QSKIP("AddressSanitizer's shadow memory passes any address-space limit");
    const openmp_team team("128");
    helper_under_limit limited(RLIMIT_AS, rlim_t(2) << 30);
    QVERIFY(limited.lowered());
    const orv::raw_decode_result result = decode(photo);
    limited.lift();
    QVERIFY2(result.ok == reason.isEmpty(), result.refusal.c_str());
    QVERIFY2(QString::fromStdString(result.refusal).endsWith(reason), result.refusal.c_str());
  }

  // A stack for each of OpenMP's threads larger than the stack limit, asked for with
  // OMP_STACKSIZE or GOMP_STACKSIZE, counts in each thread's room: in the decode's cap, and in
  // what the team is fitted to under the user's address-space limit. An ordinary 12 MP camera
  // file decodes with a team of 128 and stacks of 64 MB, with or without that limit.
  void openmp_stack_size_counts_for_each_thread_data()
  {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("under_limit"); // an address-space limit of 2 GiB
    QTest::newRow("omp_stacksize") << QByteArray("OMP_STACKSIZE") << QByteArray("64M") << false;
    QTest::newRow("omp_stacksize_under_limit") << QByteArray("OMP_STACKSIZE") << QByteArray("64M") << true;
    QTest::newRow("gomp_stacksize_in_kb") << QByteArray("GOMP_STACKSIZE") << QByteArray("65536") << false;
  }
  void openmp_stack_size_counts_for_each_thread()
  {
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(bool, under_limit);
    if (under_limit && !helper_under_limit::possible(RLIMIT_AS))
      QSKIP("AddressSanitizer's shadow memory passes any address-space limit");
    const bytes photo = zt::test::sample_dng(4032, 3024, {1, 1, 256});
    orv::raw_decode_result result;
    {
      const openmp_team team("128");
      const environment_variable stack(variable.constData(), value);
      QCOMPARE(orv::openmp_stack_bytes(), std::uint64_t(64) << 20);
      std::optional<helper_under_limit> limited;
      if (under_limit) {
        limited.emplace(RLIMIT_AS, rlim_t(2) << 30);
        QVERIFY(limited->lowered());
      } else {
        restart_helper();
      }
      result = decode(photo);
    }
    restart_helper(); // without the variable
    QVERIFY2(result.ok, result.refusal.c_str());
  }

  // OMP_STACKSIZE and GOMP_STACKSIZE read as libgomp reads them: the first where it is one libgomp
  // takes, else the second.
  void openmp_stack_size_is_read_as_libgomp_reads_it_data()
  {
    QTest::addColumn<QByteArray>("omp");  // null: unset
    QTest::addColumn<QByteArray>("gomp"); // null: unset
    QTest::addColumn<quint64>("bytes");
    QTest::newRow("unset") << QByteArray() << QByteArray() << quint64(0);
    QTest::newRow("kilobytes_by_default") << QByteArray("512") << QByteArray() << quint64(512) * 1024;
    QTest::newRow("bytes") << QByteArray(" 65536 b ") << QByteArray() << quint64(65536);
    QTest::newRow("megabytes") << QByteArray("64M") << QByteArray() << (quint64(64) << 20);
    QTest::newRow("gigabytes") << QByteArray("1g") << QByteArray() << (quint64(1) << 30);
    QTest::newRow("omp_first") << QByteArray("2M") << QByteArray("4M") << (quint64(2) << 20);
    QTest::newRow("omp_unreadable") << QByteArray("2 MB") << QByteArray("4M") << (quint64(4) << 20);
    QTest::newRow("gomp_alone") << QByteArray() << QByteArray("4096") << quint64(4096) * 1024;
    QTest::newRow("negative") << QByteArray("-1") << QByteArray() << quint64(0);
    QTest::newRow("past_64_bits") << QByteArray("17179869184G") << QByteArray() << quint64(0);
  }
  void openmp_stack_size_is_read_as_libgomp_reads_it()
  {
    QFETCH(QByteArray, omp);
    QFETCH(QByteArray, gomp);
    QFETCH(quint64, bytes);
    const environment_variable omp_set("OMP_STACKSIZE", omp), gomp_set("GOMP_STACKSIZE", gomp);
    if (omp.isNull())
      qunsetenv("OMP_STACKSIZE");
    if (gomp.isNull())
      qunsetenv("GOMP_STACKSIZE");
    QCOMPARE(orv::openmp_stack_bytes(), std::uint64_t(bytes));
  }
};

ZT_TEST_MAIN(tst_decode_helper)
#include "tst_decode_helper.moc"
