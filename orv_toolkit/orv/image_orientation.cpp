/*
 * Applies an orientation code from 2 to 8 to an image by writing every pixel into a new store of
 * the turned or same size, in bands spread over threads, and then swapping the result in. Codes 2
 * to 4 copy whole rows, mirrored or not. Codes 5 to 8 gather columns into rows. Pixel size selects
 * the row routine: 1 and 3 bytes use the generic templates, and 4 bytes use the ARGB pixel type.
 */
#include "orv/image_orientation.h"

#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_threaded_process.h"
#include "orv/image_unified.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace orv
{
namespace detail
{
namespace
{
template <typename P>
P* row(const pixel_plane& p, int y)
{
  // The stride is applied as a signed byte offset, so rows are reached through the plane's own
  // stride and not through width times pixel size.
  return reinterpret_cast<P*>(p.bits + std::ptrdiff_t(y) * p.stride);
}

// Codes 2 to 4: one source row becomes row i or H-1-i of the result, reversed for 2 and 3.
template <typename P>
void mirror_rows(int code, const pixel_plane& s, const pixel_plane& d, int top, int bottom)
{
  // With H = 10, code 3 writes source row 2 reversed into result row 7. Code 4 copies it
  // unreversed into row 7. Code 2 writes it reversed into row 2.
  const bool reverse = code != 4;
  for (int i = top; i <= bottom; ++i) {
    const P* in = row<P>(s, i);
    P* out = row<P>(d, code == 2 ? i : s.height - 1 - i);
    if (reverse)
      std::reverse_copy(in, in + s.width, out);
    else
      std::memcpy(out, in, std::size_t(s.width) * sizeof(P));
  }
}

// Codes 5 to 8: result row y is source column y (or W-1-y) read downwards (or upwards).
// Tiles keep the source lines of a strip of columns in cache while they are read.
template <typename P>
void turn_rows(int code, const pixel_plane& s, const pixel_plane& d, int top, int bottom)
{
  constexpr int tile = 64;
  const bool flip_column = code == 6 || code == 7;
  const bool flip_row = code == 7 || code == 8;
  // For codes 7 and 8 the column is read upwards, starting from the last source row with a
  // negative stride step.
  const std::ptrdiff_t step = flip_row ? -s.stride : s.stride;
  const unsigned char* start = flip_row ? s.bits + std::ptrdiff_t(s.height - 1) * s.stride : s.bits;
  for (int y0 = top; y0 <= bottom; y0 += tile) {
    const int y1 = std::min(y0 + tile - 1, bottom);
    for (int x0 = 0; x0 < d.width; x0 += tile) {
      const int x1 = std::min(x0 + tile, d.width);
      for (int y = y0; y <= y1; ++y) {
        // With code 6 and a source 4 wide and 3 high, the result is 3 wide and 4 high. Result row
        // 0 reads source column 3, through source rows 0 to 2.
        const int column = flip_column ? s.width - 1 - y : y;
        const unsigned char* in = start + std::ptrdiff_t(x0) * step + std::ptrdiff_t(column) * sizeof(P);
        P* out = row<P>(d, y);
        for (int x = x0; x < x1; ++x, in += step)
          out[x] = *reinterpret_cast<const P*>(in);
      }
    }
  }
}

template <typename P>
void orient_rows_of(int code, const pixel_plane& s, const pixel_plane& d, int top, int bottom)
{
  // The result's width is the source's height, so `x` in turn_rows counts source rows.
  if (code <= 4)
    mirror_rows<P>(code, s, d, top, bottom);
  else if (sizeof(P) == 4)
    turn_rows_argb_sse2(code, s, d, top, bottom);
  else
    turn_rows<P>(code, s, d, top, bottom);
}
}

// Gives outside callers the portable turn for 4-byte pixels, the same routine the 1- and 3-byte
// sizes use.
void turn_rows_argb_scalar(int code, const pixel_plane& src, const pixel_plane& dst, int top, int bottom)
{
  turn_rows<pixel_argb>(code, src, dst, top, bottom);
}

void orient_rows(int code, int bytes, const pixel_plane& src, const pixel_plane& dst, int top, int bottom)
{
  switch (bytes) {
  case 1: orient_rows_of<pixel<1>>(code, src, dst, top, bottom); break;
  case 3: orient_rows_of<pixel<3>>(code, src, dst, top, bottom); break;
  // Any size other than 1 or 3 is read as 4-byte ARGB; correct_orientation refuses mismatched
  // sizes before calling this.
  default: orient_rows_of<pixel_argb>(code, src, dst, top, bottom); break;
  }
}
}

namespace
{
template <typename Impl>
detail::pixel_plane plane_of(const Impl& image)
{
  using traits = image_store_traits<Impl>;
  return {traits::scan_line(image, 0), traits::width(image), traits::height(image), traits::stride(image)};
}
}

template <typename Impl>
void image_unified<Impl>::correct_orientation(int code)
{
  using traits = image_store_traits<Impl>;
  constexpr int bytes = int(sizeof(typename traits::pixel_type));
  if (code < 2 || code > 8)
    return;
  const int w = traits::width(*this), h = traits::height(*this);
  // Images without pixels skip this check and go on to an empty result.
  if (w > 0 && h > 0 && traits::bytes_per_pixel(*this) != bytes) {
    std::cerr << "correct_orientation does not support images with " << traits::bytes_per_pixel(*this)
              << " bytes per pixel. Only " << bytes << " bytes per pixel are supported." << std::endl;
    return;
  }
  const bool turn = code >= 5;
  image_unified<Impl> result(turn ? h : w, turn ? w : h, false);
  if (traits::width(result) != (turn ? h : w) || traits::height(result) != (turn ? w : h))
    return; // the store could not allocate the result and has told the user
  const detail::pixel_plane src = plane_of<Impl>(*this), dst = plane_of<Impl>(result);
  // Bands index result rows for a turn and source rows for a mirror, matching what turn_rows and
  // mirror_rows take as `top` and `bottom`.
  image_unified<Impl>& banded = turn ? result : *this;
  image_threaded_process<Impl>(banded, QRect(0, 0, traits::width(banded), traits::height(banded)),
                               [code, src, dst](image_unified<Impl>&, QRect band) {
                                 detail::orient_rows(code, bytes, src, dst, band.top(), band.bottom());
                               });
  // The old pixels move into `result` and are released when it goes out of scope.
  this->swap_pixels(result);
}

template void image_unified<image_simple<1>>::correct_orientation(int);
template void image_unified<image_simple<3>>::correct_orientation(int);
template void image_unified<image_simple<4>>::correct_orientation(int);
template void image_unified<image_crossbreed>::correct_orientation(int);
template void image_unified<image_freeimage>::correct_orientation(int);
}
