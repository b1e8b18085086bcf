/*
 * Tests the drawing routines of image_unified across five pixel stores: line clipping, plain and
 * wide lines, ARGB blending, stroke joints with a previous segment, paths, polygon fills, and
 * refusal of unsupported depths. any_store hides each store behind std::function callbacks, so one
 * data-driven test body runs against every store; store_of captures the shared_ptr, so the image
 * lives as long as the callbacks. marked reads back the set of pixels whose first byte is
 * non-zero, which works because zeroed clears every byte first and every marker colour has a
 * non-zero first byte. stroke_leaves_unchanged fills an image with a byte pattern and compares all
 * its bytes before and after one stroke.
 */
#include "zt_test.h"

#include "image_stores.h"

#include "orv/exception.h"
#include "orv/image_crossbreed.h"
#include "orv/image_drawing.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"

#include <climits>
#include <functional>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace
{
using grey_image = orv::image_unified<orv::image_simple<1>>;
using rgb_image = orv::image_unified<orv::image_simple<3>>;
using argb_image = orv::image_unified<orv::image_simple<4>>;
using q_image = orv::image_unified<orv::image_crossbreed>;
using points = std::vector<orv::point_2d>;
using pixel_set = std::set<std::pair<int, int>>;

// Every store behind one face: made zero-filled, painted with a marker, read back as the
// first byte of each pixel (blue on 32-bit stores).
struct any_store
{
  // line draws a plain line from (a,b) to (c,d). wide draws with radius r and hardness 0, passing
  // 0, 0, -1, -1 as previous point, radius and hardness, the values every stand-alone stroke in
  // this file uses.
  std::function<void(int, int, int, int)> line;
  std::function<void(int, int, int, int, float)> wide;
  std::function<int(const points&, bool)> polygon;
  // Reads byte x*bytes_per_pixel of scan line y, which is the first byte of pixel x whatever the
  // depth.
  std::function<int(int, int)> first_byte;
  int width, height;
};

template <typename Store, typename Pixel>
any_store store_of(std::shared_ptr<orv::image_unified<Store>> img, Pixel value, int w, int h)
{
  using traits = orv::image_store_traits<Store>;
  return {[img, value](int a, int b, int c, int d) { img->draw_line(a, b, c, d, value); },
          [img, value](int a, int b, int c, int d, float r) { img->draw_line(a, b, c, d, value, r, 0, 0, 0, -1, -1); },
          [img, value](const points& p, bool alpha) { return img->draw_polygon(p, value, alpha); },
          [img](int x, int y) { return int(traits::scan_line(*img, y)[x * traits::bytes_per_pixel(*img)]); }, w, h};
}

template <typename Store>
std::shared_ptr<orv::image_unified<Store>> zeroed(int w, int h)
{
  using traits = orv::image_store_traits<Store>;
  // Whatever the constructor leaves in the pixels, every byte is then zeroed, so marked() sees
  // only what was drawn.
  auto img = std::make_shared<orv::image_unified<Store>>(w, h, false);
  for (int y = 0; y < h; ++y)
    std::fill_n(traits::scan_line(*img, y), w * traits::bytes_per_pixel(*img), 0);
  return img;
}

// Every marker has a non-zero first byte: 9 for the simple stores, 0x09 as the low byte of
// 0xFF070809u on the 32-bit ones. Any name not listed falls through to the crossbreed store.
any_store make_store(const QString& name, int w, int h)
{
  if (name == "simple1")
    return store_of(zeroed<orv::image_simple<1>>(w, h), orv::pixel<1>{{9}}, w, h);
  if (name == "simple3")
    return store_of(zeroed<orv::image_simple<3>>(w, h), orv::pixel<3>{{9, 8, 7}}, w, h);
  if (name == "simple4")
    return store_of(zeroed<orv::image_simple<4>>(w, h), orv::pixel<4>{0xFF070809u}, w, h);
  if (name == "freeimage")
    return store_of(zeroed<orv::image_freeimage>(w, h), orv::pixel_argb(0xFF070809u), w, h);
  return store_of(zeroed<orv::image_crossbreed>(w, h), orv::pixel_argb(0xFF070809u), w, h);
}

const QStringList all_stores = {"simple1", "simple3", "simple4", "crossbreed", "freeimage"};

pixel_set marked(const any_store& s)
{
  pixel_set set;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.first_byte(x, y) != 0)
        set.insert({x, y});
  return set;
}

argb_image filled(int w, int h, unsigned value)
{
  argb_image img(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.get(x, y).value = value;
  return img;
}

int alpha_at(const argb_image& img, int x, int y)
{
  // The alpha is the top byte of the 32-bit value.
  return int(img.get(x, y).value >> 24);
}

// A wide stroke from (4, 4) to (20, 14) joining a previous segment from (4, 20), drawn with
// `via` ("line" or "path", which has no previous segment) into a patterned image; returns
// whether the pixels stayed as they were.
template <typename Store, typename Pixel>
bool stroke_leaves_unchanged(Pixel colour, const QString& via, float radius, float hardness, float prev_radius,
                             float prev_hardness)
{
  using traits = orv::image_store_traits<Store>;
  // Every byte is set to 40 + (i+y) % 64, which stays in 40..103. None of the marker bytes 9, 8, 7
  // or 0xC0 lies in that range, so a plain write of the colour would show up.
  orv::image_unified<Store> img(24, 24, false);
  for (int y = 0; y < 24; ++y)
    for (int i = 0; i < 24 * traits::bytes_per_pixel(img); ++i)
      traits::scan_line(img, y)[i] = static_cast<unsigned char>(40 + (i + y) % 64);
  const QByteArray before = zt::test::all_pixel_bytes(img);
  // A path carries no previous segment, so prev_radius and prev_hardness only reach the line
  // branch.
  if (via == "path")
    img.draw_path({{4, 4}, {20, 14}, {20, 20}}, colour, radius, hardness, false);
  else
    img.draw_line(4, 4, 20, 14, colour, radius, hardness, 4, 20, prev_radius, prev_hardness);
  return zt::test::all_pixel_bytes(img) == before;
}
}

class tst_image_drawing : public QObject
{
  Q_OBJECT
private slots:
  void clip_line_moves_end_points_onto_the_image_data()
  {
    // A line is packed into a QRect, so left/top hold (x0, y0) and right/bottom hold (x1, y1).
    QTest::addColumn<QRect>("line"); // (x0, y0) and (x1, y1) as left/top and right/bottom
    QTest::addColumn<QSize>("image");
    QTest::addColumn<bool>("outside");
    QTest::addColumn<QRect>("clipped");
    const auto l = [](int a, int b, int c, int d) { return QRect(QPoint(a, b), QPoint(c, d)); };
    QTest::newRow("horizontal_through") << l(-10, 5, 10, 5) << QSize(5, 10) << false << l(0, 5, 4, 5);
    // At x = 4 the line (0,0)-(10,3) reaches y = 4*3/10 = 1.2, which becomes 1.
    QTest::newRow("truncated_end") << l(0, 0, 10, 3) << QSize(5, 5) << false << l(0, 0, 4, 1);
    // The slope is 1 from (-3,0), so x = 0 gives y = 3 and x = 4 gives y = 7.
    QTest::newRow("diagonal_both_ends") << l(-3, 0, 6, 9) << QSize(5, 10) << false << l(0, 3, 4, 7);
    QTest::newRow("inside_untouched") << l(1, 2, 3, 4) << QSize(5, 5) << false << l(1, 2, 3, 4);
    QTest::newRow("wholly_left") << l(-5, 0, -1, 4) << QSize(5, 5) << true << l(-5, 0, -1, 4);
    // Every point of this line has x + y = -2, so it cannot touch the image; the clipped ends are
    // not checked.
    QTest::newRow("corner_miss") << l(-3, 1, 1, -3) << QSize(5, 5) << true << QRect();
  }
  void clip_line_moves_end_points_onto_the_image()
  {
    QFETCH(QRect, line);
    QFETCH(QSize, image);
    QFETCH(bool, outside);
    QFETCH(QRect, clipped);
    int x0 = line.left(), y0 = line.top(), x1 = line.right(), y1 = line.bottom();
    // clip_line takes the largest valid x and y and returns true when the line lies wholly outside
    // the image.
    QCOMPARE(orv::clip_line(x0, y0, x1, y1, image.width() - 1, image.height() - 1), outside);
    if (!outside)
      QCOMPARE(QRect(QPoint(x0, y0), QPoint(x1, y1)), clipped);
  }

  void plain_line_sets_the_clipped_pixels_data()
  {
    QTest::addColumn<QString>("store");
    for (const QString& s : all_stores)
      QTest::newRow(qPrintable(s)) << s;
  }
  void plain_line_sets_the_clipped_pixels()
  {
    QFETCH(QString, store);
    any_store a = make_store(store, 5, 5);
    // Expected to mark exactly the pixels of the clipped line (0,0)-(4,1).
    a.line(0, 0, 10, 3);
    QCOMPARE(marked(a), (pixel_set{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}));
    any_store b = make_store(store, 5, 10);
    b.line(-10, 5, 10, 5);
    QCOMPARE(int(marked(b).size()), 5);
    any_store c = make_store(store, 5, 5);
    c.line(3, 2, 3, 2);
    QCOMPARE(marked(c), (pixel_set{{3, 2}}));
    any_store d = make_store(store, 5, 5);
    // The closest end (-9,-9) is about 12.7 from the pixel (0,0), beyond the radius 6, so nothing
    // is drawn.
    d.wide(-20, -20, -9, -9, 6);
    QVERIFY(marked(d).empty());
  }

  void blend_over_data()
  {
    QTest::addColumn<unsigned>("destination");
    QTest::addColumn<unsigned>("colour");
    QTest::addColumn<unsigned>("expected");
    QTest::newRow("opaque_colour") << 0x80102030u << 0xFFC86432u << 0xFFC86432u;
    QTest::newRow("transparent_colour") << 0x80102030u << 0x00C86432u << 0x80102030u;
    QTest::newRow("half_over_transparent") << 0x00000000u << 0x7FC86432u << 0x7FC86432u;
    // A component of 33 at alpha 0x7F over a transparent pixel is expected to come out as 32,
    // truncated rather than rounded.
    QTest::newRow("component_33_truncates") << 0x00000000u << 0x7F212121u << 0x7F202020u;
  }
  void blend_over()
  {
    QFETCH(unsigned, destination);
    QFETCH(unsigned, colour);
    QFETCH(unsigned, expected);
    QCOMPARE(orv::blend_argb_over(destination, colour), expected);
  }

  void wide_line_fringe_values()
  {
    argb_image img = filled(12, 12, 0x00000000u);
    // With radius 2 and hardness 0, the centre row must get the exact colour, rows at distance 1
    // and the caps one pixel past each end must get alpha 127, and pixels at distance 2 must stay
    // untouched.
    img.draw_line(2, 5, 8, 5, orv::pixel<4>{0xFF204060u}, 2, 0, 0, 0, -1, -1);
    for (int x = 2; x <= 8; ++x) {
      QCOMPARE(img.get(x, 5).value, 0xFF204060u);
      QCOMPARE(alpha_at(img, x, 4), 127);
      QCOMPARE(alpha_at(img, x, 6), 127);
      QCOMPARE(img.get(x, 3).value, 0u);
      QCOMPARE(img.get(x, 7).value, 0u);
    }
    QCOMPARE(alpha_at(img, 1, 5), 127);
    QCOMPARE(alpha_at(img, 9, 5), 127);
    QCOMPARE(img.get(0, 5).value, 0u);
    QCOMPARE(img.get(10, 5).value, 0u);
  }

  void radius_decides_between_crisp_and_soft_data()
  {
    QTest::addColumn<float>("radius");
    QTest::addColumn<bool>("crisp_centre");
    QTest::addColumn<bool>("soft_fringe");
    QTest::newRow("1_crisp_only") << 1.0f << true << false;
    QTest::newRow("3_both") << 3.0f << true << true;
    QTest::newRow("4_soft_only") << 4.0f << false << true;
  }
  void radius_decides_between_crisp_and_soft()
  {
    QFETCH(float, radius);
    QFETCH(bool, crisp_centre);
    QFETCH(bool, soft_fringe);
    argb_image img = filled(16, 16, 0xFF000000u);
    const orv::pixel<4> colour{0x80FFFFFFu};
    // An exact colour value at the centre means it was written without blending, since 0x80FFFFFF
    // blended over opaque black would differ. A changed pixel one row up marks a soft fringe.
    img.draw_line(3, 8, 12, 8, colour, radius, 0.5f, 0, 0, -1, -1);
    QCOMPARE(img.get(6, 8).value == colour.value, crisp_centre);
    QCOMPARE(img.get(6, 7).value != 0xFF000000u, soft_fringe);
  }

  void transparent_colour_erases_alpha()
  {
    argb_image img = filled(16, 16, 0xFF336699u);
    img.draw_line(3, 8, 12, 8, orv::pixel<4>{0x00000000u}, 3, 0, 0, 0, -1, -1);
    // The fringe keeps the original RGB and only gets a partly lowered alpha.
    QCOMPARE(img.get(6, 8).value, 0u); // thin pass writes the colour itself
    const unsigned fringe = img.get(6, 6).value;
    QCOMPARE(fringe & 0x00FFFFFFu, 0x336699u);
    QVERIFY((fringe >> 24) > 0 && (fringe >> 24) < 255);
  }

  void joint_leaves_out_the_previous_cover()
  {
    // Previous segment from (8, 2) down to the joint (8, 8), hard core of radius 3 * 0.5.
    argb_image img = filled(24, 24, 0xFF000000u);
    img.draw_line(8, 8, 20, 8, orv::pixel<4>{0x80FFFFFFu}, 6, 0.25f, 8, 2, 6, 0.9f);
    // 0x80 white fully covering opaque black gives 0xFF808080.
    QCOMPARE(img.get(14, 8).value, 0xFF808080u);    // in this stroke's hard core: full cover
    QCOMPARE(img.get(4, 5).value, 0xFF000000u);     // in the previous hard core only: unchanged
    QVERIFY(img.get(16, 13).value != 0xFF000000u);  // the previous stroke does not reach it
  }

  // A previous point far beyond the image, on the ray of a near one, leaves out the same cover.
  void joint_with_a_far_previous_point_data()
  {
    QTest::addColumn<QPoint>("far");
    QTest::addColumn<QPoint>("near");
    QTest::newRow("far_right") << QPoint(100000, 8) << QPoint(40, 8);
    QTest::newRow("int_max_right") << QPoint(INT_MAX, 8) << QPoint(40, 8);
    QTest::newRow("far_left") << QPoint(-100000, 8) << QPoint(-40, 8);
    QTest::newRow("int_min_above") << QPoint(8, INT_MIN) << QPoint(8, -40);
    QTest::newRow("int_min_corner") << QPoint(INT_MIN, INT_MIN) << QPoint(-40, -40);
  }
  // The far and near previous points lie on the same ray from the joint, down to INT_MAX and
  // INT_MIN, so both strokes must leave out the same cover and produce identical pixels.
  void joint_with_a_far_previous_point()
  {
    QFETCH(QPoint, far);
    QFETCH(QPoint, near);
    argb_image a = filled(24, 24, 0xFF000000u), b = a;
    a.draw_line(8, 8, 20, 8, orv::pixel<4>{0x80FFFFFFu}, 6, 0.25f, far.x(), far.y(), 6, 0.9f);
    b.draw_line(8, 8, 20, 8, orv::pixel<4>{0x80FFFFFFu}, 6, 0.25f, near.x(), near.y(), 6, 0.9f);
    QVERIFY(zt::test::same_pixels(a, b));
  }

  void path_strokes_every_segment()
  {
    argb_image empty = filled(10, 10, 0xFF000000u);
    const argb_image before = empty;
    empty.draw_path({}, orv::pixel<4>{0x80FFFFFFu}, 3, 0, true);
    empty.draw_path({{2, 2}}, orv::pixel<4>{0x80FFFFFFu}, 3, 0, true);
    // Checks all 400 bytes of the 10x10 image: an empty path and a one-point path must draw
    // nothing.
    QVERIFY(std::equal(empty.data, empty.data + 400, before.data));
    argb_image open = filled(20, 20, 0xFF000000u), closed = open;
    const points pts = {{4, 10}, {15, 10}};
    open.draw_path(pts, orv::pixel<4>{0x80FFFFFFu}, 5, 0, false);
    closed.draw_path(pts, orv::pixel<4>{0x80FFFFFFu}, 5, 0, true);
    // Closing the path adds a second segment back over the first, so (9,12) in the fringe gets
    // more blue than it does from the open path.
    QVERIFY((closed.get(9, 12).value & 0xFF) > (open.get(9, 12).value & 0xFF));
    argb_image bent = filled(30, 30, 0xFF000000u), once = bent;
    bent.draw_path({{5, 15}, {15, 15}, {15, 25}}, orv::pixel<4>{0x80FFFFFFu}, 5, 0, false);
    once.draw_line(5, 15, 15, 15, orv::pixel<4>{0x80FFFFFFu}, 5, 0, 0, 0, -1, -1);
    // The bend at (15,15) is covered by both segments of the path, while (7,15), reached only by
    // the first segment, must match the single line.
    QVERIFY((bent.get(15, 15).value & 0xFF) > (once.get(15, 15).value & 0xFF));
    QCOMPARE(bent.get(7, 15).value, once.get(7, 15).value);
  }

  // NaN or infinity in a radius or hardness, this stroke's or the previous segment's.
  void stroke_with_a_value_not_finite_draws_nothing_data()
  {
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("via");
    QTest::addColumn<float>("radius");
    QTest::addColumn<float>("hardness");
    QTest::addColumn<float>("prev_radius");
    QTest::addColumn<float>("prev_hardness");
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<const char*, float> values[] = {{"nan", nan}, {"inf", inf}, {"minus_inf", -inf}};
    for (const char* store : {"simple1", "simple3", "simple4"})
      for (const auto& v : values) {
        const auto row = [&](const char* via, const char* field, float r, float h, float pr, float ph) {
          QTest::addRow("%s_%s_%s_%s", store, via, field, v.first) << store << via << r << h << pr << ph;
        };
        // A NaN or infinite radius of the stroke itself already leaves both passes empty.
        for (const char* via : {"line", "path"}) {
          // A NaN or +inf radius leaves both passes empty (see the comment above the loop), so
          // only -inf gets a radius row.
          if (v.second < 0)
            row(via, "radius", v.second, 0.25f, 6, 0.5f);
          row(via, "hardness", 6, v.second, 6, 0.5f);
        }
        // Values for the previous segment only exist in draw_line, so these rows use the line
        // branch alone.
        row("line", "prev_radius", 6, 0.25f, v.second, 0.5f);
        row("line", "prev_hardness", 6, 0.25f, 6, v.second);
      }
  }
  void stroke_with_a_value_not_finite_draws_nothing()
  {
    QFETCH(QString, store);
    QFETCH(QString, via);
    QFETCH(float, radius);
    QFETCH(float, hardness);
    QFETCH(float, prev_radius);
    QFETCH(float, prev_hardness);
    const bool unchanged =
        store == "simple1"
            ? stroke_leaves_unchanged<orv::image_simple<1>>(orv::pixel<1>{{9}}, via, radius, hardness, prev_radius,
                                                            prev_hardness)
        : store == "simple3" ? stroke_leaves_unchanged<orv::image_simple<3>>(orv::pixel<3>{{9, 8, 7}}, via, radius,
                                                                             hardness, prev_radius, prev_hardness)
                             : stroke_leaves_unchanged<orv::image_simple<4>>(orv::pixel<4>{0xC0070809u}, via, radius,
                                                                             hardness, prev_radius, prev_hardness);
    QVERIFY(unchanged);
  }

  void polygon_fill_counts_data()
  {
    QTest::addColumn<QString>("store");
    QTest::addColumn<QVector<QPoint>>("outline");
    QTest::addColumn<int>("count");
    QTest::addColumn<QRect>("filled"); // columns left..right of rows top..bottom, or empty
    const QVector<QPoint> square = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    for (const QString& s : all_stores) {
      // The square (2,2)-(6,6) is expected to fill columns 2..5 and rows 3..6, which is 4x4 = 16
      // pixels.
      QTest::addRow("%s_square", qPrintable(s)) << s << square << 16 << QRect(QPoint(2, 3), QPoint(5, 6));
      // Going around the same square twice is expected to fill nothing.
      QTest::addRow("%s_twice_around", qPrintable(s)) << s << (square + square) << 0 << QRect();
      QTest::addRow("%s_no_point", qPrintable(s)) << s << QVector<QPoint>() << 0 << QRect();
      QTest::addRow("%s_one_point", qPrintable(s)) << s << QVector<QPoint>{{3, 3}} << 0 << QRect();
      QTest::addRow("%s_beyond_left_and_right", qPrintable(s))
          << s << QVector<QPoint>{{-5, 1}, {20, 1}, {20, 3}, {-5, 3}} << 20 << QRect(QPoint(0, 2), QPoint(9, 3));
      QTest::addRow("%s_slanted_edge_across_the_int_range", qPrintable(s))
          << s << QVector<QPoint>{{INT_MIN, 0}, {1, 10}, {INT_MAX, 10}, {INT_MAX, 0}} << 90
          << QRect(QPoint(0, 1), QPoint(9, 9));
      QTest::addRow("%s_int_range_above_and_below", qPrintable(s))
          << s << QVector<QPoint>{{2, INT_MIN}, {6, INT_MIN}, {6, INT_MAX}, {2, INT_MAX}} << 40
          << QRect(QPoint(2, 0), QPoint(5, 9));
    }
  }
  void polygon_fill_counts()
  {
    QFETCH(QString, store);
    QFETCH(QVector<QPoint>, outline);
    QFETCH(int, count);
    QFETCH(QRect, filled);
    points pts;
    for (const QPoint& p : outline)
      pts.push_back({p.x(), p.y()});
    any_store s = make_store(store, 10, 10);
    // draw_polygon returns the number of pixels it filled, with alpha writing off.
    QCOMPARE(s.polygon(pts, false), count);
    pixel_set expected;
    for (int y = filled.top(); y <= filled.bottom(); ++y)
      for (int x = filled.left(); x <= filled.right(); ++x)
        expected.insert({x, y});
    QCOMPARE(marked(s), expected);
  }

  void polygon_with_alpha_only_keeps_the_colour_bytes()
  {
    argb_image img = filled(10, 10, 0x11223344u);
    QCOMPARE(img.draw_polygon({{2, 2}, {6, 2}, {6, 6}, {2, 6}}, orv::pixel<4>{0xAA998877u}, true), 16);
    // With the alpha-only flag, a filled pixel takes alpha 0xAA from the colour and keeps its own
    // RGB 223344. Row 2 lies outside the fill and stays unchanged.
    QCOMPARE(img.get(3, 3).value, 0xAA223344u);
    QCOMPARE(img.get(3, 2).value, 0x11223344u);
    q_image q(10, 10, false);
    q.fill(0x11223344u);
    q.draw_polygon({{2, 2}, {6, 2}, {6, 6}, {2, 6}}, 0xAA998877u, true);
    QCOMPARE(*q.get(5, 6), 0xAA223344u);
  }

  void qimage_of_another_depth_is_refused_untouched()
  {
    QImage source(6, 6, QImage::Format_Grayscale8);
    source.fill(40);
    q_image img(source);
    // On 8-bit grey data, each drawing call must throw orv::exception, and the pixels must compare
    // equal to the source afterwards.
    QVERIFY_EXCEPTION_THROWN(img.draw_line(0, 0, 5, 5, 0xFFFFFFFFu), orv::exception);
    QVERIFY_EXCEPTION_THROWN(img.draw_line(0, 0, 5, 5, 0xFFFFFFFFu, 3, 0, 0, 0, -1, -1), orv::exception);
    QVERIFY_EXCEPTION_THROWN(img.draw_polygon({{0, 0}, {5, 0}, {5, 5}}, 0xFFFFFFFFu, false), orv::exception);
    QCOMPARE(QImage(img), source);
  }

  // The rows come from a helper and give the byte depths that drawing must refuse.
  void freeimage_of_another_depth_is_refused_untouched_data() { zt::test::add_refused_depth_rows(); }
  void freeimage_of_another_depth_is_refused_untouched()
  {
    QFETCH(int, bytes);
    auto img = zt::test::freeimage_of_depth(6, 6, bytes);
    QCOMPARE(img.bytes_per_pixel(), bytes);
    const QByteArray before = zt::test::all_pixel_bytes(img);
    QVERIFY_EXCEPTION_THROWN(img.draw_line(0, 0, 5, 5, 0xFFFFFFFFu), orv::exception);
    QVERIFY_EXCEPTION_THROWN(img.draw_line(0, 0, 5, 5, 0xFFFFFFFFu, 3, 0, 0, 0, -1, -1), orv::exception);
    QVERIFY_EXCEPTION_THROWN(img.draw_path({{0, 0}, {5, 5}}, 0xFFFFFFFFu, 2, 0, false), orv::exception);
    QVERIFY_EXCEPTION_THROWN(img.draw_polygon({{0, 0}, {5, 0}, {5, 5}}, 0xFFFFFFFFu, false), orv::exception);
    QCOMPARE(zt::test::all_pixel_bytes(img), before);
  }

  void shared_qimage_is_left_alone()
  {
    QImage source(6, 6, QImage::Format_ARGB32);
    source.fill(0xFF000000u);
    q_image img;
    // After this assignment the QImage shares its data with the source, so the line below must
    // write to a detached copy and leave the source black.
    static_cast<orv::image_crossbreed&>(img) = source;
    img.draw_line(0, 0, 5, 5, 0xFFFFFFFFu);
    QCOMPARE(source.pixel(2, 2), 0xFF000000u);
    QCOMPARE(*img.get(2, 2), 0xFFFFFFFFu);
  }
};

ZT_TEST_MAIN(tst_image_drawing)
#include "tst_image_drawing.moc"
