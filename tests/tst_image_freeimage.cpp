/*
 * Tests the FreeImage-backed image store, alone and inside the unified wrapper: construction and
 * fills, row layout, copying and moving, conversion into the plain and Qt-based stores,
 * orientation, tone changes and ICC profile handling. The helpers build a 32-bit image whose blue
 * bytes hold labels and print such an image as a grid of letters. They also make an sRGB profile
 * with Little CMS and return the text of an assertion thrown as a std::string. Each test stands
 * alone, and a slot ending in _data supplies the rows for the slot of the same name.
 */
#include "stream_capture.h"
#include "zt_test.h"

#include "orv/exception.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"
#include "orv/monitor_profile_helper.h"

#include <FreeImage.h>
#include <lcms2.h>

#include <cstring>
#include <iostream>

namespace
{
using fi_image = orv::image_unified<orv::image_freeimage>;

// A 32-bit image whose pixel (x, y) holds the label 1 + y * w + x in its blue byte.
fi_image labelled(int w, int h)
{
  fi_image img(w, h, true);
  // The label goes in the blue byte so that rows_text can read it back from the low byte; with w =
  // 3, pixel (2, 1) gets 1 + 1 * 3 + 2 = 6, printed as 'f'.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.get(x, y) = 0xFF000000u | orv::pixel_argb(1 + y * w + x);
  return img;
}

// Prints label 1 as 'a', joins cells with spaces and rows with " / ", so labelled(3, 2) reads "a b
// c / d e f"; labels above 26 run past 'z'.
QString rows_text(const fi_image& img)
{
  QStringList rows;
  for (int y = 0; y < img.height(); ++y) {
    QStringList cells;
    for (int x = 0; x < img.width(); ++x)
      cells << QString(QChar('a' + int(img.get(x, y) & 0xFF) - 1));
    rows << cells.join(' ');
  }
  return rows.join(" / ");
}

// The caller owns the returned handle and must close it; the tests close it right after
// set_icc_profile, so the later checks rely on the image keeping what it needs.
void* srgb_profile()
{
  return cmsCreate_sRGBProfile();
}

// Returns an empty string when call returns normally; exceptions of other types pass through.
QString thrown_assertion(const std::function<void()>& call)
{
  try {
    call();
  } catch (const std::string& text) {
    return QString::fromStdString(text);
  }
  return {};
}
}

class tst_image_freeimage : public QObject
{
  Q_OBJECT
private slots:
  // Three 1-byte pixels take 3 bytes, yet a row is 4, so pixels must be reached by bytes_per_line
  // and never by width times depth.
  void eight_bit_fill_covers_every_pixel()
  {
    orv::image_freeimage img(3, 2, orv::pixel_w(7));
    QCOMPARE(img.bytes_per_pixel(), 1);
    QCOMPARE(img.bytes_per_line(), 4);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        QCOMPARE(int(*img.get_byte(x, y)), 7);
  }

  void size_constructor_fills_opaque_black_top_down()
  {
    fi_image img(4, 3, true);
    QCOMPARE(img.width(), 4);
    QCOMPARE(img.height(), 3);
    QCOMPARE(img.bytes_per_pixel(), 4);
    QCOMPARE(img.get(3, 2), orv::pixel_argb(0xFF000000u));
    img.get(1, 0) = 0x11223344u;
    // Writing through get(1, 0) lands at index 1 of data_row(0), so data row 0 is the top row that
    // get calls y = 0.
    QCOMPARE(reinterpret_cast<orv::pixel_argb*>(img.data_row(0))[1], orv::pixel_argb(0x11223344u));
    // Coordinates outside the image, on either side, read as opaque black rather than failing.
    QCOMPARE(img.get(-5, -1), orv::pixel_argb(0xFF000000u));
    QCOMPARE(img.get(9, 0), orv::pixel_argb(0xFF000000u));
    QVERIFY(bool(img));
    // 4 x 3 pixels of 4 bytes give 48.
    QCOMPARE(img.size(), 48);
    QCOMPARE(img.number_of_bitplanes(), 1);
  }

  void empty_image_has_no_pixels()
  {
    orv::image_freeimage img;
    QVERIFY(!img);
    QCOMPARE(img.width(), 0);
    QVERIFY(img.data() == nullptr);
    const orv::image_access_argb32 view = img.to_image_access_argb32();
    QVERIFY(view.data == nullptr);
    QCOMPARE(view.width, 0);
    // Setting a depth on an empty image leaves it empty.
    img.set_bytes_per_pixel(4);
    QVERIFY(!img);
  }

  void one_bit_bitmap_is_false()
  {
    orv::image_freeimage img(5, 1, orv::pixel_argb(0xFFFFFFFFu));
    // The thresholded bitmap is a separate one owned here and unloaded below; the store's own
    // bitmap stays at 32 bits.
    FIBITMAP* one = FreeImage_Threshold(img.get_bitmap(), 128);
    QVERIFY(one);
    QCOMPARE(FreeImage_GetBPP(one), 1u);
    QCOMPARE(int(FreeImage_GetBPP(img.get_bitmap())), 32);
    FreeImage_Unload(one);
  }

  void copy_assignment_copies_every_row()
  {
    orv::image_freeimage a(5, 2, orv::pixel_argb(0xFF010203u)), b(5, 2, orv::pixel_argb(0xFF000000u));
    a.set_bytes_per_pixel(3);
    b.set_bytes_per_pixel(3);
    FIBITMAP* before = b.get_bitmap();
    b = a;
    QCOMPARE(b.get_bitmap(), before); // same shape: rows copied into the existing bitmap
    // Five 3-byte pixels give 15 bytes, so the row padding is left out of the comparison.
    for (int y = 0; y < 2; ++y)
      QCOMPARE(std::memcmp(a.data_row(y), b.data_row(y), 15), 0);
  }

  void copies_are_independent_and_keep_the_profile()
  {
    fi_image img(2, 2, true);
    void* srgb = srgb_profile();
    img.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    img.exif["Model"] = "X";
    // The copy must carry the profile handle, its transform, the profile bytes and the EXIF map.
    fi_image copy(img);
    QVERIFY(copy.get_icc_profile_handle() != nullptr);
    QVERIFY(copy.get_icc_profile_transform() != nullptr);
    QVERIFY(copy.get_icc_profile()->size > 0);
    QCOMPARE(copy.exif["Model"], QString("X"));
    copy.get(0, 0) = 0x12345678u;
    // Writing to the copy leaves the source pixel as it was.
    QCOMPARE(img.get(0, 0), orv::pixel_argb(0xFF000000u));
    fi_image assigned;
    assigned = img;
    QVERIFY(assigned.get_icc_profile_handle() != nullptr);
    fi_image moved(std::move(assigned));
    QVERIFY(moved.get_icc_profile_handle() != nullptr);
    // The moved-from image is left empty.
    QVERIFY(!assigned);
  }

  void set_bytes_per_pixel_other_values_change_nothing()
  {
    orv::image_freeimage img(3, 3, orv::pixel_argb(0xFF102030u));
    FIBITMAP* before = img.get_bitmap();
    // A depth other than those the store takes keeps the same bitmap.
    img.set_bytes_per_pixel(5);
    QCOMPARE(img.get_bitmap(), before);
    img.set_bytes_per_pixel(8);
    QCOMPARE(img.bytes_per_pixel(), 8);
  }

  void convert_to_8_bits_data()
  {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("grey");
    QTest::newRow("from_32") << 4 << 20;
    QTest::newRow("from_64") << 8 << 20;
  }
  void convert_to_8_bits()
  {
    QFETCH(int, bytes);
    QFETCH(int, grey);
    orv::image_freeimage img(2, 1, orv::pixel_argb(0xFF1E140Au)); // bytes 10, 20, 30, 255
    img.set_bytes_per_pixel(bytes);
    img.convert_to_8_bits();
    QCOMPARE(img.bytes_per_pixel(), 1);
    // One level either way allows for rounding; both source depths must reach the same grey.
    QVERIFY(std::abs(int(*img.get_byte(1, 0)) - grey) <= 1);
  }

  void convert_to_8_bits_of_24_bits_asserts()
  {
    orv::image_freeimage img(2, 1, orv::pixel_argb(0xFF1E140Au));
    img.set_bytes_per_pixel(3);
    // A 24-bit image is rejected with the failed condition in the message, while a 1-byte image is
    // left as it is, keeping 3.
    QVERIFY(thrown_assertion([&] { img.convert_to_8_bits(); }).contains("\"bpp==4||bpp==8\""));
    orv::image_freeimage grey(2, 1, orv::pixel_w(3));
    grey.convert_to_8_bits();
    QCOMPARE(int(*grey.get_byte(0, 0)), 3);
  }

  void get_asserts_four_bytes_per_pixel()
  {
    orv::image_freeimage img(2, 1, orv::pixel_w(3));
    const QString text = thrown_assertion([&] { img.get(0, 0); });
    // The comparison is exact, so any change to the assertion's wording or to where it sits in the
    // header breaks this test.
    QCOMPARE(text, QString("assert \"bpp_==4\" failed at orv_toolkit/orv/image_simple.h:1022 in "
                           "orv::pixel_argb &orv::image_freeimage::get(int, int) const\n"));
  }

  void plain_stores_from_freeimage()
  {
    orv::image_freeimage img(3, 2, orv::pixel_argb(0xFF1E140Au)); // blue 10, green 20, red 30
    const orv::image_simple<1> grey(img);
    // The single channel takes the green byte, 20 here.
    QCOMPARE(int(grey.get(2, 1)[0]), 20);
    const orv::image_simple<4> words(img);
    QCOMPARE(words.get(2, 1).value, orv::pixel_argb(0xFF1E140Au));
    bool thrown = false;
    try {
      // A 3-channel store can't be made from 32-bit pixels; it is made once the source is 3 bytes
      // a pixel.
      orv::image_simple<3> rgb(img);
    } catch (const orv::exception& e) {
      thrown = QString(e.what()) == "ERROR: unsupported image conversion.";
    }
    QVERIFY(thrown);
    img.set_bytes_per_pixel(3);
    const orv::image_simple<3> rgb(img);
    QCOMPARE(int(rgb.get(1, 1)[0]), 30); // red first
    QCOMPARE(int(rgb.get(1, 1)[1]), 20);
    QCOMPARE(int(rgb.get(1, 1)[2]), 10);
  }

  void empty_image_gives_empty_plain_stores()
  {
    const orv::image_freeimage empty;
    const orv::image_simple<1> grey(empty);
    const orv::image_simple<3> rgb(empty);
    const orv::image_simple<4> words(empty);
    QCOMPARE(grey.width + grey.height + rgb.width + rgb.height + words.width + words.height, 0);
    QVERIFY(grey.data == nullptr && rgb.data == nullptr && words.data == nullptr);
  }

  void to_crossbreed_keeps_the_words()
  {
    fi_image img = labelled(3, 2);
    img.get(2, 1) = 0x80FF0102u;
    // The ARGB words pass over as they are, partial alpha 0x80 included, and label 1 becomes
    // 0xFF000001; EXIF is not carried.
    const auto q = img.to_crossbreed();
    QCOMPARE(q.format(), QImage::Format_ARGB32);
    QCOMPARE(q.pixel(2, 1), QRgb(0x80FF0102u));
    QCOMPARE(q.pixel(0, 0), QRgb(0xFF000001u));
    QVERIFY(q.exif.empty());
  }

  void to_crossbreed_of_other_stores()
  {
    orv::image_unified<orv::image_simple<4>> plain(2, 2, true);
    plain.get(1, 1).value = 0x11223344u;
    const auto from_plain = plain.to_crossbreed();
    QCOMPARE(from_plain.pixel(1, 1), QRgb(0x11223344u));
    QCOMPARE(from_plain.pixel(0, 0), QRgb(0xFF000000u));
    QImage grey(3, 1, QImage::Format_Grayscale8);
    grey.fill(9);
    orv::image_unified<orv::image_crossbreed> q(grey);
    q.exif["A"] = "b";
    const auto copy = q.to_crossbreed();
    // A copy of a Qt-based image keeps its grey format in a buffer of its own and drops the EXIF
    // map; an empty plain store gives a null QImage.
    QCOMPARE(copy.format(), QImage::Format_Grayscale8);
    QVERIFY(copy.exif.empty());
    QVERIFY(copy.constBits() != q.constBits());
    QVERIFY(orv::image_unified<orv::image_simple<4>>().to_crossbreed().isNull());
  }

  void orientation_data()
  {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("rows");
    // Each row is the 3 x 2 labelled image after the code; "transpose" (5), for example, turns it
    // 2 x 3 with (x, y) going to (y, x), so it reads "a d / b e / c f".
    QTest::newRow("mirror") << 2 << "c b a / f e d";
    QTest::newRow("rotate_180") << 3 << "f e d / c b a";
    QTest::newRow("mirror_vertical") << 4 << "d e f / a b c";
    QTest::newRow("transpose") << 5 << "a d / b e / c f";
    QTest::newRow("rotate_270") << 6 << "c f / b e / a d";
    QTest::newRow("transverse") << 7 << "f c / e b / d a";
    QTest::newRow("rotate_90") << 8 << "d a / e b / f c";
    QTest::newRow("none") << 1 << "a b c / d e f";
  }
  void orientation()
  {
    QFETCH(int, code);
    QFETCH(QString, rows);
    fi_image img = labelled(3, 2);
    void* srgb = srgb_profile();
    img.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    const unsigned profile_size = img.get_icc_profile()->size;
    img.is_raw = true;
    img.correct_orientation(code);
    QCOMPARE(rows_text(img), rows);
    // Reorienting must keep the profile bytes, the opened handle and the raw flag.
    QCOMPARE(img.get_icc_profile()->size, profile_size);
    QVERIFY(img.get_icc_profile_handle() != nullptr);
    QVERIFY(img.is_raw);
  }

  void orientation_leaves_other_depths_alone()
  {
    fi_image img = labelled(3, 2);
    img.set_bytes_per_pixel(3);
    zt::test::stream_capture err(std::cerr);
    img.correct_orientation(8);
    QCOMPARE(img.width(), 3);
    // A 3-byte image is not reoriented, so it stays 3 wide, and a note naming the depth goes to
    // standard error.
    QVERIFY(QString::fromStdString(err.text()).contains("3 bytes per pixel"));
  }

  void gamma_and_black_white_on_32_bits()
  {
    fi_image img(2, 1, true);
    // The exponent acts on each colour channel while alpha 0x4D passes through; 255 · (128 /
    // 255)^0.4545 ≈ 186.6 gives 186.
    img.get(0, 0) = 0x4D808040u; // alpha 0x4D, red 128, green 128, blue 64
    img.get(1, 0) = 0x4D010101u;
    img.gamma(0.45454544f);
    QCOMPARE(img.get(0, 0), orv::pixel_argb(0x4DBABA88u)); // 186, 186, 136
    QCOMPARE(img.get(1, 0), orv::pixel_argb(0x4D151515u)); // 21
    fi_image four(4, 1, true);
    const int greys[] = {10, 20, 30, 40};
    for (int i = 0; i < 4; ++i)
      four.get(i, 0) = 0x80000000u | orv::pixel_argb(greys[i]) * 0x010101u;
    // With the argument 0 the greys 10 to 40 spread nearly across 0 to 255, and alpha 0x80 is
    // kept.
    four.adjust_black_white(0.0f);
    const int expected[] = {2, 85, 169, 252};
    for (int i = 0; i < 4; ++i)
      QCOMPARE(four.get(i, 0), 0x80000000u | orv::pixel_argb(expected[i]) * 0x010101u);
  }

  void gamma_and_black_white_on_64_bits()
  {
    fi_image img(3, 1, true);
    img.set_bytes_per_pixel(8);
    auto* p = reinterpret_cast<quint16*>(img.data_row(0));
    const quint16 values[] = {0, 1, 65535};
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 4; ++k)
        p[4 * i + k] = k == 3 ? 1234 : values[i];
    img.gamma(0.45454544f);
    // Channel 1 of pixel 1: 65535 · (1 / 65535)^0.4545 ≈ 424; 65535 stays, and alpha 1234 at
    // indices 7 and 11 is untouched by both steps.
    QCOMPARE(int(p[4]), 424);
    QCOMPARE(int(p[8]), 65535);
    QCOMPARE(int(p[7]), 1234);
    img.adjust_black_white(0.0f);
    QCOMPARE(int(p[11]), 1234);
  }

  void tones_report_24_bits()
  {
    fi_image img(2, 2, true);
    img.set_bytes_per_pixel(3);
    zt::test::stream_capture out(std::cout);
    img.gamma(2.0f);
    img.adjust_black_white(1.0f);
    const QString text = QString::fromStdString(out.text());
    // At 3 bytes a pixel both steps only report on standard output.
    QVERIFY(text.contains("gamma does not support images with 3 bytes per pixel. Only 1, 4 or 8 bytes per pixel are "
                          "supported.\n"));
    QVERIFY(text.contains("adjust_black_white does not support images with 3 bytes per pixel. Only 4 or 8 bytes per "
                          "pixel are supported.\n"));
  }

  void dummy_transform_without_profile_reports()
  {
    orv::image_freeimage img(2, 2, true);
    zt::test::stream_capture err(std::cerr);
    img.create_dummy_transform();
    QCOMPARE(QString::fromStdString(err.text()),
             QString("create_transform from_profile is nullptr. Can't create transform!\n"));
    // Without a profile no transform in either direction is made.
    QVERIFY(img.get_icc_profile_transform() == nullptr);
    QVERIFY(img.get_icc_profile_transform_reverse() == nullptr);
  }

  void removing_the_profile_keeps_the_transforms()
  {
    orv::image_freeimage img(2, 2, true);
    void* srgb = srgb_profile();
    img.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    QVERIFY(img.profile_is_d50());
    void* transform = img.get_icc_profile_transform();
    img.set_icc_profile(static_cast<FIICCPROFILE*>(nullptr));
    QVERIFY(img.get_icc_profile_handle() == nullptr);
    QCOMPARE(img.get_icc_profile()->size, 0u);
    // Dropping the profile clears the handle and empties the bytes, but the transform pointer
    // stays as it was.
    QCOMPARE(img.get_icc_profile_transform(), transform);
    QVERIFY(!img.profile_is_d50());
  }

  void handing_back_its_own_profile_is_safe()
  {
    orv::image_freeimage img(2, 2, true);
    void* srgb = srgb_profile();
    img.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    const unsigned size = img.get_icc_profile()->size;
    // The image is handed its own profile, so the same bytes must come through unharmed.
    img.set_icc_profile(img.get_icc_profile());
    QCOMPARE(img.get_icc_profile()->size, size);
    QVERIFY(img.profile_is_d50());
    QCOMPARE(orv::monitor_profile_helper::get_profile_description(img.get_icc_profile_handle()).isEmpty(), false);
  }

  void embedded_d50_without_opened_profile_is_not_d50()
  {
    orv::image_freeimage img(2, 2, true);
    void* srgb = srgb_profile();
    img.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    orv::image_freeimage other(2, 2, true);
    other.swap_pixels(img); // other's new bitmap carries no profile, its own went to img
    QVERIFY(!other.profile_is_d50());
  }

  void fixed_point_helpers()
  {
    // In 15.16 fixed point 0.9642 · 65536 ≈ 63189.9, which becomes 63190; 0x18000 is 98304 / 65536
    // = 1.5.
    QCOMPARE(orv::cmsDoubleTo15Fixed16(0.9642), 63190);
    QCOMPARE(orv::cms15Fixed16toDouble(-65536), -1.0);
    QCOMPARE(orv::cms15Fixed16toDouble(0x00018000), 1.5);
    QCOMPARE(orv::cmsAdjustEndianess32(0x11223344u), 0x44332211u);
  }

  void adobe_rgb_resource()
  {
    void* adobe = orv::load_adobe_rgb_profile();
    QVERIFY(adobe);
    QCOMPARE(orv::monitor_profile_helper::get_profile_description(adobe), QString("Compatible with Adobe RGB (1998)"));
    orv::image_freeimage img(1, 1, true);
    img.set_icc_profile(adobe);
    cmsCloseProfile(adobe);
    QVERIFY(img.profile_is_d50());
    // Pure Adobe green lies outside sRGB: its sRGB red channel clips to 0.
    img.get(0, 0) = 0xFF00FF00u;
    unsigned char out[4] = {};
    // out receives the pixel in the store's memory order, so out[2] is red and out[1] green.
    cmsDoTransform(img.get_icc_profile_transform(), img.data_row(0), out, 1);
    QCOMPARE(int(out[2]), 0);
    QCOMPARE(int(out[1]), 255);
  }
};

// The .moc include supplies the meta-object code that Q_OBJECT needs for a class declared in this
// .cpp.
ZT_TEST_MAIN(tst_image_freeimage)
#include "tst_image_freeimage.moc"
