// Box blur, transparent-adjacent blur and shrink from transparent. Sets the process-wide band
// count ("custom_core_count"), so it runs as an executable of its own.
#include "zt_test.h"

#include "image_stores.h"
#include "simd_skip.h"

#include "orv/exception.h"
#include "orv/global_storage.h"
#include "orv/image_crossbreed.h"
#include "orv/image_filter.h"
#include "orv/image_freeimage.h"
#include "orv/image_plane.h"
#include "orv/image_unified.h"

#include <QRegularExpression>

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
using grey_image = orv::image_unified<orv::image_simple<1>>;
using argb_image = orv::image_unified<orv::image_simple<4>>;
using q_image = orv::image_unified<orv::image_crossbreed>;
using fi_image = orv::image_unified<orv::image_freeimage>;
using orv::simd_width;

// The band count lives in process-wide storage, so it outlasts the test function that set it;
// cleanup() puts it back to 4 after each test so no test inherits another's setting.
void set_band_count(int n)
{
  orv::global_storage<std::string, int>::set("custom_core_count", n);
}

template <typename Impl>
int bytes_in(const orv::image_unified<Impl>& img)
{
  // Bytes per pixel come from the store's traits, not from the `bytes` argument given to blank();
  // byte_at steps across a row by this and bytes_of copies width times this per row.
  return orv::image_store_traits<Impl>::bytes_per_pixel(img);
}

// An image of the store with `bytes` per pixel (FreeImage: an 8-bit bitmap for 1), contents
// undefined.
template <typename Impl>
orv::image_unified<Impl> blank(int w, int h, int bytes)
{
  orv::image_unified<Impl> img(w, h, false);
  // Only the FreeImage store takes a byte count here; for the other stores `bytes` has no effect,
  // so callers must pass the store's own depth (1 for image_simple<1>, 4 otherwise) or the fill
  // loops in random_image and filled will not match the layout.
  if constexpr (std::is_same<Impl, orv::image_freeimage>::value)
    if (bytes == 1)
      img.set_bytes_per_pixel(1);
  return img;
}

// The byte k of pixel (x, y).
template <typename Impl>
unsigned char& byte_at(orv::image_unified<Impl>& img, int x, int y, int k)
{
  // Rows are reached through the stride, which can exceed width times bytes per pixel; for
  // example, with stride 40 and 4 bytes per pixel, byte 3 of pixel (2, 1) sits at 1 * 40 + 2 * 4 +
  // 3 = 51.
  const orv::detail::pixel_plane p = orv::detail::plane_of<Impl>(img);
  return p.bits[y * p.stride + x * bytes_in(img) + k];
}

// The value byte (the only one, or alpha) at (x, y).
template <typename Impl>
unsigned char& value_at(orv::image_unified<Impl>& img, int x, int y)
{
  // The value byte is the last one of the pixel, so in a 4-byte image it is byte 3, the one the
  // transparent filters test against 0.
  return byte_at(img, x, y, bytes_in(img) - 1);
}

// Random bytes; the value byte is 0 in about `zeros` percent of the pixels and otherwise
// 1 ... 255.
template <typename Impl>
orv::image_unified<Impl> random_image(int w, int h, int bytes, int zeros, unsigned seed)
{
  orv::image_unified<Impl> img = blank<Impl>(w, h, bytes);
  // A fixed seed makes the image a pure function of the arguments, so a kernel and its reference
  // can each build their own copy and still start from identical bytes.
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < bytes; ++k) {
        unsigned char v = static_cast<unsigned char>(rng());
        // The value byte takes a second draw to decide whether it is 0; otherwise 1 + v % 255
        // keeps it within 1 ... 255. With zeros = 20, the draws 0 ... 19 of rng() % 100 give 0.
        if (k == bytes - 1)
          v = int(rng() % 100) < zeros ? 0 : static_cast<unsigned char>(1 + v % 255);
        byte_at(img, x, y, k) = v;
      }
  return img;
}

// Every pixel `value` (its low bytes for 1 byte per pixel).
template <typename Impl>
orv::image_unified<Impl> filled(int w, int h, int bytes, unsigned value)
{
  orv::image_unified<Impl> img = blank<Impl>(w, h, bytes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(&byte_at(img, x, y, 0), &value, std::size_t(bytes));
  return img;
}

template <typename Impl>
QByteArray bytes_of(orv::image_unified<Impl>& img)
{
  const orv::detail::pixel_plane p = orv::detail::plane_of<Impl>(img);
  // Only width times bytes per pixel is taken from each row, so row padding never takes part in a
  // comparison and two stores with different strides can still compare equal.
  QByteArray out;
  for (int y = 0; y < p.height; ++y)
    out.append(reinterpret_cast<const char*>(p.bits + y * p.stride), p.width * bytes_in(img));
  return out;
}

template <typename Impl>
QString values_of_row(orv::image_unified<Impl>& img, int y)
{
  // The result is the value bytes of row y joined by commas, for example "255,255,254", which the
  // run-length helper in the box blur test then folds.
  QStringList cells;
  for (int x = 0; x < orv::detail::plane_of<Impl>(img).width; ++x)
    cells << QString::number(value_at(img, x, y));
  return cells.join(',');
}

template <typename Impl>
QString values_of_column(orv::image_unified<Impl>& img, int x)
{
  QStringList cells;
  for (int y = 0; y < orv::detail::plane_of<Impl>(img).height; ++y)
    cells << QString::number(value_at(img, x, y));
  return cells.join(',');
}

// One kernel by name and the scalar reference of its width, each run on the same random image.
struct kernel_case
{
  QString name;
  // With the flag false, the function runs the kernel under test, and with it true, the reference;
  // both build the same random image from (w, h, radius), so the two byte arrays are directly
  // comparable.
  std::function<QByteArray(int w, int h, int radius, bool reference)> run;
};

template <typename Impl>
using filter_call = std::function<void(orv::image_unified<Impl>&, int)>;

// The default depth is 1 only for image_simple<1>; the one-byte FreeImage cases have to pass 1
// explicitly, since blank() otherwise leaves FreeImage at its own depth.
template <typename Impl>
kernel_case make_case(const QString& name, int zeros, filter_call<Impl> kernel, filter_call<Impl> reference,
                      int bytes = std::is_same<Impl, orv::image_simple<1>>::value ? 1 : 4)
{
  return {name, [=](int w, int h, int radius, bool use_reference) {
            // The seed mixes size and radius, for example 7 x 9 with radius 2 gives 7 * 131 + 9 *
            // 17 + 2 = 1072, so each size and radius sees a different image while the kernel and
            // reference calls for the same arguments see the same one.
            orv::image_unified<Impl> img = random_image<Impl>(w, h, bytes, zeros, unsigned(w * 131 + h * 17 + radius));
            (use_reference ? reference : kernel)(img, radius);
            return bytes_of(img);
          }};
}

template <typename Impl>
filter_call<Impl> box_reference(simd_width width, bool rows, bool columns)
{
  // The reference takes the same direction flags and the vector width of the kernel it checks,
  // because the two widths may round differently and an exact match needs the reference for the
  // matching width.
  return [=](orv::image_unified<Impl>& img, int r) { orv::blur_box_reference(img, r, rows, columns, width); };
}

template <typename Impl>
filter_call<Impl> adjacent_reference(simd_width width)
{
  return [=](orv::image_unified<Impl>& img, int r) { orv::blur_transparent_adjacent_reference(img, r, width); };
}

// References of their own for the one-byte kernels, from the arithmetic alone: every window
// summed or counted position by position, pixels reached through the stores' scan lines.

// The bytes of a one-byte image, w x h, with positions outside clamped to the nearest pixel.
struct clamped_plane
{
  int w, h;
  // The values are held row-major, w * h of them, with x varying fastest.
  std::vector<int> v;

  // Coordinates outside the image are clamped to the edge, so x = -3 reads column 0 and x = w + 2
  // reads column w - 1; w and h must be at least 1 for std::clamp to have a valid range.
  int at(int x, int y) const { return v[std::size_t(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))]; }
};

template <typename Impl>
clamped_plane plane_of_bytes(const orv::image_unified<Impl>& img)
{
  // Only the first byte of each pixel is read, which for the one-byte stores is the whole pixel.
  clamped_plane p{zt::test::width_of(img), zt::test::height_of(img), {}};
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      p.v.push_back(*zt::test::pixel_bytes(img, x, y));
  return p;
}

// A float result truncated toward zero and limited to 0 ... 255.
int truncated_byte(float v)
{
  // The int conversion truncates toward zero before clamping, so 198.33 gives 198, 255.9 gives 255
  // and a negative result such as -586.5 becomes 0.
  return std::clamp(int(v), 0, 255);
}

// Transparent-adjacent blur, one byte per pixel: the row pass keeps the mean of the row window
// (0 where the pixel is 0); the column pass maps the column window sum of those means from
// half the full sum up to the full sum onto 0 ... 255, where the row pass gave not 0.
template <typename Impl>
void adjacent_bpp1_brute_force(orv::image_unified<Impl>& img, int r)
{
  const clamped_plane in = plane_of_bytes(img);
  // For r = 1: full = 765, k1 = 255 / 765, half = 382.5 and k2 = 255 / 382.5, so a column sum of
  // half maps to 0 and a column sum of full maps to 255.
  const int full = 255 * (2 * r + 1);
  const float k1 = 255 / float(full), half = 0.5f * float(full), k2 = 255 / (float(full) - half);
  clamped_plane means{in.w, in.h, {}};
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      int sum = 0;
      for (int i = -r; i <= r; ++i)
        sum += in.at(x + i, y);
      // Windows reach past the edges through clamping, so edge pixels count more than once; a
      // pixel that is 0 itself keeps a mean of 0 whatever its neighbours hold.
      means.v.push_back(in.at(x, y) == 0 ? 0 : truncated_byte(float(sum) * k1));
    }
  // The column pass reads only `means`, a separate copy, so the in-place writes to img never feed
  // back into later windows.
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      // A pixel whose row mean truncates to 0 is skipped and keeps its original value. At r = 2, a
      // lone 3 gives 3 * 0.2 = 0.6, so it stays 3; a lone 255 gives a mean of 51 and a column sum
      // of 51, and (51 - 637.5) * 0.4 clamps to 0.
      if (means.at(x, y) == 0)
        continue;
      int sum = 0;
      for (int i = -r; i <= r; ++i)
        sum += means.at(x, y + i);
      *zt::test::pixel_bytes(img, x, y) = static_cast<unsigned char>(truncated_byte((float(sum) - half) * k2));
    }
}

// Shrink from transparent: a pixel with a 0 anywhere in the image within the square of side
// 2r + 1 around it becomes 0, every other keeps its value.
template <typename Impl>
void shrink_brute_force(orv::image_unified<Impl>& img, int r)
{
  // Zeros are counted in the copy `in`, so pixels cleared during this loop do not spread further
  // than r from an original 0.
  const clamped_plane in = plane_of_bytes(img);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      int zeros = 0;
      // Here the window is cut at the image edge instead of clamped, which gives the same answer
      // for a zero test because clamping would only repeat pixels that are already inside.
      for (int j = std::max(y - r, 0); j <= std::min(y + r, in.h - 1); ++j)
        for (int i = std::max(x - r, 0); i <= std::min(x + r, in.w - 1); ++i)
          zeros += in.at(i, j) == 0;
      if (zeros > 0)
        *zt::test::pixel_bytes(img, x, y) = 0;
    }
}

template <typename Impl>
void shrink_reference(orv::image_unified<Impl>& img, int r)
{
  // The AVX2 shrink cases are checked against the library's own reference, and the SSE2 shrink
  // cases against the brute force above.
  orv::shrink_from_transparent_reference(img, r);
}

std::vector<kernel_case> kernel_cases()
{
  using s1 = orv::image_simple<1>;
  using s4 = orv::image_simple<4>;
  using cb = orv::image_crossbreed;
  using fi = orv::image_freeimage;
  // Each case's zeros percentage suits its filter: 0 for box blur, 20 for transparent-adjacent so
  // that holes are common, and 2 for shrink.
  const simd_width sse2 = simd_width::sse2, avx2 = simd_width::avx2;
  // The data rows store a case by its index into this list, which is rebuilt on each call; the
  // list has 25 cases, so reordering or inserting cases renames rows but keeps each row's kernel
  // and reference paired.
  return {
      make_case<s1>("blur_box_bpp1_sse2", 0, [](grey_image& i, int r) { orv::blur_box_bpp1_sse2(i, r, true, true); },
                    box_reference<s1>(sse2, true, true)),
      make_case<s1>("blur_box_bpp1_avx2", 0, [](grey_image& i, int r) { orv::blur_box_bpp1_avx2(i, r, true, true); },
                    box_reference<s1>(avx2, true, true)),
      make_case<s1>("blur_box_bpp1_avx2 rows", 0,
                    [](grey_image& i, int r) { orv::blur_box_bpp1_avx2(i, r, true, false); },
                    box_reference<s1>(avx2, true, false)),
      make_case<s1>("blur_box_bpp1_sse2 columns", 0,
                    [](grey_image& i, int r) { orv::blur_box_bpp1_sse2(i, r, false, true); },
                    box_reference<s1>(sse2, false, true)),
      make_case<s4>("blur_box_bpp4_sse2_simple4", 0,
                    [](argb_image& i, int r) { orv::blur_box_bpp4_sse2_simple4(i, r, true, true); },
                    box_reference<s4>(sse2, true, true)),
      make_case<s4>("blur_box_bpp4_avx2_simple4", 0,
                    [](argb_image& i, int r) { orv::blur_box_bpp4_avx2_simple4(i, r, true, true); },
                    box_reference<s4>(avx2, true, true)),
      make_case<s4>("blur_box_bpp4_avx2_simple4 columns", 0,
                    [](argb_image& i, int r) { orv::blur_box_bpp4_avx2_simple4(i, r, false, true); },
                    box_reference<s4>(avx2, false, true)),
      make_case<cb>("blur_box_bpp4_sse2_crossbreed", 0,
                    [](q_image& i, int r) { orv::blur_box_bpp4_sse2_crossbreed(i, r, true, true); },
                    box_reference<cb>(sse2, true, true)),
      make_case<cb>("blur_box_bpp4_avx2_crossbreed", 0,
                    [](q_image& i, int r) { orv::blur_box_bpp4_avx2_crossbreed(i, r, true, true); },
                    box_reference<cb>(avx2, true, true)),
      make_case<s1>("blur_transparent_adjacent_bpp1_sse2_simple1", 20,
                    orv::blur_transparent_adjacent_bpp1_sse2_simple1, adjacent_bpp1_brute_force<s1>),
      make_case<s1>("blur_transparent_adjacent_bpp1_avx2_simple1", 20,
                    orv::blur_transparent_adjacent_bpp1_avx2_simple1, adjacent_bpp1_brute_force<s1>),
      make_case<s4>("blur_transparent_adjacent_bpp4_sse2_simple4", 20,
                    orv::blur_transparent_adjacent_bpp4_sse2_simple4, adjacent_reference<s4>(sse2)),
      make_case<s4>("blur_transparent_adjacent_bpp4_avx2_simple4", 20,
                    orv::blur_transparent_adjacent_bpp4_avx2_simple4, adjacent_reference<s4>(avx2)),
      make_case<cb>("blur_transparent_adjacent_bpp4_sse2_crossbreed", 20,
                    orv::blur_transparent_adjacent_bpp4_sse2_crossbreed, adjacent_reference<cb>(sse2)),
      make_case<cb>("blur_transparent_adjacent_bpp4_avx2_crossbreed", 20,
                    orv::blur_transparent_adjacent_bpp4_avx2_crossbreed, adjacent_reference<cb>(avx2)),
      make_case<fi>("blur_box_bpp4_sse2_freeimage", 0,
                    [](fi_image& i, int r) { orv::blur_box_bpp4_sse2_freeimage(i, r, true, true); },
                    box_reference<fi>(sse2, true, true)),
      make_case<fi>("blur_box_bpp4_avx2_freeimage", 0,
                    [](fi_image& i, int r) { orv::blur_box_bpp4_avx2_freeimage(i, r, true, true); },
                    box_reference<fi>(avx2, true, true)),
      make_case<fi>("blur_transparent_adjacent_bpp1_sse2_freeimage", 20,
                    orv::blur_transparent_adjacent_bpp1_sse2_freeimage, adjacent_bpp1_brute_force<fi>, 1),
      make_case<fi>("blur_transparent_adjacent_bpp1_avx2_freeimage", 20,
                    orv::blur_transparent_adjacent_bpp1_avx2_freeimage, adjacent_bpp1_brute_force<fi>, 1),
      make_case<fi>("blur_transparent_adjacent_bpp4_sse2_freeimage", 20,
                    orv::blur_transparent_adjacent_bpp4_sse2_freeimage, adjacent_reference<fi>(sse2)),
      make_case<fi>("blur_transparent_adjacent_bpp4_avx2_freeimage", 20,
                    orv::blur_transparent_adjacent_bpp4_avx2_freeimage, adjacent_reference<fi>(avx2)),
      make_case<fi>("shrink_from_transparent_bpp1_sse2_freeimage", 2,
                    orv::shrink_from_transparent_bpp1_sse2_freeimage, shrink_brute_force<fi>, 1),
      make_case<fi>("shrink_from_transparent_bpp1_avx2_freeimage", 2,
                    orv::shrink_from_transparent_bpp1_avx2_freeimage, shrink_reference<fi>, 1),
      make_case<s1>("shrink_from_transparent_bpp1_sse2_simple1", 2,
                    orv::shrink_from_transparent_bpp1_sse2_simple1, shrink_brute_force<s1>),
      make_case<s1>("shrink_from_transparent_bpp1_avx2_simple1", 2,
                    orv::shrink_from_transparent_bpp1_avx2_simple1, shrink_reference<s1>),
  };
}

// Public entries for the error matrix: a QImage-backed image of the depth.
q_image q_of_depth(int bits)
{
  // Bit depths other than 8, 16 and 24 all give ARGB32, which is the 32-bit row of the error
  // matrix.
  const QImage::Format format = bits == 8    ? QImage::Format_Grayscale8
                                : bits == 16 ? QImage::Format_RGB16
                                : bits == 24 ? QImage::Format_RGB888
                                             : QImage::Format_ARGB32;
  // The 9 x 5 size matches the FreeImage image in the error matrix test, and outcome_of puts its
  // transparent pixel at (4, 2), the centre.
  return q_image(QImage(9, 5, format));
}

QByteArray q_bytes(const q_image& img)
{
  // Unlike bytes_of, this takes the whole buffer including row padding, which is enough here
  // because it only compares one image with itself before and after.
  return QByteArray(reinterpret_cast<const char*>(img.constBits()), int(img.sizeInBytes()));
}

// Runs a public entry on an image of full values with one transparent pixel: "changed",
// "unchanged" or the text of the orv::exception thrown (the image then unchanged).
template <typename Impl>
QString outcome_of(orv::image_unified<Impl>&& img, const QString& operation, int radius)
{
  const orv::detail::pixel_plane p = orv::detail::plane_of<Impl>(img);
  for (int y = 0; y < p.height; ++y)
    std::memset(p.bits + y * p.stride, 255, std::size_t(p.width * bytes_in(img)));
  // The one transparent pixel makes each operation able to change something: box blur mixes its 0
  // in, and shrink and transparent-adjacent act around it.
  value_at(img, 4, 2) = 0;
  const QByteArray before = bytes_of(img);
  try {
    if (operation == "blur_box")
      img.blur_box(radius, true, true);
    else if (operation == "blur_transparent_adjacent")
      img.blur_transparent_adjacent(radius);
    else
      img.shrink_from_transparent(radius);
  } catch (const orv::exception& e) {
    // An exception after the image was already altered is reported as "changed despite ..." so
    // that it can never match the bare error text expected in the data.
    return bytes_of(img) == before ? QString(e.what()) : QString("changed despite ") + e.what();
  }
  return bytes_of(img) == before ? "unchanged" : "changed";
}
}

class tst_image_filters : public QObject
{
  Q_OBJECT

private slots:
  // QtTest calls cleanup after every test function, including failed ones.
  void cleanup() { set_band_count(4); }

  void kernels_match_their_reference_data()
  {
    // The kernel is stored as an index into kernel_cases(), which keeps the data column a plain
    // int.
    QTest::addColumn<int>("kernel");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bands");
    const std::vector<kernel_case> cases = kernel_cases();
    // This gives every case times 4 sizes times 3 band counts, 300 rows; 1 x 1 checks the smallest
    // image and 65 x 65 is wider than one 256-bit group of bytes.
    for (int k = 0; k < int(cases.size()); ++k)
      for (const QSize size : {QSize(1, 1), QSize(7, 9), QSize(17, 33), QSize(65, 65)})
        for (int bands : {1, 3, 8})
          QTest::addRow("%s %dx%d bands %d", qPrintable(cases[std::size_t(k)].name), size.width(), size.height(),
                        bands)
              << k << size << bands;
  }

  void kernels_match_their_reference()
  {
    QFETCH(int, kernel);
    QFETCH(QSize, size);
    QFETCH(int, bands);
    // The band count is set before the run, so it is in force for the kernel and for the reference
    // alike.
    set_band_count(bands);
    const kernel_case c = kernel_cases()[std::size_t(kernel)];
    // Selection is by substring, so a case name must contain "_avx2" exactly when it runs an AVX2
    // kernel.
    if (c.name.contains("_avx2"))
      ZT_SKIP_WITHOUT_AVX2();
    // Radius 40 exceeds every size but 65, so most windows reach past both edges of the image.
    for (int radius : {1, 2, 5, 40}) {
      const QByteArray got = c.run(size.width(), size.height(), radius, false);
      const QByteArray want = c.run(size.width(), size.height(), radius, true);
      QVERIFY2(got == want, qPrintable(QString("radius %1").arg(radius)));
    }
  }

  // The two widths agree where the kernels have no vector groups, and differ by at most one
  // per pass where they have.
  void widths_agree_within_the_rounding_data()
  {
    QTest::addColumn<QString>("sse2");
    QTest::addColumn<QString>("avx2");
    QTest::addColumn<int>("bound");
    // The last column is the largest byte difference allowed anywhere between the two widths'
    // results on the same image.
    QTest::newRow("box one byte") << "blur_box_bpp1_sse2" << "blur_box_bpp1_avx2" << 2;
    QTest::newRow("box four bytes") << "blur_box_bpp4_sse2_simple4" << "blur_box_bpp4_avx2_simple4" << 1;
    QTest::newRow("transparent-adjacent one byte") << "blur_transparent_adjacent_bpp1_sse2_freeimage"
                                                   << "blur_transparent_adjacent_bpp1_avx2_freeimage" << 0;
    QTest::newRow("shrink") << "shrink_from_transparent_bpp1_sse2_simple1"
                            << "shrink_from_transparent_bpp1_avx2_simple1" << 0;
  }

  void widths_agree_within_the_rounding()
  {
    QFETCH(QString, sse2);
    QFETCH(QString, avx2);
    QFETCH(int, bound);
    ZT_SKIP_WITHOUT_AVX2();
    const std::vector<kernel_case> cases = kernel_cases();
    const auto named = [&](const QString& name) {
      // The dereference expects each name in the data to match a case name exactly.
      return *std::find_if(cases.begin(), cases.end(), [&](const kernel_case& c) { return c.name == name; });
    };
    for (int bands : {1, 3}) {
      set_band_count(bands);
      // Both widths get the same 65 x 65 random image at radius 3, since the seed depends only on
      // size and radius.
      const QByteArray a = named(sse2).run(65, 65, 3, false);
      const QByteArray b = named(avx2).run(65, 65, 3, false);
      int worst = 0;
      for (int i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(quint8(a[i])) - int(quint8(b[i]))));
      QVERIFY2(worst <= bound, qPrintable(QString::number(worst)));
    }
  }

  // Worked values: a uniform 255 image of 20 rows and 40 columns, radius 20, one band.
  void box_blur_rounds_groups_and_truncates_single_values_data()
  {
    QTest::addColumn<bool>("avx2");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<QString>("row0");    // first row (column pass) or column 0 (row pass)
    QTest::addColumn<QString>("column0");
    QTest::newRow("128-bit rows: every row single") << false << true << QString("254") << QString("254");
    QTest::newRow("256-bit rows: rows 0-15 in groups") << true << true << QString("255") << QString("255x16,254x4");
    QTest::newRow("128-bit columns: 32 in groups") << false << false << QString("255x32,254x8") << QString("255");
    QTest::newRow("256-bit columns: 32 in one group") << true << false << QString("255x32,254x8") << QString("255");
  }

  void box_blur_rounds_groups_and_truncates_single_values()
  {
    QFETCH(bool, avx2);
    QFETCH(bool, rows);
    QFETCH(QString, row0);
    QFETCH(QString, column0);
    if (avx2)
      ZT_SKIP_WITHOUT_AVX2();
    set_band_count(1);
    // Radius 20 at least equals both sides of the 40 x 20 image, and only one pass runs, rows or
    // columns, so the other direction of values shows only what that single pass left.
    grey_image img = filled<orv::image_simple<1>>(40, 20, 1, 255);
    (avx2 ? orv::blur_box_bpp1_avx2 : orv::blur_box_bpp1_sse2)(img, 20, rows, !rows);
    // The helper folds comma lists into run lengths, for example "255,...,254" with 16 then 4
    // values becomes "255x16,254x4".
    const auto runs = [](const QString& values) {
      QStringList out;
      const QStringList v = values.split(',');
      for (int i = 0; i < v.size();) {
        int j = i;
        while (j < v.size() && v[j] == v[i])
          ++j;
        // Only a one-element list prints a bare value; a run of length 1 inside a longer list
        // still gets "x1".
        out << (j - i == 1 && v.size() == 1 ? v[i] : v[i] + "x" + QString::number(j - i));
        i = j;
      }
      return out.join(',');
    };
    // A row that is all one value, such as "255x40", is folded to "255" so the data can state a
    // uniform row or column as a single number.
    QCOMPARE(runs(values_of_row(img, 0)).replace(QRegularExpression("^(\\d+)x40$"), "\\1"), row0);
    QCOMPARE(runs(values_of_column(img, 0)).replace(QRegularExpression("^(\\d+)x20$"), "\\1"), column0);
  }

  void box_blur_keeps_uniform_four_byte_images()
  {
    // Radius 300 exceeds both sides of the 37 x 5 image, and a uniform image must come out byte
    // for byte unchanged at every radius and band count.
    const bool avx2 = zt::test::avx2_kernels_run_here();
    for (int bands : {1, 3})
      for (int radius : {1, 7, 300}) {
        set_band_count(bands);
        argb_image a = filled<orv::image_simple<4>>(37, 5, 4, 0x80C0FF01u);
        // b takes the untouched pixels before a is blurred, so the AVX2 kernel starts from the
        // same input and its result is compared with the SSE2 one.
        argb_image b = a;
        orv::blur_box_bpp4_sse2_simple4(a, radius, true, true);
        argb_image uniform = filled<orv::image_simple<4>>(37, 5, 4, 0x80C0FF01u);
        QCOMPARE(bytes_of(a), bytes_of(uniform));
        if (avx2) {
          orv::blur_box_bpp4_avx2_simple4(b, radius, true, true);
          QCOMPARE(bytes_of(b), bytes_of(a));
        }
      }
  }

  void box_blur_in_one_direction_drops_metadata_and_format()
  {
    QImage rgb(6, 4, QImage::Format_RGB32);
    rgb.fill(Qt::red);
    q_image both(rgb), one(rgb);
    for (q_image* img : {&both, &one}) {
      img->exif["Make"] = "x";
      img->is_jpeg = true;
    }
    // Both passes keep the RGB32 format, the exif entry and the JPEG flag, while a single pass
    // yields ARGB32 with both cleared; the pixel at (3, 2) stays red because the image is uniform.
    both.blur_box(2, true, true);
    one.blur_box(2, false, true);
    QCOMPARE(both.format(), QImage::Format_RGB32);
    QCOMPARE(both.exif.size(), std::size_t(1));
    QVERIFY(both.is_jpeg);
    QCOMPARE(one.format(), QImage::Format_ARGB32);
    QVERIFY(one.exif.empty());
    QVERIFY(!one.is_jpeg);
    QCOMPARE(one.pixel(3, 2), rgb.pixel(3, 2));
    q_image neither(rgb);
    neither.is_jpeg = true;
    // With neither direction set, format and flag stay as they were.
    neither.blur_box(2, false, false);
    QVERIFY(neither.is_jpeg);
    QCOMPARE(neither.format(), QImage::Format_RGB32);
  }

  void freeimage_blur_in_one_direction_drops_the_profile()
  {
    for (bool both : {true, false}) {
      // For the FreeImage store the profile and the TIFF flag survive only when both passes run.
      fi_image img(6, 4, true);
      cmsHPROFILE srgb = cmsCreate_sRGBProfile();
      img.set_icc_profile(srgb);
      cmsCloseProfile(srgb);
      img.is_tiff = true;
      img.blur_box(2, true, both);
      QCOMPARE(img.get_icc_profile_handle() != nullptr, both);
      QCOMPARE(img.is_tiff, both);
      QCOMPARE(img.get(5, 3), 0xFF000000u);
    }
  }

  // Transparent-adjacent worked values; images are given as rows of values ('.' = 0,
  // '#' = 255), the result as the value rows to compare.
  void transparent_adjacent_worked_values_data()
  {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("kernel"); // sse2 or avx2
    QTest::addColumn<int>("radius");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("setup");   // "full", "border", "hole x y", "row y", "vline", "hline", "dot v"
    QTest::addColumn<QString>("probes");  // "x,y=v x,y=v ..."
    // The setups are: full is all 255, border is 255 from column 4 on, hole and row put 0 at one
    // pixel or one row, vline and hline are lines of 255 on 0, and dot is one value on 0.
    QTest::newRow("1 byte full radius 3") << 1 << "sse2" << 3 << QSize(9, 9) << "full" << "0,0=255 4,4=255";
    QTest::newRow("1 byte full radius 20") << 1 << "avx2" << 20 << QSize(9, 9) << "full" << "0,0=252 4,4=252 8,8=252";
    QTest::newRow("4 bytes full radius 50") << 4 << "sse2" << 50 << QSize(40, 9) << "full" << "0,0=253 39,8=253";
    // Worked value for "1 byte border" at r = 2: (4, 2) has the row window 0, 0, 255, 255, 255, a
    // sum of 765 and a mean of 153; the column sum is 5 * 153 = 765, and (765 - 637.5) * 0.4 = 51.
    QTest::newRow("1 byte border") << 1 << "sse2" << 2 << QSize(10, 5) << "border"
                                   << "3,2=0 4,2=51 5,2=153 6,2=255 9,0=255";
    QTest::newRow("4 bytes border") << 4 << "avx2" << 2 << QSize(10, 5) << "border"
                                    << "4,2=0 5,2=51 6,2=255 9,4=255";
    QTest::newRow("4 bytes hole 9x9") << 4 << "avx2" << 1 << QSize(9, 9) << "hole 4 4"
                                      << "4,4=0 4,3=85 4,5=85 3,3=141 5,4=141 3,5=141 0,0=255";
    QTest::newRow("1 byte hole 9x9") << 1 << "sse2" << 1 << QSize(9, 9) << "hole 4 4"
                                     << "4,4=0 4,3=85 4,5=85 3,3=198 5,4=198 0,0=255";
    QTest::newRow("4 bytes hole 32x9 sse2") << 4 << "sse2" << 1 << QSize(32, 9) << "hole 16 4"
                                            << "16,4=0 16,3=85 16,5=85 15,3=142 17,4=142 15,5=142";
    QTest::newRow("4 bytes hole 32x9 avx2") << 4 << "avx2" << 1 << QSize(32, 9) << "hole 16 4"
                                            << "16,4=0 16,3=85 16,5=85 15,3=142 17,4=142 15,5=142";
    QTest::newRow("4 bytes row 32x9") << 4 << "avx2" << 1 << QSize(32, 9) << "row 4"
                                      << "0,4=0 31,4=0 5,3=85 20,5=85 7,2=255 0,0=255";
    QTest::newRow("4 bytes vertical line") << 4 << "sse2" << 1 << QSize(7, 7) << "vline" << "3,0=255 3,3=255 3,6=255";
    QTest::newRow("1 byte vertical line") << 1 << "sse2" << 1 << QSize(7, 7) << "vline" << "3,0=0 3,3=0";
    QTest::newRow("4 bytes horizontal line") << 4 << "avx2" << 1 << QSize(7, 7) << "hline" << "0,3=0 3,3=0";
    QTest::newRow("1 byte dot of 3") << 1 << "sse2" << 2 << QSize(7, 7) << "dot 3" << "3,3=3";
    QTest::newRow("1 byte dot of 255") << 1 << "sse2" << 2 << QSize(7, 7) << "dot 255" << "3,3=0";
  }

  void transparent_adjacent_worked_values()
  {
    QFETCH(int, bytes);
    QFETCH(QString, kernel);
    QFETCH(int, radius);
    QFETCH(QSize, size);
    QFETCH(QString, setup);
    QFETCH(QString, probes);
    if (kernel == "avx2")
      ZT_SKIP_WITHOUT_AVX2();
    set_band_count(1);
    const QStringList s = setup.split(' ');
    // The closing fallback returns 255 only for "full", since border, hole and row return earlier;
    // setups not listed fall through to 0.
    const bool full = s[0] == "full" || s[0] == "border" || s[0] == "hole" || s[0] == "row";
    const auto value = [&](int x, int y) -> int {
      if (s[0] == "border")
        return x >= 4 ? 255 : 0;
      if (s[0] == "hole")
        return x == s[1].toInt() && y == s[2].toInt() ? 0 : 255;
      if (s[0] == "row")
        return y == s[1].toInt() ? 0 : 255;
      if (s[0] == "vline")
        return x == 3 ? 255 : 0;
      if (s[0] == "hline")
        return y == 3 ? 255 : 0;
      if (s[0] == "dot")
        return x == 3 && y == 3 ? s[1].toInt() : 0;
      return full ? 255 : 0;
    };
    const bool avx2 = kernel == "avx2";
    // The generic lambda serves both image types and reports each failing probe with the value
    // actually found.
    const auto check = [&](auto& img) {
      for (const QString& probe : probes.split(' ')) {
        const QStringList p = probe.split(QRegularExpression("[,=]"));
        QVERIFY2(value_at(img, p[0].toInt(), p[1].toInt()) == p[2].toInt(),
                 qPrintable(probe + " got " + QString::number(value_at(img, p[0].toInt(), p[1].toInt()))));
      }
    };
    if (bytes == 1) {
      grey_image img = filled<orv::image_simple<1>>(size.width(), size.height(), 1, 0);
      for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
          value_at(img, x, y) = static_cast<unsigned char>(value(x, y));
      (avx2 ? orv::blur_transparent_adjacent_bpp1_avx2_simple1 : orv::blur_transparent_adjacent_bpp1_sse2_simple1)(
          img, radius);
      check(img);
    } else {
      // The colour bytes start as 0x123456 and the value byte as 0, after which value() sets the
      // value byte; the loop at the end then requires the kernel to leave the colour bytes alone.
      argb_image img = filled<orv::image_simple<4>>(size.width(), size.height(), 4, 0x00123456u);
      for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
          value_at(img, x, y) = static_cast<unsigned char>(value(x, y));
      (avx2 ? orv::blur_transparent_adjacent_bpp4_avx2_simple4 : orv::blur_transparent_adjacent_bpp4_sse2_simple4)(
          img, radius);
      check(img);
      for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
          QCOMPARE(img.get(x, y).value & 0xFFFFFFu, 0x123456u);
    }
  }

  void shrink_worked_values_data()
  {
    QTest::addColumn<int>("radius");
    QTest::addColumn<QPoint>("zero");
    QTest::addColumn<QRect>("cleared"); // the pixels that become 0; all others keep 200
    // QRect from two points includes both corners, so (2, 2) to (4, 4) is the 3 x 3 square around
    // the hole.
    QTest::newRow("hole radius 1") << 1 << QPoint(3, 3) << QRect(QPoint(2, 2), QPoint(4, 4));
    QTest::newRow("hole radius 3") << 3 << QPoint(3, 3) << QRect(0, 0, 7, 7);
    // A 0 at (0, 1) with r = 2 clears x 0 ... 2 and y 0 ... 3, the window cut at the top and left
    // edges.
    QTest::newRow("left edge radius 2") << 2 << QPoint(0, 1) << QRect(QPoint(0, 0), QPoint(2, 3));
    // A radius near the int limit must still clear the whole image; this checks that the window
    // bounds do not overflow.
    QTest::newRow("radius beyond the image") << 2000000000 << QPoint(6, 6) << QRect(0, 0, 7, 7);
    // The point (-1, -1) means no 0 is placed, and an empty QRect contains no pixel, so every
    // value must stay 200.
    QTest::newRow("no zero") << 3 << QPoint(-1, -1) << QRect();
  }

  void shrink_worked_values()
  {
    QFETCH(int, radius);
    QFETCH(QPoint, zero);
    QFETCH(QRect, cleared);
    std::vector<void (*)(grey_image&, int)> kernels{orv::shrink_from_transparent_bpp1_sse2_simple1};
    // The AVX2 kernel is added only where it can run, so the SSE2 kernel is always checked.
    if (zt::test::avx2_kernels_run_here())
      kernels.push_back(orv::shrink_from_transparent_bpp1_avx2_simple1);
    for (int bands : {1, 3}) {
      set_band_count(bands);
      for (auto* kernel : kernels) {
        grey_image img = filled<orv::image_simple<1>>(7, 7, 1, 200);
        if (zero.x() >= 0)
          value_at(img, zero.x(), zero.y()) = 0;
        kernel(img, radius);
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 7; ++x)
            QCOMPARE(int(value_at(img, x, y)), cleared.contains(x, y) ? 0 : 200);
      }
    }
  }

  // The public entries' checks: radius first, then the bytes per pixel.
  void entries_refuse_unsupported_depths_data()
  {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("radius");
    QTest::addColumn<QString>("outcome"); // "unchanged", "changed" or the exception text
    // These texts must match the thrown messages exactly, including the word "currently" and the
    // final period.
    const QString e1 = "ERROR: box blur currently only available for a bpp of 1 or 4.";
    const QString e2 = "ERROR: blur_transparent_adjacent currently only available for a bpp of 4.";
    const QString e3 = "ERROR: shrink_from_transparent currently only available for a bpp of 1.";
    // The radius is checked first: radius 0 or a negative radius leaves even an unsupported depth
    // untouched with no error, while radius 3 on 24 bits throws.
    QTest::newRow("box 24-bit radius 0") << "blur_box" << 24 << 0 << "unchanged";
    QTest::newRow("box 24-bit radius 3") << "blur_box" << 24 << 3 << e1;
    QTest::newRow("box 16-bit radius 3") << "blur_box" << 16 << 3 << e1;
    QTest::newRow("box 8-bit radius 3") << "blur_box" << 8 << 3 << "unchanged";
    QTest::newRow("box 32-bit radius 3") << "blur_box" << 32 << 3 << "changed";
    QTest::newRow("adjacent 24-bit radius -3") << "blur_transparent_adjacent" << 24 << -3 << "unchanged";
    QTest::newRow("adjacent 24-bit radius 1") << "blur_transparent_adjacent" << 24 << 1 << e2;
    QTest::newRow("adjacent 8-bit radius 1") << "blur_transparent_adjacent" << 8 << 1 << "unchanged";
    QTest::newRow("adjacent 32-bit radius 1") << "blur_transparent_adjacent" << 32 << 1 << "changed";
    QTest::newRow("shrink 32-bit radius 0") << "shrink_from_transparent" << 32 << 0 << "unchanged";
    QTest::newRow("shrink 32-bit radius 1") << "shrink_from_transparent" << 32 << 1 << e3;
    QTest::newRow("shrink 24-bit radius 1") << "shrink_from_transparent" << 24 << 1 << e3;
    QTest::newRow("shrink 8-bit radius 1") << "shrink_from_transparent" << 8 << 1 << "unchanged";
    QTest::newRow("box radius above the sums") << "blur_box" << 32 << 4210752
                                               << "ERROR: box blur currently only available for a radius of at most "
                                                  "4210751.";
    QTest::newRow("adjacent radius above the sums")
        << "blur_transparent_adjacent" << 32 << 4210752
        << "ERROR: blur_transparent_adjacent currently only available for a radius of at most 4210751.";
  }

  void entries_refuse_unsupported_depths()
  {
    QFETCH(QString, operation);
    QFETCH(int, bits);
    QFETCH(int, radius);
    QFETCH(QString, outcome);
    QCOMPARE(outcome_of(q_of_depth(bits), operation, radius), outcome);
    // The FreeImage image copies the same depth, 1, 2 or 3 bytes for 8, 16 or 24 bits and its
    // default for 32, and goes through the same outcome check.
    fi_image fi(9, 5, false);
    if (bits != 32)
      fi.set_bytes_per_pixel(bits / 8);
    // FreeImage has 8-bit kernels: they run where the QImage store leaves 8-bit images alone.
    const bool eight_bit_kernel = bits == 8 && operation != "blur_box";
    QCOMPARE(outcome_of(std::move(fi), operation, radius), eight_bit_kernel ? QString("changed") : outcome);
  }

  void plain_stores_follow_their_type()
  {
    argb_image argb = filled<orv::image_simple<4>>(3, 3, 4, 0xFF000000u);
    QVERIFY_EXCEPTION_THROWN(argb.shrink_from_transparent(1), orv::exception);
    // Radius 0 passes on a 4-byte image where radius 1 throws, since the radius is checked before
    // the depth.
    argb.shrink_from_transparent(0);
    grey_image grey = filled<orv::image_simple<1>>(5, 5, 1, 200);
    value_at(grey, 0, 0) = 0;
    grey.shrink_from_transparent(1);
    // The 0 at (0, 0) with r = 1 clears the 2 x 2 corner, so (1, 1) becomes 0.
    QCOMPARE(int(value_at(grey, 1, 1)), 0);
    grey.blur_transparent_adjacent(1);
    // Neither call may throw, since both filters accept one-byte images of this store.
    grey.blur_box(1, true, true);
  }

  // A dispatcher, or a kernel called by name, with an image of other bytes per pixel throws
  // the assertion on the calling thread before any band runs.
  void wrong_depths_are_refused_before_any_band()
  {
    q_image grey = q_of_depth(8);
    const QByteArray before = q_bytes(grey);
    // Assertions arrive as a thrown std::string; an empty result means none was thrown.
    const auto assertion = [](const std::function<void()>& f) {
      try {
        f();
      } catch (const std::string& text) {
        return QString::fromStdString(text);
      }
      return QString();
    };
    QVERIFY(assertion([&] { orv::blur_box_bpp4(grey, 2, true, true); }).startsWith("assert \"img.bytes_per_pixel()==4\""));
    QVERIFY(assertion([&] { orv::blur_box_bpp4_avx2_crossbreed(grey, 2, true, true); })
                .startsWith("assert \"img.bytes_per_pixel()==4\""));
    QVERIFY(assertion([&] { orv::blur_transparent_adjacent_bpp4_sse2_crossbreed(grey, 2); })
                .startsWith("assert \"img.bytes_per_pixel()==4\""));
    // Even radius 0 asserts here, so this entry checks the depth before the radius, unlike the
    // public entries in the error matrix.
    QVERIFY(assertion([&] { orv::blur_box_bpp4(grey, 0, true, true); }).startsWith("assert"));
    // The buffer is unchanged after all four calls, so no band wrote before the assertion was
    // thrown.
    QCOMPARE(q_bytes(grey), before);
  }

  void dispatch_needs_avx2_or_sse41_data()
  {
    QTest::addColumn<bool>("avx2");
    QTest::addColumn<bool>("sse4_1");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("AVX2 (with or without AVX-512)") << true << true << "avx2";
    QTest::newRow("SSE4.1 only, or AVX2 unsaved by the OS") << false << true << "sse2";
    QTest::newRow("neither") << false << false << "ERROR: box blur needs a processor with SSE4.1 or AVX2.";
  }

  void dispatch_needs_avx2_or_sse41()
  {
    QFETCH(bool, avx2);
    QFETCH(bool, sse4_1);
    QFETCH(QString, chosen);
    QString got;
    try {
      // AVX2 wins whenever available, SSE4.1 alone selects the 128-bit width, and neither throws
      // an error that names the operation passed in.
      got = orv::choose_simd_width(avx2, sse4_1, "box blur") == simd_width::avx2 ? "avx2" : "sse2";
    } catch (const orv::exception& e) {
      got = e.what();
    }
    QCOMPARE(got, chosen);
  }

  // A QImage that shares its pixels with the filtered image keeps them.
  void shared_pixels_are_not_written()
  {
    QImage outside(20, 20, QImage::Format_ARGB32);
    outside.fill(0xFF808080u);
    outside.setPixel(5, 5, 0x00000000u);
    // copy() gives a separate buffer, which serves as the reference for the shared image's
    // original pixels.
    const QImage copy = outside.copy();
    q_image img;
    static_cast<orv::image_crossbreed&>(img) = outside; // shares
    img.blur_transparent_adjacent(2);
    img.blur_box(2, true, true);
    // Both filters ran on img, yet the shared QImage still equals its copy, so the writes went to
    // a buffer of img's own; the differing pixel next to the hole shows that filtering did take
    // place.
    QCOMPARE(outside, copy);
    QVERIFY(img.pixel(5, 6) != copy.pixel(5, 6));
  }
};

ZT_TEST_MAIN(tst_image_filters)
#include "tst_image_filters.moc"
