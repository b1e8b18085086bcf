#pragma once
#include "orv/exif_tag_map.h"
#include "orv/image_simple.h"

#include <utility>

class QImage;

namespace orv
{
// The toolkit's image: a pixel store plus what a photograph brings from its file (its EXIF
// tags and three file-type flags). Every image operation is a member, written once over
// image_store_traits<Impl> and compiled for each store. Images are independent values:
// copies never share pixels.
template <typename Impl>
class image_unified : public Impl
{
public:
  image_unified() = default;
  image_unified(int width, int height, bool fill) : Impl(width, height, fill) {}
  // QImage-backed store only: a deep copy of the whole source, in its format.
  explicit image_unified(const QImage& source) : Impl(source) {}

  image_unified(const image_unified&) = default;
  // The store moves where it can (the QImage-backed store copies deeply); the map moves.
  image_unified(image_unified&& other)
    : Impl(std::move(static_cast<Impl&>(other))),
      exif(std::move(other.exif)),
      is_jpeg(other.is_jpeg),
      is_tiff(other.is_tiff),
      is_raw(other.is_raw)
  {
    other.exif.clear();
  }
  image_unified& operator=(const image_unified&) = default;
  image_unified& operator=(image_unified&&) = default;
  ~image_unified() = default;

  // Turns the image upright in place by an orientation code 2 to 8 (others do nothing).
  // Images whose pixels are not of the store's pixel size are left unchanged, with a
  // line on standard error.
  void correct_orientation(int code);

  // Every colour channel c of maximum M becomes M * (c / M)^g, in place; alpha stays.
  // Handles 1, 4 and 8 bytes per pixel; others, and a g that is not a number, leave the
  // image unchanged with a line on standard output.
  void gamma(float g);

  // Stretches black and white points so that about `percent` percent of the pixels fall
  // beyond each; 4 and 8 bytes per pixel only. A percent of 50 or more leaves the image
  // unchanged.
  void adjust_black_white(float percent);

  // Loading and saving.

  // Filters.

  // Translation, fill, plane packing and scaling.
  // The QImage- and FreeImage-backed stores read and write 32-bit pixels here, except where
  // a member names 8-bit images too; other pixel sizes end in orv::exception ("ERROR: ...").
  // New images come back with empty metadata and the file flags false.
  using store_pixel = typename image_store_traits<Impl>::pixel_type;

  // Every pixel becomes `value`.
  void fill(store_pixel value);
  // Content moved by (dx, dy), positive to the right and down; uncovered pixels are `value`.
  // (0, 0) returns a full copy, metadata included.
  image_unified translated(int dx, int dy, store_pixel value) const;
  // Replaces the image by an opaque black image of the red plane's size whose red and green
  // channels come from the planes; a green plane of another size leaves green at 0.
  void pack(const image_unified<image_simple<1>>& red, const image_unified<image_simple<1>>& green);
  // Red and green channels into the planes (remade at the image's size where they differ);
  // an 8-bit image gives its bytes as red and zeros as green.
  void unpack_rg(image_unified<image_simple<1>>& red, image_unified<image_simple<1>>& green) const;
  // Nearest-neighbour resampling to width x height (pixel 0 takes source pixel 0).
  image_unified scaled_fast(int width, int height) const;
  // A width x height viewport whose pixel (x, y) shows source pixel (x * s + tx, y * s + ty),
  // 0 outside the source. `centred` (FreeImage store only) replaces tx and ty so that the
  // source's centre pixel shows at the viewport's centre.
  image_unified scaled_and_translated_fast(int tx, int ty, int width, int height, float s, bool centred) const;
  // Bilinear enlargement with 8-bit weights when either side grows, else the exact area
  // average; sizes of 0 or less mean 10.
  image_unified scaled_bilinear(int width, int height) const;

  // Rotation, stack blur and drawing.

  exif_tag_map exif;
  bool is_jpeg = false;
  bool is_tiff = false;
  bool is_raw = false;
};
}
