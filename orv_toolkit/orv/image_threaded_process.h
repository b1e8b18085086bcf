#pragma once
#include "orv/image_unified.h"
#include "orv/thread.h"

#include <QRect>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The parallel loop over an image: a rectangle (or the whole pixel memory) is cut into
// bands, a work function runs once per band on worker threads (on the calling thread where the
// user's process limit leaves no thread to start), and the call returns when its own bands
// are done. The band count is the key "custom_core_count" (at least 1), read
// on every call. Work functions must not throw and must write only inside their band.
// May be called from any thread, but not from inside a band of the same instance.
namespace orv
{
template <typename Result>
class thread_pool;

namespace detail
{
template <typename T>
struct non_deduced
{
  using type = T;
};

// The pool of one harness instance. It is replaced by a larger one when the configured
// count rises above its size; a smaller count simply queues fewer bands. A replaced pool
// ends when its last caller lets go of it.
class band_pool_holder
{
public:
  std::shared_ptr<thread_pool<void>> acquire(int workers);

private:
  std::mutex mutex;
  std::shared_ptr<thread_pool<void>> pool;
  int size = 0;
};

// Cuts `rect` into `bands` row (or column) bands, runs `work` for each non-empty band on
// the holder's pool and waits for exactly these bands.
void run_bands(band_pool_holder& holder, int bands, QRect rect, bool by_columns,
               const std::function<void(QRect)>& work);

// The band count to use for a count argument: 1 stays 1, anything else is the configured count.
int band_count(int count_argument);

// Starts one thread per run of scan lines [first_line(i), first_line(i + 1)) and joins them; a
// run whose thread can't be started runs on the calling thread.
void run_line_ranges(int height, int runs, const std::function<void(int, int)>& work);
}

// Band overload: `work` receives the image and one band of `rect` (inclusive edges).
template <typename Impl, int count = 0>
void image_threaded_process(image_unified<Impl>& image, QRect rect,
                            typename detail::non_deduced<std::function<void(image_unified<Impl>&, QRect)>>::type work,
                            bool by_columns = false)
{
  static detail::band_pool_holder pool;
  detail::run_bands(pool, detail::band_count(count), rect, by_columns,
                    [&image, work](QRect band) { work(image, band); });
}

// Image-free band overload: `work` receives only the band.
template <int count = 0>
void image_threaded_process(QRect rect, std::function<void(QRect)> work, bool by_columns = false)
{
  static detail::band_pool_holder pool;
  detail::run_bands(pool, detail::band_count(count), rect, by_columns, work);
}

// Pixel-range overload: runs of whole scan lines, each on a thread of its own, handed over
// as [begin, end) with the byte offset of begin from the first pixel.
template <typename Impl, int count = 0>
void image_threaded_process(
    image_unified<Impl>& image,
    typename detail::non_deduced<std::function<void(image_unified<Impl>&, unified_pixel_iterator<Impl>,
                                                    unified_pixel_iterator<Impl>, unsigned int)>>::type work)
{
  using traits = image_store_traits<Impl>;
  using pixel_type = typename traits::pixel_type;
  unsigned char* const first = traits::scan_line(image, 0);
  const auto at = [&image, first](int line) {
    return unified_pixel_iterator<Impl>{reinterpret_cast<pixel_type*>(traits::scan_line(image, line)),
                                        reinterpret_cast<pixel_type*>(first), traits::width(image)};
  };
  detail::run_line_ranges(traits::height(image), detail::band_count(count), [&](int from, int to) {
    const unsigned int offset = static_cast<unsigned int>(traits::scan_line(image, from) - first);
    work(image, at(from), at(to), offset);
  });
}
}
