#include "orv/image_threaded_process.h"

#include "orv/thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <system_error>

namespace orv::detail
{
namespace
{
// Counts down the bands of one call; the call waits for its own bands only.
class band_latch
{
public:
  explicit band_latch(int count) : left(count) {}

  void count_down()
  {
    // Notify under the lock: the waiter may destroy the latch as soon as it can lock.
    std::lock_guard<std::mutex> lock(mutex);
    if (--left == 0)
      done.notify_all();
  }

  void wait()
  {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return left == 0; });
  }

private:
  std::mutex mutex;
  std::condition_variable done;
  int left;
};

// Band k of n over [first, last]: equal bands of extent / n, the last takes the remainder.
struct band_split
{
  int first;
  int last;
  int bands;
  int size;

  int start(int k) const { return first + k * size; }
  int end(int k) const { return k == bands - 1 ? last : first + (k + 1) * size - 1; }
};

band_split split(QRect rect, bool by_columns, int bands)
{
  const int first = by_columns ? rect.left() : rect.top();
  const int last = by_columns ? rect.right() : rect.bottom();
  return {first, last, bands, bands == 1 ? 0 : (last - first + 1) / bands};
}

QRect band_rect(QRect rect, bool by_columns, int start, int end)
{
  if (by_columns)
    return QRect(QPoint(start, rect.top()), QPoint(end, rect.bottom()));
  return QRect(QPoint(rect.left(), start), QPoint(rect.right(), end));
}

bool crosswise_empty(QRect rect, bool by_columns)
{
  return by_columns ? rect.bottom() < rect.top() : rect.right() < rect.left();
}
}

std::shared_ptr<thread_pool<void>> band_pool_holder::acquire(int workers)
{
  std::lock_guard<std::mutex> lock(mutex);
  if (!pool || size < workers) {
    pool = std::make_shared<thread_pool<void>>(workers);
    size = workers;
  }
  return pool;
}

int band_count(int count_argument)
{
  return count_argument == 1 ? 1 : custom_core_count();
}

void run_bands(band_pool_holder& holder, int bands, QRect rect, bool by_columns,
               const std::function<void(QRect)>& work)
{
  bands = std::max(1, bands);
  const std::shared_ptr<thread_pool<void>> pool = holder.acquire(bands);
  const auto latch = std::make_shared<band_latch>(bands);
  const band_split s = split(rect, by_columns, bands);
  const bool skip_all = crosswise_empty(rect, by_columns);
  for (int k = 0; k < bands; ++k) {
    const int start = s.start(k), end = s.end(k);
    const auto band = [work, latch, rect, by_columns, start, end, skip_all] {
      if (!skip_all && end >= start)
        work(band_rect(rect, by_columns, start, end));
      latch->count_down();
    };
    // A pool none of whose threads could start (the user's process limit) leaves the band to
    // this thread.
    if (!pool->add_task([band](orv::thread&) { band(); }))
      band();
  }
  latch->wait();
}

// A run whose thread can't be started (the user's process limit) runs on this thread.
void run_line_ranges(int height, int runs, const std::function<void(int, int)>& work)
{
  runs = std::max(1, runs);
  const int rows = height / runs;
  std::vector<orv::thread> threads(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const int from = i * rows, to = i == runs - 1 ? height : (i + 1) * rows;
    try {
      threads[std::size_t(i)].start([&work, from, to](orv::thread&) { work(from, to); });
    } catch (const std::system_error&) {
      work(from, to);
    }
  }
  for (auto& t : threads)
    t.join();
}
}
