// Nearest-neighbour and bilinear scaling on every store, and the row kernels behind them.
// Sets the process-wide band count ("custom_core_count"), so it runs as an executable of
// its own.
#include "zt_test.h"

#include "image_stores.h"
#include "stream_capture.h"

#include "orv/exception.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_scale_kernels.h"
#include "orv/image_unified.h"

#include <cmath>
#include <iostream>
#include <random>
#include <vector>

namespace
{
using namespace zt::test;
using simple1 = orv::image_unified<orv::image_simple<1>>;
using simple4 = orv::image_unified<orv::image_simple<4>>;
using crossbreed = orv::image_unified<orv::image_crossbreed>;
using freeimage = orv::image_unified<orv::image_freeimage>;

// Wraps a w x h Format_Grayscale8 QImage in the crossbreed store, giving the 8-bit QImage case
// that made_like keeps 8-bit.
crossbreed gray8(int w, int h)
{
  return crossbreed(QImage(w, h, QImage::Format_Grayscale8));
}

// Builds a FreeImage store of w x h and switches it to one byte per pixel; made_like and the tests
// use it wherever an 8-bit bitmap is wanted.
freeimage bitmap8(int w, int h)
{
  freeimage img(w, h, false);
  img.set_bytes_per_pixel(1);
  return img;
}

// The stores whose scaled_fast and viewport follow the same rules.
template <typename F>
void for_each_common_store(F f)
{
  // Each call passes a small value whose type, and for gray8 its format, tells made_like which
  // kind of image to build; its pixels are never read.
  f(simple1());
  f(simple4());
  f(crossbreed());
  f(gray8(1, 1)); // stands for 8-bit QImages: made_like() below makes them 8-bit
}

template <typename F>
void for_each_store(F f)
{
  // Adds the two FreeImage stores, whose nearest and viewport rules differ and are checked by
  // their own tests further down.
  for_each_common_store(f);
  f(freeimage());
  f(bitmap8(1, 1)); // stands for 8-bit bitmaps
}

// An image like `like` (8-bit QImages stay 8-bit) with bytes f(x, y, c).
template <typename Impl, typename F>
orv::image_unified<Impl> made_like(const orv::image_unified<Impl>& like, int w, int h, F f)
{
  // The freeimage and crossbreed overloads below take a concrete type, so overload resolution
  // prefers them over this template; every other store goes to painted_like.
  return painted_like(like, w, h, f);
}

template <typename F>
freeimage made_like(const freeimage& like, int w, int h, F f)
{
  // A 1-byte `like` gives a 1-byte bitmap; anything else gets the depth the constructor gives.
  freeimage img = like.bytes_per_pixel() == 1 ? bitmap8(w, h) : freeimage(w, h, false);
  paint(img, f);
  return img;
}

template <typename F>
crossbreed made_like(const crossbreed& like, int w, int h, F f)
{
  // Only Grayscale8 needs its own path; any other QImage format goes through painted_like.
  if (like.format() != QImage::Format_Grayscale8)
    return painted_like(like, w, h, f);
  crossbreed img = gray8(w, h);
  paint(img, f);
  return img;
}

int noise(int x, int y, int c)
{
  // Deterministic byte for every (x, y, c), masked into 0..255, so neighbouring pixels and
  // channels differ: noise(0,0,0) is 0 and noise(1,0,0) is 73 + 1*31 = 104.
  return (x * 73 + y * 151 + c * 97 + ((x * y) ^ (x + c)) * 31) & 255;
}

// The averaging of one line as written in prose, value by value.
std::vector<int> reference_average(const std::vector<int>& source, int d)
{
  // Each output covers s units of source, and each source value holds d units; b is what is left
  // of the current output's share, acc its weighted sum and k the next source index. Trace "0 30
  // 60" to 2: b=3 takes 0 whole (b=1), then half of 30 (acc 15, b=-1), giving round(15*2/3)=10;
  // the other half of 30 carries over, then 60 gives round(75*2/3)=50.
  const int s = int(source.size());
  std::vector<int> out;
  float acc = 0;
  int b = s, k = 0;
  // Clamping to s-1 keeps the read in range when k has moved past the last value after a final
  // partial share.
  const auto at = [&](int i) { return float(source[std::size_t(std::min(i, s - 1))]); };
  for (int j = 0; j < d; ++j) {
    while (b >= d) {
      acc += at(k);
      b -= d;
      k += 1;
    }
    if (b > 0) {
      acc += at(k) * (float(b) / float(d));
      b -= d;
    }
    // acc holds the sum of s/d source values, so scaling by d/s turns it into their mean before
    // rounding.
    out.push_back(int(std::round(acc * (float(d) / float(s)))));
    // A negative b means the last value was only partly used; its unused part, -b/d of it, starts
    // the next output and k steps past it.
    if (b != 0) {
      acc = at(k) * (float(-b) / float(d));
      k += 1;
    } else {
      acc = 0;
    }
    b += s;
  }
  return out;
}

// Reference of the area method: rows, rounded, then columns.
template <typename Impl>
bool matches_area_reference(const orv::image_unified<Impl>& src, const orv::image_unified<Impl>& out)
{
  // For each channel, averages every source row to width w, keeping the rounded ints, then
  // averages each resulting column to height h and compares; the first mismatching byte returns
  // false.
  const int sw = width_of(src), sh = height_of(src), w = width_of(out), h = height_of(out), n = bytes_of(src);
  for (int c = 0; c < n; ++c) {
    std::vector<std::vector<int>> t;
    for (int y = 0; y < sh; ++y) {
      std::vector<int> row;
      for (int x = 0; x < sw; ++x)
        row.push_back(pixel_bytes(src, x, y)[c]);
      t.push_back(reference_average(row, w));
    }
    for (int x = 0; x < w; ++x) {
      std::vector<int> column;
      for (int y = 0; y < sh; ++y)
        column.push_back(t[std::size_t(y)][std::size_t(x)]);
      const std::vector<int> expected = reference_average(column, h);
      for (int y = 0; y < h; ++y)
        if (pixel_bytes(out, x, y)[c] != expected[std::size_t(y)])
          return false;
    }
  }
  return true;
}

// Reference of the bilinear method, pixel by pixel.
template <typename Impl>
bool matches_bilinear_reference(const orv::image_unified<Impl>& src, const orv::image_unified<Impl>& out)
{
  const int sw = width_of(src), sh = height_of(src), w = width_of(out), h = height_of(out), n = bytes_of(src);
  // Gives the source index and an 8-bit weight for output position i. Four-byte images use the
  // float position i*s/d with no offset; one-byte images use 10 fractional bits with an offset,
  // clamped to 0 and to s-1. For 2 to 4 one-byte: i=1 gives u = 512+2-480 = 34, index 0, weight 8;
  // i=2 gives 546, weight 136.
  const auto position = [n](int i, int s, int d, int& index, int& weight) {
    if (n == 4) {
      const float p = float(i) * (float(s) / float(d));
      index = int(p);
      weight = int((p - float(index)) * 256);
    } else {
      const int u = std::max(0, int(float(i) * float(s * 1024.0 / d)) + d / s - 480);
      index = std::min(u >> 10, s - 1);
      weight = (u & 1023) >> 2;
    }
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int ix, wx, iy, wy;
      position(x, sw, w, ix, wx);
      position(y, sh, h, iy, wy);
      // At the last column or row the neighbour is the pixel itself, so edge pixels blend with
      // themselves and nothing past the image is read.
      const int rx = ix < sw - 1 ? ix + 1 : ix, ry = iy < sh - 1 ? iy + 1 : iy;
      for (int c = 0; c < n; ++c) {
        const auto p = [&](int px, int py) { return int(pixel_bytes(src, px, py)[c]); };
        // Blends vertically on both columns first, each truncated by the shift, then horizontally;
        // this order and truncation decide the expected byte, e.g. 0 and 255 at weight 8 give
        // (255*8)>>8 = 7.
        const int left = (p(ix, iy) * (256 - wy) + p(ix, ry) * wy) >> 8;
        const int right = (p(rx, iy) * (256 - wy) + p(rx, ry) * wy) >> 8;
        if (pixel_bytes(out, x, y)[c] != ((left * (256 - wx) + right * wx) >> 8))
          return false;
      }
    }
  return true;
}

// Runs work while stream_capture holds std::cout and returns what it collected, so tests can both
// silence a store's printout and check it.
QString quiet_text(const std::function<void()>& work)
{
  stream_capture out(std::cout);
  work();
  return QString::fromStdString(out.text());
}
}

// Qt Test runs each private slot as a test; a slot named X_data supplies the rows that X reads
// with QFETCH.
class tst_image_scale : public QObject
{
  Q_OBJECT
private slots:
  // init runs before every test function, so the band count band_borders changes never reaches the
  // next test.
  void init() { set_band_count(8); }

  // Nearest picks source index floor(i * source / target) with no half-pixel offset: 4 to 2 takes
  // columns 0 and 2 (labels 1, 3), and 4 to 8 repeats each column twice.
  void nearest_picks_without_offset()
  {
    for_each_common_store([](auto tag) {
      const auto src = made_like(tag, 4, 4, [](int x, int y, int) { return 1 + y * 4 + x; });
      QCOMPARE(rows_text(src.scaled_fast(2, 2)), QStringLiteral("1 3 / 9 11"));
      QCOMPARE(rows_text(src.scaled_fast(8, 2)), QStringLiteral("1 1 2 2 3 3 4 4 / 9 9 10 10 11 11 12 12"));
      const auto big = src.scaled_fast(8, 8);
      QVERIFY(same_pixels(big, made_like(tag, 8, 8, [](int x, int y, int) { return 1 + y / 2 * 4 + x / 2; })));
      QCOMPARE(bytes_of(big), bytes_of(src));
    });
  }

  // Scaling to the source's own size must return equal pixels for every store and both methods.
  void same_size_is_identity()
  {
    for_each_store([](auto tag) {
      const auto src = made_like(tag, 9, 7, noise);
      QVERIFY(same_pixels(src.scaled_fast(9, 7), src));
      QVERIFY(same_pixels(src.scaled_bilinear(9, 7), src));
    });
  }

  // Any size below 2 (here 0 and -4) gives a 1 x 1 image holding source pixel (0, 0).
  void nearest_sizes_below_2_give_1()
  {
    for_each_common_store([](auto tag) {
      const auto src = made_like(tag, 5, 3, noise);
      const auto one = src.scaled_fast(0, -4);
      QCOMPARE(width_of(one), 1);
      QCOMPARE(height_of(one), 1);
      QCOMPARE(int(pixel_bytes(one, 0, 0)[0]), noise(0, 0, 0));
    });
    // A zero-width source stays zero wide, and its exif entries and is_tiff flag are carried over.
    simple4 empty(0, 3, false);
    empty.exif["Model"] = "X";
    empty.is_tiff = true;
    const simple4 copy = empty.scaled_fast(5, 5);
    QCOMPARE(copy.width, 0);
    QVERIFY(copy.is_tiff && copy.exif.size() == 1);
  }

  // tx, ty is the source position at the viewport's first pixel, w x h the viewport, s the source
  // pixels per viewport pixel and rows the expected labels; pixels outside the source read 0. For
  // enlarge_by_2, x = 0, 1, 2 map to source x 1, 1.5, 2, giving 6 6 7.
  void viewport_data()
  {
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("ty");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<float>("s");
    QTest::addColumn<QString>("rows");
    // Source 4 x 3 labelled 1 ... 12.
    QTest::newRow("top_left") << 0 << 0 << 5 << 2 << 1.0f << "1 2 3 4 0 / 5 6 7 8 0";
    QTest::newRow("tx_minus_3") << -3 << 1 << 5 << 1 << 1.0f << "0 0 0 5 6";
    QTest::newRow("tx_past_width") << 4 << 0 << 3 << 1 << 1.0f << "0 0 0";
    QTest::newRow("ty_past_height") << 0 << 3 << 2 << 2 << 1.0f << "0 0 / 0 0";
    QTest::newRow("enlarge_by_2") << 1 << 1 << 4 << 2 << 0.5f << "6 6 7 7 / 6 6 7 7";
    QTest::newRow("shrink_by_2") << 0 << 0 << 2 << 2 << 2.0f << "1 3 / 9 11";
    QTest::newRow("between_minus_1_and_0") << 0 << 0 << 3 << 1 << -0.5f << "1 1 0";
    QTest::newRow("scale_0") << 2 << 1 << 2 << 2 << 0.0f << "7 7 / 7 7";
    QTest::newRow("default_size") << 0 << 0 << 0 << -1 << 1.0f << "1 2 / 5 6";
    QTest::newRow("huge_scale") << 0 << 0 << 3 << 1 << 3e38f << "1 0 0";
  }
  void viewport()
  {
    QFETCH(int, tx);
    QFETCH(int, ty);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(float, s);
    QFETCH(QString, rows);
    const auto labels = [](int x, int y, int) { return 1 + y * 4 + x; };
    for (bool centred : {false, true}) {
      // The same rows are expected with centring on and off; for the 4-byte stores channel 3
      // (plain) or 1 (QImage) is compared, and the QImage result comes back as ARGB32.
      QCOMPARE(rows_text(made_like(simple1(), 4, 3, labels).scaled_and_translated_fast(tx, ty, w, h, s, centred)), rows);
      const auto four = made_like(simple4(), 4, 3, labels).scaled_and_translated_fast(tx, ty, w, h, s, centred);
      QCOMPARE(rows_text(four, 3), rows);
      const auto qimg = made_like(crossbreed(), 4, 3, labels).scaled_and_translated_fast(tx, ty, w, h, s, centred);
      QCOMPARE(rows_text(qimg, 1), rows);
      QCOMPARE(qimg.format(), QImage::Format_ARGB32);
    }
    if (w <= 0)
      return; // the FreeImage store's default viewport is 10 x 10
    QString printed;
    const auto bitmap = made_like(freeimage(), 4, 3, labels);
    // The FreeImage viewport prints its function signature and the requested size, which the
    // capture checks for "WxH".
    printed = quiet_text([&] { QCOMPARE(rows_text(bitmap.scaled_and_translated_fast(tx, ty, w, h, s, false), 2), rows); });
    QVERIFY(printed.contains("scaled_and_translated_fast(int, int, int, int, float, bool) const [Impl = "
                             "orv::image_freeimage] " + QString::number(w) + "x" + QString::number(h)));
    // An 8-bit bitmap keeps one byte per pixel through the viewport.
    const auto bytes = made_like(bitmap8(1, 1), 4, 3, labels).scaled_and_translated_fast(tx, ty, w, h, s, false);
    QCOMPARE(bytes.bytes_per_pixel(), 1);
    QCOMPARE(rows_text(bytes), rows);
  }

  // The 32-bit rows follow (i * (s*1024/d) + 512) / 1024, the same rule band_borders spells out.
  // With a default width of 10, s*1024/10 is 409, so i = 1, 2, 3 give 921, 1330, 1739, over 1024
  // that is 0, 1, 1, i.e. labels 1 2 2; i = 9 reaches 4 and is clamped to column 3.
  void freeimage_nearest_data()
  {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QString>("rows");
    // Source 4 x 3 labelled 1 ... 12; 8-bit positions rounded, 32-bit ones fixed point.
    QTest::newRow("8_bit_wider") << 1 << 8 << 1 << "1 2 2 3 3 4 4 4";
    QTest::newRow("32_bit_wider") << 4 << 8 << 1 << "1 2 2 3 3 4 4 4";
    QTest::newRow("8_bit_3_of_4") << 1 << 3 << 3 << "1 2 4 / 5 6 8 / 9 10 12";
    QTest::newRow("32_bit_3_of_4") << 4 << 3 << 3 << "1 2 4 / 5 6 8 / 9 10 12";
    QTest::newRow("32_bit_halves") << 4 << 2 << 2 << "1 3 / 9 11";
    QTest::newRow("size_0_means_10") << 4 << 0 << 1 << "1 1 2 2 3 3 3 4 4 4";
  }
  void freeimage_nearest()
  {
    QFETCH(int, bytes);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QString, rows);
    const auto src = made_like(bytes == 1 ? bitmap8(1, 1) : freeimage(), 4, 3, [](int x, int y, int) { return 1 + y * 4 + x; });
    const freeimage out = src.scaled_fast(w, h);
    QCOMPARE(out.bytes_per_pixel(), bytes);
    QCOMPARE(rows_text(out), rows);
  }

  // A 2-wide source is returned at its own size with its exif entry, whatever size is asked for.
  void freeimage_small_sources()
  {
    freeimage two = made_like(freeimage(), 2, 5, noise);
    two.exif["Model"] = "X";
    const freeimage copy = two.scaled_fast(7, 7);
    QVERIFY(same_pixels(copy, two));
    QCOMPARE(copy.exif.size(), std::size_t(1));
    freeimage black;
    // A zero viewport height from an 8-bit bitmap gives a 4-byte image 10 high and 3 wide, all 30
    // pixels with channel 0 at 0 and channel 3 at 255.
    quiet_text([&] { black = made_like(bitmap8(1, 1), 5, 2, noise).scaled_and_translated_fast(0, 0, 3, 0, 1, false); });
    QCOMPARE(black.bytes_per_pixel(), 4);
    QCOMPARE(height_of(black), 10);
    QCOMPARE(rows_text(black, 3).count("255"), 30);
    QCOMPARE(rows_text(black, 0).count("0"), 30);
  }

  // The source's centre pixel lands on the viewport's centre at every scale.
  void freeimage_centring_data()
  {
    QTest::addColumn<float>("s");
    QTest::newRow("1") << 1.0f;
    QTest::newRow("2") << 2.0f;
    QTest::newRow("0.5") << 0.5f;
    QTest::newRow("0.3") << 0.3f;
    QTest::newRow("3") << 3.0f;
  }
  // The bright pixel at (4, 3) is the centre of the 9 x 7 source and (10, 5) the centre of the 21
  // x 11 viewport; tx 100 and ty -50 are passed as well.
  void freeimage_centring()
  {
    QFETCH(float, s);
    const auto src = made_like(freeimage(), 9, 7, [](int x, int y, int) { return x == 4 && y == 3 ? 200 : 1; });
    freeimage out;
    quiet_text([&] { out = src.scaled_and_translated_fast(100, -50, 21, 11, s, true); });
    QCOMPARE(int(pixel_bytes(out, 10, 5)[0]), 200);
  }

  void bilinear_worked_rows_data()
  {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("w");
    QTest::addColumn<QString>("rows");
    QTest::newRow("average_4_to_2") << "10 20 30 40" << 2 << "15 35";
    QTest::newRow("average_3_to_2") << "0 30 60" << 2 << "10 50";
    QTest::newRow("average_7_to_3") << "1 2 3 4 5 6 7" << 3 << "2 4 6";
    QTest::newRow("enlarge_2_to_4") << "0 255" << 4 << "0 7 135 255";
  }
  // Rows are given as space-separated text; both 8-bit stores must give the same averaged result.
  // For 7 to 3, the first output takes 1, 2 and a third of 3, i.e. 4, and round(4*3/7) = 2.
  void bilinear_worked_rows()
  {
    QFETCH(QString, source);
    QFETCH(int, w);
    QFETCH(QString, rows);
    const QStringList values = source.split(' ');
    const auto from_text = [&](int x, int, int) { return values.at(x).toInt(); };
    const auto one = made_like(simple1(), values.size(), 1, from_text);
    QCOMPARE(rows_text(one.scaled_bilinear(w, 1)), rows);
    QCOMPARE(rows_text(made_like(gray8(1, 1), values.size(), 1, from_text).scaled_bilinear(w, 1)), rows);
  }

  // Float positions without offset: 0, 0.5, 1, 1.5.
  void bilinear_32_bit_enlargement()
  {
    // 2 to 4 maps outputs to 0, 0.5, 1, 1.5: at 0.5 the blend gives (255*128)>>8 = 127, and at 1.5
    // the right neighbour is clamped to the last pixel, so it stays 255.
    const auto out = made_like(simple4(), 2, 1, [](int x, int, int) { return x * 255; }).scaled_bilinear(4, 1);
    for (int c = 0; c < 4; ++c)
      QCOMPARE(rows_text(out, c), QStringLiteral("0 127 255 255"));
    const auto q = made_like(crossbreed(), 2, 1, [](int x, int, int) { return x * 255; }).scaled_bilinear(4, 1);
    QCOMPARE(rows_text(q, 3), QStringLiteral("0 127 255 255"));
  }

  // The source is 36 x 24; rows growing either side expect interpolation, rows shrinking or
  // keeping both sides expect area averaging, and sizes below 1 become 10.
  void bilinear_method_choice_data()
  {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("interpolates");
    QTest::newRow("wider_lower") << 46 << 9 << true;
    QTest::newRow("narrower_higher") << 11 << 40 << true;
    QTest::newRow("smaller") << 17 << 11 << false;
    QTest::newRow("ratio_3_to_2") << 24 << 16 << false;
    QTest::newRow("half") << 18 << 12 << false;
    QTest::newRow("third") << 12 << 8 << false;
    QTest::newRow("quarter") << 9 << 6 << false;
    QTest::newRow("larger") << 61 << 50 << true;
    QTest::newRow("defaults_10") << 0 << -3 << false;
  }
  void bilinear_method_choice()
  {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, interpolates);
    for_each_store([&](auto tag) {
      const auto src = made_like(tag, 36, 24, noise);
      // decltype gives the store's result type, so out can be declared here and assigned inside
      // the capture.
      decltype(src.scaled_bilinear(w, h)) out;
      const QString printed = quiet_text([&] { out = src.scaled_bilinear(w, h); });
      QCOMPARE(printed.contains("<- upscaling"), interpolates);
      QCOMPARE(width_of(out), w > 0 ? w : 10);
      QCOMPARE(height_of(out), h > 0 ? h : 10);
      QCOMPARE(bytes_of(out), bytes_of(src));
      QVERIFY(interpolates ? matches_bilinear_reference(src, out) : matches_area_reference(src, out));
    });
  }

  // add_band_count_rows supplies the band counts; each is set before scaling, and every result
  // must still match the references.
  void band_borders_data() { add_band_count_rows(); }
  void band_borders()
  {
    QFETCH(int, bands);
    set_band_count(bands);
    for_each_store([&](auto tag) {
      const auto src = made_like(tag, 37, 29, noise);
      QVERIFY(matches_area_reference(src, src.scaled_bilinear(19, 13)));
      decltype(src.scaled_bilinear(0, 0)) enlarged;
      quiet_text([&] { enlarged = src.scaled_bilinear(53, 31); });
      QVERIFY(matches_bilinear_reference(src, enlarged));
      const auto nearest = src.scaled_fast(23, 41);
      const bool bitmap = std::is_same<decltype(tag), freeimage>::value;
      // Plain and QImage stores truncate i*size/target; 8-bit bitmaps round that float position;
      // 32-bit bitmaps use 10 fractional bits with +512 rounding. Both bitmap rules clamp to
      // size-1; e.g. i=22 of 23 over 37 gives 36746/1024, so column 35.
      const auto pick = [&](int i, int size, int target) {
        if (!bitmap)
          return int(float(i) * (float(size) / float(target)));
        if (bytes_of(src) == 1)
          return std::min(size - 1, int(double(float(i) * (float(size) / float(target))) + 0.5));
        return std::min(size - 1, (i * (size * 1024 / target) + 512) / 1024);
      };
      for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 23; ++x)
          QCOMPARE(pixel_bytes(nearest, x, y)[0], pixel_bytes(src, pick(x, 37, 23), pick(y, 29, 41))[0]);
    });
  }

  // Mended: the plain stores' result was left as allocated, the QImage one opaque white.
  void empty_source_gives_a_defined_result()
  {
    // Empty sources still give images of the requested size: plain stores hold zeros, the QImage
    // store opaque white ARGB32, and the bitmap four bytes per pixel with channel 3 at 0.
    const auto plain = simple4(0, 5, false).scaled_bilinear(3, 2);
    QCOMPARE(rows_text(plain, 3), QStringLiteral("0 0 0 / 0 0 0"));
    // Size 0 x 0 means 10 x 10, hence 100 zeros.
    QCOMPARE(rows_text(simple1(7, 0, false).scaled_bilinear(0, 0)).count('0'), 100);
    const auto q = crossbreed().scaled_bilinear(2, 2);
    QCOMPARE(q.format(), QImage::Format_ARGB32);
    QCOMPARE(rows_text(q, 0), QStringLiteral("255 255 / 255 255"));
    const freeimage bitmap = freeimage(0, 4, false).scaled_bilinear(2, 1);
    QCOMPARE(bitmap.bytes_per_pixel(), 4);
    QCOMPARE(rows_text(bitmap, 3), QStringLiteral("0 0"));
  }

  // Scan lines padded to 4 bytes: every row and column of the result is written.
  void odd_width_bitmaps_data() { add_odd_width_rows(); }
  // add_odd_width_rows supplies widths; the 8-bit bitmap must match both references, give the same
  // area result as the plain 1-byte store, and keep one byte per pixel in nearest scaling.
  void odd_width_bitmaps()
  {
    QFETCH(int, w);
    const freeimage src = made_like(bitmap8(1, 1), w, 6, noise);
    const simple1 plain = made_like(simple1(), w, 6, noise);
    freeimage up;
    quiet_text([&] { up = src.scaled_bilinear(2 * w + 1, 13); });
    QVERIFY(matches_bilinear_reference(src, up));
    const freeimage down = src.scaled_bilinear(w * 2 / 3, 4);
    QVERIFY(matches_area_reference(src, down));
    QCOMPARE(rows_text(down), rows_text(plain.scaled_bilinear(w * 2 / 3, 4)));
    const freeimage nearest = src.scaled_fast(w + 2, 5);
    QCOMPARE(nearest.bytes_per_pixel(), 1);
    // Nearest rows round the float position and clamp; vertically 6 to 5 is 1.2 per row, so y=4
    // gives 4.8 + 0.5, i.e. row 5.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < w + 2; ++x)
        QCOMPARE(int(pixel_bytes(nearest, x, y)[0]),
                 noise(std::min(w - 1, int(double(float(x) * (float(w) / float(w + 2))) + 0.5)),
                       std::min(5, int(double(float(y) * 1.2f) + 0.5)), 0));
  }

  // Mended: an 8-bit QImage stays 8-bit, with its own values rather than averaged channels.
  void eight_bit_qimage_keeps_its_format()
  {
    // Each result is re-wrapped from its own QImage and must read back the same pixels, and
    // nearest scaling must agree with the plain 1-byte store on the same bytes.
    const crossbreed src = made_like(gray8(1, 1), 6, 4, noise);
    for (const crossbreed& out : {src.scaled_fast(3, 2), src.scaled_bilinear(3, 2), src.scaled_bilinear(12, 9)}) {
      QCOMPARE(out.format(), QImage::Format_Grayscale8);
      QVERIFY(same_pixels(out, crossbreed(QImage(out)))); // rows padded to 4 bytes read back whole
    }
    QCOMPARE(rows_text(src.scaled_fast(3, 2)), rows_text(made_like(simple1(), 6, 4, noise).scaled_fast(3, 2)));
  }

  // Depths other than 1 and 4 bytes are refused: bilinear throws a std::string, nearest throws
  // orv::exception, and an 8-bit QImage is refused by the viewport as well.
  void other_depths_are_refused()
  {
    const crossbreed rgb24(QImage(4, 4, QImage::Format_RGB888));
    QVERIFY_EXCEPTION_THROWN(rgb24.scaled_bilinear(2, 2), std::string);
    QVERIFY_EXCEPTION_THROWN(rgb24.scaled_fast(2, 2), orv::exception);
    QVERIFY_EXCEPTION_THROWN(gray8(4, 4).scaled_and_translated_fast(0, 0, 2, 2, 1, false), orv::exception);
    freeimage bitmap24(5, 4, true);
    bitmap24.set_bytes_per_pixel(3);
    QVERIFY_EXCEPTION_THROWN(bitmap24.scaled_bilinear(2, 2), std::string);
    QVERIFY_EXCEPTION_THROWN(bitmap24.scaled_fast(2, 2), orv::exception);
    // The FreeImage viewport prints the requested size before it refuses, so the capture contains
    // "2x2" although the call throws.
    const QString printed = quiet_text([&] {
      try {
        bitmap24.scaled_and_translated_fast(0, 0, 2, 2, 1, false);
        QFAIL("no exception");
      } catch (const orv::exception& e) {
        QCOMPARE(QString(e.what()), QStringLiteral("ERROR: only 1 and 4 BPP supported"));
      }
    });
    QVERIFY(printed.contains("2x2"));
    try {
      rgb24.scaled_bilinear(2, 2);
    } catch (const std::string& text) {
      QVERIFY(QString::fromStdString(text).startsWith("assert \"bpp==1||bpp==4\" failed at "));
    }
  }

  // Every SSE2 kernel against its scalar reference, on odd sizes.
  void kernels_match_scalar_reference_data()
  {
    // The size pairs cover equal sizes, halves, exact and inexact ratios, and a shrink from 300 to
    // 1.
    QTest::addColumn<int>("s");
    QTest::addColumn<int>("d");
    for (const auto& p : {std::pair<int, int>{1, 1}, {3, 1}, {5, 2}, {7, 7}, {17, 5}, {33, 15}, {64, 17}, {100, 99}, {10, 5}, {34, 17}, {6, 2}, {300, 1}, {18, 9}, {2, 1}})
      QTest::newRow(qPrintable(QStringLiteral("%1_to_%2").arg(p.first).arg(p.second))) << p.first << p.second;
  }
  void kernels_match_scalar_reference()
  {
    QFETCH(int, s);
    QFETCH(int, d);
    // Seeded from s and d, so each row draws the same bytes on every run.
    std::mt19937 random(unsigned(s * 1000 + d));
    // Large enough for s rows of s*4 bytes starting at k*s*4, plus the second row blend_rows reads
    // at s*4.
    std::vector<unsigned char> src(std::size_t(s * 4 * (s + 1)) + 8);
    for (auto& v : src)
      v = static_cast<unsigned char>(random());
    // The same plan from make_average_plan drives the SSE2 and scalar row kernels, and each of its
    // steps drives the row-combining pair below.
    const orv::detail::average_plan plan = orv::detail::make_average_plan(s, d);
    for (int channels : {1, 4}) {
      std::vector<unsigned char> a(std::size_t(d * channels)), b(a.size());
      orv::detail::average_row_sse2(src.data(), a.data(), plan, channels);
      orv::detail::average_row_scalar(src.data(), b.data(), plan, channels);
      QCOMPARE(a, b);
    }
    std::vector<const unsigned char*> rows;
    for (int k = 0; k < s; ++k)
      rows.push_back(src.data() + k * s * 4);
    for (const auto& step : plan.steps) {
      // One byte short of a full row, an odd length for both kernels.
      std::vector<unsigned char> a(std::size_t(s * 4 - 1)), b(a.size());
      orv::detail::average_rows_sse2(rows.data(), 1, step, plan.scale, a.data(), s * 4 - 1);
      orv::detail::average_rows_scalar(rows.data(), 1, step, plan.scale, b.data(), s * 4 - 1);
      QCOMPARE(a, b);
    }
    // Weights 0 and 255 are the ends of the blend range, 1 and 128 lie between them.
    for (int weight : {0, 1, 128, 255}) {
      std::vector<unsigned char> a(std::size_t(s * 4)), b(a.size());
      orv::detail::blend_rows_sse2(src.data(), src.data() + s * 4, weight, a.data(), s * 4);
      orv::detail::blend_rows_scalar(src.data(), src.data() + s * 4, weight, b.data(), s * 4);
      QCOMPARE(a, b);
    }
    std::vector<int> columns;
    std::vector<std::int16_t> weights;
    // d+3 random column indices below s, each with its weight repeated four times; the first
    // column's weight is always 255.
    for (int x = 0; x < d + 3; ++x) {
      columns.push_back(int(random() % unsigned(s)));
      weights.insert(weights.end(), 4, static_cast<std::int16_t>(x == 0 ? 255 : random() % 256));
    }
    for (int channels : {1, 4}) {
      std::vector<unsigned char> a(columns.size() * std::size_t(channels)), b(a.size());
      orv::detail::blend_columns_sse2(src.data(), columns.data(), weights.data(), a.data(), int(columns.size()), channels);
      orv::detail::blend_columns_scalar(src.data(), columns.data(), weights.data(), b.data(), int(columns.size()),
                                        channels);
      QCOMPARE(a, b);
    }
  }
};

ZT_TEST_MAIN(tst_image_scale)
#include "tst_image_scale.moc"
