// image_unified::load for every store.
#include "orv/decode_limit.h"
#include "orv/exiftool.h"
#include "orv/freeimage_file_extensions.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"
#include "orv/thread.h"

#include <QFileInfo>
#include <QString>

#include <cstring>
#include <new>
#include <utility>

namespace orv
{
namespace freeimage_file_extensions
{
const QStringList& filter_raw()
{
  static const QStringList patterns{
    "*.3fr", "*.arw", "*.bay", "*.bmq", "*.cap", "*.cine", "*.cr2", "*.crw", "*.cs1", "*.dc2", "*.dcr",
    "*.dng", "*.drf", "*.dsc", "*.erf", "*.fff", "*.hdr", "*.ia",  "*.iiq", "*.k25", "*.kc2", "*.kdc",
    "*.mdc", "*.mef", "*.mos", "*.mrw", "*.nef", "*.nrw", "*.orf", "*.pef", "*.ptx", "*.pxn", "*.qtk",
    "*.raf", "*.raw", "*.rdc", "*.rw2", "*.rwz", "*.sr2", "*.srf", "*.sti", "*.x3f"};
  return patterns;
}
}

namespace
{
constexpr float raw_gamma = 0.45454544f;
constexpr float raw_black_white_clip = 0.1f;

bool is_raw_suffix(const QString& suffix)
{
  for (const QString& pattern : freeimage_file_extensions::filter_raw())
    if (pattern.mid(2) == suffix)
      return true;
  return false;
}

// The toolkit's orientation code for ExifTool's orientation text; 0 for none. Longer
// texts come first: "Mirror horizontal" is part of the texts for 5 and 7.
int orientation_code(const QString& text)
{
  static const struct
  {
    const char* text;
    int code;
  } codes[] = {{"Rotate 180", 3},
               {"Mirror vertical", 4},
               {"Mirror horizontal and rotate 270 CW", 5},
               {"Rotate 270 CW", 6},
               {"Mirror horizontal and rotate 90 CW", 7},
               {"Rotate 90 CW", 8},
               {"Mirror horizontal", 2}};
  for (const auto& c : codes)
    if (text.indexOf(QLatin1String(c.text)) >= 0)
      return c.code;
  return 0;
}

// The file as ARGB32 through Qt; the path is used exactly as given. Converted as it is decoded,
// in place where Qt can (32-bit formats), so that no copy is alive beside the decoded image.
QImage argb32_of(const QString& path)
{
  QImage image = read_within_limit(path, decode_limit_bytes, {QSize(), QImage::Format_ARGB32});
  image.convertTo(QImage::Format_ARGB32);
  return image;
}

template <int N>
void decode(image_unified<image_simple<N>>& image, const QString& path, bool)
{
  const QImage q = argb32_of(path);
  // The store's copy is made while the decoded image is alive: both count.
  const std::string why = decode_limit_refusal(std::uint64_t(q.width()), std::uint64_t(q.height()), 4 + N);
  if (!why.empty())
    return report_not_decoded(path.toStdString(), why);
  image_simple<N> pixels(q.width(), q.height(), false);
  for (int y = 0; y < q.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(q.constScanLine(y));
    for (int x = 0; x < q.width(); ++x) {
      auto& out = pixels.get(x, y);
      if constexpr (N == 1)
        out[0] = static_cast<unsigned char>((qBlue(in[x]) + qGreen(in[x]) + qRed(in[x])) / 3);
      else if constexpr (N == 3)
        out = {{static_cast<unsigned char>(qRed(in[x])), static_cast<unsigned char>(qGreen(in[x])),
                static_cast<unsigned char>(qBlue(in[x]))}};
      else
        out.value = in[x];
    }
  }
  image.swap_pixels(pixels);
}

void decode(image_unified<image_crossbreed>& image, const QString& path, bool flag)
{
  static_cast<image_crossbreed&>(image) = static_cast<const QImage&>(image_crossbreed(path, flag, image.exif));
}

void decode(image_unified<image_freeimage>& image, const QString& path, bool)
{
  static_cast<image_freeimage&>(image) = image_freeimage(path, false, image.exif);
}

template <int N>
bool has_pixels(const image_unified<image_simple<N>>& image)
{
  return image.count != 0;
}

bool has_pixels(const image_unified<image_crossbreed>& image)
{
  return !image.isNull();
}

bool has_pixels(const image_unified<image_freeimage>& image)
{
  return bool(static_cast<const image_freeimage&>(image));
}

// The store without pixels; nothing is allocated.
template <int N>
void drop_pixels(image_unified<image_simple<N>>& image)
{
  image_simple<N> none;
  image.swap_pixels(none);
}

void drop_pixels(image_unified<image_crossbreed>& image)
{
  image_crossbreed none;
  image.swap_pixels(none);
}

void drop_pixels(image_unified<image_freeimage>& image)
{
  static_cast<image_freeimage&>(image) = image_freeimage();
}
}

template <typename Impl>
bool image_unified<Impl>::load(const QString& path, bool plain, bool flag, bool orient)
{
  // Every step beside the decode itself runs in this program's memory (ExifTool's reply, the
  // copy of the picture, the turn upright): an allocation that fails there fails this load,
  // with a line naming the file and this program's memory, and never ends the program.
  fit_malloc_to_address_space_limit();
  make_qt_thread_data();
  try {
    if (path.startsWith(QLatin1Char(':')) || plain) {
      decode(*this, path, flag);
    } else {
      const QString suffix = QFileInfo(path).suffix().toLower();
      is_jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
      is_tiff = suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
      is_raw = is_raw_suffix(suffix);
      exif = exiftool::read_tags(path, false, false);
      const QString orientation = exif[QStringLiteral("Orientation")];
      decode(*this, path, flag);
      const int code = orientation_code(orientation);
      if (!is_tiff && orient && code != 0)
        correct_orientation(code);
    }
    if (is_raw && has_pixels(*this)) {
      gamma(raw_gamma);
      adjust_black_white(raw_black_white_clip);
    }
  } catch (const std::bad_alloc&) {
    drop_pixels(*this);
    report_own_memory_ran_out(path);
  }
  return has_pixels(*this);
}

template bool image_unified<image_simple<1>>::load(const QString&, bool, bool, bool);
template bool image_unified<image_simple<3>>::load(const QString&, bool, bool, bool);
template bool image_unified<image_simple<4>>::load(const QString&, bool, bool, bool);
template bool image_unified<image_crossbreed>::load(const QString&, bool, bool, bool);
template bool image_unified<image_freeimage>::load(const QString&, bool, bool, bool);
}
