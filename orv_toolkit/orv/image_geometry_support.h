#pragma once
// Store-level helpers shared by translation, plane packing and scaling.
#include "orv/exception.h"
#include "orv/image_scale_kernels.h"
#include "orv/image_threaded_process.h"
#include "orv/image_unified.h"

#include <QRect>

#include <string>

namespace orv::detail
{
// The store of an image, whether it is passed as the store or as the unified image.
template <typename T>
struct store_of
{
  using type = T;
};
template <typename Impl>
struct store_of<image_unified<Impl>>
{
  using type = Impl;
};
template <typename T>
using store_traits = image_store_traits<typename store_of<T>::type>;

template <typename Impl>
bool has_pixels(const Impl& image)
{
  return store_traits<Impl>::width(image) > 0 && store_traits<Impl>::height(image) > 0;
}

template <typename Impl>
QRect whole(const Impl& image)
{
  return QRect(0, 0, store_traits<Impl>::width(image), store_traits<Impl>::height(image));
}

// Stores that may make an empty image instead of throwing when memory runs out (and tell
// the user themselves): whether `image` came out at the asked size.
template <typename Impl>
bool made_at(const Impl& image, int width, int height)
{
  return store_traits<Impl>::width(image) == width && store_traits<Impl>::height(image) == height;
}

// Images with pixels must have one of the pixel sizes an operation reads; the others are
// refused before any pixel is touched.
template <typename Impl>
void require_bytes(const Impl& image, const char* operation, int a, int b = -1)
{
  const int bytes = store_traits<Impl>::bytes_per_pixel(image);
  if (!has_pixels(image) || bytes == a || bytes == b)
    return;
  std::string supported = std::to_string(a);
  if (b > 0)
    supported += " and " + std::to_string(b);
  throw exception("ERROR: " + std::string(operation) + " supports only " + supported +
                  " bytes per pixel, not " + std::to_string(bytes));
}

// The fill band pass: every row of `image` becomes `width` copies of the value.
template <typename Impl>
void fill_bands(image_unified<Impl>& image, const void* value, int bytes)
{
  const auto* v = static_cast<const unsigned char*>(value);
  image_threaded_process<Impl>(image, whole(image), [v, bytes](image_unified<Impl>& img, QRect band) {
    for (int y = band.top(); y <= band.bottom(); ++y)
      fill_row(store_traits<Impl>::scan_line(img, y), band.width(), v, bytes);
  });
}

// The result of an operation: no metadata, all file flags false.
template <typename Impl>
void forget_file(image_unified<Impl>& image)
{
  image.exif.clear();
  image.is_jpeg = image.is_tiff = image.is_raw = false;
}
}
