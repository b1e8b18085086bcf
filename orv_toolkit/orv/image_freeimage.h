#pragma once
#include "orv/exif_tag_map.h"
#include "orv/image_simple.h"
#include "orv/save_libraries.h"

#include <cstddef>
#include <memory>
#include <string>

class QByteArray;
class QString;
struct FIBITMAP;
struct FIICCPROFILE;

namespace orv
{
template <typename Impl>
class image_unified;
class image_crossbreed;

// A pixel store over one FreeImage bitmap, with its ICC profile opened in Little CMS and
// two transforms between that profile and a target profile (sRGB unless asked otherwise).
// Scan line 0 is the top row (loading flips FreeImage's bottom-up order once); rows have
// FreeImage's pitch. A 32-bit bitmap holds blue, green, red, alpha (the pixel_argb word),
// a 64-bit one FreeImage's RGBA16 (red first). When the image has a profile the same bytes
// are embedded in the bitmap. Profiles and transforms are Little CMS handles (void*).
// One thread at a time; the band harness may write disjoint pixels from several.
class image_freeimage
{
public:
  using pixel_type = pixel_argb;

  image_freeimage();
  // A 32-bit bitmap; `fill` makes it opaque black, otherwise it is FreeImage's zeroes.
  image_freeimage(int width, int height, bool fill);
  // An 8-bit bitmap with every pixel set to `value`.
  image_freeimage(int width, int height, pixel_w value);
  image_freeimage(int width, int height, pixel<1, unsigned char> value);
  // A 32-bit bitmap with every pixel's word set to `value`.
  image_freeimage(int width, int height, pixel_argb value);
  // Loads the file; `exif` guides the colour-profile guess of files without one.
  image_freeimage(const QString& path, bool, const exif_tag_map& exif);
  explicit image_freeimage(const std::string& utf8_path);
  explicit image_freeimage(const char* latin1_path);
  image_freeimage(const image_freeimage& other);
  image_freeimage(image_freeimage&& other) noexcept;
  image_freeimage& operator=(const image_freeimage& other);
  image_freeimage& operator=(image_freeimage&& other) noexcept;
  ~image_freeimage();

  // The process-wide FreeImage and Little CMS set-up; runs once, any thread.
  static void init();

  // Loading: which profile replaces one without D50 illuminant (0 sRGB, 1 AdobeRGB, other
  // values sRGB with an error line), and whether that check is skipped.
  static int non_d50_profile_fallback;
  static bool ignore_non_d50_profile;

  int width() const;
  int height() const;
  // Bits per pixel / 8, remainder dropped (0 for 1- and 4-bit bitmaps and empty images).
  int bytes_per_pixel() const;
  int bytes_per_line() const;
  int number_of_bitplanes() const;
  // width x height x bytes_per_pixel: the pixel bytes without the row filler.
  int size() const;
  // Scan line y (y == height: one past the last); null for an empty image.
  unsigned char* data_row(int y) const;
  unsigned char* data() const { return data_row(0); }
  unsigned char* data_ptr() const { return data_row(0); }
  // True when the bitmap has at least 8 bits per pixel.
  explicit operator bool() const;

  FIBITMAP* get_bitmap() const { return bitmap; }
  FIICCPROFILE* get_icc_profile();
  void* get_icc_profile_transform() { return icc_profile_transform; }
  void* get_icc_profile_transform_reverse() { return icc_profile_transform_reverse; }
  void* get_icc_profile_handle() const { return icc_profile; }

  // The 32-bit pixel at the clamped position; asserts 4 bytes per pixel.
  pixel_argb& get(int x, int y) const;
  // The byte at the clamped position of an 8-bit bitmap.
  unsigned char* get_byte(int x, int y) const;
  // A view of a 32-bit bitmap; (null, 0, 0, 0) for an image without pixels.
  image_access_argb32 to_image_access_argb32();

  // 1, 2, 3, 4, 6 or 8 bytes per pixel (other values change nothing); the embedded
  // profile is not carried over and a refused conversion leaves the image empty.
  void set_bytes_per_pixel(int n);
  // These two carry the embedded profile over.
  void convert_to_32_bits();
  void convert_to_64_bits();
  // 32- and 64-bit bitmaps become grey 8-bit (mean of the colour channels); below 16 bits
  // nothing happens; other depths end in the toolkit's assertion.
  void convert_to_8_bits();

  // A QImage-backed copy of the 32-bit pixels, without colour transform.
  image_unified<image_crossbreed> to_crossbreed() const;

  // Colour profiles. The image owns its profile; replacing it closes the previous one.
  // Takes over the profile bytes of `p` (copied first, so the bitmap's own profile may be
  // handed back), or removes the profile when `p` has none (the transforms stay).
  void set_icc_profile(FIICCPROFILE* p);
  // Takes an own copy of a Little CMS profile that stays the caller's; null removes it.
  void set_icc_profile(void* profile);
  // True when the image has a profile and the embedded one's header illuminant is D50.
  bool profile_is_d50() const;
  // Replaces both transforms: from -> to and to -> from, perceptual intent.
  void create_transform(void* from, void* to, unsigned flags);
  void create_transform(void* to);
  void create_dummy_transform();
  void copy_impl_details(const image_freeimage& other);

  // Decoders: the result is the image's new state (empty when nothing could be decoded).
  void load(QString path, const exif_tag_map& exif);
  void loadFromData(const QByteArray& bytes, const exif_tag_map& exif);

  // Writes the pixels; `format` is a FreeImage or Qt format name ("JPG", "PNG", ...) or
  // empty for the path's suffix. The file is replaced only whole (see whole_file.h). The
  // image itself is never changed.
  bool save(const QString& path, int quality, save_libraries library, const QString& format) const;
  bool save(const QString& path, const QString& format, int quality, save_libraries library, int, int) const;

  // Exchanges the bitmaps; each image keeps its own profile, transforms and embedded bytes.
  void swap_pixels(image_freeimage& other);

private:
  struct load_source;
  void decode(const QByteArray& bytes, const exif_tag_map& exif, const load_source& source);
  void decode_steps(const QByteArray& bytes, const exif_tag_map& exif, const load_source& source);
  QByteArray choose_profile(const exif_tag_map& exif, const load_source& source);
  void convert_to_d50_fallback();
  void adopt_profile(const QByteArray& bytes);
  void create_transforms_to_srgb();
  void release();
  void replace_bitmap(FIBITMAP* replacement);

  FIBITMAP* bitmap = nullptr;
  // The memory the bitmap's pixels lie in when FreeImage does not own it (a picture the decoder
  // helper handed over, kept where it was handed over); empty otherwise. Goes with the bitmap.
  std::shared_ptr<void> pixel_memory;
  void* icc_profile_transform = nullptr;
  void* icc_profile_transform_reverse = nullptr;
  void* icc_profile = nullptr;
};

// A FreeImage format number for a file: the file's content first, then its name's ending
// (see the table in the implementation); -1 when neither tells.
int FreeImage_get_file_type(const QString& path);

// The AdobeRGB (1998) profile from the toolkit's resources, or null (with a line on
// standard output). The caller closes it.
void* load_adobe_rgb_profile();

// Little CMS helpers.
unsigned cmsAdjustEndianess32(unsigned value);
double cms15Fixed16toDouble(int value);
int cmsDoubleTo15Fixed16(double value);

template <>
struct image_store_traits<image_freeimage>
{
  using store = image_freeimage;
  using pixel_type = pixel_argb;

  static int width(const store& s) { return s.width(); }
  static int height(const store& s) { return s.height(); }
  static int bytes_per_pixel(const store& s) { return s.bytes_per_pixel(); }
  static unsigned char* scan_line(const store& s, int line) { return s.data_row(line); }
  static std::ptrdiff_t stride(const store& s) { return s.bytes_per_line(); }
};
}
