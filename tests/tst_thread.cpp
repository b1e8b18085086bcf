/*
 * Tests orv::thread through its public flags and callback lists: an unstarted thread counts as
 * finished, work runs with both `finished` and `stop` false, and finish callbacks then see both
 * set. Destruction runs the destroy callbacks; for a plain thread it also sets `stop` and waits,
 * while `thread_wait` waits without setting it. Ids count up by one per construction and stay the
 * same across a restart with `start`.
 */
#include "zt_test.h"

#include "orv/thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

class tst_thread : public QObject
{
  Q_OBJECT
private slots:
  void idle_thread_flags_and_destroy_callbacks()
  {
    std::vector<int> calls;
    {
      orv::thread t;
      // A thread built without work reports finished and not stopped.
      QVERIFY(t.finished);
      QVERIFY(!t.stop);
      t.destroy_callbacks.push_back([&] { calls.push_back(1); });
      t.destroy_callbacks_thread.push_back([&](orv::thread& self) { calls.push_back(self.id == t.id ? 2 : -2); });
    }
    // Leaving the scope runs the plain destroy callbacks before the ones that take the thread; 2
    // means the callback got `t` itself.
    QCOMPARE(calls, std::vector<int>({1, 2}));
  }

  void finish_callbacks_see_both_flags()
  {
    std::vector<int> seen;
    orv::thread t;
    t.finish_callbacks.push_back([&] { seen.push_back(t.finished && t.stop ? 1 : -1); });
    t.finish_callbacks_thread.push_back([&](orv::thread& self) { seen.push_back(self.finished && self.stop ? 2 : -2); });
    t.start([&](orv::thread& self) { seen.push_back(!self.finished && !self.stop ? 0 : -100); });
    t.join();
    // The order 0, 1, 2 shows the work ran first with neither flag set, then the plain finish
    // callbacks, then the ones given the thread.
    QCOMPARE(seen, std::vector<int>({0, 1, 2}));
  }

  void work_function_is_released_after_it_ran()
  {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // The lambda's copy of `token` is the only one left after the reset, so `watch` expires only
    // once the thread has dropped the work function.
    orv::thread t([token](orv::thread&) {});
    token.reset();
    t.join();
    QVERIFY(watch.expired());
  }

  void consecutive_numbers()
  {
    std::vector<std::unique_ptr<orv::thread>> threads;
    for (int i = 0; i < 10; ++i)
      threads.push_back(std::make_unique<orv::thread>());
    for (int i = 1; i < 10; ++i)
      QCOMPARE(threads[i]->id, threads[0]->id + i);
    QVERIFY(threads[0]->id >= 1);
  }

  void destroying_running_thread_sets_stop()
  {
    std::atomic<bool> returned{false};
    {
      // This work ends only when `stop` is set, so `returned` being true after the scope shows the
      // destructor set it and waited.
      orv::thread t([&](orv::thread& self) {
        while (!self.stop)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        returned = true;
      });
    }
    QVERIFY(returned);
  }

  // The waiting variant must not ask the work to stop: only `release` ends it.
  void destroying_thread_wait_waits_for_work()
  {
    std::atomic<bool> release{false};
    std::atomic<bool> stop_seen{true};
    std::atomic<bool> returned{false};
    std::thread releaser;
    {
      // `thread_wait` is given work that ignores `stop` and returns only after `release`.
      orv::thread_wait t([&](orv::thread& self) {
        while (!release)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop_seen = self.stop.load();
        returned = true;
      });
      // The releaser sets `release` 50 ms later while `t`'s destructor is waiting; it outlives the
      // scope and is joined at the end.
      releaser = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
      });
    }
    QVERIFY(returned);
    QVERIFY(!stop_seen);
    releaser.join();
  }

  void restart_keeps_number()
  {
    std::atomic<int> runs{0};
    orv::thread t([&](orv::thread&) { ++runs; });
    const int id = t.id;
    t.join();
    QVERIFY(t.finished);
    // A finished thread takes new work through `start`: runs ends at 1 + 10 = 11, with the id
    // unchanged.
    t.start([&](orv::thread&) { runs += 10; });
    t.join();
    QCOMPARE(runs.load(), 11);
    QCOMPARE(t.id, id);
    QVERIFY(t.finished);
  }
};

ZT_TEST_MAIN(tst_thread)
#include "tst_thread.moc"
