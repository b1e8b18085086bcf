/*
 * Linux form of the huge-page hint, passing madvise the page-aligned inside of the buffer.
 */
#include "orv/memory_advice.h"

#include <sys/mman.h>

#include <cstdint>

namespace orv::detail
{
void prefer_huge_pages(void* begin, std::size_t bytes)
{
  constexpr std::uintptr_t page = 4096, huge = std::uintptr_t(2) << 20;
  if (begin == nullptr || bytes < huge)
    return;
  // Rounds the start up and the end down to 4096; begin 0x1001 gives from 0x2000.
  const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(page - 1);
  if (to > from)
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
}
