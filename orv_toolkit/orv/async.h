#pragma once
#include "orv/thread.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv
{
// Keeps one thread per job; its reaper releases (joins) ended threads every 10 ms.
// Destruction waits for every job still running, last added first.
class thread_vector
{
public:
  thread_vector();
  ~thread_vector();
  thread_vector(const thread_vector&) = delete;
  thread_vector& operator=(const thread_vector&) = delete;

  // Starts `work` on a new thread at once. Throws std::system_error (and keeps nothing)
  // when the OS refuses a thread; so does the constructor, for the reaper's.
  void add(const std::function<void(orv::thread&)>& work);

private:
  void reaper_loop(orv::thread& self);
  std::shared_ptr<orv::thread_wait> take_finished();

  orv::thread_wait reaper;
  std::vector<std::shared_ptr<orv::thread_wait>> threads;
  std::mutex threads_mutex;
};

// Runs `job` on a thread of its own and returns at once: empty then. Else why no thread could
// be started for it (the user's process limit: "Resource temporarily unavailable"), and the job
// does not run; the next call tries again. The job must not throw.
// The process-wide keeper is made on the first call that can start its reaper, and waits for
// running jobs at exit.
[[nodiscard]] std::string async(const std::function<void()>& job);
}
