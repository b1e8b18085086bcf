#include "thumbnail_picture.h"

#include "orv/decode_job_qimage.h"
#include "orv/decode_limit.h"
#include "orv/image_crossbreed.h"
#include "orv/image_unified.h"
#include "orv/thread.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <new>
#include <utility>

namespace thumbnail
{
namespace
{
QString lower_suffix(const QString& path)
{
  return QFileInfo(path).suffix().toLower();
}

// The formats that get a thumbnail, told by their first bytes as their readers tell them;
// empty for any other content, whatever the file's name.
QByteArray format_of(QIODevice& file)
{
  const QByteArray head = file.peek(8);
  if (head.startsWith("\xFF\xD8\xFF"))
    return QByteArrayLiteral("jpeg");
  if (head.startsWith("\x89PNG\r\n\x1A\n"))
    return QByteArrayLiteral("png");
  for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"})
    if (head.startsWith(QByteArray::fromRawData(tiff, 4)))
      return QByteArrayLiteral("tiff");
  return QByteArray();
}
}

bool is_jpeg(const QString& path)
{
  const QString suffix = lower_suffix(path);
  return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

bool has_job(const QString& path)
{
  static const QStringList suffixes{"jpg", "jpeg", "tif", "tiff", "png"};
  return suffixes.contains(lower_suffix(path));
}

int orientation_code(const QString& orientation_text)
{
  // Order matters: the longer texts contain the shorter ones.
  static const std::pair<const char*, int> codes[] = {
    {"Rotate 180", 3},
    {"Mirror vertical", 4},
    {"Mirror horizontal and rotate 270 CW", 5},
    {"Rotate 270 CW", 6},
    {"Mirror horizontal and rotate 90 CW", 7},
    {"Rotate 90 CW", 8},
    {"Mirror horizontal", 2},
  };
  for (const auto& [text, code] : codes)
    if (orientation_text.contains(QLatin1String(text)))
      return code;
  return 0;
}

QSize scaled_size(QSize source)
{
  return orv::shown_size(source, QSize(area_width, area_height));
}

namespace
{
QImage read_image_steps(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    orv::report_not_decoded(path.toStdString(), file.errorString().toStdString());
    return QImage();
  }
  const QByteArray format = format_of(file);
  if (format.isEmpty()) {
    orv::report_not_decoded(path.toStdString(), "its content is not a JPEG, PNG or TIFF");
    return QImage();
  }
  // That format's reader alone: Qt may not hand the file to another by its content.
  QImageReader reader(&file, format);
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(is_jpeg(path));
  orv::read_options options;
  if (format == "jpeg") {
    // Qt's reader reads all markers before the scan to tell the size.
    const std::string why = orv::jpeg_header_refusal(reader);
    if (!why.empty()) {
      orv::report_not_decoded(path.toStdString(), why);
      return QImage();
    }
    // Decoding a JPEG at the size it is shown at lets libjpeg skip most of the work.
    options.shown_in = QSize(area_width, area_height);
  }
  return orv::read_within_limit(reader, orv::thumbnail_decode_limit_bytes, options);
}
}

QImage read_image(const QString& path)
{
  // An allocation of this program's own that fails (the file's name, its first bytes, the copy
  // of the picture) fails this thumbnail, with a line naming the file and this program's memory.
  orv::fit_malloc_to_address_space_limit();
  orv::make_qt_thread_data();
  try {
    return read_image_steps(path);
  } catch (const std::bad_alloc&) {
    orv::report_own_memory_ran_out(path);
    return QImage();
  }
}

QImage turned_upright(QImage image, const QString& orientation_text)
{
  const int code = orientation_code(orientation_text);
  if (code == 0 || image.isNull())
    return image;
  // Converted in place where Qt can, and shared, not copied, into the image model.
  orv::image_unified<orv::image_crossbreed> turned;
  static_cast<orv::image_crossbreed&>(turned) = std::move(image).convertToFormat(QImage::Format_ARGB32, Qt::ColorOnly);
  turned.correct_orientation(code);
  return static_cast<const QImage&>(turned);
}

picture scale_into_area(const QImage& image)
{
  picture result;
  if (image.isNull())
    return result;  // offsets 0 keep the close mark at the area's corner
  if (image.width() > image.height()) {
    result.image = image.scaledToWidth(area_width, Qt::FastTransformation);
    result.offset_y = (area_height - result.image.height()) / 2;
  } else {
    result.image = image.scaledToHeight(area_height, Qt::FastTransformation);
    result.offset_x = (area_width - result.image.width()) / 2;
  }
  return result;
}
}
