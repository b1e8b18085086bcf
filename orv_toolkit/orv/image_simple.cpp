/*
 * Allocates and frees the raw pixel blocks behind image_simple. The size is checked in 64 bits, 32
 * bytes of slack are added, and data moves forward to the next 16-byte boundary, so at least 16
 * bytes remain behind the last pixel.
 */
#include "orv/image_simple.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace orv::detail
{
namespace
{
constexpr std::int64_t slack_bytes = 32;

// Byte count of the block, or throws when the size can't be expressed.
std::size_t block_bytes(int width, int height, int bytes_per_pixel, std::int64_t& count)
{
  if (width < 0 || height < 0)
    throw std::bad_array_new_length();
  count = std::int64_t(width) * height;
  // Keeps count * bytes_per_pixel + 32 within int64.
  const std::int64_t limit = (std::numeric_limits<std::int64_t>::max() - slack_bytes) / bytes_per_pixel;
  if (count > limit)
    throw std::bad_array_new_length();
  return std::size_t(count * bytes_per_pixel + slack_bytes);
}
}

void* allocate_pixel_block(int width, int height, int bytes_per_pixel, std::int64_t& count, unsigned char*& data)
{
  const std::size_t bytes = block_bytes(width, height, bytes_per_pixel, count);
  data = nullptr;
  if (count == 0)
    return nullptr;
  void* block = std::malloc(bytes);
  if (!block)
    throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  // This always moves forward by 1 to 16 bytes. For example, an address ending in 0x08 becomes
  // 0x10, and one ending in 0x10 becomes 0x20.
  data = reinterpret_cast<unsigned char*>((start + 16) & ~std::uintptr_t(15));
  return block;
}

void free_pixel_block(void* block)
{
  std::free(block);
}
}
