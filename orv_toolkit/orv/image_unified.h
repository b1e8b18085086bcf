#pragma once
#include "orv/exif_tag_map.h"
#include "orv/image_simple.h"
#include "orv/memory_plain.h"
#include "orv/save_libraries.h"

#include <utility>

class QImage;
class QString;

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

  // Reads a file into the store. A full load also reads the file's tags through ExifTool
  // into `exif`, sets the three flags from the suffix, turns the image upright by its
  // orientation text (unless it is a TIFF or `orient` is false), and gives camera RAW
  // files a display gamma and a black-and-white stretch. Resource paths (":...") and
  // `plain` only decode, keeping the map and the flags. True when the image holds pixels.
  bool load(const QString& path, bool plain = false, bool = false, bool orient = true);

  // Writes the file in `format` ("JPG", "PNG", ...; empty: by the suffix) at `quality`
  // (-1 default, 0 to 100), then, unless `no_exif`, writes into it through ExifTool the
  // image's tags (with `copy_exif`), orientation 1 (with `orientation_1`) and the pixel
  // size, in place. False for an image without size or when the pixels were not written;
  // the metadata step does not change the result. The image is not changed.
  bool save(const QString& path, const QString& format, int quality = -1,
            save_libraries library = save_libraries::freeimage, bool copy_exif = true, bool orientation_1 = true,
            bool no_exif = false) const;

  // The pixels as PNG data, each pixel's bytes in memory order (so the 4-byte stores' blue
  // is the PNG's red; only the 3-byte plain store gives true colours). Empty for an image
  // without pixels, for other than 3 or 4 bytes per pixel, and when the encoder fails.
  memory_plain<char> save_to_memory_fpng() const;
  // Replaces the pixels by decoded PNG data in the same byte order; the EXIF map and flags
  // stay. False, with the image unchanged, for an empty block, data that does not decode,
  // and the 1-byte plain store (PNG data decodes to 3 or 4 channels only).
  bool load_from_memory_fpng(const memory_plain<char>& block);

  // Filters.

  // Translation, fill, plane packing and scaling.

  // Rotation, stack blur and drawing.

  exif_tag_map exif;
  bool is_jpeg = false;
  bool is_tiff = false;
  bool is_raw = false;
};
}
