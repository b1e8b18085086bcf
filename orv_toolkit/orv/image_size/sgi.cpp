// SGI images: the 512-byte header, and the run-length rows as FreeImage reads them.
#include "orv/image_size/reader.h"

#include <algorithm>

namespace orv::image_size
{
namespace
{
constexpr std::size_t header_bytes = 512;

// FreeImage's RLE reader skips zero bytes one read at a time wherever it looks for a packet,
// whatever the row's width: a row whose offset names a long run of zeros is read through it
// for every row that names it. Measured with FreeImage 3.18: about 8.2 ns a byte skipped (median
// of three runs; 4.5 the least).
constexpr std::uint64_t skipped_byte_work = 33;

// How many zero bytes start at `at` (none past the data), eight at a time where it can.
std::size_t zeros_at(const bytes& b, std::size_t at)
{
  const auto zero_word = [&b](std::size_t from) {
    std::uint64_t word;
    std::memcpy(&word, b.data + from, 8);
    return word == 0;
  };
  std::size_t end = at;
  while (b.has(end, 8) && zero_word(end))
    end += 8;
  while (b.has(end, 1) && b.data[end] == 0)
    ++end;
  return end - std::min(at, end);
}

// The bytes of a row read to tell its `width` pixels, from `at` (where the last row left off
// when its offset is negative: the seek fails) as FreeImage's get_rlechar reads them; adds the
// zero bytes skipped to `skipped`. Past the data the decode fails: no more rows then.
std::optional<std::size_t> rle_row(const bytes& b, std::size_t at, std::uint64_t width, std::uint64_t& skipped)
{
  for (std::uint64_t left = width; left > 0;) {
    const std::size_t zeros = zeros_at(b, at);
    skipped += zeros;
    at += zeros;
    if (!b.has(at, 1))
      return std::nullopt;
    const unsigned packet = b.data[at++];
    // 0x80 counts on below zero: a literal run to the row's end.
    const std::uint64_t count = packet == 0x80 ? left : std::min<std::uint64_t>(packet & 0x7F, left);
    const std::uint64_t read = packet & 0x80 ? count : 1;
    if (!b.has(at, std::size_t(std::min<std::uint64_t>(read, b.size))))
      return std::nullopt;
    at += std::size_t(read);
    left -= count;
  }
  return at;
}

// The work of the zero bytes FreeImage skips in every row its offset table names, channel by
// channel; stops counting past the work limit.
std::uint64_t rle_work(const bytes& b, std::uint64_t width, std::uint64_t rows)
{
  const std::size_t table = header_bytes;
  if (!b.has(table, std::size_t(rows * 8)))
    return 0; // FreeImage fails reading the tables
  std::uint64_t skipped = 0;
  std::size_t at = table + std::size_t(rows) * 8;
  for (std::uint64_t row = 0; row < rows && skipped * skipped_byte_work <= decode_work_limit_bytes; ++row) {
    const auto offset = std::int32_t(std::uint32_t(b.be(table + std::size_t(row) * 4, 4)));
    const auto next = rle_row(b, offset >= 0 ? std::size_t(offset) : at, width, skipped);
    if (!next)
      break;
    at = *next;
  }
  return decoded_bytes(skipped, skipped_byte_work, 1);
}
}

// FreeImage decodes one to four channels, at 8 bits for one, 24 for three, else 32; the RLE
// row table it reads first grows with the channel count, so other counts are not sized.
std::optional<declared_size> sgi_size(const bytes& b)
{
  if (!b.has(0, 12) || b.be(0, 2) != 474)
    return std::nullopt;
  const std::uint64_t dimension = b.be(4, 2);
  const std::uint64_t channels = dimension < 3 ? 1 : b.be(10, 2);
  if (channels == 0 || channels > 4)
    return std::nullopt;
  const std::uint64_t height = dimension < 2 ? 1 : b.be(8, 2);
  const std::uint64_t decoded = channels == 1 ? 1 : channels == 3 ? 3 : 4;
  const bool rle = b.data[2] == 1;
  const std::uint64_t row_table = rle ? decoded_bytes(height, channels, 4) : 0;
  return declared_size{b.be(6, 2), height, b.data[3] == 2 ? deep_bytes_per_pixel : peak_bytes_per_pixel(decoded, false),
                       row_table, rle ? rle_work(b, b.be(6, 2), height * channels) : 0};
}
}
