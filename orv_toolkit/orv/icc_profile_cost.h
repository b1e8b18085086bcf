#pragma once
// What Little CMS would hold and do for a colour profile's pipelines, read from the profile's
// own bytes before Little CMS parses any of its tags. Little CMS reads a pipeline tag whole
// when a transform first needs it (every element of a multiProcessElements tag, however many
// point at the same bytes; every table a lut tag names, allocated before its data is read)
// and, while it optimises the transform, evaluates the whole pipeline at every point of a
// 33 x 33 x 33 grid (our transforms are RGB).
#include <cstddef>
#include <cstdint>
#include <string>

class QByteArray;

namespace orv
{
// The most Little CMS may hold for a profile's tables and curves: 128 MB. A press profile's
// 33^4 x 3 lut16 takes 14 MB a tag while it is read.
constexpr std::uint64_t icc_profile_memory_limit_bytes = 128000000;

// The most steps building and sampling a profile's pipelines may take: 250 million, well under
// a second here (a step of a matrix stage takes 1-2 ns). Ordinary profiles take far fewer: a matrix/TRC one about 0.1
// million, a 2.6 MB CMYK press profile of lut16 tags 14 million.
constexpr std::uint64_t icc_profile_work_limit = 250000000;

struct icc_profile_cost
{
  std::uint64_t memory_bytes = 0; // the tables and curves Little CMS allocates
  std::uint64_t build_steps = 0;  // reading tables, sampling curves into their 16-bit tables
  std::uint64_t sample_steps = 0; // one evaluation of every pipeline tag
  std::uint64_t work() const;     // building, and sampling on the transform's grid
};

// The cost of every tag of a pipeline type (curv, para, lut8, lut16, lutAtoB, lutBtoA,
// multiProcessElements) in the profile `data`, whatever its signature, walked with bounds and
// stopped once past a limit. Tags Little CMS skips (lying past the profile's size) count
// nothing; a profile of more than 100 tags, which Little CMS does not open, counts nothing.
icc_profile_cost measure_icc_profile(const unsigned char* data, std::size_t size);

// Why Little CMS is not given this profile ("its colour pipelines take more than the limit of
// 250 million steps"); empty when it fits both limits. The walk stops at a limit, so no
// figure beyond it is known.
std::string icc_profile_refusal(const QByteArray& profile);
}
