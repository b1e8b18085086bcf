#pragma once
#include <array>
#include <cstdint>
#include <vector>

// Plain per-pixel work of the gamma and black-and-white adjustments, on byte ranges of
// whole pixels; nothing here knows about threads or image stores.
namespace orv::detail
{
using lut8 = std::array<unsigned char, 256>;
using lut16 = std::vector<std::uint16_t>; // 65536 entries

// Entry i: M * (i / M)^g rounded, clamped to 0..M (a negative g gives infinities at 0).
lut8 gamma_table_8(float g);
lut16 gamma_table_16(float g);

// Maps the colour channels of the pixels in [from, to): every byte for `bytes` 1, bytes 0-2
// of each 4-byte pixel for 4. Alpha stays.
void apply_table_8(unsigned char* from, unsigned char* to, int bytes, const lut8& table);
// Maps 16-bit channels 0-2 of each 8-byte pixel in [from, to); channel 3 (alpha) stays.
void apply_table_16(unsigned char* from, unsigned char* to, const lut16& table);

// Black and white points from a brightness histogram (bins 0..T, T = size - 1).
struct tone_levels
{
  float black = 0; // L
  float scale = 0; // K
  bool usable = false; // false when U <= L: the mapping would invert or black out
};
tone_levels find_levels(const std::vector<int>& histogram, std::int64_t pixels, float percent, float maximum);

// Channel value c becomes (c - L) * K, clamped to 0..M (not a number gives 0).
lut8 level_table_8(const tone_levels& levels);
lut16 level_table_16(const tone_levels& levels);

// Adds the brightness (sum of channels 0-2) of every pixel in [from, to) to `histogram`,
// each counted in bin min(b, T).
void count_brightness_8(const unsigned char* from, const unsigned char* to, std::vector<int>& histogram);
void count_brightness_16(const unsigned char* from, const unsigned char* to, std::vector<int>& histogram);
}
