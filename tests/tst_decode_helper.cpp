// Decodes on every road that hands files to the decoder helper: what a size check can refuse
// it refuses before any decode.
#include "fixtures.h"
#include "stream_capture.h"
#include "zt_test.h"

#include "orv/decode_helper.h"
#include "orv/image_crossbreed.h"
#include "orv/image_freeimage.h"
#include "orv/image_unified.h"
#include "thumbnail_picture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <iostream>
#include <map>
#include <string>

namespace
{
// A road a file's bytes are decoded on; true when it gave a picture.
using route = bool (*)(const QString& path, const QByteArray& data);

bool freeimage_path(const QString& path, const QByteArray&)
{
  orv::image_freeimage image;
  image.load(path, {});
  return bool(image);
}

bool freeimage_memory(const QString&, const QByteArray& data)
{
  orv::image_freeimage image;
  image.loadFromData(data, {});
  return bool(image);
}

bool qimage_store(const QString& path, const QByteArray&)
{
  return orv::image_unified<orv::image_crossbreed>().load(path, true);
}

bool thumbnail_road(const QString& path, const QByteArray&)
{
  return !thumbnail::read_image(path).isNull();
}

const std::map<QString, route>& routes()
{
  static const std::map<QString, route> all{{"freeimage_path", freeimage_path},
                                            {"freeimage_memory", freeimage_memory},
                                            {"qimage_store", qimage_store},
                                            {"thumbnail", thumbnail_road}};
  return all;
}

const QStringList every_route{"freeimage_path", "freeimage_memory", "qimage_store", "thumbnail"};

// A decode on a road, with what it wrote on standard error.
struct outcome
{
  bool decoded;
  qint64 elapsed_ms;
  std::uint64_t helper_runs; // decodes handed to the helper
  std::string subject;       // what its line names
  std::string text;
};

outcome decode_on(const QString& route, const QString& path, const QByteArray& data)
{
  const std::uint64_t runs = orv::decode_helper_runs();
  zt::test::stream_capture err(std::cerr);
  QElapsedTimer clock;
  clock.start();
  const bool decoded = routes().at(route)(path, data);
  return {decoded, clock.elapsed(), orv::decode_helper_runs() - runs,
          route == "freeimage_memory" ? "Image" : QFile::encodeName(path).toStdString(), err.text()};
}
}

class tst_decode_helper : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
  }

  // A PNG that declares 10^6 x 10^6 pixels is refused by its size before its 9.2 MB of image
  // data, which inflate to 9.5 GB within its rows, are inflated to learn how far they go.
  void declared_size_is_refused_before_the_data_is_inflated_data()
  {
    QTest::addColumn<QString>("route");
    for (const QString& r : every_route)
      QTest::newRow(qPrintable(r)) << r;
  }
  void declared_size_is_refused_before_the_data_is_inflated()
  {
    QFETCH(QString, route);
    static const QByteArray data = zt::test::png_of_zeros(1000000, 1000000, 565);
    const QString path = dir.filePath("huge.png");
    QVERIFY(zt::test::write_file(path, data));
    const outcome refused = decode_on(route, path, data);
    QVERIFY(!refused.decoded);
    QCOMPARE(refused.helper_runs, std::uint64_t(0));
    QVERIFY2(refused.elapsed_ms < 5000, qPrintable(QString::number(refused.elapsed_ms)));
    QVERIFY2(refused.text.find(refused.subject + " is not decoded: it declares 1000000 x 1000000 pixels") !=
               std::string::npos,
             refused.text.c_str());
  }
};

ZT_TEST_MAIN(tst_decode_helper)
#include "tst_decode_helper.moc"
