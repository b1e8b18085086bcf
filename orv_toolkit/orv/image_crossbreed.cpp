/*
 * Builds, copies and reads the QImage-backed pixel store and turns 32-bit stores into
 * image_unified<image_crossbreed>. The size constructors and copies run report_if_null, so a
 * failed allocation reaches show_out_of_memory, which opens a dialog only on the QApplication's
 * thread and writes to standard error elsewhere. Copying goes through take_deep_copy, which gives
 * the copy its own buffer, so line() may write through constBits() without detaching.
 */
#include "orv/image_crossbreed.h"

#include "orv/decode_limit.h"
#include "orv/image_unified.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QThread>

#include <cstring>
#include <iostream>

namespace orv
{
namespace
{
// Needs a QApplication, not a bare QCoreApplication, and its thread: message boxes require both.
bool on_gui_thread()
{
  const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

void report_if_null(const QImage& image, int width, int height)
{
  // A null image for a 0-wide or 0-high request is not a failed allocation, so it stays silent.
  if (image.isNull() && width != 0 && height != 0)
    image_crossbreed::show_out_of_memory(width, height);
}
}

image_crossbreed::image_crossbreed(int width, int height, pixel_argb fill)
  : QImage(width, height, QImage::Format_ARGB32)
{
  report_if_null(*this, width, height);
  QImage::fill(fill);
}

image_crossbreed::image_crossbreed(int width, int height, bool fill)
  : QImage(width, height, QImage::Format_ARGB32)
{
  report_if_null(*this, width, height);
  if (fill)
    QImage::fill(0xFF000000u);
}

image_crossbreed::image_crossbreed(const QString& path, bool, const exif_tag_map&)
  : QImage(read_within_limit(path, decode_limit_bytes, {QSize(), QImage::Format_ARGB32, Qt::ColorOnly}))
{
  if (!isNull())
    convertTo(QImage::Format_ARGB32, Qt::ColorOnly);
}

image_crossbreed::image_crossbreed(const QImage& source)
{
  take_deep_copy(source);
}

image_crossbreed::image_crossbreed(const image_crossbreed& other) : image_simple<4>(), QImage()
{
  take_deep_copy(other);
}

image_crossbreed& image_crossbreed::operator=(const image_crossbreed& other)
{
  if (this != &other)
    take_deep_copy(other);
  return *this;
}

image_crossbreed::~image_crossbreed() = default;

image_crossbreed& image_crossbreed::operator=(const QImage& source)
{
  const QRect before = source.rect();
  QImage::operator=(source.isNull() ? QImage() : source);
  if (rect() != before)
    show_out_of_memory(width(), height());
  return *this;
}

void image_crossbreed::take_deep_copy(const QImage& source)
{
  // copy() makes a new buffer even when the source shares its data; a null result of a non-empty
  // source is reported.
  QImage::operator=(source.copy());
  report_if_null(*this, source.width(), source.height());
}

void image_crossbreed::show_out_of_memory(int width, int height)
{
  const QString title = QObject::tr("Out Of Memory while creating an image.");
  const QString text = QObject::tr("There seems to be not enough usable memory.\nYou can work with smaller images or "
                                   "use a 64-bit version of this program to avoid this problem. %1 %2")
                         .arg(width)
                         .arg(height);
  if (!on_gui_thread()) {
    // A worker must not open a dialog; the caller goes on with its empty image.
    std::cerr << title.toStdString() << ' ' << text.toStdString() << std::endl;
    return;
  }
  QMessageBox::critical(nullptr, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

image_unified<image_crossbreed> image_crossbreed::to_crossbreed() const
{
  return image_unified<image_crossbreed>(static_cast<const QImage&>(*this));
}

template <int N, typename T>
image_unified<image_crossbreed> image_simple<N, T>::to_crossbreed() const
{
  // Rows are read as width x 4 packed bytes, so only the 4-channel byte store qualifies.
  static_assert(N == 4 && sizeof(T) == 1, "the 32-bit store only");
  return detail::crossbreed_from_rows(width, height, [this](int y) { return data + std::ptrdiff_t(y) * width * 4; });
}

template image_unified<image_crossbreed> image_simple<4>::to_crossbreed() const;

namespace detail
{
image_unified<image_crossbreed> crossbreed_from_rows(int width, int height,
                                                     const std::function<const unsigned char*(int)>& row)
{
  image_unified<image_crossbreed> result;
  // The temporary goes through the deep-copying operator=, so result owns its rows before memcpy
  // writes through line(). A failed allocation is reported once: the null temporary has width 0,
  // so its copy stays silent.
  static_cast<image_crossbreed&>(result) = image_crossbreed(width, height, pixel_argb(0xFFFFFFFFu));
  // Without a row function or a positive size, the white fill is the result.
  if (width <= 0 || height <= 0 || result.isNull() || !row)
    return result;
  for (int y = 0; y < height; ++y)
    std::memcpy(result.line(y), row(y), std::size_t(width) * 4);
  return result;
}
}
}
