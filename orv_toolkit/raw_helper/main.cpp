// The RAW decoder's helper program: LibRaw runs here, on data handed over by descriptor, so
// that a file LibRaw crashes or hangs on ends this process, never the program that asked
// (orv/raw_helper_protocol.h has the arguments and the reply).
#include "orv/raw_helper_protocol.h"
#include "raw_helper/libraw_decode.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// A decimal number of at most 18 digits, nothing else.
bool parse_number(const char* text, std::uint64_t& value)
{
  // Eighteen digits keep the value under 10^18, inside unsigned 64-bit, so std::stoull cannot
  // throw. The strspn test rejects signs, spaces and anything else stoull would skip or accept.
  const std::size_t length = std::strlen(text);
  if (length == 0 || length > 18 || std::strspn(text, "0123456789") != length)
    return false;
  value = std::stoull(text);
  return true;
}

class mapping
{
public:
  mapping(int fd, std::uint64_t offset, std::size_t length, int protection) : length(length)
  {
    // MAP_SHARED makes writes through a writable mapping land in the descriptor's file. A failed
    // mmap leaves MAP_FAILED, which bytes() turns into null.
    at = mmap(nullptr, length, protection, MAP_SHARED, fd, off_t(offset));
  }
  ~mapping()
  {
    if (at != MAP_FAILED)
      munmap(at, length);
  }
  mapping(const mapping&) = delete;
  mapping& operator=(const mapping&) = delete;
  unsigned char* bytes() const { return at == MAP_FAILED ? nullptr : static_cast<unsigned char*>(at); }

private:
  void* at;
  std::size_t length;
};

int reply(int fd, std::string line)
{
  // The line is cut to raw_helper_reply_max - 1 bytes so that, with its newline, it fits the
  // limit. Writes repeat until all is out and are retried on EINTR; any other failed write returns
  // exit status 1.
  line = line.substr(0, orv::raw_helper_reply_max - 1) + '\n';
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t written = write(fd, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return 1;
    done += std::size_t(written);
  }
  return 0;
}

struct job
{
  int data_fd;
  const unsigned char* data;
  std::size_t size;
  int reply_fd;
};

int decode(const job& j, int flags)
{
  const std::uint64_t offset = orv::raw_helper_output_offset(j.size);
  std::unique_ptr<mapping> picture;
  std::uint64_t picture_bytes = 0;
  const orv::raw_decode_result result =
    orv::decode_with_libraw(j.data, j.size, flags, [&](int width, int height) {
      // The picture takes six bytes a pixel, in rows of width * 6 bytes; for 4000 x 3000 the file
      // grows to offset + 72,000,000. The mapping lives in `picture` until decode returns, and a
      // failed ftruncate returns an empty raw_target.
      picture_bytes = std::uint64_t(width) * std::uint64_t(height) * 6;
      if (ftruncate(j.data_fd, off_t(offset + picture_bytes)) != 0)
        return orv::raw_target{};
      picture = std::make_unique<mapping>(j.data_fd, offset, std::size_t(picture_bytes), PROT_READ | PROT_WRITE);
      return orv::raw_target{picture->bytes(), std::ptrdiff_t(width) * 6};
    });
  if (!result.ok)
    return reply(j.reply_fd, "no " + result.refusal);
  const auto& profile = result.icc_profile;
  // The colour profile goes right behind the picture bytes, and the ok reply gives width, height
  // and profile size.
  if (!orv::raw_helper_write(j.data_fd, profile.data(), profile.size(), offset + picture_bytes))
    return reply(j.reply_fd, "no the colour profile can't be handed over");
  return reply(j.reply_fd, "ok " + std::to_string(result.width) + ' ' + std::to_string(result.height) + ' ' +
                             std::to_string(profile.size()));
}

int identify(const job& j)
{
  return reply(j.reply_fd, orv::libraw_opens(j.data, j.size) ? "ok" : "no unknown format");
}
}

int main(int argc, char* argv[])
{
  const std::string mode = argc > 1 ? argv[1] : "";
  std::uint64_t data_fd = 0, size = 0, reply_fd = 0, flags = 0;
  const bool decoding = mode == "decode" && argc == 6 && parse_number(argv[5], flags) && flags <= 0xFFFF;
  // The arguments are mode, data descriptor, data size, reply descriptor and, for decode, the
  // flags. A malformed argument exits with 2 before any reply. The 0xFFFF bounds keep the int
  // casts exact, and a zero size is refused before mmap.
  if (!(decoding || (mode == "identify" && argc == 5)) || !parse_number(argv[2], data_fd) ||
      !parse_number(argv[3], size) || !parse_number(argv[4], reply_fd) || data_fd > 0xFFFF || reply_fd > 0xFFFF ||
      size == 0)
    return 2;
  const mapping data(int(data_fd), 0, std::size_t(size), PROT_READ);
  if (!data.bytes())
    return reply(int(reply_fd), "no the data can't be read");
  const job j{int(data_fd), data.bytes(), std::size_t(size), int(reply_fd)};
  return decoding ? decode(j, int(flags)) : identify(j);
}
