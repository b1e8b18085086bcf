#pragma once
#include "orv/exif_tag_map.h"
#include "orv/image_simple.h"

#include <QImage>

#include <functional>

class QString;

namespace orv
{
// A pixel store over a QImage. Its own constructors make Format_ARGB32; wrapping a
// caller's QImage keeps that format. The plain base part is always empty.
// Invariant: the QImage owns its pixel data alone, because the accessors write through
// its pixel pointer without detaching.
// When a QImage can't be allocated the image stays null and the user is told: a message
// box on the GUI thread, a line on standard error on any other thread.
class image_crossbreed : public image_simple<4>, public QImage
{
public:
  using pixel_type = pixel_argb;

  image_crossbreed() = default;
  image_crossbreed(int width, int height, pixel_argb fill);
  // Size constructor of the unified image: opaque black with `fill`, undefined without.
  image_crossbreed(int width, int height, bool fill);
  // Reads the file (Qt picks the decoder) and converts to ARGB32; unreadable, or larger than
  // decode_limit_bytes (see read_within_limit), gives null.
  image_crossbreed(const QString& path, bool, const exif_tag_map&);
  // Deep copy of the whole source, in its format.
  explicit image_crossbreed(const QImage& source);
  image_crossbreed(const image_crossbreed& other);
  image_crossbreed& operator=(const image_crossbreed& other);
  ~image_crossbreed() override;

  // Shares the source's pixels (implicit sharing); callers hand over temporaries only.
  image_crossbreed& operator=(const QImage& source);

  using QImage::height;
  using QImage::width;

  int bytes_per_pixel() const { return depth() / 8; }

  // The 32-bit pixel at the clamped position; the image must hold 32 bits per pixel.
  pixel_argb* get(int x, int y) const
  {
    const int cx = detail::clamp_index(x, width());
    return reinterpret_cast<pixel_argb*>(line(detail::clamp_index(y, height()))) + cx;
  }

  // The byte at the clamped position of an 8-bit image.
  unsigned char* get_byte(int x, int y) const
  {
    return line(detail::clamp_index(y, height())) + detail::clamp_index(x, width());
  }

  // Address of scan line `y` (y == height: one past the last) without detaching.
  unsigned char* line(int y) const
  {
    return const_cast<unsigned char*>(constBits()) + std::ptrdiff_t(y) * bytesPerLine();
  }

  void swap_pixels(image_crossbreed& other) noexcept { QImage::swap(other); }

  // A deep copy of the whole QImage in its own format; empty EXIF map, false flags.
  image_unified<image_crossbreed> to_crossbreed() const;

  // Tells the user that a width x height image could not be allocated (see class comment).
  static void show_out_of_memory(int width, int height);

private:
  void take_deep_copy(const QImage& source);
};

namespace detail
{
// A width x height ARGB32 image filled with 0xFFFFFFFF whose rows, when the size is
// positive and `row` is set, are copied from row(y) (width x 4 bytes each).
image_unified<image_crossbreed> crossbreed_from_rows(int width, int height,
                                                     const std::function<const unsigned char*(int)>& row);
}

template <>
struct image_store_traits<image_crossbreed>
{
  using store = image_crossbreed;
  using pixel_type = pixel_argb;

  static int width(const store& s) { return s.width(); }
  static int height(const store& s) { return s.height(); }
  static int bytes_per_pixel(const store& s) { return s.bytes_per_pixel(); }
  static unsigned char* scan_line(const store& s, int line) { return s.line(line); }
  static std::ptrdiff_t stride(const store& s) { return s.bytesPerLine(); }
};
}
