/*
 * Checks orv::image_simple, a store of fixed bytes per pixel, together with orv::memory_plain. A
 * store without pixels must own no block; filled stores start at alpha 255 with zero colour;
 * pixels lie packed after a 16-byte-aligned start; get clamps coordinates to the edge;
 * get_bilinear follows the rounding and edge rules given by the data rows; copies are deep; and
 * impossible sizes throw std::bad_alloc. Two helpers fill stores with values that can be worked
 * out by hand.
 */
#include "zt_test.h"

#include "orv/image_simple.h"
#include "orv/memory_plain.h"

#include <climits>
#include <limits>
#include <new>

namespace
{
// A w x h 3-byte store whose pixel (x, y) holds (10x + y, 100 + x, 200 - y).
orv::image_simple<3> labelled_rgb(int w, int h)
{
  // The first channel encodes the position, so reading it tells which pixel was returned. For
  // example, (1, 1) holds 11 and (2, 1) holds 21.
  orv::image_simple<3> s(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s.get(x, y) = {{static_cast<unsigned char>(10 * x + y), static_cast<unsigned char>(100 + x),
                      static_cast<unsigned char>(200 - y)}};
  return s;
}

// 2 x 2 grey (all channels equal) store with the four given values, row by row.
orv::image_simple<3> grey_2x2(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
  orv::image_simple<3> s(2, 2, false);
  const unsigned char v[4] = {a, b, c, d};
  // Index i maps to column i % 2 and row i / 2, so a and b form the top row and c and d the bottom
  // row.
  for (int i = 0; i < 4; ++i)
    s.get(i % 2, i / 2) = {{v[i], v[i], v[i]}};
  return s;
}
}

class tst_image_simple : public QObject
{
  Q_OBJECT
private slots:
  void empty_store_has_no_block_data()
  {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("0x0") << 0 << 0;
    QTest::newRow("0x5") << 0 << 5;
    QTest::newRow("7x0") << 7 << 0;
  }
  void empty_store_has_no_block()
  {
    QFETCH(int, w);
    QFETCH(int, h);
    orv::image_simple<4> s(w, h, true);
    QCOMPARE(s.width, w);
    QCOMPARE(s.height, h);
    // With either side zero the count is 0 and neither block nor data is allocated.
    QCOMPARE(s.count, std::int64_t(0));
    QVERIFY(!s.block && !s.data);
    // Copying such a store must not allocate either.
    const orv::image_simple<4> copy(s);
    QVERIFY(!copy.block && !copy.data && copy.count == 0);
  }

  void filled_stores()
  {
    orv::image_simple<4> argb(5, 3, true);
    orv::image_simple<1> grey(5, 3, true);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        // Stores built with true start at 0xFF000000 for 4 bytes per pixel and at 0 for 1 byte per
        // pixel.
        QCOMPARE(argb.get(x, y).value, 0xFF000000u);
        QCOMPARE(int(grey.get(x, y)[0]), 0);
      }
    // In memory the alpha byte comes fourth, after three zero bytes.
    const unsigned char first[4] = {0, 0, 0, 0xFF};
    QCOMPARE(std::memcmp(argb.data, first, 4), 0);
  }

  void layout_is_aligned_with_slack()
  {
    for (int w = 2; w < 20; ++w) {
      orv::image_simple<3> s(w, 3, false);
      // data is 16-byte aligned, lies strictly after the start of block and at most 16 bytes past
      // it.
      QCOMPARE(reinterpret_cast<std::uintptr_t>(s.data) % 16, std::uintptr_t(0));
      QVERIFY(s.data > static_cast<unsigned char*>(s.block));
      QVERIFY(s.data <= static_cast<unsigned char*>(s.block) + 16);
      // Rows are packed without padding. For example, with w = 5, pixel (1, 2) is at (2 x 5 + 1) x
      // 3 = 33 bytes.
      QCOMPARE(reinterpret_cast<unsigned char*>(&s.get(1, 2)), s.data + (2 * w + 1) * 3);
    }
  }

  void clamped_get_data()
  {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::newRow("inside") << 2 << 1 << 2 << 1;
    QTest::newRow("left") << -5 << 2 << 0 << 2;
    QTest::newRow("above") << 3 << -1 << 3 << 0;
    QTest::newRow("right_below") << 4 << 6 << 3 << 2;
    // INT_MAX and INT_MIN must clamp to the last column and the first row without the arithmetic
    // overflowing.
    QTest::newRow("far_corner") << INT_MAX << INT_MIN << 3 << 0;
  }
  void clamped_get()
  {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, cx);
    QFETCH(int, cy);
    auto s = labelled_rgb(4, 3);
    QCOMPARE(&s.get(x, y), &s.get(cx, cy));
    // For right_below the clamped pixel is (3, 2), whose first channel is 10 x 3 + 2 = 32.
    QCOMPARE(int(s.get(x, y)[0]), 10 * cx + cy);
  }

  void bilinear_data()
  {
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<int>("expected");
    // Grey values 100 20 / 60 201.
    QTest::newRow("whole_number_corner") << 1.0f << 1.0f << 201;
    QTest::newRow("whole_number_origin") << 0.0f << 0.0f << 100;
    // Between the two top pixels (100 + 20) / 2 = 60, and down the left column (100 + 60) / 2 =
    // 80.
    QTest::newRow("half_between_columns") << 0.5f << 0.0f << 60;
    QTest::newRow("half_between_rows") << 0.0f << 0.5f << 80;
    // The quarter point weighs the pixels by 9/16, 3/16, 3/16 and 1/16, giving 83.8, expected as
    // 84. At the centre the exact mean is 95.25, yet 96 is expected, so results are not simply
    // rounded to the nearest value.
    QTest::newRow("quarter_both") << 0.25f << 0.25f << 84;
    QTest::newRow("centre") << 0.5f << 0.5f << 96;
    QTest::newRow("past_right_edge") << 1.5f << 0.0f << 20;
    QTest::newRow("left_of_edge_rounds_twice") << -0.5f << 1.0f << 60;
    // Coordinates far outside the image clamp to the edge pixel, here the top right value 20.
    QTest::newRow("far_beyond_the_right_edge") << 1e10f << 0.0f << 20;
    QTest::newRow("far_above_the_top") << 1.0f << -1e10f << 20;
    // A NaN or infinite coordinate gives black in all three channels.
    QTest::newRow("not_a_number_is_black") << std::numeric_limits<float>::quiet_NaN() << 0.0f << 0;
    QTest::newRow("infinite_is_black") << 0.0f << -std::numeric_limits<float>::infinity() << 0;
  }
  void bilinear()
  {
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(int, expected);
    const auto s = grey_2x2(100, 20, 60, 201);
    const auto p = s.get_bilinear(x, y);
    QCOMPARE(int(p[0]), expected);
    QCOMPARE(int(p[1]), expected);
    QCOMPARE(int(p[2]), expected);
  }

  void bilinear_whole_numbers_return_the_pixel()
  {
    const auto s = labelled_rgb(4, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const auto p = s.get_bilinear(float(x), float(y));
        // At whole-number coordinates all three bytes must equal the stored pixel exactly.
        QCOMPARE(std::memcmp(&p, &s.get(x, y), 3), 0);
      }
  }

  void bilinear_half_of_a_value_with_itself_rounds_up()
  {
    const auto s = grey_2x2(101, 101, 101, 101);
    // Half of 101 mixed with itself is expected as 102, not 101, on either side and above.
    QCOMPARE(int(s.get_bilinear(-0.5f, 0.0f)[0]), 102);
    QCOMPARE(int(s.get_bilinear(1.5f, 0.0f)[0]), 102);
    QCOMPARE(int(s.get_bilinear(0.0f, -0.5f)[0]), 102);
  }

  void bilinear_sum_stays_in_eight_bits()
  {
    const auto s = grey_2x2(255, 255, 255, 255);
    // Mixing 255 with itself must stay 255, so the intermediate sum must not wrap to a small
    // value.
    QCOMPARE(int(s.get_bilinear(-0.5f, -0.5f)[0]), 255);
  }

  void copy_is_independent()
  {
    auto source = labelled_rgb(3, 2);
    orv::image_simple<3> copy(source);
    QVERIFY(copy.block != source.block);
    copy.get(1, 1) = {{1, 2, 3}};
    // The source keeps 11 at (1, 1), so the copy owns its own pixels.
    QCOMPARE(int(source.get(1, 1)[0]), 11);
    orv::image_simple<3> assigned;
    assigned = source;
    QCOMPARE(assigned.width, 3);
    // 3 x 2 pixels x 3 bytes = 18 bytes must match.
    QCOMPARE(std::memcmp(assigned.data, source.data, 18), 0);
    // Assigning a store to itself must keep its pixels, which is checked through (2, 1) = 21.
    assigned = assigned;
    QCOMPARE(int(assigned.get(2, 1)[0]), 21);
  }

  void sizes_that_do_not_fit_throw_data()
  {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("negative_width") << 4 << -1 << 10;
    QTest::newRow("negative_height") << 1 << 10 << -3;
    // INT_MAX squared times four is about 1.8e19, above the largest std::int64_t, about 9.2e18.
    QTest::newRow("beyond_64_bits") << 4 << INT_MAX << INT_MAX;
#if !defined(__SANITIZE_ADDRESS__)
    // Fits in 64 bits but no allocator has it; a 32-bit product would have wrapped.
    QTest::newRow("beyond_memory") << 1 << INT_MAX << INT_MAX;
#endif
  }
  void sizes_that_do_not_fit_throw()
  {
    QFETCH(int, bytes);
    QFETCH(int, w);
    QFETCH(int, h);
    if (bytes == 4)
      QVERIFY_EXCEPTION_THROWN(orv::image_simple<4>(w, h, true), std::bad_alloc);
    else
      QVERIFY_EXCEPTION_THROWN(orv::image_simple<1>(w, h, true), std::bad_alloc);
  }

  void memory_plain_owns_its_block()
  {
    // The block comes from std::malloc and is handed over to memory_plain.
    orv::memory_plain<char> a(static_cast<char*>(std::malloc(8)), 8);
    orv::memory_plain<char> b(std::move(a));
    // After the move the source holds no pointer and size 0, so only b owns the 8 bytes.
    QVERIFY(!a.data && a.size == 0);
    QCOMPARE(b.size, std::int64_t(8));
  }
};

ZT_TEST_MAIN(tst_image_simple)
#include "tst_image_simple.moc"
