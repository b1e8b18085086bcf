// image_unified::save for every store: the pixel write, then the metadata rewrite.
#include "orv/exiftool.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_freeimage_detail.h"
#include "orv/image_unified.h"
#include "orv/shared_qimage.h"
#include "orv/whole_file.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSize>
#include <QString>

#include <vector>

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

// The file QImage::save would write to `path`, in memory: QImage::save on a path never sees
// its file's last flush fail. Empty when the writer refuses.
QByteArray encode(const QImage& image, const QString& path, const QString& format, int quality)
{
  const QByteArray name = format.isEmpty() ? QFileInfo(path).suffix().toLower().toLatin1() : format.toUtf8();
  QByteArray file;
  QBuffer buffer(&file);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, name.constData(), quality))
    return {};
  return file;
}

// The plain stores write through an ARGB32 QImage, converted to the store's own form.
template <int N>
QByteArray encode_pixels(const image_unified<image_simple<N>>& image, const QString& path, const QString& format,
                         int quality, save_libraries)
{
  shared_qimage q(QSize(image.width, image.height), QImage::Format_ARGB32);
  if (q.image().isNull())
    return {};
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
  if constexpr (N == 1)
    return encode(q.convertToFormat(QImage::Format_Indexed8, grey_table()).image(), path, format, quality);
  else if constexpr (N == 3)
    return encode(q.convertToFormat(QImage::Format_RGB888).image(), path, format, quality);
  else
    return encode(q.image(), path, format, quality);
}

QByteArray encode_pixels(const image_unified<image_crossbreed>& image, const QString& path, const QString& format,
                         int quality, save_libraries)
{
  return encode(static_cast<const QImage&>(image), path, format, quality);
}

std::vector<unsigned char> encode_pixels(const image_unified<image_freeimage>& image, const QString& path,
                                         const QString& format, int quality, save_libraries library)
{
  return detail::encode_bitmap(image, path, quality, library, format);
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

// Whether the file ExifTool leaves is whole: rewritten, or left as it was when ExifTool
// reports that it did not update it (it writes a copy first and keeps the file on any error,
// a full disk included; some formats it can't write at all). Without a reply ExifTool may
// have stopped halfway.
bool rewritten(const QString& file, const exif_tag_map& tags)
{
  return exiftool::rewrite_tags(file, tags) != exiftool::rewrite::no_reply;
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
  const auto file = encode_pixels(*this, path, format, quality, library);
  const char* data = reinterpret_cast<const char*>(file.data());
  if (no_exif)
    return write_whole_file(path, data, qint64(file.size()));
  // Pixels and tags both go into a private file, so the target is replaced only by the
  // finished file. ExifTool rewrites in place and leaves no "_original" copy, so nothing is
  // removed afterwards: a file of that name belongs to the user.
  const exif_tag_map tags = tags_to_write(exif, copy_exif, orientation_1, w, h);
  return write_whole_file_at(path, data, qint64(file.size()), [&](const QString& written) {
    return rewritten(written, tags);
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
