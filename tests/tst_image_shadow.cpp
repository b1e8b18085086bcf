// The artificial shadow. Sets the band count and captures standard output (the shadow prints
// its timings), so it runs as an executable of its own.
#include "zt_test.h"

#include "orv/exception.h"
#include "orv/global_storage.h"
#include "orv/image_crossbreed.h"
#include "orv/image_filter.h"
#include "orv/image_filter_lines.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"
#include "simd_skip.h"
#include "stream_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

namespace
{
using argb_image = orv::image_unified<orv::image_simple<4>>;
using shadow_kernel = void (*)(orv::image_access_argb32, float, float, float, float, float);

// Stores n under "custom_core_count" in orv's global storage. init sets 4 before every test, and
// kernels_match_the_reference sets the count from its data row, so the band count is the only
// thing that varies there.
void set_band_count(int n)
{
  orv::global_storage<std::string, int>::set("custom_core_count", n);
}

// Random colours; alpha 0 in about a third of the pixels, else random.
std::vector<orv::pixel_argb> random_pixels(int w, int h)
{
  // The seed comes from the size, so each size gives the same pixels on every run. The reference
  // and each kernel therefore start from identical input.
  std::mt19937 rng(unsigned(w * 7 + h));
  std::vector<orv::pixel_argb> px(std::size_t(w) * std::size_t(h));
  // Each pixel takes two draws. When the first is divisible by three, the second is masked to its
  // low 24 bits, giving alpha 0; otherwise the second is used whole.
  for (auto& p : px)
    p = rng() % 3 == 0 ? rng() & 0xFFFFFFu : rng();
  return px;
}

// Runs a kernel on the pixels placed `offset` bytes into a buffer (so its alignment varies).
std::vector<orv::pixel_argb> shaded(shadow_kernel kernel, std::vector<orv::pixel_argb> px, int w, int h,
                                    int offset = 0)
{
  // The 64 spare bytes cover two shifts. The step to the next 32-byte boundary adds 1 to 32 bytes,
  // and the offset adds up to 28 more, since callers pass at most 28. The largest total, 60, still
  // fits.
  std::vector<unsigned char> buffer(px.size() * 4 + 64);
  // If the buffer starts at an address with remainder 8 modulo 32, 24 is added to reach the
  // boundary. If it is already aligned, a full 32 is skipped rather than 0, and then the offset is
  // added.
  unsigned char* at = buffer.data() + (32 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 32) + offset;
  orv::pixel_argb* const pixels = reinterpret_cast<orv::pixel_argb*>(at);
  std::copy(px.begin(), px.end(), pixels);
  // Every kernel receives the same five parameters, so between calls only the kernel and the
  // placement of the pixels differ.
  kernel({pixels, w, h, 0}, 1.5f, 0.05f, 0.03f, 0.1f, 0.02f);
  // The result is copied back into px, which was taken by value, so the caller's vector is never
  // touched.
  std::copy_n(pixels, px.size(), px.begin());
  return px;
}

argb_image uniform(int w, int h, orv::pixel_argb value)
{
  argb_image img(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.get(x, y).value = value;
  return img;
}

// The kernels this processor can run, the reference first.
std::vector<shadow_kernel> kernels_here()
{
  // The reference is placed first so that callers may compare the others against it. SSE2 is
  // always included; AVX2 is added only when zt::test::avx2_kernels_run_here() reports it.
  std::vector<shadow_kernel> kernels{orv::shadow_artificial_reference, orv::shadow_artificial_sse2};
  if (zt::test::avx2_kernels_run_here())
    kernels.push_back(orv::shadow_artificial_avx2);
  return kernels;
}
}

class tst_image_shadow : public QObject
{
  Q_OBJECT

private slots:
  // Qt Test calls init before each test function. Resetting the count to 4 keeps a count set by
  // one data row from carrying into the next test.
  void init() { set_band_count(4); }

  void kernels_match_the_reference_data()
  {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bands");
    // Four sizes times three band counts give twelve rows. The sizes run from a single pixel up to
    // 65 x 65.
    for (const QSize size : {QSize(1, 1), QSize(7, 9), QSize(17, 33), QSize(65, 65)})
      for (int bands : {1, 3, 8})
        QTest::addRow("%dx%d bands %d", size.width(), size.height(), bands) << size << bands;
  }

  void kernels_match_the_reference()
  {
    QFETCH(QSize, size);
    QFETCH(int, bands);
    set_band_count(bands);
    // Collects the timing lines the shadow prints, so they stay out of the test log.
    zt::test::stream_capture out(std::cout);
    const auto px = random_pixels(size.width(), size.height());
    const auto want = shaded(orv::shadow_artificial_reference, px, size.width(), size.height());
    // Guards against a vacuous pass: if the reference left the pixels unchanged, equality with it
    // would prove nothing. Only the 1 x 1 image may come out unchanged.
    QVERIFY(want != px || size == QSize(1, 1));
    // The list includes the reference itself, so this loop also checks that a second run of the
    // reference gives the same bytes.
    for (shadow_kernel kernel : kernels_here())
      QVERIFY(shaded(kernel, px, size.width(), size.height()) == want);
  }

  // Both kernels use one arithmetic for every pixel: the place of the buffer changes nothing.
  void results_do_not_depend_on_alignment()
  {
    zt::test::stream_capture out(std::cout);
    const auto px = random_pixels(67, 40);
    const auto want = shaded(orv::shadow_artificial_sse2, px, 67, 40);
    const std::vector<shadow_kernel> kernels = kernels_here();
    // Offsets 0, 4, ..., 28 are the eight pixel positions within a 32-byte block. The odd width of
    // 67 also keeps the rows from filling vector lanes evenly.
    for (int offset = 0; offset < 32; offset += 4)
      for (shadow_kernel kernel : kernels)
        QVERIFY(shaded(kernel, px, 67, 40, offset) == want);
  }

  // The public entry of every 32-bit store hands the same pixels to the same kernel.
  void stores_agree()
  {
    zt::test::stream_capture out(std::cout);
    const int w = 23, h = 19;
    const auto px = random_pixels(w, h);
    argb_image plain(w, h, false);
    orv::image_unified<orv::image_crossbreed> q(w, h, false);
    orv::image_unified<orv::image_freeimage> fi(w, h, false);
    // The chained assignment writes the same pixel value into all three stores. The crossbreed
    // store's get is dereferenced, while the FreeImage store's get is assigned directly.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        plain.get(x, y).value = *q.get(x, y) = fi.get(x, y) = px[std::size_t(y * w + x)];
    // The same five parameters go to each store, so any difference comes from the store and not
    // from the call.
    plain.shadow_artificial(2.0f, 0.1f, 0.05f, 0.2f, 0.05f);
    q.shadow_artificial(2.0f, 0.1f, 0.05f, 0.2f, 0.05f);
    fi.shadow_artificial(2.0f, 0.1f, 0.05f, 0.2f, 0.05f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        QCOMPARE(*q.get(x, y), plain.get(x, y).value);
        QCOMPARE(fi.get(x, y), plain.get(x, y).value);
      }
  }

  void stages_data()
  {
    QTest::addColumn<int>("value");
    QTest::addColumn<float>("strength");
    QTest::addColumn<int>("expected");
    // Worked values: 100 x 3 = 300 is limited to 255, 101 x 1.5 = 151.5 becomes 151, and 3 x 0.5 =
    // 1.5 becomes 1. A NaN strength must give 255.
    QTest::newRow("strength 3 on 100: limited") << 100 << 3.0f << 255;
    QTest::newRow("strength 1.5 on 101: truncated") << 101 << 1.5f << 151;
    QTest::newRow("strength 0.5 on 3") << 3 << 0.5f << 1;
    QTest::newRow("not a number") << 7 << std::numeric_limits<float>::quiet_NaN() << 255;
  }

  void stages()
  {
    QFETCH(int, value);
    QFETCH(float, strength);
    QFETCH(int, expected);
    std::vector<void (*)(unsigned char*, std::size_t, float)> stages{orv::detail::shadow_strength,
                                                                     orv::detail::shadow_strength_sse2};
    if (zt::test::avx2_kernels_run_here())
      stages.push_back(orv::detail::shadow_strength_avx2);
    for (auto* f : stages) {
      // 77 bytes is 2 x 32 + 13 and 4 x 16 + 13, so the vector stages have to handle a 13-byte
      // tail as well.
      std::vector<unsigned char> v(77, static_cast<unsigned char>(value));
      f(v.data(), v.size(), strength);
      QCOMPARE(std::vector<unsigned char>(77, static_cast<unsigned char>(expected)), v);
    }
  }

  // Every colour and alpha: colour c * a / 255 in integers (200 at 200 gives 156), alpha
  // raised by the shadow and limited.
  void apply_covers_every_colour_and_alpha()
  {
    std::vector<unsigned char> px, shadow;
    // The loops cover all 65536 pairs of colour c and alpha a. The pixel bytes are c, 255 - c, c /
    // 2 and a, and the shadow byte is c.
    for (int a = 0; a < 256; ++a)
      for (int c = 0; c < 256; ++c) {
        px.insert(px.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(255 - c),
                             static_cast<unsigned char>(c / 2), static_cast<unsigned char>(a)});
        shadow.push_back(static_cast<unsigned char>(c));
      }
    std::vector<void (*)(unsigned char*, const unsigned char*, std::size_t)> stages{orv::detail::shadow_apply,
                                                                                    orv::detail::shadow_apply_sse2};
    const bool avx2 = zt::test::avx2_kernels_run_here();
    if (avx2)
      stages.push_back(orv::detail::shadow_apply_avx2);
    for (auto* f : stages) {
      std::vector<unsigned char> out = px;
      f(out.data(), shadow.data(), shadow.size());
      for (std::size_t i = 0; i < shadow.size(); ++i) {
        const int a = px[4 * i + 3];
        // The three colour bytes must equal the integer quotient, which truncates. For example,
        // 200 x 200 / 255 = 156.86 becomes 156.
        for (int k = 0; k < 3; ++k)
          QCOMPARE(int(out[4 * i + k]), px[4 * i + k] * a / 255);
        // Alpha plus the shadow byte is capped at 255. For example, alpha 200 with shadow 100
        // gives 255.
        QCOMPARE(int(out[4 * i + 3]), std::min(255, a + shadow[i]));
      }
    }
    if (!avx2)
      return;
    // A single pixel is fewer than any vector width, so this call must compute the lone pixel
    // without a full vector to work on. 200 at alpha 200 gives 156.
    std::vector<unsigned char> one{200, 200, 200, 200};
    const unsigned char none = 0;
    orv::detail::shadow_apply_avx2(one.data(), &none, 1);
    QCOMPARE(int(one[0]), 156);
  }

  void whole_images_data()
  {
    QTest::addColumn<orv::pixel_argb>("before");
    QTest::addColumn<float>("shift");
    QTest::addColumn<orv::pixel_argb>("after");
    QTest::newRow("opaque, nothing blurred: unchanged") << orv::pixel_argb(0xFF336699u) << 0.0f << orv::pixel_argb(0xFF336699u);
    QTest::newRow("transparent: black, alpha 0") << orv::pixel_argb(0x00336699u) << 0.0f << orv::pixel_argb(0u);
    // A mask moved out of the image takes nothing away: alpha 100 + 100, colours * 100 / 255.
    QTest::newRow("mask moved out") << orv::pixel_argb(0x64FF8000u) << 2.0f << orv::pixel_argb(0xC8643200u);
    // The negative shift is expected to give the same result as the positive one. Worked for the
    // middle colour byte: 0x80 = 128, and 128 x 100 / 255 = 50 = 0x32.
    QTest::newRow("mask moved out downwards") << orv::pixel_argb(0x64FF8000u) << -1.0f << orv::pixel_argb(0xC8643200u);
  }

  void whole_images()
  {
    QFETCH(orv::pixel_argb, before);
    QFETCH(float, shift);
    QFETCH(orv::pixel_argb, after);
    zt::test::stream_capture out(std::cout);
    argb_image img = uniform(9, 6, before);
    // Only the fourth argument varies between rows; the second, third and fifth are zero.
    img.shadow_artificial(1.0f, 0.0f, 0.0f, shift, 0.0f);
    // Checking a middle pixel and a corner shows that inner and edge pixels of a uniform image end
    // up alike.
    QCOMPARE(img.get(4, 3).value, after);
    QCOMPARE(img.get(0, 5).value, after);
  }

  // An image without pixels has no pixel block at all; every kernel and the entry leave it so.
  void images_without_pixels_data()
  {
    QTest::addColumn<QSize>("size");
    QTest::newRow("no columns") << QSize(0, 5);
    QTest::newRow("no rows") << QSize(5, 0);
    QTest::newRow("neither") << QSize(0, 0);
  }

  void images_without_pixels()
  {
    QFETCH(QSize, size);
    zt::test::stream_capture out(std::cout);
    // An empty vector is passed with one side zero, so the kernels receive no pixels at all. They
    // must write nothing and return an empty result.
    for (shadow_kernel kernel : kernels_here())
      QVERIFY(shaded(kernel, {}, size.width(), size.height()).empty());
    argb_image img(size.width(), size.height(), false);
    // The entry must accept the pixel-less image and keep its width and height as they were.
    img.shadow_artificial(1.5f, 0.05f, 0.03f, 0.1f, 0.02f);
    QCOMPARE(img.width, size.width());
    QCOMPARE(img.height, size.height());
  }

  void strength_not_positive_changes_and_prints_nothing()
  {
    zt::test::stream_capture out(std::cout);
    argb_image img = uniform(5, 5, 0x40102030u);
    // Both a zero and a negative strength are expected to leave the pixel unchanged.
    img.shadow_artificial(0.0f, 0.1f, 0.1f, 0.1f, 0.1f);
    img.shadow_artificial(-2.0f, 0.1f, 0.1f, 0.1f, 0.1f);
    QCOMPARE(img.get(2, 2).value, 0x40102030u);
    // Nothing may have been printed either, so the timing line must not appear.
    QCOMPARE(QString::fromStdString(out.text()), QString());
    // A positive strength prints a line containing "<- shadow_artificial". This proves the capture
    // works, so the empty check above is meaningful.
    img.shadow_artificial(1.0f, 0.1f, 0.1f, 0.1f, 0.1f);
    QVERIFY(QString::fromStdString(out.text()).contains("<- shadow_artificial"));
  }

  void other_depths_fail_the_assertion_data()
  {
    QTest::addColumn<int>("store"); // 0: plain 1 byte, 1: 8-bit QImage
    QTest::addColumn<float>("strength");
    // Strength 0 is included on purpose. The depth assertion must fire even when a non-positive
    // strength would otherwise return early, so the depth is checked first.
    QTest::newRow("plain one byte, strength 0") << 0 << 0.0f;
    QTest::newRow("plain one byte") << 0 << 1.0f;
    QTest::newRow("8-bit QImage") << 1 << 1.0f;
  }

  void other_depths_fail_the_assertion()
  {
    QFETCH(int, store);
    QFETCH(float, strength);
    QString thrown;
    try {
      if (store == 0) {
        orv::image_unified<orv::image_simple<1>> grey(3, 3, true);
        grey.shadow_artificial(strength, 0, 0, 0, 0);
      } else {
        QImage q(3, 3, QImage::Format_Grayscale8);
        q.fill(0);
        orv::image_unified<orv::image_crossbreed> img(q);
        img.shadow_artificial(strength, 0, 0, 0, 0);
      }
    } catch (const std::string& text) {
      thrown = QString::fromStdString(text);
    }
    // On failure, the text actually thrown is printed.
    QVERIFY2(thrown.startsWith("assert \"bytes_per_pixel()==4\" failed at "), qPrintable(thrown));
  }

  // Checked on the calling thread before anything is made, so no blur on the pool refuses it.
  void blur_radius_beyond_the_sums_is_refused()
  {
    zt::test::stream_capture out(std::cout);
    argb_image img = uniform(10, 10, 0x80FFFFFFu);
    QVERIFY_EXCEPTION_THROWN(img.shadow_artificial(1.0f, 1e6f, 0.0f, 0.0f, 0.0f), orv::exception);
    // The untouched pixel shows that nothing was written before the exception.
    QCOMPARE(img.get(5, 5).value, 0x80FFFFFFu);
  }

  void shared_qimage_keeps_its_pixels()
  {
    zt::test::stream_capture out(std::cout);
    QImage outside(8, 8, QImage::Format_ARGB32);
    outside.fill(0x80FFFFFFu);
    // A deep copy made before the shadow, so there is something to compare outside against
    // afterwards.
    const QImage copy = outside.copy();
    orv::image_unified<orv::image_crossbreed> img;
    // Assigning through the base reference makes img share outside's pixel data as an implicitly
    // shared QImage.
    static_cast<orv::image_crossbreed&>(img) = outside; // shares
    img.shadow_artificial(1.0f, 0.1f, 0.1f, 0.1f, 0.1f);
    // The shadow must leave the shared original as it was, while img itself changes.
    QCOMPARE(outside, copy);
    QVERIFY(img.pixel(4, 4) != copy.pixel(4, 4));
  }
};

// QTest::addColumn and QFETCH need orv::pixel_argb registered as a metatype to carry it in data
// rows.
Q_DECLARE_METATYPE(orv::pixel_argb)
ZT_TEST_MAIN(tst_image_shadow)
#include "tst_image_shadow.moc"
