/*
 * Wraps a FreeImage bitmap together with a Little CMS profile and a pair of transforms between
 * that profile and sRGB. The ICC bytes embedded in the bitmap are the stored copy of the profile.
 * Copying, assigning, swapping and depth conversion read them before the bitmap changes and embed
 * them again afterwards, and the profile is reopened from them with the transforms rebuilt.
 * replace_bitmap is where an old bitmap is unloaded, and release also frees profile and
 * transforms, leaving null pointers. The allocating and loading constructors call init, which sets
 * FreeImage up once per process.
 */
#include "orv/image_freeimage.h"

#include "orv/decode_job_freeimage.h"
#include "orv/decoder_messages.h"
#include "orv/exception.h"
#include "orv/icc_profile_cost.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage_detail.h"
#include "orv/image_unified.h"

#include <FreeImage.h>
#include <lcms2.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <new>

namespace orv
{
int image_freeimage::non_d50_profile_fallback = 0;
bool image_freeimage::ignore_non_d50_profile = false;

namespace
{
// The assertion texts name the toolkit's image header, as the rest of the library does.
constexpr const char* image_header = "orv_toolkit/orv/image_simple.h";

// One write a message: a decoder can send one for each packet or row it reads (OpenJPEG warns
// of every missing SOP marker), and standard error writes each insertion at once.
void LCMS2ErrorHandler(cmsContext, cmsUInt32Number code, const char* text)
{
  // Nothing is printed unless decoder_message_shown() is true; a null text prints as empty.
  if (!decoder_message_shown())
    return;
  std::cerr << "LCMS2 Error (" << code << "): " << (text ? text : "") << std::endl;
}

FIBITMAP* allocate_32(int width, int height)
{
  if (width <= 0 || height <= 0)
    return nullptr;
  // 32 bits with red, green and blue masks in bytes 2, 1 and 0 of each word; sizes of zero or less
  // give null without reaching FreeImage.
  return FreeImage_Allocate(width, height, 32, 0xFF0000, 0xFF00, 0xFF);
}

void fill_words(FIBITMAP* bitmap, pixel_argb value)
{
  // With a null bitmap the loop never runs. Only width words per row are set, so the pitch padding
  // is left as it is.
  for (unsigned y = 0; bitmap && y < FreeImage_GetHeight(bitmap); ++y) {
    auto* row = reinterpret_cast<pixel_argb*>(FreeImage_GetScanLine(bitmap, int(y)));
    std::fill(row, row + FreeImage_GetWidth(bitmap), value);
  }
}

FIBITMAP* allocate_8_filled(int width, int height, unsigned char value)
{
  FIBITMAP* bitmap = width > 0 && height > 0 ? FreeImage_Allocate(width, height, 8) : nullptr;
  // Unlike fill_words, memset covers the whole pitch, padding included.
  for (unsigned y = 0; bitmap && y < FreeImage_GetHeight(bitmap); ++y)
    std::memset(FreeImage_GetScanLine(bitmap, int(y)), value, FreeImage_GetPitch(bitmap));
  return bitmap;
}

void close_profile(void*& profile)
{
  // Both helpers reset the pointer, so a second release finds null and frees nothing.
  if (profile)
    cmsCloseProfile(profile);
  profile = nullptr;
}

void delete_transform(void*& transform)
{
  if (transform)
    cmsDeleteTransform(transform);
  transform = nullptr;
}

void report_transform(const char* what)
{
  std::cerr << "create_transform" << what << std::endl;
}
}

namespace detail
{
QByteArray embedded_icc_bytes(FIBITMAP* bitmap)
{
  // The bytes are copied into the QByteArray, so they outlive the bitmap; callers read them before
  // replace_bitmap unloads it. A null bitmap or an empty profile gives an empty array.
  const FIICCPROFILE* p = bitmap ? FreeImage_GetICCProfile(bitmap) : nullptr;
  if (!p || !p->data || p->size == 0)
    return {};
  return QByteArray(static_cast<const char*>(p->data), int(p->size));
}

void embed_icc_bytes(FIBITMAP* bitmap, const QByteArray& bytes)
{
  if (!bitmap)
    return;
  // Empty bytes remove the embedded profile rather than embedding a zero-length one.
  if (bytes.isEmpty())
    FreeImage_DestroyICCProfile(bitmap);
  else
    FreeImage_CreateICCProfile(bitmap, const_cast<char*>(bytes.constData()), long(bytes.size()));
}

QByteArray profile_bytes(void* profile)
{
  cmsUInt32Number size = 0;
  // The first call, with a null buffer, only asks for the size. The second writes the bytes and
  // may report a smaller size, which the resize keeps.
  if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
    return {};
  QByteArray bytes(int(size), '\0');
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
    return {};
  bytes.resize(int(size));
  return bytes;
}

// Measured first: Little CMS reads a pipeline whole and samples it while building a transform.
void* open_profile(const QByteArray& bytes, std::string* why)
{
  if (bytes.isEmpty())
    return nullptr;
  // A non-empty reason from icc_profile_refusal goes into why and nothing is opened; an accepted
  // profile leaves why empty.
  const std::string refusal = icc_profile_refusal(bytes);
  if (why)
    *why = refusal;
  return refusal.empty() ? cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size())) : nullptr;
}
}

using detail::embed_icc_bytes;
using detail::embedded_icc_bytes;

void image_freeimage::init()
{
  static std::once_flag once;
  // call_once makes concurrent first constructions set up FreeImage and the Little CMS handler
  // just once; the atexit handler deinitialises FreeImage at program exit.
  std::call_once(once, [] {
    prepare_freeimage();
    cmsSetLogErrorHandler(LCMS2ErrorHandler);
    std::atexit([] { FreeImage_DeInitialise(); });
  });
}

image_freeimage::image_freeimage()
{
  init();
}

image_freeimage::image_freeimage(int width, int height, bool fill)
{
  init();
  bitmap = allocate_32(width, height);
  // 0xFF000000 is alpha 255 with colour 0; without fill the pixels are whatever allocation left.
  if (fill)
    fill_words(bitmap, 0xFF000000u);
}

image_freeimage::image_freeimage(int width, int height, pixel_w value)
{
  init();
  bitmap = allocate_8_filled(width, height, value);
}

image_freeimage::image_freeimage(int width, int height, pixel<1, unsigned char> value)
  : image_freeimage(width, height, pixel_w(value[0]))
{
}

image_freeimage::image_freeimage(int width, int height, pixel_argb value)
{
  init();
  bitmap = allocate_32(width, height);
  fill_words(bitmap, value);
}

// Delegating first makes the image whole before loading: a load that throws leaves a
// destructor to free what it decoded.
image_freeimage::image_freeimage(const QString& path, bool, const exif_tag_map& exif) : image_freeimage()
{
  load(path, exif);
}

image_freeimage::image_freeimage(const std::string& utf8_path) : image_freeimage()
{
  load(QString::fromStdString(utf8_path), {});
}

image_freeimage::image_freeimage(const char* latin1_path) : image_freeimage()
{
  load(QString::fromLatin1(latin1_path), {});
}

image_freeimage::image_freeimage(const image_freeimage& other)
  : bitmap(other.bitmap ? FreeImage_Clone(other.bitmap) : nullptr)
{
  // Profile and transforms are opened anew from the clone's embedded bytes rather than shared with
  // other; with no embedded bytes they are left unset.
  const QByteArray bytes = embedded_icc_bytes(bitmap);
  if (bytes.isEmpty())
    return;
  icc_profile = detail::open_profile(bytes);
  create_transforms_to_srgb();
}

image_freeimage::image_freeimage(image_freeimage&& other) noexcept
{
  std::swap(bitmap, other.bitmap);
  std::swap(pixel_memory, other.pixel_memory);
  std::swap(icc_profile_transform, other.icc_profile_transform);
  std::swap(icc_profile_transform_reverse, other.icc_profile_transform_reverse);
  std::swap(icc_profile, other.icc_profile);
}

image_freeimage& image_freeimage::operator=(const image_freeimage& other)
{
  if (this == &other)
    return *this;
  // For equal depth, size and image type, the rows are copied into the existing bitmap and its
  // memory is reused; otherwise a clone replaces it.
  const bool same_shape = bitmap && other.bitmap && bytes_per_pixel() == other.bytes_per_pixel() &&
                          width() == other.width() && height() == other.height() &&
                          FreeImage_GetImageType(bitmap) == FreeImage_GetImageType(other.bitmap);
  if (same_shape) {
    for (int y = 0; y < height(); ++y)
      std::memcpy(data_row(y), other.data_row(y), std::size_t(bytes_per_line()));
  } else {
    replace_bitmap(other.bitmap ? FreeImage_Clone(other.bitmap) : nullptr);
  }
  // The profile follows the pixels: it is reopened and the transforms rebuilt, or the embedded one
  // is removed when other has none.
  set_icc_profile(FreeImage_GetICCProfile(other.bitmap));
  return *this;
}

image_freeimage& image_freeimage::operator=(image_freeimage&& other) noexcept
{
  if (this != &other) {
    // release leaves every pointer of this object null, so the swaps hand other nothing to free
    // and it ends empty.
    release();
    std::swap(bitmap, other.bitmap);
    std::swap(pixel_memory, other.pixel_memory);
    std::swap(icc_profile_transform, other.icc_profile_transform);
    std::swap(icc_profile_transform_reverse, other.icc_profile_transform_reverse);
    std::swap(icc_profile, other.icc_profile);
  }
  return *this;
}

image_freeimage::~image_freeimage()
{
  release();
}

void image_freeimage::release()
{
  replace_bitmap(nullptr);
  close_profile(icc_profile);
  delete_transform(icc_profile_transform);
  delete_transform(icc_profile_transform_reverse);
}

void image_freeimage::replace_bitmap(FIBITMAP* replacement)
{
  // Passing the current bitmap is a no-op, so a kept bitmap is never unloaded.
  if (bitmap == replacement)
    return;
  if (bitmap)
    FreeImage_Unload(bitmap);
  bitmap = replacement;
  pixel_memory.reset(); // a replacement owns its pixels
}

void image_freeimage::swap_pixels(image_freeimage& other)
{
  // Each side reads its bytes before the swap and embeds them in the bitmap it receives. Each
  // object's embedded profile then still matches its own icc_profile and transforms, which are not
  // swapped.
  const QByteArray mine = embedded_icc_bytes(bitmap), theirs = embedded_icc_bytes(other.bitmap);
  std::swap(bitmap, other.bitmap);
  std::swap(pixel_memory, other.pixel_memory);
  embed_icc_bytes(bitmap, mine);
  embed_icc_bytes(other.bitmap, theirs);
}

int image_freeimage::width() const
{
  return bitmap ? int(FreeImage_GetWidth(bitmap)) : 0;
}

int image_freeimage::height() const
{
  return bitmap ? int(FreeImage_GetHeight(bitmap)) : 0;
}

int image_freeimage::bytes_per_pixel() const
{
  // A null bitmap gives 0, and integer division also gives 0 for 1- and 4-bit bitmaps.
  return bitmap ? int(FreeImage_GetBPP(bitmap) / 8) : 0;
}

int image_freeimage::bytes_per_line() const
{
  return bitmap ? int(FreeImage_GetPitch(bitmap)) : 0;
}

int image_freeimage::number_of_bitplanes() const
{
  return bitmap ? int(FreeImage_GetInfoHeader(bitmap)->biPlanes) : 0;
}

int image_freeimage::size() const
{
  return width() * height() * bytes_per_pixel();
}

unsigned char* image_freeimage::data_row(int y) const
{
  // Row y lies y pitches past FreeImage_GetBits; a null bitmap gives null.
  return bitmap ? FreeImage_GetBits(bitmap) + std::ptrdiff_t(y) * FreeImage_GetPitch(bitmap) : nullptr;
}

image_freeimage::operator bool() const
{
  // A bitmap below 8 bits per pixel counts as false, like a null one.
  return bitmap && FreeImage_GetBPP(bitmap) >= 8;
}

FIICCPROFILE* image_freeimage::get_icc_profile()
{
  return FreeImage_GetICCProfile(bitmap);
}

pixel_argb& image_freeimage::get(int x, int y) const
{
  const int bpp_ = bytes_per_pixel();
  assert_throw(bpp_ == 4, image_header, 1022, "orv::pixel_argb &orv::image_freeimage::get(int, int) const", "bpp_==4");
  // Both indices pass through detail::clamp_index against the image size before the word is
  // addressed.
  return reinterpret_cast<pixel_argb*>(data_row(detail::clamp_index(y, height())))[detail::clamp_index(x, width())];
}

unsigned char* image_freeimage::get_byte(int x, int y) const
{
  return data_row(detail::clamp_index(y, height())) + detail::clamp_index(x, width());
}

image_access_argb32 image_freeimage::to_image_access_argb32()
{
  // An empty image returns an empty view before the 4-byte assertion is reached.
  if (width() == 0 || height() == 0)
    return {};
  assert_throw(bytes_per_pixel() == 4, image_header, 976,
               "orv::image_access_argb32 orv::image_freeimage::to_image_access_argb32()", "bytes_per_pixel()==4");
  return {reinterpret_cast<pixel_argb*>(data_row(0)), width() * bytes_per_pixel() / 4, height(), 0};
}

void image_freeimage::set_bytes_per_pixel(int n)
{
  FIBITMAP* (*convert)(FIBITMAP*) = nullptr;
  switch (n) {
  case 1: convert = FreeImage_ConvertTo8Bits; break;
  case 2: convert = FreeImage_ConvertToUINT16; break;
  case 3: convert = FreeImage_ConvertTo24Bits; break;
  case 4: convert = FreeImage_ConvertTo32Bits; break;
  case 6: convert = FreeImage_ConvertToRGB16; break;
  case 8: convert = FreeImage_ConvertToRGBA16; break;
  default: return;
  }
  // convert reads the old bitmap before replace_bitmap unloads it, and a failed conversion leaves
  // the bitmap null. Any n other than 1, 2, 3, 4, 6 or 8 changes nothing.
  replace_bitmap(bitmap ? convert(bitmap) : nullptr);
}

void image_freeimage::convert_to_32_bits()
{
  if (bytes_per_pixel() == 4 || !bitmap)
    return;
  // The bytes are read before replace_bitmap unloads the source, then embedded in the converted
  // bitmap.
  const QByteArray bytes = embedded_icc_bytes(bitmap);
  replace_bitmap(FreeImage_ConvertTo32Bits(bitmap));
  embed_icc_bytes(bitmap, bytes);
}

void image_freeimage::convert_to_64_bits()
{
  if (bytes_per_pixel() == 8 || !bitmap)
    return;
  const QByteArray bytes = embedded_icc_bytes(bitmap);
  replace_bitmap(FreeImage_ConvertToRGBA16(bitmap));
  embed_icc_bytes(bitmap, bytes);
}

void image_freeimage::convert_to_8_bits()
{
  // Below 16 bits, 8-bit included, nothing changes; 16-, 24- and 48-bit bitmaps fail the assertion
  // below.
  if (!bitmap || FreeImage_GetBPP(bitmap) < 16)
    return;
  const int bpp = bytes_per_pixel();
  assert_throw(bpp == 4 || bpp == 8, image_header, 806, "void orv::image_freeimage::convert_to_8_bits()",
               "bpp==4||bpp==8");
  FIBITMAP* grey = FreeImage_Allocate(width(), height(), 8);
  if (!grey)
    return replace_bitmap(nullptr);
  for (int y = 0; y < height(); ++y) {
    const unsigned char* in = data_row(y);
    unsigned char* out = FreeImage_GetBits(grey) + std::ptrdiff_t(y) * FreeImage_GetPitch(grey);
    for (int x = 0; x < width(); ++x) {
      if (bpp == 4) {
        const unsigned char* p = in + 4 * x;
        // Mean of bytes 0 to 2 with the fourth ignored: 30, 60 and 90 give 60.
        out[x] = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
      } else {
        const auto* p = reinterpret_cast<const std::uint16_t*>(in + 8 * x);
        // The three 16-bit channels are summed and divided by 768, that is 3 * 256, giving their
        // mean scaled to 8 bits: 65535 in all three gives 255.
        out[x] = static_cast<unsigned char>((unsigned(p[0]) + p[1] + p[2]) / 768);
      }
    }
  }
  // The grey bitmap replaces the old one, and the embedded profile is not carried across.
  replace_bitmap(grey);
}

image_unified<image_crossbreed> image_freeimage::to_crossbreed() const
{
  image_freeimage copy32;
  const image_freeimage* source = this;
  // Only a non-empty image of another depth is converted, and on a copy, so this object stays
  // unchanged.
  if (bytes_per_pixel() != 4 && width() > 0 && height() > 0) {
    copy32 = *this;
    copy32.convert_to_32_bits();
    source = &copy32;
  }
  if (source->bytes_per_pixel() != 4) // a depth FreeImage can't turn into 32 bits: white
    return detail::crossbreed_from_rows(width(), height(), {});
  // The lambda reads rows through source, which may point at copy32, while copy32 is still alive.
  return detail::crossbreed_from_rows(width(), height(), [source](int y) { return source->data_row(y); });
}

void image_freeimage::copy_impl_details(const image_freeimage& other)
{
  set_icc_profile(FreeImage_GetICCProfile(other.bitmap));
}

void image_freeimage::set_icc_profile(FIICCPROFILE* p)
{
  // Copy first: `p` may be this bitmap's own profile, which embedding frees.
  adopt_profile(p && p->data && p->size > 0 ? QByteArray(static_cast<const char*>(p->data), int(p->size))
                                            : QByteArray());
}

void image_freeimage::set_icc_profile(void* profile)
{
  // The open profile is serialised, so it takes the same path as an embedded one.
  adopt_profile(detail::profile_bytes(profile));
}

void image_freeimage::adopt_profile(const QByteArray& bytes)
{
  // Empty bytes remove the embedded profile and stop here. Otherwise the profile is opened and the
  // transforms rebuilt; a refused profile opens as null, and create_transform then reports it and
  // leaves both transforms null.
  close_profile(icc_profile);
  embed_icc_bytes(bitmap, bytes);
  if (bytes.isEmpty())
    return;
  icc_profile = detail::open_profile(bytes);
  create_transforms_to_srgb();
}

void image_freeimage::create_transforms_to_srgb()
{
  void* srgb = cmsCreate_sRGBProfile();
  create_transform(icc_profile, srgb, 0);
  // The temporary sRGB profile is closed once the transforms are built, since a Little CMS
  // transform doesn't need its profiles afterwards.
  cmsCloseProfile(srgb);
}

bool image_freeimage::profile_is_d50() const
{
  if (!icc_profile || !bitmap)
    return false;
  const QByteArray bytes = embedded_icc_bytes(bitmap);
  // Bytes 68 to 79 of an ICC header hold the illuminant as three big-endian s15Fixed16 numbers.
  // Each is byte-reversed and compared with the D50 white point rounded the same way.
  if (bytes.size() < 80)
    return false;
  const auto number = [&bytes](int at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return int(cmsAdjustEndianess32(v));
  };
  return number(68) == cmsDoubleTo15Fixed16(cmsD50_XYZ()->X) && number(72) == cmsDoubleTo15Fixed16(cmsD50_XYZ()->Y) &&
         number(76) == cmsDoubleTo15Fixed16(cmsD50_XYZ()->Z);
}

void image_freeimage::create_transform(void* from, void* to, unsigned flags)
{
  delete_transform(icc_profile_transform);
  delete_transform(icc_profile_transform_reverse);
  // Both transforms are deleted first, so an early return or a failed creation leaves null rather
  // than a transform of the previous profile.
  if (!from)
    return report_transform(" from_profile is nullptr. Can't create transform!");
  if (!to)
    return report_transform(" to_profile is nullptr. Can't create transform!");
  // 16-bit bitmaps are FreeImage's RGBA16: red first, unlike the 8-bit BGRA.
  const cmsUInt32Number format = FreeImage_GetBPP(bitmap) > 32 ? TYPE_RGBA_16 : TYPE_BGRA_8;
  // Perceptual intent in both directions; the reverse transform swaps the profiles and keeps the
  // same pixel format.
  icc_profile_transform = cmsCreateTransform(from, format, to, format, INTENT_PERCEPTUAL, flags);
  if (!icc_profile_transform)
    report_transform(" failed to create icc_profile_transform!");
  icc_profile_transform_reverse = cmsCreateTransform(to, format, from, format, INTENT_PERCEPTUAL, flags);
  if (!icc_profile_transform_reverse)
    report_transform(" failed to create icc_profile_transform_reverse!");
}

void image_freeimage::create_transform(void* to)
{
  create_transform(icc_profile, to, 0);
}

void image_freeimage::create_dummy_transform()
{
  // Using the same profile on both sides with cmsFLAGS_NULLTRANSFORM passes pixels through
  // unchanged.
  create_transform(icc_profile, icc_profile, cmsFLAGS_NULLTRANSFORM);
}

unsigned cmsAdjustEndianess32(unsigned value)
{
  // Reverses the four bytes on any host: 0x11223344 becomes 0x44332211.
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

double cms15Fixed16toDouble(int value)
{
  // The integer and fraction parts are taken from the magnitude: -98304, that is -0x18000, gives 1
  // + 0.5 and then -1.5.
  const double sign = value < 0 ? -1.0 : 1.0;
  const unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
  return sign * (double(magnitude >> 16) + double(magnitude & 0xFFFFu) / 65536.0);
}

int cmsDoubleTo15Fixed16(double value)
{
  // Rounds half up: 1.5 gives 98304, and 0.5 / 65536 becomes 1.
  return int(std::floor(value * 65536.0 + 0.5));
}

namespace detail
{
void* copy_from_freeimage(const image_freeimage& source, int bytes, int& width, int& height, std::int64_t& count,
                          unsigned char*& data)
{
  if (!source.get_bitmap()) { // an empty image gives an empty store
    width = height = 0;
    return allocate_pixel_block(0, 0, bytes, count, data);
  }
  image_freeimage converted;
  const image_freeimage* src = &source;
  const int have = source.bytes_per_pixel();
  // A 3-byte store takes only a 24-bit source. For 1 and 4 bytes a copy is converted, and any
  // other count must already match.
  if (bytes == 3 && have != 3)
    throw orv::exception("ERROR: unsupported image conversion.");
  // For example, a 24-bit source asked for 1 byte fails the bpp==4||bpp==8 assertion in
  // convert_to_8_bits.
  if ((bytes == 1 || bytes == 4) && have != bytes) {
    converted = source;
    bytes == 1 ? converted.convert_to_8_bits() : converted.convert_to_32_bits();
    src = &converted;
  }
  if (src->bytes_per_pixel() != bytes)
    throw orv::exception("ERROR: unsupported image conversion.");
  width = src->width();
  height = src->height();
  void* block = allocate_pixel_block(width, height, bytes, count, data);
  for (int y = 0; y < height; ++y) {
    // Rows are packed width * bytes apart, so the bitmap's pitch padding is left out.
    unsigned char* out = data + std::ptrdiff_t(y) * width * bytes;
    std::memcpy(out, src->data_row(y), std::size_t(width) * bytes);
    if (bytes == 3) // FreeImage keeps blue, green, red; the 3-byte store holds red first
      for (int x = 0; x < width; ++x)
        std::swap(out[3 * x], out[3 * x + 2]);
  }
  return block;
}
}
}
