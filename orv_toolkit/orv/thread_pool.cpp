#include "orv/thread_pool.h"

#include "orv/global_storage.h"
#include "orv/thread.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <system_error>

namespace orv
{
thread_pool<void>::thread_pool(int count) : wanted(static_cast<std::size_t>(count))
{
  // Reserved whole, so that adding a started worker never allocates (never throws).
  workers.reserve(wanted);
  std::lock_guard<std::mutex> guard(mutex);
  start_missing();
}

// Under the lock, while the pool is not being ended. Stops at the first worker the OS refuses
// or that gets no memory: the next call tries again.
void thread_pool<void>::start_missing()
{
  while (workers.size() < wanted) {
    try {
      workers.push_back(std::make_unique<orv::thread_wait>([this](orv::thread& self) { worker_loop(self); }));
    } catch (const std::system_error& refusal) {
      refused = refusal.what();
      return;
    } catch (const std::bad_alloc&) { // the worker's state, under the user's address-space limit
      refused = "out of memory"; // short enough to need no allocation
      return;
    }
  }
}

// Workers are joined last to first; each leaves only once it finds the queue empty. The
// idle ones are woken rather than left to notice the flag at the end of their wait.
thread_pool<void>::~thread_pool()
{
  {
    std::lock_guard<std::mutex> guard(mutex);
    stop = true;
  }
  condition.notify_all();
  while (!workers.empty())
    workers.pop_back();
}

// While the pool is being destroyed (stop), its workers are not touched: the destructor takes
// them outside the lock; a task added then still runs before they leave.
bool thread_pool<void>::add_task(const task_type& task)
{
  std::lock_guard<std::mutex> guard(mutex);
  if (closed)
    return false;
  if (!stop) {
    start_missing();
    if (workers.empty() && wanted > 0)
      return false;
  }
  tasks.push_back(task);
  condition.notify_one();
  return true;
}

std::string thread_pool<void>::start_failure() const
{
  std::lock_guard<std::mutex> guard(mutex);
  return refused;
}

bool thread_pool<void>::busy() const
{
  std::lock_guard<std::mutex> guard(mutex);
  return running != 0 || !tasks.empty();
}

std::size_t thread_pool<void>::drop_queued()
{
  std::deque<task_type> dropped;
  std::lock_guard<std::mutex> guard(mutex);
  dropped.swap(tasks);
  return dropped.size();
}

// With nothing queued or running under the lock, and nothing taken from then on, every
// worker finds the queue empty and the stop set, so the joins wait for no task.
bool thread_pool<void>::close()
{
  std::deque<task_type> dropped;
  {
    std::lock_guard<std::mutex> guard(mutex);
    closed = true;
    dropped.swap(tasks);
    if (running != 0)
      return false;
    stop = true;
  }
  condition.notify_all();
  workers.clear();
  return true;
}

void thread_pool<void>::worker_loop(orv::thread& self)
{
  while (!self.stop) {
    if (!run_next(self) && stop)
      return;
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait_for(lock, std::chrono::seconds(1), [this] { return !tasks.empty() || stop; });
  }
}

// Runs the front task if there is one; false when the queue was empty. `running` rises
// under the lock that removes the task, so busy() never misses a task in transit.
bool thread_pool<void>::run_next(orv::thread& self)
{
  std::unique_lock<std::mutex> lock(mutex);
  if (tasks.empty())
    return false;
  ++running;
  task_type task = std::move(tasks.front());
  tasks.pop_front();
  lock.unlock();
  task(self);
  --running;
  return true;
}

int custom_core_count()
{
  const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return std::max(1, global_storage<std::string, int>::get("custom_core_count", hardware));
}
}
