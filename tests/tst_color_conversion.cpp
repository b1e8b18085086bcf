/*
 * Checks orv's colour conversions: integer and float RGB↔HSV; RGB↔HCL in 8-bit and 16-bit forms,
 * with hue in thousandths of a degree and chroma and lightness in thousandths of a percent; and
 * multiplying a QImage by a QColor as a per-channel tint. Results are compared as "a b c" strings,
 * so a failure shows all three channels at once.
 */
#include "zt_test.h"

#include "orv/color_conversion.h"

#include <QColor>
#include <QImage>

namespace
{
QImage sample_image(QImage::Format format)
{
  // Red and blue vary by column and green by row, every pixel is opaque, and the image is then
  // converted to the requested format.
  QImage q(5, 3, QImage::Format_ARGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      q.setPixel(x, y, qRgba(40 * x, 100 + 50 * y, 255 - 30 * x, 255));
  return q.convertToFormat(format);
}

QString rgb_text(int r, int g, int b)
{
  return QStringLiteral("%1 %2 %3").arg(r).arg(g).arg(b);
}

QString text_of(const orv::pixel<3>& p)
{
  return rgb_text(p[0], p[1], p[2]);
}
}

class tst_color_conversion : public QObject
{
  Q_OBJECT
private slots:
  void rgb_to_hsv_data()
  {
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<QString>("hsv");
    // Hue is in degrees, saturation and value in percent; for magenta_ish the max is 250 and the
    // min 50, so v = 250/255 ≈ 98, s = 200/250 = 80 and h = 240 + 60·(200 − 50)/200 = 285.
    QTest::newRow("red") << 255 << 0 << 0 << "0 100 100";
    QTest::newRow("green") << 0 << 255 << 0 << "120 100 100";
    QTest::newRow("blue") << 0 << 0 << 255 << "240 100 100";
    QTest::newRow("grey") << 128 << 128 << 128 << "0 0 50";
    QTest::newRow("black") << 0 << 0 << 0 << "0 0 0";
    QTest::newRow("orange") << 255 << 128 << 0 << "30 100 100";
    QTest::newRow("magenta_ish") << 200 << 50 << 250 << "285 80 98";
  }
  void rgb_to_hsv()
  {
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(QString, hsv);
    int h, s, v;
    orv::rgb_to_hsv(r, g, b, h, s, v);
    QCOMPARE(rgb_text(h, s, v), hsv);
    float hf, sf, vf;
    orv::rgb_to_hsv_float(r, g, b, hf, sf, vf);
    // The float form gives s and v as fractions of 1, so they are scaled by 100 and must lie
    // within one unit of the integer results.
    QVERIFY(std::abs(hf - h) < 1.0f && std::abs(sf * 100 - s) < 1.0f && std::abs(vf * 100 - v) < 1.0f);
  }

  void pixel_hsv_data()
  {
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("s");
    QTest::addColumn<int>("v");
    QTest::addColumn<QString>("rgb");
    // With s at 0 the hue is ignored and 50% of 255 truncates to 127; hue wraps by 360, so −780 +
    // 1080 = 300; for h30_half, v gives 204, s halves that to a minimum of 102, and 30° lies
    // halfway between them, at 153.
    QTest::newRow("grey_s0") << 77 << 0 << 50 << "127 127 127";
    QTest::newRow("red") << 0 << 100 << 100 << "255 0 0";
    QTest::newRow("h360_like_h0") << 360 << 100 << 100 << "255 0 0";
    QTest::newRow("h300") << 300 << 100 << 100 << "255 0 255";
    QTest::newRow("h_minus_60_like_300") << -60 << 100 << 100 << "255 0 255";
    QTest::newRow("h_minus_780") << -780 << 100 << 100 << "255 0 255";
    QTest::newRow("h30_half") << 30 << 50 << 80 << "204 153 102";
    QTest::newRow("h200") << 200 << 60 << 90 << "91 183 229";
  }
  void pixel_hsv()
  {
    QFETCH(int, h);
    QFETCH(int, s);
    QFETCH(int, v);
    QFETCH(QString, rgb);
    QCOMPARE(text_of(orv::pixel_hsv<orv::pixel<3>>(h, s, v)), rgb);
    const auto p4 = orv::pixel_hsv<orv::pixel<4>>(h, s, v);
    // The four-channel pixel's alpha is left at 0.
    QCOMPARE(int(p4.alpha()), 0);
    QCOMPARE(rgb_text(p4.red(), p4.green(), p4.blue()), rgb);
  }

  void pixel_hsv_float_data()
  {
    QTest::addColumn<float>("h");
    QTest::addColumn<float>("s");
    QTest::addColumn<float>("v");
    QTest::addColumn<QString>("rgb");
    // The float form truncates the grey 127.5 to 127 but rounds the coloured 127.5 up to 128.
    QTest::newRow("grey_truncates") << 10.0f << 0.0f << 0.5f << "127 127 127";
    QTest::newRow("colour_rounds") << 0.0f << 1.0f << 0.5f << "128 0 0";
    QTest::newRow("h_minus_60") << -60.0f << 1.0f << 1.0f << "255 0 255";
    QTest::newRow("h30_half") << 30.0f << 0.5f << 0.8f << "204 153 102";
  }
  void pixel_hsv_float()
  {
    QFETCH(float, h);
    QFETCH(float, s);
    QFETCH(float, v);
    QFETCH(QString, rgb);
    QCOMPARE(text_of(orv::pixel_hsv_float<orv::pixel<3>>(h, s, v)), rgb);
  }

  void rgb_to_hcl_data()
  {
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<QString>("hcl");
    QTest::newRow("red_8") << false << 255 << 0 << 0 << "360000 100000 50000";
    QTest::newRow("red_16") << true << 65535 << 0 << 0 << "0 100000 50000";
    // grey_8: 90/255 = 0.352941, so the lightness is 35294.
    QTest::newRow("grey_8") << false << 90 << 90 << 90 << "0 0 35294";
    QTest::newRow("white_8") << false << 255 << 255 << 255 << "0 0 100000";
    QTest::newRow("green_8") << false << 0 << 255 << 0 << "120000 100000 50000";
    QTest::newRow("blue_8") << false << 0 << 0 << 255 << "240000 100000 50000";
    QTest::newRow("yellow_8") << false << 255 << 255 << 0 << "60000 100000 50000";
    QTest::newRow("orange_16") << true << 65535 << 32768 << 0 << "30000 100000 50000";
  }
  void rgb_to_hcl()
  {
    QFETCH(bool, wide);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(QString, hcl);
    int h, c, l;
    if (wide)
      orv::rgb_to_hcl(static_cast<unsigned short>(r), static_cast<unsigned short>(g), static_cast<unsigned short>(b), h,
                      c, l);
    else
      orv::rgb_to_hcl(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b), h,
                      c, l);
    QCOMPARE(rgb_text(h, c, l), hcl);
  }

  void hcl_to_rgb_8_data()
  {
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("l");
    QTest::addColumn<QString>("rgb");
    QTest::newRow("red") << 0 << 100000 << 50000 << "255 0 0";
    QTest::newRow("hue_360000") << 360000 << 100000 << 50000 << "255 0 0";
    QTest::newRow("hue_minus_360000") << -360000 << 100000 << 50000 << "255 0 0";
    // At 90% lightness the largest chroma is 2·(1 − 0.9) = 20%, so a chroma of 100000 is cut to
    // 20000: the max is 255 and the min 0.8·255 = 204.
    QTest::newRow("chroma_cut_at_l90000") << 0 << 100000 << 90000 << "255 204 204";
    QTest::newRow("same_as_chroma_20000") << 0 << 20000 << 90000 << "255 204 204";
    QTest::newRow("green") << 120000 << 100000 << 50000 << "0 255 0";
    // At 90° red is half of 255, rounded to 128; negative lightness in the next row clamps to
    // black.
    QTest::newRow("hue_90000") << 90000 << 100000 << 50000 << "128 255 0";
    QTest::newRow("out_of_range_clamped") << 240000 << 200000 << -5 << "0 0 0";
  }
  void hcl_to_rgb_8()
  {
    QFETCH(int, h);
    QFETCH(int, c);
    QFETCH(int, l);
    QFETCH(QString, rgb);
    int r, g, b;
    orv::hcl_to_rgb_8(h, c, l, r, g, b);
    QCOMPARE(rgb_text(r, g, b), rgb);
    unsigned char r8, g8, b8;
    orv::hcl_to_rgb_8(h, c, l, r8, g8, b8);
    QCOMPARE(rgb_text(r8, g8, b8), rgb);
  }

  void hcl_to_rgb_16_forms()
  {
    unsigned short r, g, b;
    orv::hcl_to_rgb_16(0, 100000, 50000, r, g, b);
    QCOMPARE(rgb_text(r, g, b), QStringLiteral("65535 0 0"));
    float rf, gf, bf;
    orv::hcl_to_rgb_16(0, 20000, 90000, rf, gf, bf);
    orv::hcl_to_rgb_16(0, 20000, 90000, r, g, b);
    // Truncating the float 16-bit results gives the integer ones.
    QCOMPARE(rgb_text(int(rf), int(gf), int(bf)), rgb_text(r, g, b));
    unsigned short ra, ga, ba;
    // adapt_luminance moves the lightness to 50000, where full chroma fits, so the results for
    // 90000 and 10000 match the plain form at 50000.
    orv::hcl_to_rgb_16_adapt_luminance(0, 100000, 90000, ra, ga, ba);
    orv::hcl_to_rgb_16(0, 100000, 50000, r, g, b);
    QCOMPARE(rgb_text(ra, ga, ba), rgb_text(r, g, b));
    orv::hcl_to_rgb_16_adapt_luminance(200000, 100000, 10000, ra, ga, ba);
    orv::hcl_to_rgb_16(200000, 100000, 50000, r, g, b);
    QCOMPARE(rgb_text(ra, ga, ba), rgb_text(r, g, b));
  }

  void tint_data()
  {
    QTest::addColumn<int>("format");
    QTest::newRow("argb32") << int(QImage::Format_ARGB32);
    QTest::newRow("rgb888") << int(QImage::Format_RGB888);
  }
  void tint()
  {
    QFETCH(int, format);
    const QImage source = sample_image(QImage::Format(format));
    const QImage original = source.copy();
    // The product scales each channel by the colour's component over 255 and returns a new ARGB32
    // image, leaving the source untouched: red stays, green × 128/255 is rounded, blue × 0 is 0,
    // and opaque alpha × 51/255 becomes 51.
    const QImage tinted = source * QColor(255, 128, 0, 51);
    QCOMPARE(source, original);
    QCOMPARE(tinted.format(), QImage::Format_ARGB32);
    const QImage reference = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const QRgb in = reference.pixel(x, y);
        const QRgb out = tinted.pixel(x, y);
        QCOMPARE(qRed(out), qRed(in));
        QCOMPARE(qGreen(out), int(std::lround(qGreen(in) * (128 / 255.0f))));
        QCOMPARE(qBlue(out), 0);
        QCOMPARE(qAlpha(out), 51);
      }
  }

  void tint_with_opaque_white_or_clear()
  {
    const QImage source = sample_image(QImage::Format_ARGB32);
    // Opaque white gives back an equal image, alpha 0 clears the alpha but keeps the RGB, and a
    // null image stays null.
    QCOMPARE(source * QColor(255, 255, 255, 255), source);
    const QImage clear = source * QColor(255, 255, 255, 0);
    QCOMPARE(qAlpha(clear.pixel(3, 2)), 0);
    QCOMPARE(qRed(clear.pixel(3, 2)), qRed(source.pixel(3, 2)));
    QVERIFY((QImage() * QColor(Qt::red)).isNull());
  }
};

ZT_TEST_MAIN(tst_color_conversion)
#include "tst_color_conversion.moc"
