#pragma once
// Redirects a standard stream into a string for the lifetime of the object.
#include <ostream>
#include <sstream>
#include <string>

namespace zt::test
{
class stream_capture
{
public:
  explicit stream_capture(std::ostream& stream) : stream(stream), old(stream.rdbuf(buffer.rdbuf())) {}
  ~stream_capture() { stream.rdbuf(old); }
  stream_capture(const stream_capture&) = delete;
  stream_capture& operator=(const stream_capture&) = delete;
  std::string text() const { return buffer.str(); }

private:
  std::ostream& stream;
  std::ostringstream buffer;
  std::streambuf* old;
};
}
