#pragma once
#include <cstdint>

namespace orv
{
// 0xAARRGGBB, the value layout of QImage::Format_ARGB32; in memory (little endian) the
// bytes are blue, green, red, alpha.
using pixel_argb = std::uint32_t;

// The fill value of an 8-bit bitmap.
using pixel_w = unsigned char;

// A vertex of drawn paths and polygons.
struct point_2d
{
  int x = 0;
  int y = 0;
};

// N channels of type T, stored in this order. For N = 3 the bytes are red, green, blue.
template <int N, typename T = unsigned char>
struct pixel
{
  T c[N];

  T& operator[](int k) { return c[k]; }
  const T& operator[](int k) const { return c[k]; }
};

// The 4-byte pixel is one 32-bit ARGB word in machine byte order (blue, green, red, alpha
// in memory), so it can be read and written as a whole.
template <>
struct pixel<4, unsigned char>
{
  pixel_argb value;

  unsigned char alpha() const { return static_cast<unsigned char>(value >> 24); }
  unsigned char red() const { return static_cast<unsigned char>(value >> 16); }
  unsigned char green() const { return static_cast<unsigned char>(value >> 8); }
  unsigned char blue() const { return static_cast<unsigned char>(value); }
  void set(unsigned char a, unsigned char r, unsigned char g, unsigned char b)
  {
    value = pixel_argb(a) << 24 | pixel_argb(r) << 16 | pixel_argb(g) << 8 | b;
  }
};

static_assert(sizeof(pixel<1>) == 1 && sizeof(pixel<3>) == 3 && sizeof(pixel<4>) == 4, "pixels are packed");
}
