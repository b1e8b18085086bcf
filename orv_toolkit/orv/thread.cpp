#include "orv/thread.h"

#include "orv/decode_limit.h"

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
  // Qt makes its data for a thread it did not start at the thread's first Qt call, and ends the
  // process where an allocation fails meanwhile (in QObjectPrivate's destructor): made at the
  // start, where the user's address-space limit leaves room, not in the middle of a load.
  try {
    if (address_space_fits(0))
      QThread::currentThread();
  } catch (const std::bad_alloc&) { // made at its first Qt call then
  }
  work(*this);
  work = nullptr;
  finished = true;
  stop = true;
  for (const auto& callback : finish_callbacks)
    callback();
  for (const auto& callback : finish_callbacks_thread)
    callback(*this);
}

thread_wait::thread_wait() = default;

thread_wait::thread_wait(const std::function<void(thread&)>& work) : thread(work) {}

thread_wait::~thread_wait()
{
  join();
}
}
