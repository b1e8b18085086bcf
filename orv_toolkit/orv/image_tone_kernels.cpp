/*
 * Builds and applies the lookup tables of the gamma and black-and-white adjustments.
 * count_brightness_8 and count_brightness_16 fill a histogram of channel sums. find_levels turns
 * that histogram into a black point and a scale, and level_table_8 or level_table_16 turns those
 * into a table. apply_table_8 or apply_table_16 then runs a table, or a gamma table, over channels
 * 0-2 of each pixel and leaves the fourth. 16-bit channels are read and written through memcpy, so
 * no 16-bit alignment is assumed.
 */
#include "orv/image_tone_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv::detail
{
namespace
{
template <typename T>
T rounded_in_range(double t, double maximum)
{
  // Clamping comes before rounding, so out-of-range values saturate: 300 gives 255, and 254.6
  // rounds to 255.
  return static_cast<T>(std::llround(std::clamp(t, 0.0, maximum)));
}

template <typename T>
T level_of(float c, const tone_levels& levels, float maximum)
{
  const float d = (c - levels.black) * levels.scale;
  if (!(d > 0)) // also catches a product that is not a number
    return 0;
  // Truncates rather than rounds. With L 2 and K 1.5, c 100 gives 147, and c 200 (d 297) gives
  // 255.
  return d >= maximum ? static_cast<T>(maximum) : static_cast<T>(int(d));
}

std::uint16_t channel16(const unsigned char* p, int k)
{
  std::uint16_t v;
  std::memcpy(&v, p + 2 * k, 2);
  return v;
}
}

lut8 gamma_table_8(float g)
{
  lut8 table;
  // With g 0.5, i 64 gives 255 * sqrt(64 / 255) = 127.75, which is stored as 128.
  for (int i = 0; i < 256; ++i)
    table[std::size_t(i)] = rounded_in_range<unsigned char>(std::pow(i / 255.0f, g) * 255.0f, 255);
  return table;
}

lut16 gamma_table_16(float g)
{
  lut16 table(65536);
  for (int i = 0; i < 65536; ++i)
    table[std::size_t(i)] = rounded_in_range<std::uint16_t>(std::pow(i / 65535.0, double(g)) * 65535.0, 65535);
  return table;
}

void apply_table_8(unsigned char* from, unsigned char* to, int bytes, const lut8& table)
{
  if (bytes == 1) {
    for (unsigned char* p = from; p < to; ++p)
      *p = table[*p];
    return;
  }
  // Any `bytes` other than 1 is read as 4-byte pixels, and a trailing partial pixel is left alone.
  for (unsigned char* p = from; p + 4 <= to; p += 4) {
    p[0] = table[p[0]];
    p[1] = table[p[1]];
    p[2] = table[p[2]];
  }
}

void apply_table_16(unsigned char* from, unsigned char* to, const lut16& table)
{
  for (unsigned char* p = from; p + 8 <= to; p += 8)
    for (int k = 0; k < 3; ++k)
      std::memcpy(p + 2 * k, &table[channel16(p, k)], 2);
}

tone_levels find_levels(const std::vector<int>& histogram, std::int64_t pixels, float percent, float maximum)
{
  const int top = int(histogram.size()) - 1;
  const float clip_float = percent / 100 * float(pixels);
  // Any negative clip count behaves alike; keep it in int range.
  const std::int64_t clip = clip_float < 0 ? -1 : std::int64_t(clip_float);
  // These starting values make `usable` false when no bin pushes the running sum past `clip`.
  int black = top, white = 0;
  std::int64_t sum = 0;
  for (int k = 0; k <= top; ++k)
    if ((sum += histogram[std::size_t(k)]) > clip) {
      // Black is the bin before the one that crosses `clip`. With clip 100, bins 0-5 summing to 90
      // and bin 6 bringing it to 130 give 5.
      black = k > 0 ? k - 1 : 0;
      break;
    }
  sum = 0;
  for (int e = top; e >= 0; --e)
    if ((sum += histogram[std::size_t(e)]) > clip) {
      white = e < top ? e + 1 : top;
      break;
    }
  tone_levels levels;
  // Bins hold sums of three channels, so dividing by 3 gives a channel level. Bins 30 and 720 give
  // L 10 and U 240, and for M 255 the scale is 255 / 230, about 1.11.
  levels.black = float(black) / 3;
  const float upper = float(white) / 3;
  levels.usable = upper > levels.black;
  levels.scale = levels.usable ? maximum / (upper - levels.black) : 0;
  return levels;
}

lut8 level_table_8(const tone_levels& levels)
{
  lut8 table;
  for (int c = 0; c < 256; ++c)
    table[std::size_t(c)] = level_of<unsigned char>(float(c), levels, 255);
  return table;
}

lut16 level_table_16(const tone_levels& levels)
{
  lut16 table(65536);
  for (int c = 0; c < 65536; ++c)
    table[std::size_t(c)] = level_of<std::uint16_t>(float(c), levels, 65535);
  return table;
}

void count_brightness_8(const unsigned char* from, const unsigned char* to, std::vector<int>& histogram)
{
  const int top = int(histogram.size()) - 1;
  for (const unsigned char* p = from; p + 4 <= to; p += 4)
    ++histogram[std::size_t(std::min(p[0] + p[1] + p[2], top))];
}

void count_brightness_16(const unsigned char* from, const unsigned char* to, std::vector<int>& histogram)
{
  const int top = int(histogram.size()) - 1;
  for (const unsigned char* p = from; p + 8 <= to; p += 8)
    ++histogram[std::size_t(std::min(channel16(p, 0) + channel16(p, 1) + channel16(p, 2), top))];
}
}
