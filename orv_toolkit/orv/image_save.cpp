// image_unified::save for every store: the pixel write, then the metadata rewrite.
#include "orv/exiftool.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_freeimage_detail.h"
#include "orv/image_unified.h"
#include "orv/shared_qimage.h"
#include "orv/whole_file.h"

#include <QSize>
#include <QString>

namespace orv
{
namespace
{
QVector<QRgb> grey_table()
{
  QVector<QRgb> table(256);
  for (int i = 0; i < 256; ++i)
    table[i] = 0xFF000000u + QRgb(i) * 0x010101u;
  return table;
}

QByteArray format_name(const QString& format)
{
  return format.toUtf8();
}

const char* format_or_suffix(const QByteArray& format)
{
  return format.isEmpty() ? nullptr : format.constData();
}

// The plain stores write through an ARGB32 QImage, converted to the store's own form.
template <int N>
bool write_pixels(const image_unified<image_simple<N>>& image, const QString& path, const QString& format,
                  int quality, save_libraries)
{
  shared_qimage q(QSize(image.width, image.height), QImage::Format_ARGB32);
  if (q.image().isNull())
    return false;
  for (int y = 0; y < image.height; ++y) {
    auto* out = reinterpret_cast<QRgb*>(q.image().scanLine(y));
    for (int x = 0; x < image.width; ++x) {
      const auto& p = image.get(x, y);
      if constexpr (N == 1)
        out[x] = 0xFF000000u + QRgb(p[0]) * 0x010101u;
      else if constexpr (N == 3)
        out[x] = 0xFF000000u + QRgb(p[0]) * 0x10000u + QRgb(p[1]) * 0x100u + p[2];
      else
        out[x] = p.value;
    }
  }
  const QByteArray name = format_name(format);
  if constexpr (N == 1)
    return q.convertToFormat(QImage::Format_Indexed8, grey_table()).save(path, format_or_suffix(name), quality);
  else if constexpr (N == 3)
    return q.convertToFormat(QImage::Format_RGB888).save(path, format_or_suffix(name), quality);
  else
    return q.save(path, format_or_suffix(name), quality);
}

bool write_pixels(const image_unified<image_crossbreed>& image, const QString& path, const QString& format,
                  int quality, save_libraries)
{
  const QByteArray name = format_name(format);
  return static_cast<const QImage&>(image).save(path, format_or_suffix(name), quality);
}

bool write_pixels(const image_unified<image_freeimage>& image, const QString& path, const QString& format,
                  int quality, save_libraries library)
{
  return detail::write_bitmap(image, path, quality, library, format);
}

// The tags written back after the pixels. Only the copied tags are filtered: the
// orientation reset and the size are always written (the filter's table holds both names).
exif_tag_map tags_to_write(const exif_tag_map& exif, bool copy_exif, bool orientation_1, int width, int height)
{
  exif_tag_map tags = copy_exif ? exiftool::remove_nonwriteable_tags(exif, false) : exif_tag_map();
  if (orientation_1) {
    tags.erase(QStringLiteral("Orientation"));
    tags[QStringLiteral("Orientation#")] = QStringLiteral("1");
  }
  tags[QStringLiteral("ExifImageWidth")] = QString::number(width);
  tags[QStringLiteral("ExifImageHeight")] = QString::number(height);
  return tags;
}
}

template <typename Impl>
bool image_unified<Impl>::save(const QString& path, const QString& format, int quality, save_libraries library,
                               bool copy_exif, bool orientation_1, bool no_exif) const
{
  using traits = image_store_traits<Impl>;
  const int w = traits::width(*this), h = traits::height(*this);
  if (w <= 0 && h <= 0)
    return false;
  // Pixels and tags both go into the temporary file, so the target is replaced only by the
  // finished file. ExifTool rewrites in place and leaves no "_original" copy, so nothing is
  // removed afterwards: a file of that name belongs to the user.
  return write_whole_file_at(path, [&](const QString& file) {
    if (!write_pixels(*this, file, format, quality, library))
      return false;
    if (!no_exif)
      exiftool::write_tags(file, tags_to_write(exif, copy_exif, orientation_1, w, h));
    return true;
  });
}

template bool image_unified<image_simple<1>>::save(const QString&, const QString&, int, save_libraries, bool, bool,
                                                   bool) const;
template bool image_unified<image_simple<3>>::save(const QString&, const QString&, int, save_libraries, bool, bool,
                                                   bool) const;
template bool image_unified<image_simple<4>>::save(const QString&, const QString&, int, save_libraries, bool, bool,
                                                   bool) const;
template bool image_unified<image_crossbreed>::save(const QString&, const QString&, int, save_libraries, bool, bool,
                                                    bool) const;
template bool image_unified<image_freeimage>::save(const QString&, const QString&, int, save_libraries, bool, bool,
                                                   bool) const;
}
