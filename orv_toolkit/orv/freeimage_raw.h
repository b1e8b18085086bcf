#pragma once
#include <cstddef>
#include <string>

struct FIBITMAP;

namespace orv
{
// Decodes camera RAW data into a FIT_RGB16 bitmap (linear 16-bit RGB) in FreeImage's
// bottom-up row order, with the file's own ICC profile when it has one; `flags` are the
// RAW load flags (0x4 half size and the noise bits of raw_flag_settings). Returns nullptr,
// with a line on standard error (naming `subject`, as decode_raw does) and the reason in
// `refusal` when given, when the data does not decode. The caller owns the bitmap.
FIBITMAP* freeimage_load_raw(const unsigned char* data, std::size_t size, int flags, std::string* refusal = nullptr,
                             const std::string& subject = {});
}
