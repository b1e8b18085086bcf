/*
 * Runs a work function on a std::thread owned by an orv::thread. start() records the work and
 * launches do_work, which prepares Qt's thread data, runs the work, clears it, sets finished and
 * stop, then runs the finish callbacks. The destructor runs the destroy callbacks, sets stop and
 * joins.
 */
#include "orv/thread.h"

#include "orv/decode_limit.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <new>

namespace orv
{
namespace
{
int next_thread_id()
{
  static std::mutex mutex;
  static int counter = 0;
  std::lock_guard<std::mutex> guard(mutex);
  return ++counter;
}
}

thread::thread() : id(next_thread_id()) {}

thread::thread(const std::function<void(thread&)>& work) : thread()
{
  start(work);
}

thread::~thread()
{
  for (const auto& callback : destroy_callbacks)
    callback();
  for (const auto& callback : destroy_callbacks_thread)
    callback(*this);
  stop = true;
  join();
}

void thread::start(const std::function<void(thread&)>& work)
{
  // The flags are reset before the launch, because the new thread may finish and set them before
  // this function goes on.
  finished = false;
  stop = false;
  this->work = work;
  try {
    os_thread = std::make_shared<std::thread>(&thread::do_work, this);
  } catch (...) {
    // Never started: as before the call, so that nothing waits for it to finish.
    this->work = nullptr;
    finished = true;
    throw;
  }
}

void thread::join()
{
  if (os_thread && os_thread->joinable())
    os_thread->join();
}

void thread::do_work()
{
  make_qt_thread_data();
  work(*this);
  // Releasing the work here frees what it captured on the worker thread itself, before the finish
  // callbacks run.
  work = nullptr;
  finished = true;
  stop = true;
  for (const auto& callback : finish_callbacks)
    callback();
  for (const auto& callback : finish_callbacks_thread)
    callback(*this);
}

void make_qt_thread_data()
{
  thread_local bool made = false;
  if (made || !QCoreApplication::instance() || !address_space_fits(0))
    return;
  try {
    QThread::currentThread();
    made = true;
  } catch (const std::bad_alloc&) { // made at its first Qt call then
  }
}

thread_wait::thread_wait() = default;

thread_wait::thread_wait(const std::function<void(thread&)>& work) : thread(work) {}

thread_wait::~thread_wait()
{
  join();
}
}
