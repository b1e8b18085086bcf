#pragma once
#include <cstddef>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace orv
{
// Text collected from the standard streams until the log window takes it. Any thread may
// append; the text is bounded: past `limit` bytes the oldest text is dropped (whole lines
// where possible) and the dropped bytes are counted, so a log window that stays hidden
// cannot make the process grow without end.
class log_capture
{
public:
  static constexpr std::size_t default_limit = 4 * 1024 * 1024;

  void append(const char* data, std::size_t size);
  // Returns and empties the collected text; `dropped` receives the bytes dropped since the
  // last take.
  std::string take(std::size_t& dropped);
  void set_limit(std::size_t bytes);

private:
  void trim();

  std::mutex mutex;
  std::string text;
  std::size_t dropped = 0;
  std::size_t limit = default_limit;
};

// Sits on a standard stream: every character still reaches the stream's previous buffer,
// and each forwarded chunk is also appended to a log_capture. Characters are forwarded at
// every flush and whenever more than put_area_size of them are waiting. All operations
// take the buffer's own mutex, so any thread may write through it.
class copy_streambuf : public std::streambuf
{
public:
  static constexpr std::size_t put_area_size = 1022;

  copy_streambuf(std::ostream& stream, log_capture& capture);
  ~copy_streambuf() override;
  copy_streambuf(const copy_streambuf&) = delete;
  copy_streambuf& operator=(const copy_streambuf&) = delete;

  // Forwards what is waiting, puts the previous buffer back on the stream and stops
  // copying; from then on every write goes straight to the previous buffer, so a thread
  // that still holds this buffer never reaches the capture again. Idempotent.
  void detach();

protected:
  int sync() override;
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;

private:
  void put(const char* data, std::size_t size);
  void forward(const char* data, std::size_t size);

  // No put area is handed to std::streambuf: every write arrives through the virtual
  // functions and so under the mutex. One more character and a zero fit behind the area.
  char buffer[put_area_size + 2] = {};
  std::size_t waiting = 0;
  std::streambuf* previous;
  std::ostream* stream;
  log_capture* capture;
  std::mutex mutex;
};
}
