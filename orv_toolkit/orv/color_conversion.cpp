/*
 * Converts 8- and 16-bit RGB to and from HSV and HCL. The HSV forward path works in float
 * fractions, sorting the channels by swaps while tracking the hue offset; the inverse paths pick a
 * 60-degree sector and let by_sector place the largest, middle and smallest channel. The HCL paths
 * use 64-bit integer arithmetic: hcl_core finds the extremes and hue, hcl_levels rebuilds the
 * three levels from hue, chroma and lightness, and hcl_scaled scales them to the target channel
 * range. The image operator multiplies each byte through four precomputed lookup tables.
 */
#include "orv/color_conversion.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace orv
{
namespace
{
// Holds the scaled channels before they are narrowed to the caller's type.
struct rgb_int
{
  int r, g, b;
};

template <typename Pixel>
Pixel make_pixel(int r, int g, int b);

template <>
pixel<3> make_pixel<pixel<3>>(int r, int g, int b)
{
  return {{static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b)}};
}

template <>
pixel<4> make_pixel<pixel<4>>(int r, int g, int b)
{
  pixel<4> p;
  p.set(0, static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b));
  return p;
}

// The channel order of each 60-degree sector (v: largest, p: smallest, x: the one between).
template <typename T>
void by_sector(int sector, T v, T x, T p, T& r, T& g, T& b)
{
  // Example: sector 2 (hues 120 to 180) makes green the largest channel, red the smallest and blue
  // the one between.
  switch (sector) {
  case 0: r = v, g = x, b = p; break;
  case 1: r = x, g = v, b = p; break;
  case 2: r = p, g = v, b = x; break;
  case 3: r = p, g = x, b = v; break;
  case 4: r = x, g = p, b = v; break;
  default: r = v, g = p, b = x; break;
  }
}

void hsv_fractions(unsigned char r, unsigned char g, unsigned char b, float& h, float& s, float& v)
{
  // Example, pure blue (0,0,255): the first swap gives G = 1, B = 0, k = −1; the second gives R =
  // 1, G = 0, k = −1/3 + 1 = 2/3; chroma is 1 and h = 2/3 × 360 = 240.
  float R = float(r / 255.0), G = float(g / 255.0), B = float(b / 255.0);
  float k = 0.0f;
  if (B > G) {
    std::swap(G, B);
    k = -1.0f;
  }
  if (G > R) {
    std::swap(R, G);
    k = -1.0f / 3.0f - k;
  }
  const float chroma = R - std::min(G, B);
  // The 1e-20 keeps grey from dividing by zero; equal channels cause no swap (the tests are
  // strict), so k stays 0 and the hue is 0.
  h = std::fabs(k + (G - B) / (6.0f * chroma + 1e-20f)) * 360.0f;
  // Black has R = 0, and the same guard gives it saturation 0.
  s = chroma / (1e-20f + R);
  v = R;
}

int positive_modulo(int value, int modulus)
{
  // C++ % keeps the sign of the dividend: −30 % 360 is −30, returned as 330.
  const int m = value % modulus;
  return m < 0 ? m + modulus : m;
}

template <typename T>
void hcl_core(T r, T g, T b, std::int64_t& hue, std::int64_t& ch, std::int64_t& sum)
{
  std::int64_t max, min, base, diff;
  // Each branch picks the largest and smallest channel, the hue base of that sector and the signed
  // difference of the other two. Example: (255,255,0) takes the third branch, giving hue 0 + 255 ×
  // 60000 / 255 = 60000; (255,0,0) takes the fourth, giving 360000.
  if (b > r && b >= g)
    max = b, min = r >= g ? g : r, base = 240000, diff = std::int64_t(r) - g;
  else if (b > r)
    max = g, min = r, base = 120000, diff = std::int64_t(b) - r;
  else if (r >= g && g > b)
    max = r, min = b, base = 0, diff = std::int64_t(g) - b;
  else if (r >= g)
    max = r, min = g, base = 360000, diff = std::int64_t(g) - b;
  else
    max = g, min = b, base = 120000, diff = std::int64_t(b) - r;
  ch = max - min;
  sum = max + min;
  // Grey has no chroma and gets hue 0 without a division.
  hue = ch == 0 ? 0 : base + diff * 60000 / ch;
}

// hi, mid, lo of the HCL colour in 0..100000, arranged as red, green, blue.
void hcl_levels(int h, int c, int l, std::int64_t& r, std::int64_t& g, std::int64_t& b)
{
  const std::int64_t L = std::clamp(l, 0, 100000);
  std::int64_t ch = std::clamp(c, 0, 100000);
  const std::int64_t d = L > 50000 ? L - 50000 : 50000 - L;
  // The chroma is cut to what the lightness leaves room for: L = 80000 gives d = 30000, so at most
  // 40000.
  if (ch + 2 * d > 100000)
    ch = 100000 - 2 * d;
  const std::int64_t hi = L + ch / 2, lo = L - ch / 2;
  const std::int64_t H = positive_modulo(h, 360000);
  const std::int64_t f = H % 60000;
  const bool even = (H / 60000) % 2 == 0;
  // Within a sector the middle level rises from lo to hi in even sectors and falls in odd ones; H
  // = 30000 gives f = 30000 and mid = (lo + hi) / 2.
  const std::int64_t mid = even ? (lo * (60000 - f) + hi * f) / 60000 : (hi * (60000 - f) + lo * f) / 60000;
  // Inclusive upper bounds: H = 60000 still belongs to the first range.
  const int range = H <= 60000 ? 0 : H <= 120000 ? 1 : H <= 180000 ? 2 : H <= 240000 ? 3 : H <= 300000 ? 4 : 5;
  by_sector(range, hi, mid, lo, r, g, b);
}

rgb_int hcl_scaled(int h, int c, int l, std::int64_t scale, std::int64_t cap)
{
  std::int64_t r, g, b;
  hcl_levels(h, c, l, r, g, b);
  // Scale before cap: with scale 256, a level of 100000 gives 256, capped at 255, and 50000 gives
  // 128.
  const auto s = [scale, cap](std::int64_t v) { return int(std::min(v * scale / 100000, cap)); };
  return {s(r), s(g), s(b)};
}
}

void rgb_to_hsv_float(unsigned char r, unsigned char g, unsigned char b, float& h, float& s, float& v)
{
  hsv_fractions(r, g, b, h, s, v);
}

void rgb_to_hsv(unsigned char r, unsigned char g, unsigned char b, int& h, int& s, int& v)
{
  float hf, sf, vf;
  hsv_fractions(r, g, b, hf, sf, vf);
  // The single-precision hue of a whole-degree colour can land a few ulps below its
  // integer (pure blue gives 239.99998); such values belong to the degree above.
  h = int(hf + 1e-3f) % 360;
  // Truncated, not rounded: a fraction of 0.999 gives 99.
  s = int(sf * 100);
  v = int(vf * 100);
}

template <typename Pixel>
Pixel pixel_hsv(int h, int s, int v)
{
  const int V = v * 255 / 100;
  // Zero saturation is grey, and the hue is not used.
  if (s <= 0)
    return make_pixel<Pixel>(V, V, V);
  h = positive_modulo(h, 360);
  const int S = s * 255 / 100;
  const int sector = h / 60, f = h % 60;
  const int p = (255 - S) * V / 255;
  const int w = sector % 2 ? f : 60 - f;
  // Integer steps, example h = 30, s = 100, v = 100: V = 255, S = 255, p = 0, w = 30, x = 255 −
  // 127 = 128, giving (255,128,0).
  const int x = (255 - S * w / 60) * V / 255;
  int r, g, b;
  by_sector(sector, V, x, p, r, g, b);
  return make_pixel<Pixel>(r, g, b);
}

template <typename Pixel>
Pixel pixel_hsv_float(float h, float s, float v)
{
  const float V = v * 255;
  if (s <= 0)
    return make_pixel<Pixel>(int(V), int(V), int(V));
  if (h < 0)
    h = std::fmod(h, 360.0f) + 360;
  h = std::fmod(h, 360.0f);
  const int sector = int(h / 60);
  const float f = std::fmod(h, 60.0f);
  const float S = s * 255;
  const float p = (255 - S) * V / 255;
  const float w = sector % 2 ? f : 60 - f;
  const float x = (255 - S * w / 60) * V / 255;
  float r, g, b;
  by_sector(std::min(sector, 5), V, x, p, r, g, b);
  return make_pixel<Pixel>(int(std::lround(r)), int(std::lround(g)), int(std::lround(b)));
}

// The templates are defined only in this file, so each pixel type used elsewhere needs one of
// these instantiations.
template pixel<3> pixel_hsv<pixel<3>>(int, int, int);
template pixel<4> pixel_hsv<pixel<4>>(int, int, int);
template pixel<3> pixel_hsv_float<pixel<3>>(float, float, float);
template pixel<4> pixel_hsv_float<pixel<4>>(float, float, float);

void rgb_to_hcl(unsigned char r, unsigned char g, unsigned char b, int& h, int& c, int& l)
{
  std::int64_t hue, ch, sum;
  hcl_core(r, g, b, hue, ch, sum);
  h = int(hue);
  // Example: white (255,255,255) has chroma 0 and sum 510, so c = 0 and l = 100000.
  c = int(ch * 100000 / 255);
  l = int(sum * 100000 / 510);
}

void rgb_to_hcl(unsigned short r, unsigned short g, unsigned short b, int& h, int& c, int& l)
{
  std::int64_t hue, ch, sum;
  hcl_core(r, g, b, hue, ch, sum);
  // The 16-bit form folds the red end of the hue circle from 360000 to 0.
  h = hue >= 360000 ? 0 : int(hue);
  c = int(ch * 100000 / 65535);
  l = int(sum * 100000 / 131070);
}

template <typename T>
void hcl_to_rgb_8(int h, int c, int l, T& r, T& g, T& b)
{
  const rgb_int v = hcl_scaled(h, c, l, 256, 255);
  r = T(v.r), g = T(v.g), b = T(v.b);
}

template <typename T>
void hcl_to_rgb_16(int h, int c, int l, T& r, T& g, T& b)
{
  const rgb_int v = hcl_scaled(h, c, l, 65536, 65535);
  r = T(v.r), g = T(v.g), b = T(v.b);
}

template <typename T>
void hcl_to_rgb_16_adapt_luminance(int h, int c, int l, T& r, T& g, T& b)
{
  int L = std::clamp(l, 0, 100000);
  const int ch = std::clamp(c, 0, 100000);
  const int d = std::abs(L - 50000);
  if (ch + 2 * d > 100000)
    L = L <= 50000 ? ch / 2 : 100000 - ch / 2;
  hcl_to_rgb_16(h, ch, L, r, g, b);
}

template void hcl_to_rgb_8<int>(int, int, int, int&, int&, int&);
template void hcl_to_rgb_8<unsigned char>(int, int, int, unsigned char&, unsigned char&, unsigned char&);
template void hcl_to_rgb_16<unsigned short>(int, int, int, unsigned short&, unsigned short&, unsigned short&);
template void hcl_to_rgb_16<int>(int, int, int, int&, int&, int&);
template void hcl_to_rgb_16<float>(int, int, int, float&, float&, float&);
template void hcl_to_rgb_16_adapt_luminance<unsigned short>(int, int, int, unsigned short&, unsigned short&,
                                                            unsigned short&);
}

QImage operator*(QImage image, const QColor& colour)
{
  if (image.format() != QImage::Format_ARGB32)
    image = image.convertToFormat(QImage::Format_ARGB32);
  // Memory order of an ARGB32 pixel on this little-endian platform: blue, green, red, alpha.
  const float factors[4] = {colour.blue() / 255.0f, colour.green() / 255.0f, colour.red() / 255.0f,
                            colour.alpha() / 255.0f};
  // One table per channel byte, so each byte of the image costs one lookup instead of a float
  // multiply and round.
  unsigned char tables[4][256];
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; ++i)
      tables[k][i] = static_cast<unsigned char>(std::min(255L, std::lround(i * factors[k])));
  for (int y = 0; y < image.height(); ++y) {
    unsigned char* p = image.scanLine(y);
    // Byte i % 4 selects the table of that channel in the blue, green, red, alpha order set above.
    for (int i = 0; i < image.width() * 4; ++i)
      p[i] = tables[i % 4][p[i]];
  }
  return image;
}
