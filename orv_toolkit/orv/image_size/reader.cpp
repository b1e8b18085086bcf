// What every format reader shares.
#include "orv/image_size/reader.h"

namespace orv::image_size
{
std::uint64_t total_bytes(const declared_size& size)
{
  return added_bytes(decoded_bytes(size.width, size.height, size.bytes_per_pixel), size.decoder_bytes);
}

declared_size larger(const declared_size& a, const declared_size& b)
{
  // Ties go to `a`.
  return total_bytes(a) >= total_bytes(b) ? a : b;
}

std::optional<declared_size> larger(const std::optional<declared_size>& a, const std::optional<declared_size>& b)
{
  if (!a || !b)
    return a ? a : b;
  return larger(*a, *b);
}

std::optional<declared_size> covering(const std::optional<declared_size>& size, const std::optional<declared_size>& other)
{
  if (!size || !other)
    return size ? size : other;
  // `size` keeps its sides and bytes a pixel, and only its decoder bytes grow: totals of 100
  // against 150 add 50, so the result counts 150.
  declared_size covered = *size;
  const std::uint64_t own = total_bytes(covered), theirs = total_bytes(*other);
  if (theirs > own)
    covered.decoder_bytes = added_bytes(covered.decoder_bytes, theirs - own);
  return covered;
}

namespace
{
bool is_digit(int c)
{
  return c >= '0' && c <= '9';
}
}

std::optional<header_number> freeimage_header_number(const bytes& b, std::size_t at)
{
  // Yields -1 once the data ends, so every loop below stops there.
  const auto next = [&b, &at]() -> int { return at < b.size ? b.data[at++] : -1; };
  int c = next();
  while (c >= 0 && !is_digit(c)) {
    if (c == '#')
      while (c >= 0 && c != '\n')
        c = next();
    if (c >= 0)
      c = next();
  }
  std::uint32_t value = 0;
  for (; is_digit(c); c = next())
    value = value * 10u + std::uint32_t(c - '0');
  // Digits that run to the data's end, with no character after them, give nothing.
  if (c < 0)
    return std::nullopt;
  return header_number{std::int32_t(value), at};
}

std::uint64_t freeimage_side(std::uint64_t field)
{
  // A field of 0xFFFFFFFF is -1 as int, so the side is 1; 0x80000000 widens to 64 bits first, so
  // its absolute value 2147483648 does not overflow.
  const auto side = std::int64_t(std::int32_t(std::uint32_t(field)));
  return std::uint64_t(side < 0 ? -side : side);
}
}
