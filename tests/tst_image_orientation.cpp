// Sets the process-wide band count ("custom_core_count") to check band seams, so it runs as
// an executable of its own.
#include "zt_test.h"

#include "orv/global_storage.h"
#include "orv/image_crossbreed.h"
#include "orv/image_orientation.h"
#include "orv/image_unified.h"

#include <QTransform>

#include <iostream>

namespace
{
// Stores the band count under the process-wide key "custom_core_count", so it affects every later
// `correct_orientation` call in this process until set again.
void set_band_count(int n)
{
  orv::global_storage<std::string, int>::set("custom_core_count", n);
}

// Labels 1..W*H (row by row) as a text of rows: "1 2 3 / 4 5 6".
template <typename Read>
QString rows_text(int w, int h, Read read)
{
  // Walks the image row by row. Each row's values are joined by spaces and rows by " / ", so a 3x2
  // image reads "1 2 3 / 4 5 6".
  QStringList rows;
  for (int y = 0; y < h; ++y) {
    QStringList cells;
    for (int x = 0; x < w; ++x)
      cells << QString::number(read(x, y));
    rows << cells.join(' ');
  }
  return rows.join(" / ");
}

QString letters(QString rows)
{
  // Only the digits 1 to 6 are replaced, so this mapping fits only images of six pixels or fewer
  // whose labels stay single digits, as the 3x2 worked example has.
  for (int i = 1; i <= 6; ++i)
    rows.replace(QString::number(i), QString(QChar('a' + i - 1)));
  return rows;
}

// Byte k of each pixel holds its row-major label plus 40 times k, cut to a byte. For example,
// pixel (2,1) of a 3-wide image gets 6, 46 and 86 in bytes 0 to 2, so every channel can be read
// back as the label.
template <int N>
orv::image_unified<orv::image_simple<N>> labelled_simple(int w, int h)
{
  orv::image_unified<orv::image_simple<N>> img(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < N; ++k)
        reinterpret_cast<unsigned char*>(&img.get(x, y))[k] = static_cast<unsigned char>(1 + y * w + x + 40 * k);
  return img;
}

// An image with a different word in every pixel, alpha included.
QImage word_image(int w, int h, QImage::Format format = QImage::Format_ARGB32)
{
  // Pixels are always built as ARGB32 and converted at the end, so each requested format starts
  // from the same words.
  QImage q(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      q.setPixel(x, y, qRgba(x, y, (x * 7 + y) & 255, 255 - (x ^ y) % 256));
  return q.convertToFormat(format);
}

// Builds the expected result from Qt's own mirror and rotate calls, with codes named as the data
// rows name them. Any code that is not 2 to 7 falls to the default, the 90 degree clockwise turn
// of code 8.
QImage qt_reference(const QImage& s, int code)
{
  const QImage mirrored = s.mirrored(true, false);
  switch (code) {
  case 2: return mirrored;
  case 3: return s.mirrored(true, true);
  case 4: return s.mirrored(false, true);
  case 5: return mirrored.transformed(QTransform().rotate(270));
  case 6: return s.transformed(QTransform().rotate(270));
  case 7: return mirrored.transformed(QTransform().rotate(90));
  default: return s.transformed(QTransform().rotate(90));
  }
}

int child_main(const QStringList& args)
{
  // Runs in the child process with the format number as its first argument. It exits 0 only when
  // `correct_orientation(8)` left the image equal to the original, so a rejected format must leave
  // the pixels untouched.
  set_band_count(4);
  orv::image_unified<orv::image_crossbreed> img(word_image(5, 3, QImage::Format(args.value(0).toInt())));
  const QImage before = img;
  img.correct_orientation(8);
  return img == before ? 0 : 1;
}
}

class tst_image_orientation : public QObject
{
  Q_OBJECT
private slots:
  // Band count 8 is the default that `band_seams_match_qt` restores after each of its rows.
  void initTestCase() { set_band_count(8); }

  void worked_example_data()
  {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("rows");
    // A 3x2 image "a b c / d e f" is the source. For code 8, the left column read bottom to top,
    // "d a", becomes the first row.
    QTest::newRow("2_mirror_horizontal") << 2 << "c b a / f e d";
    QTest::newRow("3_rotate_180") << 3 << "f e d / c b a";
    QTest::newRow("4_mirror_vertical") << 4 << "d e f / a b c";
    QTest::newRow("5_transpose") << 5 << "a d / b e / c f";
    QTest::newRow("6_rotate_270_cw") << 6 << "c f / b e / a d";
    QTest::newRow("7_transverse") << 7 << "f c / e b / d a";
    QTest::newRow("8_rotate_90_cw") << 8 << "d a / e b / f c";
  }
  void worked_example()
  {
    QFETCH(int, code);
    QFETCH(QString, rows);
    // Each layout is checked: one, three and four channel simple images and a crossbreed image,
    // each read through several channels.
    auto one = labelled_simple<1>(3, 2);
    one.correct_orientation(code);
    QCOMPARE(letters(rows_text(one.width, one.height, [&](int x, int y) { return one.get(x, y)[0]; })), rows);
    auto three = labelled_simple<3>(3, 2);
    three.correct_orientation(code);
    QCOMPARE(letters(rows_text(three.width, three.height, [&](int x, int y) { return three.get(x, y)[0]; })), rows);
    // Subtracting 80, which is 40 times 2, recovers the label from byte 2. This shows all channels
    // of a pixel move together.
    QCOMPARE(letters(rows_text(three.width, three.height, [&](int x, int y) { return three.get(x, y)[2] - 80; })),
             rows);
    auto four = labelled_simple<4>(3, 2);
    four.correct_orientation(code);
    QCOMPARE(letters(rows_text(four.width, four.height, [&](int x, int y) { return four.get(x, y).blue(); })), rows);
    // The test expects alpha to hold the byte filled with k = 3, so removing 120 leaves the label.
    QCOMPARE(letters(rows_text(four.width, four.height, [&](int x, int y) { return four.get(x, y).alpha() - 120; })),
             rows);
    orv::image_unified<orv::image_crossbreed> qimg(3, 2, false);
    for (int i = 0; i < 6; ++i)
      *qimg.get(i % 3, i / 3) = 0x11000000u * unsigned(i + 1) + unsigned(i + 1);
    qimg.correct_orientation(code);
    QCOMPARE(qimg.format(), QImage::Format_ARGB32);
    QCOMPARE(letters(rows_text(qimg.width(), qimg.height(), [&](int x, int y) { return *qimg.get(x, y) & 0xFF; })),
             rows);
  }

  void other_codes_change_nothing_data()
  {
    QTest::addColumn<int>("code");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("9") << 9;
    QTest::newRow("negative") << -6;
  }
  void other_codes_change_nothing()
  {
    QFETCH(int, code);
    orv::image_unified<orv::image_crossbreed> img(word_image(5, 3));
    img.exif[QStringLiteral("Orientation")] = QStringLiteral("Rotate 90 CW");
    img.is_jpeg = true;
    const auto* bits = img.constBits();
    img.correct_orientation(code);
    // The same `constBits` pointer shows that codes outside 2 to 8 neither copy nor reallocate the
    // buffer. The EXIF map and `is_jpeg` flag also stay as they were.
    QCOMPARE(img.constBits(), bits);
    QCOMPARE(QImage(img), word_image(5, 3));
    QCOMPARE(img.exif.size(), std::size_t(1));
    QVERIFY(img.is_jpeg);
  }

  void inverse_pairs_restore_the_image_data()
  {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    // Mirrors, 180 degree turns, transpose and transverse undo themselves. The two quarter turns,
    // 6 and 8, undo each other.
    for (int code : {2, 3, 4, 5, 7})
      QTest::addRow("%d_twice", code) << code << code;
    QTest::newRow("6_then_8") << 6 << 8;
    QTest::newRow("8_then_6") << 8 << 6;
  }
  void inverse_pairs_restore_the_image()
  {
    QFETCH(int, first);
    QFETCH(int, second);
    // The odd 37x23 size gives labels past 255, which wrap, but the byte-for-byte compare with the
    // copy still holds. The byte count assumes three tightly packed bytes per pixel.
    auto three = labelled_simple<3>(37, 23);
    const auto original = three;
    three.correct_orientation(first);
    three.correct_orientation(second);
    QCOMPARE(three.width, 37);
    QVERIFY(std::memcmp(three.data, original.data, 37 * 23 * 3) == 0);
    orv::image_unified<orv::image_crossbreed> img(word_image(29, 41));
    img.is_raw = true;
    img.exif[QStringLiteral("Make")] = QStringLiteral("Q");
    img.correct_orientation(first);
    img.correct_orientation(second);
    QCOMPARE(QImage(img), word_image(29, 41));
    // A round trip must keep the `is_raw` flag and unrelated EXIF entries.
    QVERIFY(img.is_raw && img.exif.count(QStringLiteral("Make")) == 1);
  }

  void band_seams_match_qt_data()
  {
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("code");
    QTest::addColumn<QSize>("size");
    for (int bands : {1, 3, 8})
      for (int code = 2; code <= 8; ++code) {
        // Wide and tall 131x37 shapes with 1, 3 and 8 bands put band boundaries at uneven rows for
        // both turn directions.
        QTest::addRow("%d_bands_code_%d_wide", bands, code) << bands << code << QSize(131, 37);
        QTest::addRow("%d_bands_code_%d_tall", bands, code) << bands << code << QSize(37, 131);
      }
    QTest::newRow("8_bands_code_8_large") << 8 << 8 << QSize(301, 257);
    QTest::newRow("8_bands_code_6_large") << 8 << 6 << QSize(257, 301);
  }
  void band_seams_match_qt()
  {
    QFETCH(int, bands);
    QFETCH(int, code);
    QFETCH(QSize, size);
    set_band_count(bands);
    const QImage source = word_image(size.width(), size.height());
    orv::image_unified<orv::image_crossbreed> img(source);
    img.correct_orientation(code);
    // The band count is restored before any comparison, so a failing row does not leave a changed
    // count for later rows.
    set_band_count(8);
    const QImage expected = qt_reference(source, code);
    QCOMPARE(img.format(), QImage::Format_ARGB32);
    QCOMPARE(img.size(), expected.size());
    // Converting the reference keeps the comparison on ARGB32 words, whatever format Qt's call
    // returns.
    QCOMPARE(QImage(img), expected.convertToFormat(QImage::Format_ARGB32));
  }

  void rgb32_becomes_argb32_with_same_words()
  {
    const QImage source = word_image(9, 4, QImage::Format_RGB32);
    orv::image_unified<orv::image_crossbreed> img(source);
    img.correct_orientation(3);
    QCOMPARE(img.format(), QImage::Format_ARGB32);
    // Code 3 turns the image by 180 degrees, so in a 9x4 image (0,0) takes source pixel (8,3). The
    // RGB32 word is expected to come back unchanged under the ARGB32 format.
    QCOMPARE(*img.get(0, 0), source.pixel(8, 3));
  }

  void one_pixel_is_unchanged()
  {
    for (int code = 2; code <= 8; ++code) {
      auto img = labelled_simple<4>(1, 1);
      const auto before = img.get(0, 0).value;
      img.correct_orientation(code);
      QCOMPARE(img.width, 1);
      QCOMPARE(img.get(0, 0).value, before);
    }
  }

  void empty_width_swaps_size()
  {
    for (int code = 2; code <= 8; ++code) {
      orv::image_unified<orv::image_simple<1>> img(0, 5, false);
      img.correct_orientation(code);
      // Codes 5 to 8 swap width and height, so 0x5 becomes 5x0. No pixel buffer is allocated
      // either way.
      QCOMPARE(QSize(img.width, img.height), code >= 5 ? QSize(5, 0) : QSize(0, 5));
      QVERIFY(!img.data);
    }
    orv::image_unified<orv::image_crossbreed> null_image;
    null_image.correct_orientation(6);
    QVERIFY(null_image.isNull());
  }

  void sse2_turn_matches_scalar_reference_data()
  {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    // In every row, `top` and `bottom` are inclusive destination rows, and the destination has as
    // many rows as the source is wide. For example, 300x130 gives rows 0 to 299.
    QTest::newRow("1x1") << QSize(1, 1) << 0 << 0;
    QTest::newRow("3x5_narrower_than_a_block") << QSize(3, 5) << 0 << 2;
    QTest::newRow("4x4_one_block") << QSize(4, 4) << 0 << 3;
    QTest::newRow("7x9_odd") << QSize(7, 9) << 0 << 6;
    QTest::newRow("133x37_middle_band") << QSize(133, 37) << 5 << 70;
    QTest::newRow("37x133_odd_band") << QSize(37, 133) << 3 << 36;
    QTest::newRow("300x130_past_one_tile") << QSize(300, 130) << 0 << 299;
  }
  void sse2_turn_matches_scalar_reference()
  {
    QFETCH(QSize, size);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QImage source = word_image(size.width(), size.height());
    const orv::detail::pixel_plane src{source.bits(), source.width(), source.height(), source.bytesPerLine()};
    for (int code = 5; code <= 8; ++code) {
      // Both outputs start zeroed, so any write outside the top to bottom range by either routine
      // shows up as a mismatch.
      QImage scalar(size.height(), size.width(), QImage::Format_ARGB32), sse2(scalar.size(), QImage::Format_ARGB32);
      scalar.fill(0u);
      sse2.fill(0u);
      orv::detail::turn_rows_argb_scalar(code, src, {scalar.bits(), scalar.width(), scalar.height(), scalar.bytesPerLine()},
                                         top, bottom);
      orv::detail::turn_rows_argb_sse2(code, src, {sse2.bits(), sse2.width(), sse2.height(), sse2.bytesPerLine()}, top,
                                       bottom);
      QCOMPARE(sse2, scalar);
    }
  }

  void images_not_of_32_bits_are_rejected_data()
  {
    QTest::addColumn<int>("format");
    QTest::newRow("rgb888") << int(QImage::Format_RGB888);
    QTest::newRow("indexed8") << int(QImage::Format_Indexed8);
    QTest::newRow("rgba64") << int(QImage::Format_RGBA64);
  }
  void images_not_of_32_bits_are_rejected()
  {
    QFETCH(int, format);
    // The child process receives the format number, as `child_main` expects. Exit code 0 together
    // with the stderr message means rejection reported the format and left the image unchanged.
    const auto result = zt::test::run_child({QString::number(format)});
    QCOMPARE(result.exit_code, 0);
    QVERIFY2(result.err.contains("correct_orientation does not support images with "), result.err.constData());
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_image_orientation, child_main)
#include "tst_image_orientation.moc"
