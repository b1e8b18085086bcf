#pragma once
#include <cstddef>

namespace orv::detail
{
// Asks the system to back a large buffer that has not been touched yet with huge pages, so
// that writing it first costs a few page faults instead of one per 4 KiB (which dominates
// a pass over a fresh scratch image on virtual machines). A hint: may do nothing.
void prefer_huge_pages(void* begin, std::size_t bytes);
}
