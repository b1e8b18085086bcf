// Writing the FreeImage store: per-format options, or the fast PNG encoder.
#include "orv/image_freeimage.h"

#include "orv/image_freeimage_detail.h"

#include <FreeImage.h>

#include "orv/fpng.h"
#include "orv/whole_file.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace orv
{
namespace
{
// Owns the bitmap that is handed to FreeImage_Save.
struct bitmap_owner
{
  FIBITMAP* bitmap = nullptr;
  ~bitmap_owner()
  {
    if (bitmap)
      FreeImage_Unload(bitmap);
  }
};

FREE_IMAGE_FORMAT save_format(const QString& path, const QString& format)
{
  FREE_IMAGE_FORMAT fif = FIF_UNKNOWN;
  if (!format.isEmpty())
    fif = FreeImage_GetFIFFromFormat(format.toUpper() == QLatin1String("JPG") ? "JPEG" : format.toUtf8().constData());
  if (fif == FIF_UNKNOWN)
    fif = FreeImage_GetFIFFromFilename(QFile::encodeName(path).constData());
  return fif;
}

// Standard bitmaps are checked by depth, the 16-bit and float types by type: PNG and TIFF
// take RGBA16 whole, although no plugin lists 64 bits as a standard depth.
bool writes_as_is(FREE_IMAGE_FORMAT fif, FIBITMAP* bitmap)
{
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  if (type != FIT_BITMAP)
    return FreeImage_FIFSupportsExportType(fif, type);
  if (!FreeImage_FIFSupportsExportBPP(fif, int(FreeImage_GetBPP(bitmap))))
    return false;
  return !(fif == FIF_JPEG && FreeImage_GetBPP(bitmap) == 32 && FreeImage_GetColorType(bitmap) != FIC_CMYK);
}

int jpeg_flags(int quality)
{
  const int q = quality == -1 || quality >= 100 ? 100 : (quality < 1 ? 0 : quality);
  return q | JPEG_SUBSAMPLING_422;
}

int png_flags(int quality)
{
  const int q = quality == -1 ? 11 : (quality < 1 ? 0 : (quality > 99 ? 99 : quality));
  return q < 10 ? PNG_Z_NO_COMPRESSION : q / 10;
}

int save_flags(FREE_IMAGE_FORMAT fif, int quality)
{
  switch (fif) {
  case FIF_JPEG: return jpeg_flags(quality);
  case FIF_TIFF: return TIFF_LZW;
  case FIF_PNG: return png_flags(quality);
  default: return 0;
  }
}

// fpng takes red, green, blue, alpha: the bitmap's blue and red change places.
std::vector<unsigned char> encode_fast_png(const image_freeimage& image, int quality)
{
  const int w = image.width(), h = image.height();
  std::vector<unsigned char> rgba(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    const unsigned char* in = image.data_row(y);
    unsigned char* out = rgba.data() + std::size_t(y) * std::size_t(w) * 4;
    for (int x = 0; x < w; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  std::vector<unsigned char> png;
  fpng::fpng_encode_image_to_memory(rgba.data(), unsigned(w), unsigned(h), 4, png,
                                    quality > 49 ? 0u : unsigned(fpng::FPNG_ENCODE_SLOWER));
  return png;
}

// A block that grows as FreeImage writes into it. FreeImage's own file and memory writers
// lose some failed writes (a plugin that ignores the result, a close that fails); this one
// keeps the failure.
struct memory_sink
{
  std::vector<unsigned char> bytes;
  std::size_t position = 0;
  bool failed = false;
};

unsigned DLL_CALLCONV sink_write(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
  auto* sink = static_cast<memory_sink*>(handle);
  const std::size_t length = std::size_t(size) * count;
  try {
    if (sink->position + length > sink->bytes.size())
      sink->bytes.resize(sink->position + length);
  } catch (const std::bad_alloc&) {
    sink->failed = true;
    return 0;
  }
  if (length > 0)
    std::memcpy(sink->bytes.data() + sink->position, buffer, length);
  sink->position += length;
  return count;
}

unsigned DLL_CALLCONV sink_read(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
  auto* sink = static_cast<memory_sink*>(handle);
  const std::size_t left = sink->position < sink->bytes.size() ? sink->bytes.size() - sink->position : 0;
  const std::size_t items = size == 0 ? 0 : std::min<std::size_t>(count, left / size);
  if (items > 0)
    std::memcpy(buffer, sink->bytes.data() + sink->position, items * size);
  sink->position += items * size;
  return unsigned(items);
}

int DLL_CALLCONV sink_seek(fi_handle handle, long offset, int origin)
{
  auto* sink = static_cast<memory_sink*>(handle);
  const long from = origin == SEEK_SET ? 0 : long(origin == SEEK_CUR ? sink->position : sink->bytes.size());
  if ((origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) || offset < -from)
    return -1;
  sink->position = std::size_t(from + offset);
  return 0;
}

long DLL_CALLCONV sink_tell(fi_handle handle)
{
  return long(static_cast<memory_sink*>(handle)->position);
}

// FreeImage's file for `bitmap`; empty when the plugin or a write failed.
std::vector<unsigned char> encode(FREE_IMAGE_FORMAT fif, FIBITMAP* bitmap, int flags)
{
  FreeImageIO io{sink_read, sink_write, sink_seek, sink_tell};
  memory_sink sink;
  if (!FreeImage_SaveToHandle(fif, bitmap, &io, &sink, flags) || sink.failed)
    return {};
  return std::move(sink.bytes);
}
}

std::vector<unsigned char> detail::encode_bitmap(const image_freeimage& image, const QString& path, int quality,
                                                 save_libraries library, const QString& format)
{
  FIBITMAP* bitmap = image.get_bitmap();
  if (!bitmap)
    return {};
  if (library == save_libraries::fpng && image.bytes_per_pixel() == 4)
    return encode_fast_png(image, quality);
  const FREE_IMAGE_FORMAT fif = save_format(path, format);
  if (fif == FIF_UNKNOWN)
    return {};
  // The image itself stays as it is: the bottom-up flip happens on a copy.
  bitmap_owner written;
  if (writes_as_is(fif, bitmap)) {
    written.bitmap = FreeImage_Clone(bitmap);
  } else {
    written.bitmap = FreeImage_ConvertTo24Bits(bitmap);
    detail::embed_icc_bytes(written.bitmap, detail::embedded_icc_bytes(bitmap));
  }
  if (!written.bitmap)
    return {};
  FreeImage_FlipVertical(written.bitmap);
  return encode(fif, written.bitmap, save_flags(fif, quality));
}

bool image_freeimage::save(const QString& path, int quality, save_libraries library, const QString& format) const
{
  const std::vector<unsigned char> file = detail::encode_bitmap(*this, path, quality, library, format);
  return write_whole_file(path, reinterpret_cast<const char*>(file.data()), qint64(file.size()));
}

bool image_freeimage::save(const QString& path, const QString& format, int quality, save_libraries library, int,
                           int) const
{
  return save(path, quality, library, format);
}
}
