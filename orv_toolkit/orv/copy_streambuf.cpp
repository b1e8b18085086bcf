#include "orv/copy_streambuf.h"

#include <cstring>

namespace orv
{
void log_capture::append(const char* data, std::size_t size)
{
  std::lock_guard<std::mutex> lock(mutex);
  text.append(data, size);
  if (text.size() > limit)
    trim();
}

std::string log_capture::take(std::size_t& dropped_bytes)
{
  std::lock_guard<std::mutex> lock(mutex);
  dropped_bytes = dropped;
  dropped = 0;
  std::string taken;
  taken.swap(text);
  return taken;
}

void log_capture::set_limit(std::size_t bytes)
{
  std::lock_guard<std::mutex> lock(mutex);
  limit = bytes;
  if (text.size() > limit)
    trim();
}

// Cuts down to three quarters of the limit, so trimming happens once per quarter of the
// limit rather than at every append. The cut moves to the next line start, or at least
// past UTF-8 continuation bytes.
void log_capture::trim()
{
  std::size_t cut = text.size() - limit / 4 * 3;
  const std::size_t line = text.find('\n', cut > 0 ? cut - 1 : 0);
  if (line != std::string::npos)
    cut = line + 1;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    ++cut;
  dropped += cut;
  text.erase(0, cut);
}

copy_streambuf::copy_streambuf(std::ostream& stream, log_capture& capture)
  : previous(stream.rdbuf()), stream(&stream), capture(&capture)
{
  stream.rdbuf(this);
  stream.clear();
}

copy_streambuf::~copy_streambuf()
{
  detach();
}

void copy_streambuf::detach()
{
  std::lock_guard<std::mutex> lock(mutex);
  if (!capture)
    return;
  if (waiting > 0)
    forward(buffer, waiting);
  waiting = 0;
  if (stream->rdbuf() == this)
    stream->rdbuf(previous);
  stream->clear();
  capture = nullptr;
}

int copy_streambuf::sync()
{
  std::lock_guard<std::mutex> lock(mutex);
  forward(buffer, waiting);
  waiting = 0;
  return 0;
}

copy_streambuf::int_type copy_streambuf::overflow(int_type c)
{
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
  const char ch = traits_type::to_char_type(c);
  std::lock_guard<std::mutex> lock(mutex);
  put(&ch, 1);
  return c;
}

std::streamsize copy_streambuf::xsputn(const char* data, std::streamsize size)
{
  std::lock_guard<std::mutex> lock(mutex);
  put(data, static_cast<std::size_t>(size));
  return size;
}

// Fills the area; when a character arrives with the area full, the area and that
// character go out as one chunk. After detach() everything passes straight through.
void copy_streambuf::put(const char* data, std::size_t size)
{
  if (!capture) {
    previous->sputn(data, static_cast<std::streamsize>(size));
    return;
  }
  while (size > 0) {
    const std::size_t space = put_area_size - waiting;
    if (size <= space) {
      std::memcpy(buffer + waiting, data, size);
      waiting += size;
      return;
    }
    std::memcpy(buffer + waiting, data, space);
    buffer[put_area_size] = data[space];
    forward(buffer, put_area_size + 1);
    waiting = 0;
    data += space + 1;
    size -= space + 1;
  }
}

void copy_streambuf::forward(const char* data, std::size_t size)
{
  if (capture && size > 0)
    capture->append(data, size);
  if (size > 0)
    previous->sputn(data, static_cast<std::streamsize>(size));
  previous->pubsync();
}
}
