#pragma once
// LibRaw's part of the RAW decoder: only the decoder helper program links LibRaw.
#include "orv/raw_decoder.h"

#include <functional>

namespace orv
{
// Opens, unpacks and processes the data as decode_raw describes (its flag settings, its size
// refusal before unpacking); the refusal names why when it fails. Flags and the structure
// walk are the caller's checks.
// `before_unpack`, when given, learns LibRaw's peak (raw_decode_peak_bytes) and the bytes of the
// picture it will hand over once the size check has passed, before LibRaw unpacks; what it
// returns, when not empty, refuses the decode there.
using raw_unpack_check = std::function<std::string(std::uint64_t peak, std::uint64_t picture_bytes)>;
raw_decode_result decode_with_libraw(const unsigned char* data, std::size_t size, int flags,
                                     const raw_target_provider& target, const raw_unpack_check& before_unpack = {});

// True when LibRaw opens the data as a camera file, as FreeImage's RAW plugin tells the type;
// then `dimensions` (when given) holds the sizes it declares, the picture's left 0.
bool libraw_opens(const unsigned char* data, std::size_t size, raw_dimensions* dimensions = nullptr);
}
