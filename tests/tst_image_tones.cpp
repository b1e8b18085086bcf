/*
 * Checks gamma and adjust_black_white on image_unified stores of 1, 4 and 8 bytes per pixel. A
 * 256-pixel grey ramp turns the whole 8-bit lookup table into pixels that can be read back. Grey
 * helpers build 4-byte and 16-bit-channel images, and the reader returns each pixel's common
 * value, or -1 if the channels differ or alpha changed, so one comparison checks both the tone and
 * the kept alpha. Unsupported depths run through zt::test::run_child into child_main, whose exit
 * code says whether the pixel was left alone and whose output must begin with the expected
 * message.
 */
#include "zt_test.h"

#include "orv/image_crossbreed.h"
#include "orv/image_unified.h"

#include <cmath>
#include <limits>

namespace
{
using grey_image = orv::image_unified<orv::image_simple<1>>;
using argb_image = orv::image_unified<orv::image_simple<4>>;
using q_image = orv::image_unified<orv::image_crossbreed>;

// A 256 x 1 grey image holding 0..255, so applying an operation reads out its table.
grey_image ramp()
{
  grey_image img(256, 1, false);
  for (int i = 0; i < 256; ++i)
    img.get(i, 0)[0] = static_cast<unsigned char>(i);
  return img;
}

// Grey 4-byte pixels (all three channels equal), alpha 0x80.
argb_image greys(const QVector<int>& values)
{
  argb_image img(values.size(), 1, false);
  for (int i = 0; i < values.size(); ++i)
    img.get(i, 0).set(0x80, values[i], values[i], values[i]);
  return img;
}

QVector<int> channels_of(const argb_image& img)
{
  QVector<int> out;
  for (int i = 0; i < img.width; ++i) {
    const auto p = img.get(i, 0);
    // Returns -1 for a pixel whose channels no longer agree or whose alpha is not 0x80.
    out << (p.red() == p.green() && p.green() == p.blue() && p.alpha() == 0x80 ? p.red() : -1);
  }
  return out;
}

// A 64-bit RGBA QImage of grey pixels with 16-bit channels, alpha 1234.
q_image greys_16(const QVector<int>& values)
{
  QImage q(values.size(), 1, QImage::Format_RGBA64);
  // Raw 16-bit channels are written through bits(): four per pixel, the fourth set to 1234 as
  // alpha. The image has one row, so the stride does not matter.
  auto* p = reinterpret_cast<quint16*>(q.bits());
  for (int i = 0; i < values.size(); ++i)
    for (int k = 0; k < 4; ++k)
      p[4 * i + k] = static_cast<quint16>(k == 3 ? 1234 : values[i]);
  return q_image(q);
}

QVector<int> channels_of(const q_image& img)
{
  QVector<int> out;
  const auto* p = reinterpret_cast<const quint16*>(img.constBits());
  // Reads back as above: the common 16-bit value, or -1 when the channels differ or alpha is not
  // 1234.
  for (int i = 0; i < img.width(); ++i)
    out << (p[4 * i] == p[4 * i + 1] && p[4 * i] == p[4 * i + 2] && p[4 * i + 3] == 1234 ? p[4 * i] : -1);
  return out;
}

int child_main(const QStringList& args)
{
  const QString what = args.value(0);
  // For 3 bytes per pixel, success means pixel (1, 1) still holds 9 in its first channel after the
  // call.
  if (what == "gamma_simple3" || what == "bw_simple3") {
    orv::image_unified<orv::image_simple<3>> img(2, 2, false);
    img.get(1, 1) = {{9, 8, 7}};
    what == "gamma_simple3" ? img.gamma(2.0f) : img.adjust_black_white(1.0f);
    return img.get(1, 1)[0] == 9 ? 0 : 1;
  }
  // A 1-byte ramp is valid for gamma but not for adjust_black_white; the value at 3 must still be
  // 3.
  if (what == "bw_simple1") {
    grey_image img = ramp();
    img.adjust_black_white(1.0f);
    return img.get(3, 0)[0] == 3 ? 0 : 1;
  }
  // Any other mode uses a null QImage store. "gamma_null" runs gamma, and everything else runs
  // adjust_black_white.
  q_image null_image;
  what == "gamma_null" ? null_image.gamma(2.0f) : null_image.adjust_black_white(1.0f);
  return null_image.isNull() ? 0 : 1;
}
}

class tst_image_tones : public QObject
{
  Q_OBJECT
private slots:
  void gamma_table_8_data()
  {
    QTest::addColumn<float>("g");
    QTest::addColumn<QVector<int>>("in");
    QTest::addColumn<QVector<int>>("out");
    // With exponent 0.4545, 128 gives 255 x (128/255)^0.4545 ≈ 186.4, expected as 186. 254 gives
    // about 254.55, expected as 255, so table values round to the nearest whole number.
    QTest::newRow("raw_gamma") << 0.45454544f << QVector<int>{0, 1, 2, 10, 64, 128, 192, 254, 255}
                               << QVector<int>{0, 21, 28, 59, 136, 186, 224, 255, 255};
    QTest::newRow("display_gamma") << 2.2f << QVector<int>{1, 64, 128, 192, 255} << QVector<int>{0, 12, 56, 137, 255};
    // An exponent of 0 or -1 turns every entry into 255, input 0 included.
    QTest::newRow("zero_exponent") << 0.0f << QVector<int>{0, 1, 255} << QVector<int>{255, 255, 255};
    QTest::newRow("negative_exponent_clamped") << -1.0f << QVector<int>{0, 128, 255} << QVector<int>{255, 255, 255};
  }
  void gamma_table_8()
  {
    QFETCH(float, g);
    QFETCH(QVector<int>, in);
    QFETCH(QVector<int>, out);
    grey_image img = ramp();
    img.gamma(g);
    for (int i = 0; i < in.size(); ++i)
      QCOMPARE(int(img.get(in[i], 0)[0]), out[i]);
  }

  void gamma_one_is_identity()
  {
    grey_image img = ramp();
    img.gamma(1.0f);
    for (int i = 0; i < 256; ++i)
      QCOMPARE(int(img.get(i, 0)[0]), i);
    q_image q(greys_16({0, 1, 300, 65534, 65535}));
    q.gamma(1.0f);
    QCOMPARE(channels_of(q), (QVector<int>{0, 1, 300, 65534, 65535}));
  }

  void gamma_not_a_number_leaves_image()
  {
    grey_image img = ramp();
    // A NaN exponent must leave every pixel as it was.
    img.gamma(std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < 256; ++i)
      QCOMPARE(int(img.get(i, 0)[0]), i);
  }

  void gamma_keeps_alpha()
  {
    argb_image img = greys({1, 64, 255});
    img.gamma(0.45454544f);
    // The 8-bit table values appear in the colour channels, 1 to 21, 64 to 136 and 255 to 255,
    // while alpha stays 0x80.
    QCOMPARE(channels_of(img), (QVector<int>{21, 136, 255}));
    q_image q(QImage(3, 2, QImage::Format_ARGB32));
    q.fill(qRgba(128, 64, 1, 77));
    q.gamma(0.45454544f);
    // Red 128, green 64 and blue 1 go through the same table to 186, 136 and 21, and alpha 77 is
    // kept.
    QCOMPARE(q.pixel(2, 1), qRgba(186, 136, 21, 77));
  }

  void gamma_table_16()
  {
    q_image q(greys_16({0, 1, 65535}));
    q.gamma(0.45454544f);
    // The 16-bit table: 65535 x (1/65535)^0.4545 ≈ 423.96 gives 424.
    QCOMPARE(channels_of(q), (QVector<int>{0, 424, 65535}));
  }

  void gamma_on_an_odd_image_changes_every_line()
  {
    q_image q(QImage(7, 13, QImage::Format_Grayscale8));
    q.QImage::fill(64); // the QImage fill: the image's own fill writes 32-bit pixels only
    q.gamma(2.2f);
    // QImage aligns each scanline to 4 bytes, so each 7-byte row is followed by a padding byte.
    // Every pixel of all 13 rows must read 12, the 8-bit table's value for 64 at 2.2.
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 7; ++x)
        QCOMPARE(int(*q.get_byte(x, y)), 12);
  }

  void black_white_examples_data()
  {
    QTest::addColumn<float>("percent");
    QTest::addColumn<QVector<int>>("in");
    QTest::addColumn<QVector<int>>("out");
    QTest::newRow("stretch_four") << 0.0f << QVector<int>{10, 20, 30, 40} << QVector<int>{2, 85, 169, 252};
    // A flat image is expected to become 127 throughout. 100, 50 and negative percents and NaN
    // leave the pixels as they were.
    QTest::newRow("flat_image") << 0.1f << QVector<int>{100, 100, 100, 100} << QVector<int>{127, 127, 127, 127};
    QTest::newRow("full_range_unchanged") << 0.0f << QVector<int>{0, 255} << QVector<int>{0, 255};
    QTest::newRow("hundred_percent_unchanged") << 100.0f << QVector<int>{0, 100, 200, 255}
                                               << QVector<int>{0, 100, 200, 255};
    QTest::newRow("fifty_percent_unchanged") << 50.0f << QVector<int>{10, 20, 30, 40} << QVector<int>{10, 20, 30, 40};
    QTest::newRow("negative_percent_unchanged") << -5.0f << QVector<int>{10, 20, 30, 40}
                                                << QVector<int>{10, 20, 30, 40};
    QTest::newRow("not_a_number_unchanged") << std::numeric_limits<float>::quiet_NaN() << QVector<int>{10, 40}
                                            << QVector<int>{10, 40};
    QTest::newRow("clip_one_of_five") << 20.0f << QVector<int>{50, 60, 60, 60, 250} << QVector<int>{0, 127, 127, 127, 255};
  }
  void black_white_examples()
  {
    QFETCH(float, percent);
    QFETCH(QVector<int>, in);
    QFETCH(QVector<int>, out);
    argb_image img = greys(in);
    img.adjust_black_white(percent);
    QCOMPARE(channels_of(img), out);
    // The same rows run through a 32-bit QImage store, which must give the same greys and keep
    // alpha 0x80.
    QImage q(in.size(), 1, QImage::Format_ARGB32);
    for (int i = 0; i < in.size(); ++i)
      q.setPixel(i, 0, qRgba(in[i], in[i], in[i], 0x80));
    q_image wrapped(q);
    wrapped.adjust_black_white(percent);
    for (int i = 0; i < in.size(); ++i)
      QCOMPARE(wrapped.pixel(i, 0), qRgba(out[i], out[i], out[i], 0x80));
  }

  void black_white_16_bit_data()
  {
    QTest::addColumn<float>("percent");
    QTest::addColumn<QVector<int>>("in");
    QTest::addColumn<QVector<int>>("out");
    // Black and white at the two ends of the 16-bit range stay where they are.
    QTest::newRow("white_in_top_bin") << 0.0f << QVector<int>{0, 65535} << QVector<int>{0, 65535};
    QTest::newRow("stretch") << 0.0f << QVector<int>{1000, 2000} << QVector<int>{21, 65513};
    // The bright pixel lies far beyond the white point: its product exceeds the int range.
    QTest::newRow("huge_product_clamped") << 20.0f << QVector<int>{30000, 30000, 30000, 30000, 65535}
                                          << QVector<int>{32767, 32767, 32767, 32767, 65535};
  }
  void black_white_16_bit()
  {
    QFETCH(float, percent);
    QFETCH(QVector<int>, in);
    QFETCH(QVector<int>, out);
    q_image q = greys_16(in);
    q.adjust_black_white(percent);
    QCOMPARE(channels_of(q), out);
  }

  void black_white_empty_image()
  {
    argb_image img(0, 0, false);
    img.adjust_black_white(0.1f);
    // An image without pixels still has no data after the call.
    QVERIFY(!img.data);
  }

  void unsupported_depths_report_data()
  {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("line");
    // Each expected line names the operation and the bytes per pixel, 0 for a null QImage, and the
    // depths it accepts.
    QTest::newRow("gamma_simple3") << "gamma_simple3"
                                   << "gamma does not support images with 3 bytes per pixel. Only 1, 4 or 8 bytes per "
                                      "pixel are supported.\n";
    QTest::newRow("gamma_null") << "gamma_null"
                                << "gamma does not support images with 0 bytes per pixel. Only 1, 4 or 8 bytes per "
                                   "pixel are supported.\n";
    QTest::newRow("bw_simple3") << "bw_simple3"
                                << "adjust_black_white does not support images with 3 bytes per pixel. Only 4 or 8 "
                                   "bytes per pixel are supported.\n";
    QTest::newRow("bw_simple1") << "bw_simple1"
                                << "adjust_black_white does not support images with 1 bytes per pixel. Only 4 or 8 "
                                   "bytes per pixel are supported.\n";
    QTest::newRow("bw_null") << "bw_null"
                             << "adjust_black_white does not support images with 0 bytes per pixel. Only 4 or 8 "
                                "bytes per pixel are supported.\n";
  }
  void unsupported_depths_report()
  {
    QFETCH(QString, mode);
    QFETCH(QString, line);
    const auto result = zt::test::run_child({mode});
    // Exit code 0 means child_main found the pixel unchanged. The child's output is shown if the
    // message check fails.
    QCOMPARE(result.exit_code, 0);
    QVERIFY2(QString::fromUtf8(result.out).startsWith(line), result.out.constData());
  }
};

// ZT_TEST_MAIN_WITH_CHILD gives this executable child_main as its child entry for run_child.
ZT_TEST_MAIN_WITH_CHILD(tst_image_tones, child_main)
#include "tst_image_tones.moc"
