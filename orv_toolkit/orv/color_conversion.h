#pragma once
#include "orv/pixel.h"

class QColor;
class QImage;

// Colour conversions between RGB and two cylindrical models. Pure functions; any thread.
// HSV: hue in degrees, saturation and value in percent (int) or as fractions (float).
// HCL: hue in thousandths of a degree, chroma and lightness 0 to 100000 (full scale); the
// lightness is the mean of the largest and smallest channel, the chroma their difference.
namespace orv
{
void rgb_to_hsv(unsigned char r, unsigned char g, unsigned char b, int& h, int& s, int& v);
void rgb_to_hsv_float(unsigned char r, unsigned char g, unsigned char b, float& h, float& s, float& v);

// Pixel types: pixel<3> (bytes red, green, blue) and pixel<4> (the word 0x00RRGGBB).
template <typename Pixel>
Pixel pixel_hsv(int h, int s, int v);
template <typename Pixel>
Pixel pixel_hsv_float(float h, float s, float v);

// 8-bit colours give hues up to 360000 (pure red), 16-bit colours up to 359999.
void rgb_to_hcl(unsigned char r, unsigned char g, unsigned char b, int& h, int& c, int& l);
void rgb_to_hcl(unsigned short r, unsigned short g, unsigned short b, int& h, int& c, int& l);

// Channels 0 to 255 (T: int, unsigned char). A chroma beyond what the lightness allows is cut.
template <typename T>
void hcl_to_rgb_8(int h, int c, int l, T& r, T& g, T& b);
// Channels 0 to 65535 (T: unsigned short, int, float).
template <typename T>
void hcl_to_rgb_16(int h, int c, int l, T& r, T& g, T& b);
// As hcl_to_rgb_16, but the lightness moves instead of the chroma (T: unsigned short).
template <typename T>
void hcl_to_rgb_16_adapt_luminance(int h, int c, int l, T& r, T& g, T& b);
}

// Every pixel's channels multiplied by the colour's (red by red, ..., alpha by alpha),
// rounded and capped at 255. The result is Format_ARGB32; the caller's image is unchanged.
QImage operator*(QImage image, const QColor& colour);
