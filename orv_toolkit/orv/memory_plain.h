#pragma once
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace orv
{
template <typename T>
class memory_plain;

// Owner of one malloc'd block of bytes (encoded PNG data, for instance). Empty is a null
// pointer and a size of 0. Move-only: the block has exactly one owner.
template <>
class memory_plain<char>
{
public:
  memory_plain() = default;
  memory_plain(char* data, std::int64_t size) : data(data), size(size) {}
  memory_plain(memory_plain&& other) noexcept { swap(other); }
  memory_plain& operator=(memory_plain&& other) noexcept
  {
    memory_plain(std::move(other)).swap(*this);
    return *this;
  }
  memory_plain(const memory_plain&) = delete;
  memory_plain& operator=(const memory_plain&) = delete;
  ~memory_plain() { std::free(data); }

  void swap(memory_plain& other) noexcept
  {
    std::swap(data, other.data);
    std::swap(size, other.size);
  }

  char* data = nullptr;
  std::int64_t size = 0;
};
}
