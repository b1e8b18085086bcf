// Camera RAW data through the decoder with the FreeImage store's load flags.
#include "orv/raw_decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  std::vector<unsigned char> pixels;
  orv::decode_raw(data, size, 0x140, [&pixels](int width, int height) {
    const std::ptrdiff_t pitch = (std::ptrdiff_t(width) * 6 + 3) & ~std::ptrdiff_t(3);
    pixels.resize(std::size_t(pitch) * std::size_t(height));
    return orv::raw_target{pixels.data(), pitch};
  });
  return 0;
}
