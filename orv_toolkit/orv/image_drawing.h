#pragma once
// Free helpers of the line drawing of image_unified.
#include "orv/pixel.h"

namespace orv
{
// Moves the end points onto the rectangle 0..x_max, 0..y_max (Cohen-Sutherland, new
// positions truncated toward zero). Returns true when no part of the line lies inside,
// false when there is something to draw.
bool clip_line(int& x0, int& y0, int& x1, int& y1, int x_max, int y_max);

// `colour` over `destination` with the colour's alpha, in single precision; components are
// truncated. An alpha above 0.999 of full gives the colour, below 0.001 the destination.
pixel_argb blend_argb_over(pixel_argb destination, pixel_argb colour);
}
