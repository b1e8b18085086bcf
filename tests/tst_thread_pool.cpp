/*
 * Tests orv::thread_pool<void>, whose tasks get the worker orv::thread that runs them. busy()
 * holds while tasks wait or run. Destroying the pool runs the tasks still queued, while close()
 * drops the queue and any task added later. Also covered: a count of -1 is refused,
 * custom_core_count takes its override from global_storage, and the stdout capture keeps every
 * line several workers write at once.
 */
#include "stream_capture.h"
#include "zt_test.h"

#include "orv/global_storage.h"
#include "orv/thread.h"
#include "orv/thread_pool.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
void nap(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}

class tst_thread_pool : public QObject
{
  Q_OBJECT
private slots:
  void single_worker_runs_in_queue_order()
  {
    std::vector<int> order;
    {
      orv::thread_pool<void> pool(1);
      for (int i = 0; i < 10; ++i)
        pool.add_task([&order, i](orv::thread&) { order.push_back(i); });
    }
    // Destruction ran every queued task first, so the list is complete here.
    QCOMPARE(order, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  }

  // Two workers: never more than two at once, and busy() holds until the tenth task has
  // returned. (Queue order is checked with one worker: with two, start order may swap.)
  void two_workers_at_most_two_at_once()
  {
    std::atomic<int> active{0}, peak{0}, done{0};
    orv::thread_pool<void> pool(2);
    for (int i = 0; i < 10; ++i)
      pool.add_task([&](orv::thread&) {
        const int now = ++active;
        int seen = peak;
        // Raises `peak` to `now` if it is higher: a failed compare_exchange_weak reloads `seen`,
        // and the loop stops once `peak` is at least `now` (peak 1, now 2 gives 2).
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        nap(5);
        --active;
        ++done;
      });
    // Checked at once: ten 5 ms tasks on two workers take at least 25 ms.
    QVERIFY(pool.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!pool.busy(), 20000);
    QCOMPARE(done.load(), 10);
    QVERIFY(peak <= 2);
  }

  void busy_until_last_task_returns()
  {
    std::atomic<bool> gate{false};
    std::atomic<int> done{0};
    orv::thread_pool<void> pool(2);
    for (int i = 0; i < 3; ++i)
      pool.add_task([&](orv::thread&) {
        while (!gate)
          nap(1);
        ++done;
      });
    // Gives the two workers time to take a task each and spin on `gate`, with the third still
    // queued.
    nap(20);
    QVERIFY(pool.busy());
    gate = true;
    QTRY_VERIFY_WITH_TIMEOUT(!pool.busy(), 20000);
    QCOMPARE(done.load(), 3);
  }

  void destruction_runs_queued_tasks()
  {
    std::atomic<int> done{0};
    {
      orv::thread_pool<void> pool(1);
      for (int i = 0; i < 5; ++i)
        pool.add_task([&](orv::thread&) {
          nap(20);
          ++done;
        });
    }
    QCOMPARE(done.load(), 5);
  }

  void idle_pool_ends_promptly()
  {
    auto pool = std::make_unique<orv::thread_pool<void>>(3);
    nap(50);
    QElapsedTimer clock;
    clock.start();
    pool.reset();
    // The 10 s bound lies far above the 1 s idle wait the message names, so only a worker that
    // misses the stop fails it.
    QVERIFY2(clock.elapsed() < 10000, "idle workers must notice the stop within their 1 s wait");
  }

  void task_may_queue_a_task()
  {
    std::atomic<bool> second{false};
    orv::thread_pool<void> pool(1);
    // A running task adds to its own pool; the inner task runs after the outer one returns.
    pool.add_task([&](orv::thread&) { pool.add_task([&](orv::thread&) { second = true; }); });
    QTRY_VERIFY_WITH_TIMEOUT(second.load(), 20000);
  }

  void tasks_get_their_worker()
  {
    std::mutex mutex;
    std::vector<int> ids;
    {
      orv::thread_pool<void> pool(1);
      for (int i = 0; i < 2; ++i)
        pool.add_task([&](orv::thread& self) {
          std::lock_guard<std::mutex> guard(mutex);
          ids.push_back(self.id);
        });
    }
    QCOMPARE(ids.size(), std::size_t(2));
    // With one worker both tasks are handed the same orv::thread.
    QCOMPARE(ids[0], ids[1]);
  }

  void pool_without_workers_never_runs()
  {
    std::atomic<bool> ran{false};
    {
      orv::thread_pool<void> pool(0);
      pool.add_task([&](orv::thread&) { ran = true; });
      nap(20);
      // With no worker the task stays queued, so busy() holds and destruction ends without running
      // it.
      QVERIFY(pool.busy());
    }
    QVERIFY(!ran);
  }

  // A running task keeps its worker: close() returns false at once, waiting for nothing; the
  // queue is dropped all the same.
  void close_leaves_a_running_task()
  {
    std::atomic<bool> started{false}, gate{false}, queued_ran{false};
    orv::thread_pool<void> pool(1);
    pool.add_task([&](orv::thread&) {
      started = true;
      while (!gate)
        nap(1);
    });
    pool.add_task([&](orv::thread&) { queued_ran = true; });
    QTRY_VERIFY(started.load());
    // The first task is still running, so close() returns false; the second task is dropped unrun
    // all the same.
    QVERIFY(!pool.close());
    gate = true;
    QTRY_VERIFY(!pool.busy());
    QVERIFY(!queued_ran);
  }

  // Without a running task close() succeeds, and a task added later is dropped unrun.
  void closed_pool_takes_no_task()
  {
    std::atomic<int> ran{0};
    orv::thread_pool<void> pool(2);
    pool.add_task([&](orv::thread&) { ++ran; });
    QTRY_VERIFY(!pool.busy());
    // Nothing runs any more, so close() returns true.
    QVERIFY(pool.close());
    pool.add_task([&](orv::thread&) { ++ran; });
    QVERIFY(!pool.busy());
    QCOMPARE(ran.load(), 1);
  }

  void negative_count_is_refused()
  {
    QVERIFY_EXCEPTION_THROWN(orv::thread_pool<void>(-1), std::length_error);
  }

  void core_count_default_and_override()
  {
    using storage = orv::global_storage<std::string, int>;
    storage::remove("custom_core_count");
    // Without an override the count is hardware_concurrency, raised to 1 since it may report 0; an
    // override of 3 gives 3 and 0 gives 1. The key is removed at the end so the default comes
    // back.
    QCOMPARE(orv::custom_core_count(), std::max(1, int(std::thread::hardware_concurrency())));
    storage::set("custom_core_count", 3);
    QCOMPARE(orv::custom_core_count(), 3);
    storage::set("custom_core_count", 0);
    QCOMPARE(orv::custom_core_count(), 1);
    storage::remove("custom_core_count");
  }

  // Tasks print (the band timers do); the tests' capture of standard output must take what
  // several workers write at once, whole.
  void output_of_workers_is_captured_whole()
  {
    constexpr int workers = 8, lines = 2000;
    std::string text;
    {
      zt::test::stream_capture out(std::cout);
      {
        orv::thread_pool<void> pool(workers);
        for (int t = 0; t < workers; ++t)
          pool.add_task([](orv::thread&) {
            for (int i = 0; i < lines; ++i)
              std::cout << "worker line " << i << std::endl;
          });
      }
      text = out.text();
    }
    // 8 workers times 2000 lines gives 16000 newlines; a lost or merged write changes the count.
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(workers * lines));
  }
};

ZT_TEST_MAIN(tst_thread_pool)
#include "tst_thread_pool.moc"
