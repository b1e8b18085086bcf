// Camera RAW data through the decoder with the FreeImage store's load flags. LibRaw runs in the
// helper program: whatever it does there, decode_raw returns.
#include "orv/raw_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// LibRaw's own coverage stays in the helper: the outcome it reports (the refusal without its
// numbers, or success) counts as coverage here, so that inputs LibRaw treats differently are kept.
__attribute__((section("__libfuzzer_extra_counters"))) static std::uint8_t outcome_counters[4096];

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  orv::set_decode_helper_for_tests(ZT_DECODE_HELPER);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  std::vector<unsigned char> pixels;
  const orv::raw_decode_result result = orv::decode_raw(data, size, 0x140, [&pixels](int width, int height) {
    const std::ptrdiff_t pitch = (std::ptrdiff_t(width) * 6 + 3) & ~std::ptrdiff_t(3);
    pixels.resize(std::size_t(pitch) * std::size_t(height));
    return orv::raw_target{pixels.data(), pitch};
  });
  std::string outcome = result.ok ? std::string("decoded") : result.refusal;
  outcome.erase(std::remove_if(outcome.begin(), outcome.end(), [](char c) { return c >= '0' && c <= '9'; }),
                outcome.end());
  outcome_counters[std::hash<std::string>()(outcome) % sizeof outcome_counters]++;
  return 0;
}
