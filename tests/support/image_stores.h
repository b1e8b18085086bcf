#pragma once
// Store-independent pixel access for image operation tests: every store is read and written
// through its scan lines, so padded rows are handled like plain ones.
#include "orv/decode_helper.h"
#include "orv/global_storage.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstring>
#include <string>

namespace zt::test
{
inline void set_band_count(int n)
{
  orv::global_storage<std::string, int>::set("custom_core_count", n);
}

// Data rows "1", "3" and "8" of an int column "bands": band counts that leave remainders.
inline void add_band_count_rows()
{
  QTest::addColumn<int>("bands");
  for (int n : {1, 3, 8})
    QTest::newRow(qPrintable(QString::number(n))) << n;
}

// Data rows "5", "7" and "9" of an int column "w": 8-bit rows that need filler bytes to
// reach a multiple of 4.
inline void add_odd_width_rows()
{
  QTest::addColumn<int>("w");
  for (int w : {5, 7, 9})
    QTest::newRow(qPrintable(QString::number(w))) << w;
}

template <typename Impl>
int width_of(const orv::image_unified<Impl>& img)
{
  return orv::image_store_traits<Impl>::width(img);
}

template <typename Impl>
int height_of(const orv::image_unified<Impl>& img)
{
  return orv::image_store_traits<Impl>::height(img);
}

template <typename Impl>
int bytes_of(const orv::image_unified<Impl>& img)
{
  return orv::image_store_traits<Impl>::bytes_per_pixel(img);
}

template <typename Impl>
unsigned char* pixel_bytes(const orv::image_unified<Impl>& img, int x, int y)
{
  return orv::image_store_traits<Impl>::scan_line(img, y) + std::ptrdiff_t(x) * bytes_of(img);
}

// Every pixel byte, row by row, to show that a refused operation left an image alone.
template <typename Impl>
QByteArray all_pixel_bytes(const orv::image_unified<Impl>& img)
{
  QByteArray bytes;
  for (int y = 0; y < height_of(img); ++y)
    bytes.append(reinterpret_cast<const char*>(pixel_bytes(img, 0, y)), width_of(img) * bytes_of(img));
  return bytes;
}

// A FreeImage-stored image of `bytes` per pixel (data rows of add_refused_depth_rows) with a
// lit pixel in it: a depth that the 32-bit operations refuse.
inline orv::image_unified<orv::image_freeimage> freeimage_of_depth(int w, int h, int bytes)
{
  orv::image_unified<orv::image_freeimage> img(w, h, true);
  img.get(w / 2, h / 2) = 0xFF405060u;
  img.set_bytes_per_pixel(bytes);
  return img;
}

// Data rows "8_bit" and "24_bit" of an int column "bytes".
inline void add_refused_depth_rows()
{
  QTest::addColumn<int>("bytes");
  QTest::newRow("8_bit") << 1;
  QTest::newRow("24_bit") << 3;
}

// Sets byte c of every pixel (x, y) to f(x, y, c).
template <typename Impl, typename F>
void paint(orv::image_unified<Impl>& img, F f)
{
  for (int y = 0; y < height_of(img); ++y)
    for (int x = 0; x < width_of(img); ++x)
      for (int c = 0; c < bytes_of(img); ++c)
        pixel_bytes(img, x, y)[c] = static_cast<unsigned char>(f(x, y, c));
}

template <typename Impl, typename F>
orv::image_unified<Impl> painted(int w, int h, F f)
{
  orv::image_unified<Impl> img(w, h, false);
  paint(img, f);
  return img;
}

// The same for the store of `like`.
template <typename Impl, typename F>
orv::image_unified<Impl> painted_like(const orv::image_unified<Impl>&, int w, int h, F f)
{
  return painted<Impl>(w, h, f);
}

// Byte c of every pixel as rows of numbers: "1 2 3 / 4 5 6".
template <typename Impl>
QString rows_text(const orv::image_unified<Impl>& img, int c = 0)
{
  QStringList rows;
  for (int y = 0; y < height_of(img); ++y) {
    QStringList cells;
    for (int x = 0; x < width_of(img); ++x)
      cells << QString::number(pixel_bytes(img, x, y)[c]);
    rows << cells.join(' ');
  }
  return rows.join(QStringLiteral(" / "));
}

// Equal size, pixel size and pixel bytes (row padding is not compared).
template <typename Impl>
bool same_pixels(const orv::image_unified<Impl>& a, const orv::image_unified<Impl>& b)
{
  if (width_of(a) != width_of(b) || height_of(a) != height_of(b) || bytes_of(a) != bytes_of(b))
    return false;
  for (int y = 0; y < height_of(a); ++y)
    if (width_of(a) > 0 &&
        std::memcmp(pixel_bytes(a, 0, y), pixel_bytes(b, 0, y), std::size_t(width_of(a)) * bytes_of(a)) != 0)
      return false;
  return true;
}

// What a store holds beside its pixels that a decode gives it: the FreeImage store's profile,
// transparency, resolution, metadata and pixel type, the QImage store's colour space, texts and
// resolution; other stores nothing.
QByteArray decoded_extras(const orv::image_unified<orv::image_freeimage>& img);
QByteArray decoded_extras(const orv::image_unified<orv::image_crossbreed>& img);
template <typename Impl>
QByteArray decoded_extras(const orv::image_unified<Impl>&)
{
  return {};
}

// `path` loaded by the store (metadata left out) through the decoder helper and in this
// process, as before the helper: true when both give the same size, pixels and extras, or
// neither loads it.
template <typename Impl>
bool decodes_alike(const QString& path)
{
  orv::image_unified<Impl> helper, here;
  const bool by_helper = helper.load(path, true);
  orv::set_decodes_in_process(true);
  const bool in_process = here.load(path, true);
  orv::set_decodes_in_process(false);
  const QByteArray extras = decoded_extras(helper), extras_here = decoded_extras(here);
  if (by_helper != in_process || !same_pixels(helper, here) || extras != extras_here) {
    qWarning("%s: through the helper %s, %dx%d, %s; in this process %s, %dx%d, %s", qPrintable(path),
             by_helper ? "decoded" : "not decoded", width_of(helper), height_of(helper),
             extras.left(300).toPercentEncoding(" =\n").constData(), in_process ? "decoded" : "not decoded",
             width_of(here), height_of(here), extras_here.left(300).toPercentEncoding(" =\n").constData());
    return false;
  }
  return true;
}
}
