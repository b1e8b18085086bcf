#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orv
{
// Owner of one operating-system thread running a work function that receives this object
// (so it can read `stop`). Every object gets a process-unique number from 1 on.
// Destroying a running `thread` sets `stop`, then joins; `thread_wait` joins first.
// Only `id`, `finished` and `stop` may be read by other threads while the work runs.
class thread
{
public:
  thread();
  explicit thread(const std::function<void(thread&)>& work);
  ~thread();
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  // For a thread that has never run or whose previous OS thread has been joined.
  // Throws std::system_error when the OS refuses a thread (the user's process limit); the
  // object is then as it was before the call: finished, with no work.
  void start(const std::function<void(thread&)>& work);
  void join();

private:
  void do_work();

  // Empty until started. (Named so because a member may not share its class's name.)
  std::shared_ptr<std::thread> os_thread;

public:
  const int id;
  // True before start and once the work has returned; false while it runs.
  std::atomic<bool> finished{true};
  // Set after the work has returned and by the destructor; looping work ends on it.
  std::atomic<bool> stop{false};
  // Run by the destructor, on the destroying thread.
  std::vector<std::function<void()>> destroy_callbacks;
  std::vector<std::function<void(thread&)>> destroy_callbacks_thread;
  // Run on the thread itself once the work has returned and both flags are set.
  std::vector<std::function<void()>> finish_callbacks;
  std::vector<std::function<void(thread&)>> finish_callbacks_thread;

private:
  std::function<void(thread&)> work;
};

// Makes Qt's data for the calling thread, once a thread, where a QCoreApplication exists (before
// it, the first thread Qt meets becomes its main thread) and the user's address-space limit leaves
// room. Qt makes them at the first Qt call on a thread it did not start, and ends the process where
// an allocation fails meanwhile (in QObjectPrivate's destructor): a toolkit thread makes them as it
// starts, and a load as it begins, not in its middle. Never throws.
void make_qt_thread_data();

// A thread whose destructor waits until the work returns on its own (stop is not set first).
class thread_wait : public thread
{
public:
  thread_wait();
  explicit thread_wait(const std::function<void(thread&)>& work);
  virtual ~thread_wait();
};
}
