/*
 * Checks the 4-byte blur of image_unified against a brute-force reference. The reference runs a
 * tent of radius r across each row and then down each column for each byte of the pixel, repeats
 * edge pixels and rounds down after each pass, and the blur must match it byte for byte. Further
 * tests cover a hand-worked spread, flat images, radii below one that still print timing, QImage
 * and FreeImage stores matching the plain store, and refusal of other depths and overflowing radii
 * with the pixels left untouched. Shared QImages and empty images are also covered.
 */
#include "zt_test.h"

#include "image_stores.h"
#include "stream_capture.h"

#include "orv/exception.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

namespace
{
using argb_image = orv::image_unified<orv::image_simple<4>>;
using q_image = orv::image_unified<orv::image_crossbreed>;

argb_image random_image(int w, int h, unsigned seed)
{
  // A fixed seed makes the image repeatable. random_qimage uses seed 7, and
  // qimage_store_matches_plain_store rebuilds the plain image from that same seed.
  std::mt19937 random(seed);
  argb_image img(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.get(x, y).value = random();
  return img;
}

// One channel as a w x h plane of ints.
std::vector<int> plane(const argb_image& img, int shift)
{
  std::vector<int> p;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      p.push_back(int(img.get(x, y).value >> shift & 255));
  return p;
}

// The tent of radius r along one direction, edges repeated, each output rounded down.
std::vector<int> tent(const std::vector<int>& in, int w, int h, int r, bool rows)
{
  std::vector<int> out(in.size());
  const int n = rows ? w : h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      long sum = 0;
      for (int i = -r; i <= r; ++i) {
        // Clamping the index repeats the edge pixel for taps past either end.
        const int at = std::clamp((rows ? x : y) + i, 0, n - 1);
        // Taps are weighted r + 1 - |i|. For r = 1 the weights are 1, 2, 1, summing to 4.
        sum += long(r + 1 - std::abs(i)) * in[rows ? y * w + at : at * w + x];
      }
      // The weights always sum to (r + 1)^2, so a flat input comes back exact. Integer division
      // rounds down; for example, a lone 255 with r = 1 gives 2 x 255 / 4 = 127 at its own
      // position.
      out[y * w + x] = int(sum / ((r + 1) * (r + 1)));
    }
  return out;
}

argb_image brute_force(const argb_image& src, int r)
{
  argb_image out(src.width, src.height, false);
  for (int shift : {0, 8, 16, 24}) {
    // The row pass runs first and the column pass second, each truncating its own result.
    const std::vector<int> p = tent(tent(plane(src, shift), src.width, src.height, r, true), src.width,
                                    src.height, r, false);
    for (int i = 0; i < int(p.size()); ++i) {
      auto& v = out.get(i % src.width, i / src.width).value;
      // Clears the channel's byte before OR-ing in the new value, so the four passes fill disjoint
      // bytes.
      v = (v & ~(0xFFu << shift)) | unsigned(p[i]) << shift;
    }
  }
  return out;
}

bool same_pixels(const argb_image& a, const argb_image& b)
{
  // Compares count x 4 bytes, that is, all pixels of both images.
  return a.width == b.width && a.height == b.height && std::equal(a.data, a.data + a.count * 4, b.data);
}

QImage random_qimage(int w, int h)
{
  const argb_image src = random_image(w, h, 7);
  QImage q(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      q.setPixel(x, y, src.get(x, y).value);
  return q;
}
}

class tst_image_stack_blur : public QObject
{
  Q_OBJECT
private slots:
  void matches_brute_force_tent_data()
  {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("radius");
    QTest::newRow("1x1_r3") << QSize(1, 1) << 3;
    QTest::newRow("5x1_r1") << QSize(5, 1) << 1;
    QTest::newRow("1x7_r2") << QSize(1, 7) << 2;
    QTest::newRow("17x9_r1") << QSize(17, 9) << 1;
    QTest::newRow("17x9_r4") << QSize(17, 9) << 4;
    QTest::newRow("33x20_r5") << QSize(33, 20) << 5;
    QTest::newRow("3x40_r7") << QSize(3, 40) << 7;
    // A radius far above the 6 x 4 size makes most taps land on repeated edge pixels.
    QTest::newRow("radius_above_size") << QSize(6, 4) << 20;
  }
  void matches_brute_force_tent()
  {
    QFETCH(QSize, size);
    QFETCH(int, radius);
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const argb_image src = random_image(size.width(), size.height(), seed);
      argb_image img = src;
      img.blur(radius);
      QVERIFY(same_pixels(img, brute_force(src, radius)));
    }
  }

  void single_white_pixel_spreads_as_a_tent()
  {
    argb_image img(5, 1, false);
    for (int x = 0; x < 5; ++x)
      img.get(x, 0).value = x == 2 ? 0xFFFFFFFFu : 0;
    img.blur(1);
    // Worked by hand: 255 x 1 / 4 = 63 = 0x3F beside the white pixel and 255 x 2 / 4 = 127 = 0x7F
    // on it. In a one-row image the column pass sees only repeated copies of the same value, so it
    // keeps these.
    const unsigned expected[5] = {0x00000000u, 0x3F3F3F3Fu, 0x7F7F7F7Fu, 0x3F3F3F3Fu, 0x00000000u};
    for (int x = 0; x < 5; ++x)
      QCOMPARE(img.get(x, 0).value, expected[x]);
  }

  void one_colour_image_is_unchanged()
  {
    argb_image img(23, 11, false);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 23; ++x)
        img.get(x, y).value = 0x80C01F07u;
    const argb_image before = img;
    // The tent weights sum to the divisor, so a single colour survives exactly even at radius 9.
    img.blur(9);
    QVERIFY(same_pixels(img, before));
  }

  void radius_below_one_changes_nothing_and_still_times_data()
  {
    QTest::addColumn<int>("radius");
    QTest::newRow("0") << 0;
    QTest::newRow("negative") << -4;
  }
  void radius_below_one_changes_nothing_and_still_times()
  {
    QFETCH(int, radius);
    const argb_image src = random_image(9, 9, 3);
    argb_image img = src;
    zt::test::stream_capture out(std::cout);
    img.blur(radius);
    QVERIFY(same_pixels(img, src));
    // Even when nothing changes, the blur prints text containing "blur", which the capture must
    // catch.
    QVERIFY(out.text().find("blur") != std::string::npos);
  }

  void qimage_store_matches_plain_store()
  {
    const QImage source = random_qimage(19, 13);
    q_image img(source);
    img.blur(3);
    // Seed 7 reproduces the pixels random_qimage wrote into the QImage, so both stores start
    // equal.
    argb_image plain = random_image(19, 13, 7);
    plain.blur(3);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 19; ++x)
        QCOMPARE(*img.get(x, y), plain.get(x, y).value);
  }

  void freeimage_store_matches_plain_store()
  {
    const argb_image src = random_image(23, 9, 5);
    orv::image_unified<orv::image_freeimage> img(23, 9, false);
    // Rows are copied one by one through data_row rather than as one block.
    for (int y = 0; y < 9; ++y)
      std::memcpy(img.data_row(y), src.data + y * 23 * 4, 23 * 4);
    img.blur(4);
    argb_image plain = src;
    plain.blur(4);
    for (int y = 0; y < 9; ++y)
      QVERIFY(std::memcmp(img.data_row(y), plain.data + y * 23 * 4, 23 * 4) == 0);
  }

  void freeimage_of_another_depth_is_refused_untouched_data() { zt::test::add_refused_depth_rows(); }
  void freeimage_of_another_depth_is_refused_untouched()
  {
    QFETCH(int, bytes);
    auto img = zt::test::freeimage_of_depth(7, 5, bytes);
    const QByteArray before = zt::test::all_pixel_bytes(img);
    QVERIFY_EXCEPTION_THROWN(img.blur(2), orv::exception);
    // The refused call must leave every pixel byte as it was.
    QCOMPARE(zt::test::all_pixel_bytes(img), before);
  }

  void shared_qimage_is_left_alone()
  {
    const QImage source = random_qimage(8, 8);
    q_image img;
    static_cast<orv::image_crossbreed&>(img) = source; // shares the pixels
    img.blur(2);
    // A fresh random_qimage(8, 8) rebuilds the original pixels, so this shows the shared source
    // was not written. The next line shows img itself was blurred.
    QCOMPARE(source, random_qimage(8, 8));
    QVERIFY(QImage(img) != source);
  }

  void other_pixel_sizes_are_refused_untouched()
  {
    orv::image_unified<orv::image_simple<1>> grey(4, 4, true);
    QVERIFY_EXCEPTION_THROWN(grey.blur(2), orv::exception);
    orv::image_unified<orv::image_simple<3>> rgb(4, 4, true);
    QVERIFY_EXCEPTION_THROWN(rgb.blur(2), orv::exception);
    QImage q(5, 3, QImage::Format_RGB888);
    q.fill(Qt::red);
    q.setPixel(2, 1, qRgb(0, 0, 255));
    q_image img(q);
    try {
      img.blur(2);
      QFAIL("a 24-bit QImage was blurred");
    } catch (const orv::exception& e) {
      // The exact message text is part of what is checked.
      QCOMPARE(QString(e.what()), QStringLiteral("ERROR: stack blur currently only available for a bpp of 4."));
    }
    // The refused 24-bit image keeps its red pixels and the single blue one.
    QCOMPARE(QImage(img), q);
    grey.blur(0); // the radius is tested first
  }

  void radius_whose_sums_overflow_is_refused()
  {
    argb_image img = random_image(3, 3, 1);
    const argb_image before = img;
    // Radius 2901 is refused with orv::exception even on a 3 x 3 image, and the pixels stay as
    // they were.
    QVERIFY_EXCEPTION_THROWN(img.blur(2901), orv::exception);
    QVERIFY(same_pixels(img, before));
  }

  void empty_image_is_fine()
  {
    argb_image img(0, 5, false);
    // Neither a zero-width image nor a default-constructed QImage store may throw.
    img.blur(3);
    q_image q;
    q.blur(3);
    QCOMPARE(img.width, 0);
  }
};

ZT_TEST_MAIN(tst_image_stack_blur)
#include "tst_image_stack_blur.moc"
