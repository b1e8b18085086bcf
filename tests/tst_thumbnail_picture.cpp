#include "fixtures.h"
#include "stream_capture.h"
#include "zt_test.h"

#include "thumbnail_picture.h"

#include "orv/decode_helper.h"

#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <iostream>

namespace
{
// Gradients, discs and fine stripes: enough detail to show a badly scaled picture.
QImage photo_like(int w, int h)
{
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(40, 90, 200));
  sky.setColorAt(1, QColor(230, 200, 120));
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 12; ++i) {
    p.setBrush(QColor::fromHsv(i * 30, 200, 220));
    p.drawEllipse(QPointF(w * (i + 0.5) / 12.0, h * (0.3 + 0.04 * i)), w / 20.0, w / 20.0);
  }
  for (int x = 0; x < w / 3; x += 4)
    p.fillRect(QRect(x, h * 3 / 4, 2, h / 4), Qt::black);
  return image;
}

// "<exe> --child read <path>": reads the file as the thumbnail strip does, under the tests'
// address-space cap; exits with 0 when nothing was decoded.
int child_main(const QStringList& args)
{
  if (args.value(0) != QLatin1String("read"))
    return 2;
  zt::test::limit_address_space(quint64(3) << 30);
  return thumbnail::read_image(args.value(1)).isNull() ? 0 : 1;
}

// Mean absolute difference per channel, 0 to 255.
double mean_difference(const QImage& a, const QImage& b)
{
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}
}

class tst_thumbnail_picture : public QObject
{
  Q_OBJECT
private slots:
  void scales_into_the_area_data()
  {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<int>("offset_x");
    QTest::addColumn<int>("offset_y");
    QTest::newRow("landscape_3_2") << QSize(3000, 2000) << QSize(145, 97) << 0 << 0;
    QTest::newRow("landscape_4_3_taller_than_area") << QSize(4000, 3000) << QSize(145, 109) << 0 << -6;
    QTest::newRow("portrait_2_3") << QSize(2000, 3000) << QSize(64, 96) << 40 << 0;
    QTest::newRow("square") << QSize(500, 500) << QSize(96, 96) << 24 << 0;
    QTest::newRow("wider_than_area") << QSize(1000, 200) << QSize(145, 29) << 0 << 33;
    QTest::newRow("tall_narrow") << QSize(200, 1000) << QSize(19, 96) << 63 << 0;
    QTest::newRow("exactly_area") << QSize(145, 96) << QSize(145, 96) << 0 << 0;
    QTest::newRow("small_landscape_upscaled") << QSize(60, 40) << QSize(145, 97) << 0 << 0;
  }

  void scales_into_the_area()
  {
    QFETCH(QSize, source);
    QFETCH(QSize, scaled);
    QFETCH(int, offset_x);
    QFETCH(int, offset_y);
    QImage image(source, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const thumbnail::picture picture = thumbnail::scale_into_area(image);
    QCOMPARE(picture.image.size(), scaled);
    QCOMPARE(picture.offset_x, offset_x);
    QCOMPARE(picture.offset_y, offset_y);
    QCOMPARE(thumbnail::scaled_size(source), scaled);
  }

  void scaled_size_agrees_with_qt_for_odd_sizes()
  {
    for (int w = 1; w < 2000; w += 37)
      for (int h = 1; h < 2000; h += 41) {
        QImage image(w, h, QImage::Format_RGB32);
        QCOMPARE(thumbnail::scaled_size(image.size()), thumbnail::scale_into_area(image).image.size());
      }
  }

  void null_image_gives_null_picture_at_corner()
  {
    const thumbnail::picture picture = thumbnail::scale_into_area(QImage());
    QVERIFY(picture.image.isNull());
    QCOMPARE(picture.offset_x, 0);
    QCOMPARE(picture.offset_y, 0);
  }

  void maps_orientation_text_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("normal") << "Horizontal (normal)" << 0;
    QTest::newRow("missing") << "" << 0;
    QTest::newRow("mirror_horizontal") << "Mirror horizontal" << 2;
    QTest::newRow("rotate_180") << "Rotate 180" << 3;
    QTest::newRow("mirror_vertical") << "Mirror vertical" << 4;
    QTest::newRow("mirror_rotate_270") << "Mirror horizontal and rotate 270 CW" << 5;
    QTest::newRow("rotate_270") << "Rotate 270 CW" << 6;
    QTest::newRow("mirror_rotate_90") << "Mirror horizontal and rotate 90 CW" << 7;
    QTest::newRow("rotate_90") << "Rotate 90 CW" << 8;
    QTest::newRow("case_sensitive") << "rotate 90 cw" << 0;
  }

  void maps_orientation_text()
  {
    QFETCH(QString, text);
    QFETCH(int, code);
    QCOMPARE(thumbnail::orientation_code(text), code);
  }

  void turns_a_quarter_clockwise_for_rotate_90()
  {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    const QImage turned = thumbnail::turned_upright(image, "Rotate 90 CW");
    QCOMPARE(turned.size(), QSize(2, 3));
    QCOMPARE(turned.pixel(1, 0), qRgb(255, 0, 0));
  }

  void file_types_with_a_job_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("job");
    QTest::addColumn<bool>("jpeg");
    QTest::newRow("jpg_upper_case") << "/a/B.JPG" << true << true;
    QTest::newRow("jpeg") << "/a/b.jpeg" << true << true;
    QTest::newRow("tif") << "/a/b.tif" << true << false;
    QTest::newRow("tiff") << "/a/b.TIFF" << true << false;
    QTest::newRow("png") << "/a/b.png" << true << false;
    QTest::newRow("gif") << "/a/b.gif" << false << false;
    QTest::newRow("heic") << "/a/b.heic" << false << false;
    QTest::newRow("no_suffix") << "/a/jpg" << false << false;
  }

  void file_types_with_a_job()
  {
    QFETCH(QString, path);
    QFETCH(bool, job);
    QFETCH(bool, jpeg);
    QCOMPARE(thumbnail::has_job(path), job);
    QCOMPARE(thumbnail::is_jpeg(path), jpeg);
  }

  void jpeg_read_at_shown_size_looks_like_full_read_data()
  {
    QTest::addColumn<bool>("progressive");
    QTest::newRow("baseline") << false;
    QTest::newRow("progressive") << true;
  }
  void jpeg_read_at_shown_size_looks_like_full_read()
  {
    QFETCH(bool, progressive);
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QImageWriter writer(path, "jpeg");
    writer.setQuality(92);
    writer.setProgressiveScanWrite(progressive);
    QVERIFY(writer.write(photo_like(3001, 1999)));
    const thumbnail::picture fast = thumbnail::scale_into_area(thumbnail::read_image(path));
    const thumbnail::picture full = thumbnail::scale_into_area(QImage(path));
    QCOMPARE(fast.image.size(), full.image.size());
    QCOMPARE(fast.offset_y, full.offset_y);
    QVERIFY2(mean_difference(fast.image, full.image) < 12.0, "reduced read differs visibly");
  }

  // The decoder helper gives the picture the same decode gives in this process: JPEGs read at
  // the shown size and turned upright by their orientation, PNGs and TIFFs of several kinds.
  void reads_alike_through_the_helper_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("orientation");
    QTest::newRow("jpeg") << "a.jpg" << QByteArray("JPG") << int(QImage::Format_RGB32) << QString();
    QTest::newRow("jpeg_turned") << "b.jpg" << QByteArray("JPG") << int(QImage::Format_RGB32) << "6";
    QTest::newRow("jpeg_grey") << "c.jpg" << QByteArray("JPG") << int(QImage::Format_Grayscale8) << QString();
    QTest::newRow("png_rgba") << "d.png" << QByteArray("PNG") << int(QImage::Format_ARGB32) << QString();
    QTest::newRow("png_palette") << "e.png" << QByteArray("PNG") << int(QImage::Format_Indexed8) << QString();
    QTest::newRow("png_16_bit") << "f.png" << QByteArray("PNG") << int(QImage::Format_RGBA64) << QString();
    QTest::newRow("tiff") << "g.tif" << QByteArray("TIFF") << int(QImage::Format_RGB32) << QString();
    QTest::newRow("tiff_grey") << "h.tif" << QByteArray("TIFF") << int(QImage::Format_Grayscale8) << QString();
  }
  void reads_alike_through_the_helper()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(int, pixels);
    QFETCH(QString, orientation);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(photo_like(1200, 800).convertToFormat(QImage::Format(pixels)).save(path, format.constData()));
    if (!orientation.isEmpty())
      zt::test::run_exiftool({"-overwrite_original", "-Orientation#=" + orientation, path});
    const QImage helper = thumbnail::read_image(path);
    orv::set_decodes_in_process(true);
    const QImage here = thumbnail::read_image(path);
    orv::set_decodes_in_process(false);
    QVERIFY(!helper.isNull());
    QCOMPARE(helper.height() > helper.width(), !orientation.isEmpty()); // turned upright
    QCOMPARE(helper, here);
  }

  // Thumbnails decode two files at once and stop at the lower limit: 576 MB as ARGB32 (with
  // the 1-bit bitmap it is converted from) is within what a full load takes, not what a
  // thumbnail takes.
  void image_past_the_thumbnail_limit_reads_null()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("large.png");
    QVERIFY(zt::test::write_file(path, zt::test::one_bit_png(12000, 12000)));
    zt::test::stream_capture err(std::cerr);
    QVERIFY(thumbnail::read_image(path).isNull());
    QCOMPARE(QString::fromStdString(err.text()),
             path + " is not decoded: it declares 12000 x 12000 pixels, 576 MB decoded and 19 MB of "
                               "decoder buffers, more than the limit of 500 MB\n");
  }

  // The thumbnail road decodes JPEG, PNG and TIFF content only, each by its own reader: an icon
  // named as a PNG (whose PNG inside declares 23000 x 23000, 2.1 GB as 32 bits) gets no
  // picture, and a PNG's texts (100 of 7.9 MB each, kept several times over by Qt) count
  // against the thumbnail limit. In a child under the address-space cap.
  void hostile_file_reads_null_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("icon_named_png") << zt::test::ico_of(zt::test::one_bit_png(23000, 23000), 16, 16);
    QTest::newRow("png_compressed_texts") << zt::test::png_with_compressed_texts(100, 7900000);
  }
  void hostile_file_reads_null()
  {
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    const QString path = dir.filePath("IMG_0001.png");
    const auto result = zt::test::run_child_on_file(QStringLiteral("read"), path, data);
    QVERIFY2(!result.crashed && result.exit_code == 0, result.err.constData());
    QVERIFY2(result.err.contains(QFile::encodeName(path) + " is not decoded: "), result.err.constData());
  }

  // The content decides, not the name: a PNG named as a JPEG gets its picture (read as a PNG),
  // a small icon named as a PNG none.
  void content_decides_the_reader_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("picture");
    QTest::newRow("png_named_jpg") << "IMG_0002.jpg" << QByteArray("PNG") << true;
    QTest::newRow("jpeg_named_png") << "IMG_0003.png" << QByteArray("JPG") << true;
    QTest::newRow("icon_named_png") << "IMG_0004.png" << QByteArray("ICO") << false;
    QTest::newRow("bmp_named_tif") << "IMG_0005.tif" << QByteArray("BMP") << false;
  }
  void content_decides_the_reader()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, picture);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(photo_like(48, 32).save(path, format.constData()));
    zt::test::stream_capture err(std::cerr);
    const QImage image = thumbnail::read_image(path);
    QCOMPARE(image.isNull() ? QSize() : image.size(), picture ? QSize(48, 32) : QSize());
  }

  // A file whose decoder holds or passes over far more than its picture (a progressive
  // JPEG's coefficients at full size, however small the decode; its scans) reads null within
  // the time a refusal takes (a generous budget).
  // (The thumbnail limit refuses the TIFF of those rows by its picture and strip alone.)
  void hostile_decode_reads_null_data() { zt::test::add_hostile_decode_rows(false); }
  void hostile_decode_reads_null()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(zt::test::write_file(path, data));
    zt::test::verify_child_refuses({QStringLiteral("read"), path}, path, 20000);
  }

  // A thumbnail's decode writes the first few decoder warnings and one line with the count of
  // the others: libjpeg warns through libtiff at every strip whose stream ends early.
  void decoder_messages_are_capped()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("IMG_0001.tif");
    QVERIFY(zt::test::write_file(path, zt::test::tiff_of_jpeg_strips(1, 100000, 1, true)));
    zt::test::verify_child_caps_messages({QStringLiteral("read"), path}, path, 100000, 20000);
  }

  void unreadable_file_reads_null()
  {
    QTemporaryDir dir;
    QFile file(dir.filePath("broken.png"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    QVERIFY(thumbnail::read_image(file.fileName()).isNull());
    QVERIFY(thumbnail::read_image(dir.filePath("missing.jpg")).isNull());
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_thumbnail_picture, child_main)
#include "tst_thumbnail_picture.moc"
