#pragma once
// Redirects a standard stream into a string for the lifetime of the object.
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace zt::test
{
class stream_capture
{
public:
  explicit stream_capture(std::ostream& stream) : stream(stream), old(stream.rdbuf(&buffer)) {}
  ~stream_capture() { stream.rdbuf(old); }
  stream_capture(const stream_capture&) = delete;
  stream_capture& operator=(const stream_capture&) = delete;
  std::string text() const { return buffer.text(); }

private:
  // Worker threads of the code under test write too (band timers, pools), as they may to the
  // program's own stream buffers: every write takes the lock. No put area is handed to
  // std::streambuf, so each write arrives through the virtual functions.
  class locked_buffer : public std::streambuf
  {
  public:
    std::string text() const
    {
      std::lock_guard<std::mutex> lock(mutex);
      return collected;
    }

  protected:
    int_type overflow(int_type c) override
    {
      if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
      const char ch = traits_type::to_char_type(c);
      xsputn(&ch, 1);
      return c;
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
      std::lock_guard<std::mutex> lock(mutex);
      collected.append(data, std::size_t(size));
      return size;
    }

  private:
    mutable std::mutex mutex;
    std::string collected;
  };

  std::ostream& stream;
  locked_buffer buffer;
  std::streambuf* old;
};
}
