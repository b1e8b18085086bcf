#pragma once
#include "orv/image_simple.h"

#include <cstddef>

namespace orv::detail
{
// The pixel memory of a store as raw scan lines, so per-band work can run on every store
// (and on bitmaps whose scan lines run bottom-up, through a negative stride).
struct pixel_plane
{
  unsigned char* bits; // scan line 0
  int width;
  int height;
  std::ptrdiff_t stride; // bytes from one scan line to the next
};

template <typename Impl>
pixel_plane plane_of(const Impl& image)
{
  using traits = image_store_traits<Impl>;
  return {traits::scan_line(image, 0), traits::width(image), traits::height(image), traits::stride(image)};
}
}
