#pragma once
#include "orv/image_plane.h"

// Pixel copies behind image_unified::correct_orientation, on raw scan lines so that every
// store (and bitmaps whose scan lines run bottom-up, through a negative stride) can use them.
namespace orv::detail
{
// Writes rows [top, bottom] of `dst` from `src` for an orientation code 2 to 8: for codes 2
// to 4 the rows are those of `src` (both W x H), for 5 to 8 those of `dst` (H x W).
// `bytes` is the pixel size: 1, 3 or 4.
void orient_rows(int code, int bytes, const pixel_plane& src, const pixel_plane& dst, int top, int bottom);

// Codes 5 to 8 for 4-byte pixels: rows [top, bottom] of `dst` from the columns of `src`.
// The scalar reference and the SSE2 variant (4 x 4 blocks) give identical results;
// orient_rows uses the SSE2 one, which every x86-64 processor has.
void turn_rows_argb_scalar(int code, const pixel_plane& src, const pixel_plane& dst, int top, int bottom);
void turn_rows_argb_sse2(int code, const pixel_plane& src, const pixel_plane& dst, int top, int bottom);
}
