/*
 * Wraps one QImage in a shared pointer so that copies of the wrapper act on the same pixels. The
 * path constructor decodes through read_within_limit, each conversion returns a new wrapper around
 * a new image, and image() supplies an empty QImage when none is held.
 */
#include "orv/shared_qimage.h"

#include "orv/decode_limit.h"
#include "orv/image_crossbreed.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <algorithm>

namespace orv
{
shared_qimage::shared_qimage(const QString& path) : pointer(std::make_shared<QImage>(read_within_limit(path))) {}

shared_qimage::shared_qimage(QSize size, QImage::Format format)
  : pointer(std::make_shared<QImage>(size, format))
{
  // An empty size gives a null image by design, so only a failed allocation of a real size is
  // reported.
  if (pointer->isNull() && !size.isEmpty())
    image_crossbreed::show_out_of_memory(size.width(), size.height());
  pointer->fill(0);
}

shared_qimage::shared_qimage(QImage image) : pointer(std::make_shared<QImage>(std::move(image))) {}

QImage& shared_qimage::image()
{
  if (!pointer)
    pointer = std::make_shared<QImage>();
  return *pointer;
}

int shared_qimage::width()
{
  return image().width();
}

int shared_qimage::height()
{
  return image().height();
}

void shared_qimage::fill(const QRect& rect, int value)
{
  QImage& q = image();
  // Only 32-bit images are handled, because each pixel is written as one quint32.
  if (q.isNull() || q.depth() != 32)
    return;
  // Clipping keeps the loop inside the scanlines; a rect wholly outside gives an empty QRect,
  // whose bottom lies above its top, so no row runs.
  const QRect inside = rect & q.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    auto* line = reinterpret_cast<quint32*>(q.scanLine(y));
    std::fill(line + inside.left(), line + inside.right() + 1, quint32(value));
  }
}

shared_qimage shared_qimage::convertToFormat(QImage::Format format, Qt::ImageConversionFlags flags)
{
  return shared_qimage(image().convertToFormat(format, flags));
}

shared_qimage shared_qimage::convertToFormat(QImage::Format format, const QVector<QRgb>& colour_table,
                                             Qt::ImageConversionFlags flags)
{
  return shared_qimage(image().convertToFormat(format, colour_table, flags));
}

bool shared_qimage::save(const QString& path, const char* format, int quality)
{
  return image().save(path, format, quality);
}
}
