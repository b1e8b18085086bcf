#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv
{
class thread;
class thread_wait;

template <typename Result>
class thread_pool;

// A fixed set of workers over one first-in-first-out queue. Each task is called with the
// `orv::thread` of the worker that runs it. Destruction lets the workers finish the queue,
// then joins them; idle workers are woken for it at once. Must not be destroyed
// from one of its own tasks. A pool of 0 workers never runs anything.
// A worker the OS refuses to start (the user's process limit) is left out, and started when
// a later add_task can; a pool that has none of the workers it was made with takes no task.
template <>
class thread_pool<void>
{
public:
  using task_type = std::function<void(orv::thread&)>;

  // Starts the workers the OS gives it, up to `count`. Throws std::length_error for a
  // negative count.
  explicit thread_pool(int count);
  ~thread_pool();
  thread_pool(const thread_pool&) = delete;
  thread_pool& operator=(const thread_pool&) = delete;

  // Any thread, also from inside a task. The task must be callable and must not throw.
  // First starts the workers still missing, where the OS now gives them. False when the task
  // was not taken, and will never run: the pool is closed, or none of its workers could be
  // started (start_failure() says why); the caller runs the work itself or fails it.
  bool add_task(const task_type& task);
  // Why the OS last refused to start a worker ("Resource temporarily unavailable"); empty
  // while it refused none.
  std::string start_failure() const;
  // True while a task is queued or running.
  bool busy() const;
  // Removes every task still waiting, unrun; running tasks go on. The removed tasks are
  // destroyed after the lock is released. Returns how many were removed.
  std::size_t drop_queued();
  // Drops the queue and takes no more tasks (later ones are dropped unrun). While no task
  // runs, the workers leave and are joined, and it returns true; while one runs, it returns
  // false at once and waits for nothing (destruction still would). Not from a task.
  bool close();

private:
  void start_missing();
  void worker_loop(orv::thread& self);
  bool run_next(orv::thread& self);

  std::size_t wanted; // the workers it was made with
  std::string refused; // start_failure()
  std::vector<std::unique_ptr<orv::thread_wait>> workers;
  std::deque<task_type> tasks;
  mutable std::mutex mutex;
  bool closed = false;
  std::atomic<bool> stop{false};
  std::condition_variable condition;
  std::atomic<std::int64_t> running{0};
};

// Worker count for the pools sized by the key "custom_core_count" of
// orv::global_storage<std::string, int>; by default the number of hardware threads.
// Never below 1, since a pool without workers would never run its tasks.
int custom_core_count();
}
