#include "orv/async.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace orv
{
thread_vector::thread_vector()
{
  reaper.start([this](orv::thread& self) { reaper_loop(self); });
}

// Entries are taken out under the lock and joined outside it.
thread_vector::~thread_vector()
{
  reaper.stop = true;
  reaper.join();
  std::vector<std::shared_ptr<orv::thread_wait>> remaining;
  {
    std::lock_guard<std::mutex> guard(threads_mutex);
    remaining.swap(threads);
  }
  while (!remaining.empty())
    remaining.pop_back();
}

void thread_vector::add(const std::function<void(orv::thread&)>& work)
{
  auto job = std::make_shared<orv::thread_wait>(work);
  std::lock_guard<std::mutex> guard(threads_mutex);
  threads.push_back(std::move(job));
}

void thread_vector::reaper_loop(orv::thread& self)
{
  while (!self.stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Each returned entry is dropped at once, outside the lock, which joins its ended thread.
    while (take_finished() != nullptr) {
    }
  }
}

// Removes and returns the first ended entry, or nullptr when none has ended.
std::shared_ptr<orv::thread_wait> thread_vector::take_finished()
{
  std::lock_guard<std::mutex> guard(threads_mutex);
  const auto it = std::find_if(threads.begin(), threads.end(), [](const auto& t) { return t->finished.load(); });
  if (it == threads.end())
    return nullptr;
  auto entry = std::move(*it);
  threads.erase(it);
  return entry;
}

std::string async(const std::function<void()>& job)
{
  try {
    static thread_vector tv; // made again at the next call where its reaper can't start
    tv.add([job](orv::thread&) { job(); });
    return {};
  } catch (const std::system_error& refusal) {
    return refusal.what();
  }
}
}
