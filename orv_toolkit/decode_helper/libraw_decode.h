#pragma once
// LibRaw's part of the RAW decoder: only the decoder helper program links LibRaw.
#include "orv/raw_decoder.h"

namespace orv
{
// Opens, unpacks and processes the data as decode_raw describes (its flag settings, its size
// refusal before unpacking); the refusal names why when it fails. Flags and the structure
// walk are the caller's checks.
raw_decode_result decode_with_libraw(const unsigned char* data, std::size_t size, int flags,
                                     const raw_target_provider& target);

// True when LibRaw opens the data as a camera file, as FreeImage's RAW plugin tells the type;
// then `dimensions` (when given) holds the sizes it declares, the picture's left 0.
bool libraw_opens(const unsigned char* data, std::size_t size, raw_dimensions* dimensions = nullptr);
}
