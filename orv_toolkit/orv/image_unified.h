#pragma once
#include "orv/exif_tag_map.h"
#include "orv/image_simple.h"
#include "orv/memory_plain.h"
#include "orv/save_libraries.h"

#include <utility>
#include <vector>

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
  // An allocation of this program's own that fails on the way (ExifTool's reply, the copy of
  // the picture) leaves the image without pixels and a line on standard error naming the file
  // and this program's memory (orv::own_memory_refusal); no std::bad_alloc leaves it.
  bool load(const QString& path, bool plain = false, bool = false, bool orient = true);

  // Writes the file in `format` ("JPG", "PNG", ...; empty: by the suffix) at `quality`
  // (-1 default, 0 to 100), then, unless `no_exif`, writes into it through ExifTool the
  // image's tags (with `copy_exif`), orientation 1 (with `orientation_1`) and the pixel
  // size. Both steps work on a temporary file that replaces `path` only when the pixels were
  // written; otherwise `path` stays as it was. False for an image without size or when the
  // pixels were not written; the metadata step does not change the result. The image is not
  // changed.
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

  // The filters work in place and do nothing for a radius (or strength) of 0 or less; see
  // orv/image_filter.h for the kernels. Images of other bytes per pixel than a filter reads
  // throw orv::exception; memory exhaustion throws std::bad_alloc.

  // Mean of a window of 2 * radius + 1 samples along rows and/or columns, each byte of a
  // pixel on its own, edges replicated. 1 and 4 bytes per pixel; the QImage and FreeImage
  // stores leave 8-bit images unchanged.
  void blur_box(int radius, bool rows, bool columns);
  // Softens covered areas (value or alpha not 0) towards transparent ones from the inside:
  // half coverage or less of a window gives 0, full coverage 255; transparent pixels and
  // colour bytes stay. 1 and 4 bytes per pixel.
  void blur_transparent_adjacent(int radius);
  // Every pixel with a 0 within `radius` pixels horizontally and vertically becomes 0.
  // 1 byte per pixel only.
  void shrink_from_transparent(int radius);
  // A soft black shadow below the opaque content of a 32-bit image; fractions are of the
  // larger side. Asserts 4 bytes per pixel before anything else; prints its timings.
  void shadow_artificial(float strength, float shadow_blur, float mask_blur, float mask_shift, float mask_spread);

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

  // A new image of the same size and store showing this one turned clockwise by `angle`
  // degrees about its centre, bilinear or nearest; uncovered places repeat the nearest
  // edge pixel. An angle of 0 returns a copy with metadata; any other angle a new image
  // without. Runs on the band harness. Throws orv::exception when the pixels are not of
  // the store's pixel size (a QImage or bitmap of another depth).
  image_unified rotated(float angle, bool interpolate) const;

  // Tent-weighted stack blur of every byte of the 32-bit pixels, in place, on the calling
  // thread. A radius below 1 changes nothing; radii above 2900 (whose sums would overflow)
  // and images that don't hold 32-bit pixels throw orv::exception.
  void blur(int radius);

  // One-pixel line between the end points clipped to the image, every pixel set to `value`.
  void draw_line(int x0, int y0, int x1, int y1, const typename image_store_traits<Impl>::pixel_type& value);
  // Antialiased stroke with round ends; (prev_x, prev_y) names the far end of a joining
  // segment whose cover is left out, (0, 0) for none; a negative prev_radius or
  // prev_hardness means this line's own; a NaN or infinite radius or hardness, this line's
  // or the previous one's, draws nothing. The drawing members throw orv::exception when the
  // pixels are not of the store's pixel size.
  void draw_line(int x0, int y0, int x1, int y1, const typename image_store_traits<Impl>::pixel_type& value,
                 float radius, float hardness, int prev_x, int prev_y, float prev_radius, float prev_hardness);
  // The wide line through the points, segment by segment; `closed` adds the way back.
  void draw_path(const std::vector<point_2d>& points, const typename image_store_traits<Impl>::pixel_type& value,
                 float radius, float hardness, bool closed);
  // Even-odd fill of the polygon with `value` (32-bit stores: only its alpha when
  // `alpha_only`); returns the number of pixels written.
  int draw_polygon(const std::vector<point_2d>& points, const typename image_store_traits<Impl>::pixel_type& value,
                   bool alpha_only);

  exif_tag_map exif;
  bool is_jpeg = false;
  bool is_tiff = false;
  bool is_raw = false;
};
}
