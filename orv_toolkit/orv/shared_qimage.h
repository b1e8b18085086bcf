#pragma once
#include <QImage>
#include <QVector>

#include <memory>

class QRect;
class QSize;
class QString;

namespace orv
{
// A QImage held by a shared pointer: copies share the same QImage. The plain stores decode
// and save through it. Every operation first makes an empty QImage when there is none.
class shared_qimage
{
public:
  shared_qimage() = default;
  // Qt reads the file (format guessed from the content); unreadable, or larger than
  // decode_limit_bytes (see read_within_limit), gives a null image.
  explicit shared_qimage(const QString& path);
  // A new image cleared to 0; tells the user (see image_crossbreed::show_out_of_memory)
  // when it can't be allocated although the size is not 0 x 0.
  shared_qimage(QSize size, QImage::Format format);

  int width();
  int height();
  // Sets the 32-bit word of every pixel of `rect` that lies inside the image.
  void fill(const QRect& rect, int value);
  shared_qimage convertToFormat(QImage::Format format, Qt::ImageConversionFlags flags = Qt::AutoColor);
  shared_qimage convertToFormat(QImage::Format format, const QVector<QRgb>& colour_table,
                                Qt::ImageConversionFlags flags = Qt::AutoColor);
  bool save(const QString& path, const char* format = nullptr, int quality = -1);

  QImage& image();

private:
  explicit shared_qimage(QImage image);

  std::shared_ptr<QImage> pointer;
};
}
