#pragma once
// What the RAW decoder and its helper program (orv_toolkit/raw_helper) agree on.
//   zentorra-raw identify <memfd> <size> <reply fd>
//   zentorra-raw decode <memfd> <size> <reply fd> <flags>
// The data is the first <size> bytes of <memfd>. "decode" writes the picture there from
// raw_helper_output_offset(size) on, top row first, rows of width x 6 bytes, then the ICC
// profile. The helper writes one line to <reply fd>, at most raw_helper_reply_max bytes:
// "ok" (identify), "ok <width> <height> <profile bytes>" (decode), or "no <why>".
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace orv
{
constexpr int raw_helper_reply_max = 512;

// Past the data, on a boundary any page size divides.
constexpr std::uint64_t raw_helper_output_offset(std::uint64_t data_size)
{
  return (data_size + 0xFFFF) & ~std::uint64_t(0xFFFF);
}

// Writes all `length` bytes into the shared memory at `offset`, as both sides fill it: the
// decoder the data, the helper the profile. False when a write fails.
inline bool raw_helper_write(int fd, const unsigned char* bytes, std::size_t length, std::uint64_t offset)
{
  while (length > 0) {
    const ssize_t written = pwrite(fd, bytes, length, off_t(offset));
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes += written;
    length -= std::size_t(written);
    offset += std::uint64_t(written);
  }
  return true;
}
}
