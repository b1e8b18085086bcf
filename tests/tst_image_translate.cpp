// Fill, translation and plane packing on every store. Sets the process-wide band count
// ("custom_core_count"), so it runs as an executable of its own.
#include "zt_test.h"

#include "image_stores.h"
#include "stream_capture.h"

#include "orv/exception.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_scale_kernels.h"
#include "orv/image_unified.h"

#include <iostream>
#include <memory>

namespace
{
using namespace zt::test;
using plane = orv::image_unified<orv::image_simple<1>>;
using simple1 = orv::image_unified<orv::image_simple<1>>;
using simple3 = orv::image_unified<orv::image_simple<3>>;
using simple4 = orv::image_unified<orv::image_simple<4>>;
using crossbreed = orv::image_unified<orv::image_crossbreed>;
using freeimage = orv::image_unified<orv::image_freeimage>;

// Calls f once for each of the five stores, passing a default-constructed image as a tag; callers
// recover the store type with decltype(tag), so one generic lambda runs unchanged on every store.
template <typename F>
void for_each_store(F f)
{
  f(simple1());
  f(simple3());
  f(simple4());
  f(crossbreed());
  f(freeimage());
}

// Only the stores with 4-byte pixels, the ones pack and unpack_rg are tested on; simple1 and
// simple3 are left out.
template <typename F>
void for_each_32_bit_store(F f)
{
  f(simple4());
  f(crossbreed());
  f(freeimage());
}

// An 8-bit bitmap labelled like gray8(); its rows are padded to 4 bytes.
freeimage bitmap8(int w, int h)
{
  // Constructed first and narrowed to 1 byte per pixel afterwards, then painted 10 * y + x + 1, so
  // pixel (2, 1) holds 13, the same labels as gray8().
  freeimage img(w, h, false);
  img.set_bytes_per_pixel(1);
  paint(img, [](int x, int y, int) { return 10 * y + x + 1; });
  return img;
}

// A store's pixel value with every byte b.
template <typename Image>
typename Image::store_pixel value_of(unsigned char b)
{
  typename Image::store_pixel v;
  // Filling the raw object bytewise works for any pixel type, so value_of<image>(9) is 9 in every
  // channel of a 1-, 3- or 4-byte pixel.
  std::memset(&v, b, sizeof v);
  return v;
}

// A w x h image whose pixels are labelled 1, 2, 3 ... row by row, in every byte.
template <typename Image>
Image labels_of(const Image& like, int w, int h)
{
  // Pixel (x, y) is 1 + y * w + x, so in a 3 x 2 image the second row reads 4 5 6; the expected
  // strings of shift_table are written in these labels.
  return painted_like(like, w, h, [w](int x, int y, int) { return 1 + y * w + x; });
}

// Values go into data in list order, one byte each; bytes past the list are not written here, so
// plane_of(3, 3, {9, 9, 9}) sets only the first three bytes.
plane plane_of(int w, int h, std::initializer_list<int> values)
{
  plane p(w, h, false);
  int i = 0;
  for (int v : values)
    p.data[i++] = static_cast<unsigned char>(v);
  return p;
}

crossbreed gray8(int w, int h)
{
  // Written through scanLine so each row starts at the stride of QImage itself; the crossbreed
  // store is then built from a genuine 8-bit image.
  QImage q(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      q.scanLine(y)[x] = static_cast<unsigned char>(10 * y + x + 1);
  return crossbreed(q);
}
}

class tst_image_translate : public QObject
{
  Q_OBJECT
private slots:
  // Every test starts with 8 bands; band_borders replaces this with the count from its own data
  // rows.
  void init() { set_band_count(8); }

  void shift_table_data()
  {
    // Each row names an image size, a shift and the expected contents of every byte plane, written
    // as rows separated by slashes.
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<QString>("rows");
    // Labels 1 2 3 ... row by row; fill value 9.
    QTest::newRow("right_1") << 3 << 1 << 1 << 0 << "9 1 2";
    QTest::newRow("left_1") << 3 << 1 << -1 << 0 << "2 3 9";
    QTest::newRow("down_1") << 1 << 3 << 0 << 1 << "9 / 1 / 2";
    QTest::newRow("up_2") << 1 << 3 << 0 << -2 << "3 / 9 / 9";
    QTest::newRow("diagonal") << 3 << 2 << 1 << 1 << "9 9 9 / 9 1 2";
    // On 3 x 3, pixel (x, y) takes source (x + 2, y + 1), so only (0, 0) reads a source pixel:
    // label 6, from (2, 1).
    QTest::newRow("up_left") << 3 << 3 << -2 << -1 << "6 9 9 / 9 9 9 / 9 9 9";
    QTest::newRow("width_away") << 3 << 2 << 3 << 0 << "9 9 9 / 9 9 9";
    QTest::newRow("height_away") << 2 << 2 << 0 << -2 << "9 9 / 9 9";
    // The largest shifts int can hold must still leave every pixel as fill.
    QTest::newRow("far_away") << 2 << 2 << 2147483647 << -2147483647 << "9 9 / 9 9";
    QTest::newRow("one_pixel") << 1 << 1 << 0 << 1 << "9";
  }
  void shift_table()
  {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(QString, rows);
    for_each_store([&](auto tag) {
      using image = decltype(tag);
      const image source = labels_of(tag, w, h);
      // translated places source pixel (x - dx, y - dy) at (x, y) and the fill value elsewhere;
      // right_1 turns 1 2 3 into 9 1 2.
      const image shifted = source.translated(dx, dy, value_of<image>(9));
      // Every byte of the pixel is checked separately, since labels and fill are repeated in each
      // byte.
      for (int c = 0; c < bytes_of(shifted); ++c)
        QCOMPARE(rows_text(shifted, c), rows);
      // translated is called on a const source and must leave it exactly as freshly labelled.
      QCOMPARE(rows_text(source), rows_text(labels_of(tag, w, h)));
    });
  }

  void zero_shift_is_a_full_copy()
  {
    for_each_store([](auto tag) {
      using image = decltype(tag);
      image source = labels_of(tag, 4, 3);
      source.exif["Model"] = "X";
      source.is_jpeg = source.is_tiff = source.is_raw = true;
      // With no shift the result keeps the exif entries and the jpeg, tiff and raw flags of the
      // source.
      const image same = source.translated(0, 0, value_of<image>(9));
      QVERIFY(same_pixels(same, source));
      QCOMPARE(same.exif.size(), std::size_t(1));
      QVERIFY(same.is_jpeg && same.is_tiff && same.is_raw);
      // A one-row shift gives an image whose exif is empty and whose three flags are all false.
      const image moved = source.translated(0, 1, value_of<image>(9));
      QVERIFY(moved.exif.empty());
      QVERIFY(!moved.is_jpeg && !moved.is_tiff && !moved.is_raw);
    });
  }

  void band_borders_data() { add_band_count_rows(); }
  void band_borders()
  {
    QFETCH(int, bands);
    // The data rows from add_band_count_rows set how many bands the work is split into, so band
    // edges fall at different rows of the 29-row image.
    set_band_count(bands);
    const int w = 7, h = 29;
    // Shift (-6, 28) leaves a single source pixel in view: destination (0, 28) takes source (6,
    // 0), label 7.
    for (const QPoint shift : {QPoint(0, 5), QPoint(2, -3), QPoint(-6, 28)}) {
      for_each_store([&](auto tag) {
        using image = decltype(tag);
        const image moved = labels_of(tag, w, h).translated(shift.x(), shift.y(), value_of<image>(0));
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Destination (x, y) reads source (x - dx, y - dy); outside the image the fill 0 is
            // expected, and labels are compared as bytes.
            const int sx = x - shift.x(), sy = y - shift.y();
            const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
            QCOMPARE(int(pixel_bytes(moved, x, y)[0]), inside ? (1 + sy * w + sx) & 255 : 0);
          }
      });
    }
  }

  void empty_images_stay_empty_data()
  {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("no_width") << 0 << 4;
    QTest::newRow("no_height") << 4 << 0;
  }
  void empty_images_stay_empty()
  {
    QFETCH(int, w);
    QFETCH(int, h);
    for_each_store([&](auto tag) {
      using image = decltype(tag);
      // A zero width or height gives a store with no pixels; fill and a one-pixel shift must both
      // accept it.
      image source(w, h, false);
      source.fill(value_of<image>(3));
      const image moved = source.translated(1, 1, value_of<image>(9));
      // A QImage of no pixels is null and has no size at all.
      QCOMPARE(width_of(moved) * height_of(moved), 0);
    });
  }

  void fill_sets_every_pixel()
  {
    for_each_store([](auto tag) {
      using image = decltype(tag);
      // 37 columns is not a multiple of 4, 16 or 32, and labelling first makes sure every pixel
      // has to be overwritten rather than already holding 0xA5.
      image img = labels_of(tag, 37, 5);
      img.fill(value_of<image>(0xA5));
      QVERIFY(same_pixels(img, painted_like(img, 37, 5, [](int, int, int) { return 0xA5; })));
    });
  }

  // The row writer alone, on heap blocks of exactly the row's size (the sanitizer build
  // reports any byte written after them) at every misalignment.
  void fill_row_writes_exactly_the_row_data()
  {
    QTest::addColumn<int>("bytes");
    QTest::newRow("1_byte") << 1;
    QTest::newRow("3_bytes") << 3;
    QTest::newRow("4_bytes") << 4;
  }
  void fill_row_writes_exactly_the_row()
  {
    QFETCH(int, bytes);
    const unsigned char value[4] = {0x11, 0x22, 0x33, 0x44};
    // Offsets 0 to 15 put the row start at every position within a 16-byte block; widths include
    // zero and values around 16, 32 and 64.
    for (int offset = 0; offset < 16; ++offset)
      for (int width : {0, 1, 2, 3, 4, 5, 15, 16, 17, 31, 33, 64, 67}) {
        // Each buffer is offset plus the row bytes plus one guard byte; both start as 0xEE, so
        // comparing all size + 1 bytes checks the pixels and that the guard byte is left the same
        // by both writers.
        const std::size_t size = std::size_t(offset + width * bytes);
        std::unique_ptr<unsigned char[]> sse(new unsigned char[size + 1]), scalar(new unsigned char[size + 1]);
        std::memset(sse.get(), 0xEE, size + 1);
        std::memset(scalar.get(), 0xEE, size + 1);
        orv::detail::fill_row_sse2(sse.get() + offset, width, value, bytes);
        orv::detail::fill_row_scalar(scalar.get() + offset, width, value, bytes);
        // A mismatch reports the width that produced it.
        QVERIFY2(std::memcmp(sse.get(), scalar.get(), size + 1) == 0, qPrintable(QString::number(width)));
      }
  }

  void fill_17_wide_leaves_the_slack_alone()
  {
    simple4 img(17, 3, false);
    // The test writes 16 bytes past the 17 x 3 x 4 pixel bytes, so it relies on the store buffer
    // reaching that far, then checks that fill leaves them alone.
    unsigned char* const after = img.data + 17 * 3 * 4;
    std::memset(after, 0x5A, 16);
    img.fill({0x01020304u});
    for (int i = 0; i < 16; ++i)
      QCOMPARE(int(after[i]), 0x5A);
    // Byte c of 0x01020304 in memory is 4 - c here, as on a little-endian machine: 4, 3, 2, 1.
    QVERIFY(same_pixels(img, painted_like(img, 17, 3, [](int, int, int c) { return 4 - c; })));
  }

  // 32-bit pixels written into rows of 8-bit pixels would run past each row.
  void images_of_other_depths_are_refused()
  {
    crossbreed img = gray8(5, 3);
    const QImage before = img;
    // fill and translated must throw orv::exception for an 8-bit crossbreed and leave its pixels
    // as they were.
    QVERIFY_EXCEPTION_THROWN(img.fill(0xFFFFFFFFu), orv::exception);
    QVERIFY_EXCEPTION_THROWN(img.translated(1, 0, 0u), orv::exception);
    QCOMPARE(QImage(img), before);
    freeimage bitmap = bitmap8(7, 3);
    // The padded 8-bit bitmap is refused the same way and compared afterwards with a fresh copy.
    QVERIFY_EXCEPTION_THROWN(bitmap.fill(0xFFFFFFFFu), orv::exception);
    QVERIFY_EXCEPTION_THROWN(bitmap.translated(0, 1, 0u), orv::exception);
    QVERIFY(same_pixels(bitmap, bitmap8(7, 3)));
  }

  void pack_worked_example()
  {
    for_each_32_bit_store([](auto tag) {
      // The 7 x 1 labelled start only has to differ from the result: pack replaces size, pixels
      // and metadata.
      auto img = labels_of(tag, 7, 1);
      img.exif["Model"] = "X";
      img.is_raw = true;
      // stream_capture collects std::cout while it lives, so the trace line of pack can be
      // checked.
      stream_capture out(std::cout);
      // The red plane goes to byte 2 and green to byte 1, byte 0 becomes 0 and byte 3 becomes 255,
      // and the image takes the 2 x 2 size of the planes.
      img.pack(plane_of(2, 2, {10, 20, 30, 40}), plane_of(2, 2, {1, 2, 3, 4}));
      QVERIFY(QString::fromStdString(out.text()).contains("<- pack"));
      QCOMPARE(width_of(img), 2);
      QCOMPARE(height_of(img), 2);
      QCOMPARE(rows_text(img, 2), QStringLiteral("10 20 / 30 40"));
      QCOMPARE(rows_text(img, 1), QStringLiteral("1 2 / 3 4"));
      QCOMPARE(rows_text(img, 0), QStringLiteral("0 0 / 0 0"));
      QCOMPARE(rows_text(img, 3), QStringLiteral("255 255 / 255 255"));
      // Packing also clears exif and the raw flag.
      QVERIFY(img.exif.empty());
      QVERIFY(!img.is_raw);
    });
  }

  void pack_leaves_out_a_green_plane_of_another_size()
  {
    for_each_32_bit_store([](auto tag) {
      auto img = tag;
      // Red is 4 x 4 and green 3 x 3; a green plane of another size is ignored and byte 1 stays 0
      // throughout.
      img.pack(plane_of(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), plane_of(3, 3, {9, 9, 9}));
      QCOMPARE(rows_text(img, 2), QStringLiteral("1 2 3 4 / 5 6 7 8 / 9 10 11 12 / 13 14 15 16"));
      QCOMPARE(rows_text(img, 1), QStringLiteral("0 0 0 0 / 0 0 0 0 / 0 0 0 0 / 0 0 0 0"));
    });
  }

  void unpack_gives_red_and_green()
  {
    for_each_32_bit_store([](auto tag) {
      static const int last[4] = {60, 127, 255, 128}; // blue, green, red, alpha
      // Pixels 0 and 1 hold 10 * x + c in byte c and pixel 2 holds the table above, so red, byte
      // 2, reads 2 12 255 and green, byte 1, reads 1 11 127.
      auto img = painted_like(tag, 3, 1, [](int x, int, int c) { return x == 2 ? last[c] : 10 * x + c; });
      plane red = plane_of(3, 1, {0, 0, 0}), green;
      red.exif["kept"] = "yes";
      green.exif["dropped"] = "yes";
      stream_capture out(std::cout);
      // unpack_rg fills both planes, giving green its size; red keeps its exif entry while the
      // entry of green is emptied, as the last two checks show.
      img.unpack_rg(red, green);
      QVERIFY(QString::fromStdString(out.text()).contains("<- unpack_rg"));
      QCOMPARE(rows_text(red), QStringLiteral("2 12 255"));
      QCOMPARE(rows_text(green), QStringLiteral("1 11 127"));
      QCOMPARE(red.exif.size(), std::size_t(1));
      QVERIFY(green.exif.empty());
    });
  }

  void unpack_of_8_bit_gives_bytes_and_zero_green()
  {
    const crossbreed img = gray8(5, 3);
    // Green starts as 7s so the check shows unpack_rg overwrites it with zeros for 8-bit input,
    // while red gets the gray bytes.
    plane red, green = plane_of(5, 3, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    img.unpack_rg(red, green);
    QCOMPARE(rows_text(red), QStringLiteral("1 2 3 4 5 / 11 12 13 14 15 / 21 22 23 24 25"));
    QCOMPARE(rows_text(green), QStringLiteral("0 0 0 0 0 / 0 0 0 0 0 / 0 0 0 0 0"));
  }

  // Rows follow the pitch: widths that leave filler bytes at the end of each scan line.
  void unpack_of_8_bit_bitmap_data() { add_odd_width_rows(); }
  void unpack_of_8_bit_bitmap()
  {
    QFETCH(int, w);
    plane red, green;
    // Widths from add_odd_width_rows leave padding at each row end; red must match the labels in a
    // simple 1-byte image and green must be all zero.
    bitmap8(w, 3).unpack_rg(red, green);
    QVERIFY(same_pixels(red, painted<orv::image_simple<1>>(w, 3, [](int x, int y, int) { return 10 * y + x + 1; })));
    QVERIFY(same_pixels(green, painted<orv::image_simple<1>>(w, 3, [](int, int, int) { return 0; })));
  }

  void packed_bitmap_has_no_profile()
  {
    freeimage img(3, 3, true);
    // Packing 1 x 1 planes makes the bitmap 4 bytes per pixel with no ICC profile; get(0, 0) reads
    // back alpha 0xFF, red 10 (0x0A), green 20 (0x14) and blue 0.
    img.pack(plane_of(1, 1, {10}), plane_of(1, 1, {20}));
    QCOMPARE(img.bytes_per_pixel(), 4);
    QVERIFY(img.get_icc_profile_handle() == nullptr);
    QCOMPARE(img.get(0, 0), 0xFF0A1400u);
  }

  void unpack_of_1_bit_changes_nothing()
  {
    // A 1-bit image is neither refused nor unpacked: red keeps its single 5 and green stays empty.
    const crossbreed img(QImage(9, 2, QImage::Format_Mono));
    plane red = plane_of(1, 1, {5}), green;
    img.unpack_rg(red, green);
    QCOMPARE(rows_text(red), QStringLiteral("5"));
    QCOMPARE(green.width, 0);
  }

  void unpack_of_24_bit_is_refused()
  {
    // 3-byte pixels make both crossbreed and freeimage throw orv::exception, and red is still
    // empty after the throws.
    const crossbreed img(QImage(3, 2, QImage::Format_RGB888));
    plane red, green;
    QVERIFY_EXCEPTION_THROWN(img.unpack_rg(red, green), orv::exception);
    freeimage bitmap(3, 2, true);
    bitmap.set_bytes_per_pixel(3);
    QVERIFY_EXCEPTION_THROWN(bitmap.unpack_rg(red, green), orv::exception);
    QCOMPARE(red.width, 0);
  }
};

ZT_TEST_MAIN(tst_image_translate)
#include "tst_image_translate.moc"
