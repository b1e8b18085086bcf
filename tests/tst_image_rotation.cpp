// Sets the process-wide band count ("custom_core_count"), so it runs as an executable of its own.
#include "zt_test.h"

#include "stream_capture.h"

#include "orv/exception.h"
#include "orv/global_storage.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_rotation_kernels.h"
#include "orv/image_unified.h"
#include "orv/simd_availability.h"

#include <lcms2.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <random>

namespace
{
using orv::detail::rotation_job;
using rows_fn = orv::detail::rotation_rows;

// simple_image<N> stores N bytes per pixel. q_image is the store that is built from and converted
// back to a QImage in these tests.
template <int N>
using simple_image = orv::image_unified<orv::image_simple<N>>;
using q_image = orv::image_unified<orv::image_crossbreed>;

// The rotation reads the band count from process-wide storage under "custom_core_count". Every
// test that follows sees the value set here.
void set_band_count(int n)
{
  orv::global_storage<std::string, int>::set("custom_core_count", n);
}

template <int N>
simple_image<N> random_image(int w, int h, unsigned seed)
{
  // A fixed seed makes the same image on every run. The tests pass the width or a small constant
  // as the seed.
  std::mt19937 random(seed);
  simple_image<N> img(w, h, false);
  // count * N bytes are filled, one random byte at a time.
  for (std::int64_t i = 0; i < img.count * N; ++i)
    img.data[i] = static_cast<unsigned char>(random());
  return img;
}

template <int N>
bool same_pixels(const simple_image<N>& a, const simple_image<N>& b)
{
  // The images must match in width and height, and then byte for byte over count * N bytes.
  return a.width == b.width && a.height == b.height && std::memcmp(a.data, b.data, std::size_t(a.count) * N) == 0;
}

template <int N>
simple_image<N> run_kernel(rows_fn rows, const simple_image<N>& src, float angle, bool interpolate)
{
  // The output has the source's size, because the kernel turns within the same frame.
  simple_image<N> out(src.width, src.height, false);
  // Source and destination both use a stride of width * N bytes. The zeros are the job's remaining
  // fields. Only 3-byte images pass a pointer to the source image.
  rotation_job job{src.data, std::ptrdiff_t(src.width) * N, out.data, std::ptrdiff_t(src.width) * N,
                   src.width, src.height, interpolate, 0, 0, 0, 0, N == 3 ? reinterpret_cast<const orv::image_simple<3>*>(&src) : nullptr};
  // The angle is set through set_rotation_angle rather than written into the job directly.
  orv::detail::set_rotation_angle(job, angle);
  // The row range is inclusive, so for a height of 7 the kernel covers rows 0 to 6 in one call.
  rows(job, 0, src.height - 1);
  return out;
}

// Every store behind one face: a w x h image whose pixel (x, y) carries the label
// 1 + y * w + x in its first byte, turned, and read back by label.
struct turned
{
  // This reads the first byte of the turned pixel at (x, y). That byte holds the source label, or
  // a mix of labels when interpolating.
  std::function<int(int, int)> label;
  int width, height;
};

template <typename Store, typename Set>
turned turn_labelled(int w, int h, float angle, bool interpolate, Set set)
{
  using traits = orv::image_store_traits<Store>;
  // The labels must fit in one byte: the largest is w * h. For 19 x 11 that is 209, and for 19 x 5
  // it is 95.
  orv::image_unified<Store> img(w, h, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      set(traits::scan_line(img, y) + x * traits::bytes_per_pixel(img), 1 + y * w + x);
  // The result is held in a shared_ptr, so the label function keeps the image alive after this
  // function returns.
  auto result = std::make_shared<orv::image_unified<Store>>(img.rotated(angle, interpolate));
  return {[result](int x, int y) {
            return int(traits::scan_line(*result, y)[x * traits::bytes_per_pixel(*result)]);
          },
          traits::width(*result), traits::height(*result)};
}

turned turn_store(const QString& store, int w, int h, float angle, bool interpolate)
{
  const auto bytes = [](int n) {
    // Byte k gets label + 40 * k, so the channels differ. For example, label 5 gives 5, 45, 85,
    // 125. Only byte 0 is read back.
    return [n](unsigned char* p, int label) {
      for (int k = 0; k < n; ++k)
        p[k] = static_cast<unsigned char>(label + 40 * k);
    };
  };
  if (store == "simple1")
    return turn_labelled<orv::image_simple<1>>(w, h, angle, interpolate, bytes(1));
  if (store == "simple3")
    return turn_labelled<orv::image_simple<3>>(w, h, angle, interpolate, bytes(3));
  if (store == "simple4")
    return turn_labelled<orv::image_simple<4>>(w, h, angle, interpolate, bytes(4));
  if (store == "freeimage")
    return turn_labelled<orv::image_freeimage>(w, h, angle, interpolate, bytes(4));
  // Any other name, "crossbreed" included, uses the crossbreed store with 4 bytes per pixel.
  return turn_labelled<orv::image_crossbreed>(w, h, angle, interpolate, bytes(4));
}

QString rows_text(const turned& t)
{
  // Cells are joined by spaces and rows by " / ". A 2 x 2 identity reads "1 2 / 3 4".
  QStringList rows;
  for (int y = 0; y < t.height; ++y) {
    QStringList cells;
    for (int x = 0; x < t.width; ++x)
      cells << QString::number(t.label(x, y));
    rows << cells.join(' ');
  }
  return rows.join(" / ");
}

// The source labels a mapping (x, y) -> source position gives, as rows_text writes them.
QString expected_text(int w, int h, const std::function<QPoint(int, int)>& from)
{
  // Each cell is the label 1 + y * w + x of the source position that from gives.
  QStringList rows;
  for (int y = 0; y < h; ++y) {
    QStringList cells;
    for (int x = 0; x < w; ++x)
      cells << QString::number(1 + from(x, y).y() * w + from(x, y).x());
    rows << cells.join(' ');
  }
  return rows.join(" / ");
}
}

class tst_image_rotation : public QObject
{
  Q_OBJECT
private slots:
  // Eight bands are used in every test unless a test changes the count.
  void initTestCase() { set_band_count(8); }

  void vector_bodies_match_the_scalar_reference_data()
  {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("width");
    QTest::addColumn<float>("angle");
    QTest::addColumn<bool>("interpolate");
    // The grid gives 3 pixel sizes x 5 widths x 5 angles x 2 samplings = 150 rows. The widths run
    // from 1 to 33, most of them odd.
    for (int bytes : {1, 3, 4})
      for (int width : {1, 3, 9, 17, 33})
        for (float angle : {17.0f, -33.3f, 90.0f, 200.0f, 360.0f})
          for (bool interpolate : {false, true})
            QTest::addRow("bpp%d_w%d_%g_%s", bytes, width, double(angle), interpolate ? "bilinear" : "nearest")
                << bytes << width << angle << interpolate;
  }
  void vector_bodies_match_the_scalar_reference()
  {
    QFETCH(int, bytes);
    QFETCH(int, width);
    QFETCH(float, angle);
    QFETCH(bool, interpolate);
    const simd_availability& simd = simd_availability::instance();
    // With the width as seed, each width turns different data.
    const int height = 7;
    if (bytes == 1) {
      const auto src = random_image<1>(width, height, unsigned(width));
      // The scalar body is the reference. A vector body must match it byte for byte.
      const auto reference = run_kernel<1>(orv::detail::rotate_rows_bpp1_scalar, src, angle, interpolate);
      // The SSE bodies are compared only where SSE4.1 is present, and the AVX2 bodies only where
      // AVX2 is.
      if (simd.sse4_1)
        QVERIFY(same_pixels(run_kernel<1>(orv::detail::rotate_rows_bpp1_sse2, src, angle, interpolate), reference));
      if (simd.avx2)
        QVERIFY(same_pixels(run_kernel<1>(orv::detail::rotate_rows_bpp1_avx2, src, angle, interpolate), reference));
    } else if (bytes == 3) {
      const auto src = random_image<3>(width, height, unsigned(width));
      const auto reference = run_kernel<3>(orv::detail::rotate_rows_bpp3_scalar, src, angle, interpolate);
      if (simd.sse4_1)
        QVERIFY(same_pixels(run_kernel<3>(orv::detail::rotate_rows_bpp3_sse2, src, angle, interpolate), reference));
      QVERIFY(same_pixels(run_kernel<3>(orv::detail::rotate_rows_bpp3_avx2, src, angle, interpolate), reference));
    } else {
      const auto src = random_image<4>(width, height, unsigned(width));
      const auto reference = run_kernel<4>(orv::detail::rotate_rows_bpp4_scalar, src, angle, interpolate);
      if (simd.sse4_1)
        QVERIFY(same_pixels(run_kernel<4>(orv::detail::rotate_rows_bpp4_sse2, src, angle, interpolate), reference));
      if (simd.avx2)
        QVERIFY(same_pixels(run_kernel<4>(orv::detail::rotate_rows_bpp4_avx2, src, angle, interpolate), reference));
    }
    // A message is logged when a comparison was skipped, so a pass on such a machine shows what it
    // left out.
    if (!simd.sse4_1)
      qInfo("no SSE4.1 here: the SSE bodies were not compared");
    if (!simd.avx2)
      qInfo("no AVX2 here: the AVX2 bodies were not compared");
  }

  // The SSE bodies need SSE4.1: without it (and without AVX2) the scalar body turns the image.
  void body_follows_the_processor_features_data()
  {
    QTest::addColumn<bool>("avx2");
    QTest::addColumn<bool>("sse4_1");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("AVX2 (with or without AVX-512)") << true << true << "avx2";
    QTest::newRow("SSE4.1 only, or AVX2 unsaved by the OS") << false << true << "sse";
    QTest::newRow("neither") << false << false << "scalar";
  }
  void body_follows_the_processor_features()
  {
    QFETCH(bool, avx2);
    QFETCH(bool, sse4_1);
    QFETCH(QString, chosen);
    using namespace orv::detail;
    // Each of the nine row functions is named by its byte count and body. choose_rotation_body
    // must return the one for the given features.
    const std::map<rows_fn, QString> names{
        {rotate_rows_bpp1_scalar, "1 scalar"}, {rotate_rows_bpp1_sse2, "1 sse"}, {rotate_rows_bpp1_avx2, "1 avx2"},
        {rotate_rows_bpp3_scalar, "3 scalar"}, {rotate_rows_bpp3_sse2, "3 sse"}, {rotate_rows_bpp3_avx2, "3 avx2"},
        {rotate_rows_bpp4_scalar, "4 scalar"}, {rotate_rows_bpp4_sse2, "4 sse"}, {rotate_rows_bpp4_avx2, "4 avx2"}};
    // The choice is checked for every byte count against the same expected body kind.
    for (int bytes : {1, 3, 4})
      QCOMPARE(names.at(choose_rotation_body(bytes, avx2, sse4_1)), QString::number(bytes) + " " + chosen);
  }

  void quarter_half_and_full_turns_data()
  {
    QTest::addColumn<QString>("store");
    QTest::addColumn<bool>("interpolate");
    // There are 5 stores x 2 samplings = 10 rows.
    for (const char* store : {"simple1", "simple3", "simple4", "crossbreed", "freeimage"})
      for (bool interpolate : {false, true})
        QTest::addRow("%s_%s", store, interpolate ? "bilinear" : "nearest") << QString(store) << interpolate;
  }
  void quarter_half_and_full_turns()
  {
    // Worked numbers for the 90 degree case: result (0, 0) and (1, 0) both show source (0, 3),
    // with label 1 + 3 * 4 + 0 = 13. For 180 degrees on 4 x 2, both result rows show source row 1:
    // min(2 - 0, 1) = min(2 - 1, 1) = 1.
    QFETCH(QString, store);
    QFETCH(bool, interpolate);
    // 90: result (x, y) shows source (y, min(4 - x, 3)); the top row is lost.
    QCOMPARE(rows_text(turn_store(store, 4, 4, 90, interpolate)),
             expected_text(4, 4, [](int x, int y) { return QPoint(y, std::min(4 - x, 3)); }));
    // 180 on 4 x 2: source (min(4 - x, 3), min(2 - y, 1)).
    QCOMPARE(rows_text(turn_store(store, 4, 2, 180, interpolate)),
             expected_text(4, 2, [](int x, int y) { return QPoint(std::min(4 - x, 3), std::min(2 - y, 1)); }));
    // 360 is the identity, also on odd sizes and through the vector groups.
    for (const QSize size : {QSize(5, 3), QSize(19, 11)})
      QCOMPARE(rows_text(turn_store(store, size.width(), size.height(), 360, interpolate)),
               expected_text(size.width(), size.height(), [](int x, int y) { return QPoint(x, y); }));
  }

  // An angle that is not a number or infinite has no sine: nearest sampling repeats the first
  // source pixel, bilinear sampling gives black, on every store.
  void angle_without_sine_data()
  {
    QTest::addColumn<QString>("store");
    QTest::addColumn<float>("angle");
    QTest::addColumn<bool>("interpolate");
    // There are 5 stores x 3 angles x 2 samplings = 30 rows.
    for (const char* store : {"simple1", "simple3", "simple4", "crossbreed", "freeimage"})
      for (float angle : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()})
        for (bool interpolate : {false, true})
          QTest::addRow("%s_%g_%s", store, double(angle), interpolate ? "bilinear" : "nearest")
              << QString(store) << angle << interpolate;
  }
  void angle_without_sine()
  {
    QFETCH(QString, store);
    QFETCH(float, angle);
    QFETCH(bool, interpolate);
    // The image is 19 x 5, so 95 labels.
    const turned t = turn_store(store, 19, 5, angle, interpolate);
    // Label 1 is the first source pixel, (0, 0). Bilinear sampling gives 0 instead.
    const QString label = interpolate ? "0" : "1";
    // Each row has 19 equal cells.
    const QString row = label + QString(" " + label).repeated(18);
    const QStringList rows{row, row, row, row, row};
    QCOMPARE(rows_text(t), rows.join(" / "));
  }

  void zero_angle_copies_with_metadata_data()
  {
    QTest::addColumn<float>("angle");
    QTest::addColumn<bool>("keeps_metadata");
    QTest::newRow("zero") << 0.0f << true;
    QTest::newRow("negative_zero") << -0.0f << true;
    // A full turn gives the same pixels but drops the metadata. So only a zero angle, negative
    // zero included, takes the path that keeps it.
    QTest::newRow("full_turn") << 360.0f << false;
  }
  void zero_angle_copies_with_metadata()
  {
    QFETCH(float, angle);
    QFETCH(bool, keeps_metadata);
    auto img = random_image<4>(6, 5, 3);
    // One EXIF entry and all three file-type flags are set, so both kinds of metadata can be
    // checked.
    img.exif[QStringLiteral("Make")] = QStringLiteral("Q");
    img.is_jpeg = img.is_tiff = img.is_raw = true;
    const auto result = img.rotated(angle, true);
    QVERIFY(same_pixels(result, img));
    // Exactly one EXIF entry survives a zero angle, and none survive 360 degrees.
    QCOMPARE(result.exif.size(), keeps_metadata ? std::size_t(1) : std::size_t(0));
    QCOMPARE(result.is_jpeg && result.is_tiff && result.is_raw, keeps_metadata);
  }

  void band_count_does_not_change_the_result()
  {
    // The image is 41 x 37, odd sizes that divide evenly into neither one nor five bands.
    const auto src = random_image<4>(41, 37, 9);
    set_band_count(1);
    const auto one = src.rotated(23.5f, true);
    set_band_count(5);
    const auto five = src.rotated(23.5f, true);
    // The count is set back to 8 before the check. A failing QVERIFY returns early and would
    // otherwise leave 5 bands for later tests.
    set_band_count(8);
    QVERIFY(same_pixels(one, five));
  }

  void qimage_store_matches_plain_store()
  {
    const auto src = random_image<4>(21, 13, 4);
    q_image q(21, 13, false);
    // Pixels are copied row by row through line(y), 21 * 4 = 84 bytes per row.
    for (int y = 0; y < 13; ++y)
      std::memcpy(q.line(y), src.data + y * 21 * 4, 21 * 4);
    for (bool interpolate : {false, true}) {
      const auto plain = src.rotated(-47, interpolate);
      const q_image turned = q.rotated(-47, interpolate);
      // The turned QImage store must come out as ARGB32.
      QCOMPARE(turned.format(), QImage::Format_ARGB32);
      for (int y = 0; y < 13; ++y)
        QVERIFY(std::memcmp(turned.line(y), plain.data + y * 21 * 4, 21 * 4) == 0);
    }
  }

  void freeimage_store_matches_plain_store()
  {
    const auto src = random_image<4>(19, 11, 6);
    orv::image_unified<orv::image_freeimage> img(19, 11, false);
    for (int y = 0; y < 11; ++y)
      std::memcpy(img.data_row(y), src.data + y * 19 * 4, 19 * 4);
    // This checks that the profile loaded before it is attached. The local handle is then closed.
    void* profile = orv::load_adobe_rgb_profile();
    QVERIFY(profile);
    img.set_icc_profile(profile);
    cmsCloseProfile(profile);
    QVERIFY(img.get_icc_profile_handle() != nullptr);
    img.exif[QStringLiteral("Make")] = QStringLiteral("Q");
    for (bool interpolate : {false, true}) {
      const auto plain = src.rotated(71, interpolate);
      const auto turned = img.rotated(71, interpolate);
      QCOMPARE(turned.bytes_per_pixel(), 4);
      // The turned image carries neither the ICC profile nor the EXIF entry, though its pixels
      // match the plain store's.
      QVERIFY(turned.get_icc_profile_handle() == nullptr);
      QVERIFY(turned.exif.empty());
      for (int y = 0; y < 11; ++y)
        QVERIFY(std::memcmp(turned.data_row(y), plain.data + y * 19 * 4, 19 * 4) == 0);
    }
  }

  void freeimage_of_another_depth_is_refused()
  {
    orv::image_unified<orv::image_freeimage> img(6, 6, true);
    // Depths of 1 and 3 bytes per pixel must both make rotated throw orv::exception, with either
    // sampling.
    img.set_bytes_per_pixel(1);
    QCOMPARE(img.bytes_per_pixel(), 1);
    QVERIFY_EXCEPTION_THROWN(img.rotated(10, false), orv::exception);
    img.set_bytes_per_pixel(3);
    QVERIFY_EXCEPTION_THROWN(img.rotated(10, true), orv::exception);
  }

  void corners_repeat_edge_pixels()
  {
    const auto src = random_image<4>(12, 5, 11);
    // At 45 degrees the result's corners lie outside the turned source. Each corner must repeat
    // some pixel from the source's border.
    const auto result = src.rotated(45, false);
    for (const QPoint corner : {QPoint(0, 0), QPoint(11, 0), QPoint(0, 4), QPoint(11, 4)}) {
      bool on_edge = false;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x)
          if ((x == 0 || y == 0 || x == 11 || y == 4) &&
              src.get(x, y).value == result.get(corner.x(), corner.y()).value)
            on_edge = true;
      QVERIFY(on_edge);
    }
  }

  void empty_image_gives_empty_result()
  {
    // A zero width keeps the height: 0 x 4 turns into 0 x 4.
    const simple_image<3> img(0, 4, false);
    const auto result = img.rotated(30, true);
    QCOMPARE(result.width, 0);
    QCOMPARE(result.height, 4);
    // A default-constructed q_image is null, and so is its turn.
    const q_image q;
    QVERIFY(q.rotated(30, false).isNull());
  }

  void qimage_of_another_depth_is_refused()
  {
    QImage source(6, 6, QImage::Format_RGB888);
    source.fill(Qt::blue);
    const q_image img(source);
    // An RGB888 image is refused, and the source must compare equal to the original QImage
    // afterwards.
    QVERIFY_EXCEPTION_THROWN(img.rotated(10, true), orv::exception);
    QCOMPARE(QImage(img), source);
  }

  void timer_names_the_signature()
  {
    const auto img = random_image<1>(3, 3, 1);
    // The capture is set up before both calls, so the timer lines of the zero-angle call and the
    // 12-degree call are collected together.
    zt::test::stream_capture out(std::cout);
    img.rotated(0, false);
    img.rotated(12, false);
    // This is the member's full signature as the function-name macro writes it, with the template
    // argument in brackets.
    const std::string name = "orv::image_unified<Impl> orv::image_unified<orv::image_simple<1>>::rotated(float, bool) "
                             "const [Impl = orv::image_simple<1>]";
    const std::string text = out.text();
    const auto first = text.find(name);
    QVERIFY(first != std::string::npos);
    // The signature must appear at least twice in the captured output.
    QVERIFY(text.find(name, first + 1) != std::string::npos);
  }
};

ZT_TEST_MAIN(tst_image_rotation)
#include "tst_image_rotation.moc"
