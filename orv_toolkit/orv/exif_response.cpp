#include "orv/exiftool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <algorithm>
#include <chrono>

namespace orv
{
exif_response::exif_response(int id) : id(id) {}

exif_response::~exif_response() = default;

bool exif_response::settled() const
{
  return settled_flag.load(std::memory_order_acquire) || aborted_flag.load(std::memory_order_acquire);
}

bool exif_response::await(int time_ms)
{
  const QDeadlineTimer deadline(std::max(0, time_ms));
  for (;;) {
    if (settled())
      return is_ready();
    if (deadline.hasExpired()) {
      mark_error(exif_error::timeout);
      return false;
    }
    // Sleeps until the reply, a failure or an abort wakes it, or the slice ends; events are
    // processed after each slice that ended without one, so a quick reply costs no event
    // processing at all.
    const auto slice = std::chrono::milliseconds(std::min<qint64>(10, deadline.remainingTime()));
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (wake.wait_for(lock, slice, [this] { return settled(); }))
        continue;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void exif_response::abort()
{
  aborted_flag.store(true, std::memory_order_release);
  wake_waiter();
}

bool exif_response::is_ready() const
{
  return ready_flag.load(std::memory_order_acquire) && !aborted_flag.load(std::memory_order_acquire);
}

QByteArray exif_response::get_data() const
{
  std::lock_guard<std::mutex> lock(mutex);
  return data;
}

void exif_response::complete(const QByteArray& reply)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    data = reply;
  }
  mark_ready();
}

void exif_response::mark_ready()
{
  if (aborted_flag.load(std::memory_order_acquire))
    return;
  ready_flag.store(true, std::memory_order_release);
  emit ready(this);
  emit finished();
  settle();
}

void exif_response::mark_error(exif_error error_code)
{
  if (aborted_flag.load(std::memory_order_acquire))
    return;
  ready_flag.store(false, std::memory_order_release);
  emit error(error_code);
  emit finished();
  if (error_code != exif_error::timeout)
    settle();
}

// Only after the signals: a requester whose `await` has returned may drop the state its
// connections refer to, so no signal of this outcome may still be on its way.
void exif_response::settle()
{
  settled_flag.store(true, std::memory_order_release);
  wake_waiter();
}

void exif_response::wake_waiter()
{
  // Taking the lock orders the flag change before a waiter's predicate check.
  { std::lock_guard<std::mutex> lock(mutex); }
  wake.notify_all();
}
}
