#pragma once
// Row access and the pixel-size check shared by the in-place drawing, blur and rotation
// members of image_unified: they reach every store through its scan lines.
#include "orv/exception.h"
#include "orv/image_crossbreed.h"
#include "orv/image_unified.h"

#include <string>

namespace orv::detail
{
template <typename P, typename Impl>
P* row_of(const image_unified<Impl>& image, int y)
{
  return reinterpret_cast<P*>(image_store_traits<Impl>::scan_line(image, y));
}

// Plain and FreeImage stores own their pixels alone.
template <typename Impl>
void detach_pixels(image_unified<Impl>&)
{
}

// A QImage sharing its pixels with another one gets its own copy before anything is written.
inline void detach_pixels(image_unified<image_crossbreed>& image)
{
  image.bits();
}

// Throws, before any pixel is touched, when a non-empty image does not hold `bytes` bytes per
// pixel (a QImage or bitmap of another depth behind a 32-bit store, a 1- or 3-byte store
// for a 32-bit operation).
template <typename Impl>
void require_bytes_per_pixel(const image_unified<Impl>& image, int bytes, const char* operation)
{
  using traits = image_store_traits<Impl>;
  if (traits::width(image) <= 0 || traits::height(image) <= 0 || traits::bytes_per_pixel(image) == bytes)
    return;
  throw exception(std::string("ERROR: ") + operation + " currently only available for a bpp of " +
                  std::to_string(bytes) + ".");
}

// The store's own pixel size, which the drawing and rotation members read and write.
template <typename Impl>
constexpr int store_pixel_bytes()
{
  return int(sizeof(typename image_store_traits<Impl>::pixel_type));
}
}
