/*
 * Checks that orv::async hands a job off and returns at once with an empty string, and that
 * orv::thread_vector releases each finished job exactly once and waits in its destructor for jobs
 * still running. A child process built from child_main checks that a job still running when main
 * returns gets to finish.
 */
#include "zt_test.h"

#include "orv/async.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{
void nap(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A work function that counts its own release: the destruction callback runs when the
// thread vector drops the job's thread.
std::function<void(orv::thread&)> counted_job(std::atomic<int>& released, int sleep_ms = 0)
{
  return [&released, sleep_ms](orv::thread& self) {
    self.destroy_callbacks.push_back([&released] { ++released; });
    nap(sleep_ms);
  };
}

// Child: starts a job that outlives main(); it must finish before the process ends.
int child_main(const QStringList&)
{
  const std::string refused = orv::async([] {
    nap(300);
    std::fputs("job done\n", stdout);
    std::fflush(stdout);
  });
  if (!refused.empty())
    return 1;
  std::fputs("main done\n", stdout);
  std::fflush(stdout);
  return 0;
}
}

class tst_async : public QObject
{
  Q_OBJECT
private slots:
  void async_returns_before_job_ends()
  {
    // Shared pointers keep the flags alive for the job even if this test returns first.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    const std::string refused = orv::async([gate, done] {
      while (!*gate)
        nap(1);
      *done = true;
    });
    QVERIFY2(refused.empty(), refused.c_str());
    // The job is parked on the gate, so done can only be true here if async waited for it.
    QVERIFY(!*done);
    *gate = true;
    QTRY_VERIFY_WITH_TIMEOUT(done->load(), 20000);
  }

  void finished_job_is_released_in_background()
  {
    std::atomic<int> released{0};
    orv::thread_vector tv;
    tv.add(counted_job(released));
    QTRY_COMPARE_WITH_TIMEOUT(released.load(), 1, 20000);
  }

  void many_jobs_each_released_once()
  {
    std::atomic<int> released{0};
    {
      orv::thread_vector tv;
      for (int i = 0; i < 200; ++i)
        tv.add(counted_job(released, i % 3));
      QTRY_COMPARE_WITH_TIMEOUT(released.load(), 200, 30000);
    }
    QCOMPARE(released.load(), 200);
  }

  void destruction_waits_for_running_jobs()
  {
    std::atomic<int> released{0};
    std::atomic<bool> side_effect{false};
    {
      orv::thread_vector tv;
      tv.add([&](orv::thread&) {
        nap(200);
        side_effect = true;
      });
      tv.add(counted_job(released, 100));
    }
    // Both checks run right after the vector's scope closes, so they pass only if its destructor
    // waited for the 200 ms and 100 ms jobs.
    QVERIFY(side_effect);
    QCOMPARE(released.load(), 1);
  }

  void job_running_at_exit_is_waited_for()
  {
    const auto result = zt::test::run_child({});
    QVERIFY(!result.crashed);
    QCOMPARE(result.exit_code, 0);
    // The order of the lines shows that main finished first and that the job's write, made 300 ms
    // later, still reached the output.
    QCOMPARE(result.out, QByteArray("main done\njob done\n"));
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_async, child_main)
#include "tst_async.moc"
