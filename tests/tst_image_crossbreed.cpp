/*
 * Tests the QImage-backed image_crossbreed store through image_unified: construction from a size,
 * a QImage or a file path, clamped pixel access, copies and moves of the exif, is_raw, is_jpeg and
 * is_tiff fields, and out-of-memory reporting. modal_watch polls every 20 ms for the active modal
 * QMessageBox, records "title|text" and closes the box, so a test that triggers one neither hangs
 * nor misses it. The out-of-memory case on a worker thread runs in a child process through
 * child_main, and the parent checks that process's standard error for the same text that the
 * GUI-thread case shows in a box.
 */
#include "zt_test.h"

#include "orv/image_crossbreed.h"
#include "orv/image_unified.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <thread>

namespace
{
using image = orv::image_unified<orv::image_crossbreed>;

// Closes every modal box that opens while it lives and remembers its title and text.
class modal_watch
{
public:
  modal_watch()
  {
    // The timer is the connection's context and a member of this object, so the lambda cannot
    // outlive the watch; the timer fires from whatever event loop is running, including a message
    // box's own modal loop.
    QObject::connect(&timer, &QTimer::timeout, &timer, [this]() {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Skips ticks where no box is active or the box is not yet shown.
      if (!box || !box->isVisible())
        return;
      seen << box->windowTitle() + "|" + box->text();
      box->done(QMessageBox::Ok);
    });
    timer.start(20);
  }
  QStringList seen;

private:
  QTimer timer;
};

QImage labelled(int w, int h, QImage::Format format)
{
  // Each pixel encodes its own position, qRgba(x*10, y*10, 7, 200+x), so (1,2) becomes (10, 20, 7,
  // 201). The image is converted to the requested format last.
  QImage q(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      q.setPixel(x, y, qRgba(x * 10, y * 10, 7, 200 + x));
  return q.convertToFormat(format);
}

// Rows of 4 x 10^9 bytes are beyond what a QImage can describe, so it is null without
// asking the allocator (which might even grant it on a large machine).
const int huge_width = 1000000000, huge_height = 2;

const char* const oom_text = "There seems to be not enough usable memory.\nYou can work with smaller images or use a "
                             "64-bit version of this program to avoid this problem. 1000000000 2";

// Returns 2 for an unknown argument, 0 when an image built on a worker thread comes out null with
// width 0, and 1 otherwise.
int child_main(const QStringList& args)
{
  if (args.value(0) != "oom_on_worker")
    return 2;
  bool null_image = false;
  std::thread worker([&null_image]() {
    image img(huge_width, huge_height, true);
    null_image = img.isNull() && img.width() == 0;
  });
  worker.join();
  return null_image ? 0 : 1;
}
}

class tst_image_crossbreed : public QObject
{
  Q_OBJECT
private slots:
  void size_constructor_data()
  {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("100x50") << 100 << 50;
    QTest::newRow("odd_1x7") << 1 << 7;
  }
  void size_constructor()
  {
    QFETCH(int, w);
    QFETCH(int, h);
    modal_watch watch;
    image img(w, h, true);
    QCOMPARE(img.width(), w);
    QCOMPARE(img.height(), h);
    // Only the 0x0 row is expected to be null; 1x7 is a valid image.
    QCOMPARE(img.isNull(), w == 0);
    QVERIFY(watch.seen.isEmpty());
    if (w == 0)
      return;
    QCOMPARE(img.format(), QImage::Format_ARGB32);
    QCOMPARE(img.bytes_per_pixel(), 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        QCOMPARE(*img.get(x, y), 0xFF000000u);
    QCOMPARE(img.image_simple<4>::count, std::int64_t(0));
  }

  void wrapped_qimage_keeps_format_and_is_a_copy()
  {
    const QImage source = labelled(4, 3, QImage::Format_RGB32);
    image img(source);
    QCOMPARE(img.format(), QImage::Format_RGB32);
    // Distinct bits show that the wrapped image holds its own buffer; the write below must not
    // reach the source.
    QVERIFY(img.constBits() != source.constBits());
    *img.get(1, 1) = 0xFF123456u;
    QCOMPARE(img.pixel(1, 1), 0xFF123456u);
    QCOMPARE(source.pixel(1, 1), labelled(4, 3, QImage::Format_RGB32).pixel(1, 1));
  }

  void get_clamps_each_coordinate()
  {
    image img(labelled(5, 4, QImage::Format_ARGB32));
    // Each coordinate is clamped on its own: (-3,2) maps to (0,2) and (9,7) maps to (4,3).
    QCOMPARE(img.get(-3, 2), img.get(0, 2));
    QCOMPARE(img.get(9, 7), img.get(4, 3));
    QCOMPARE(*img.get(2, 1), img.pixel(2, 1));
    image grey(labelled(5, 3, QImage::Format_Grayscale8));
    // On 8-bit grey data, (6,-1) clamps to (4,0), and an in-range byte lies at the start of the
    // scan line plus x.
    QCOMPARE(grey.get_byte(6, -1), grey.get_byte(4, 0));
    QCOMPARE(grey.get_byte(2, 2), grey.scanLine(2) + 2);
  }

  void copy_is_independent_and_keeps_metadata()
  {
    image first(labelled(3, 2, QImage::Format_ARGB32));
    first.exif[QStringLiteral("Orientation")] = QStringLiteral("Rotate 90 CW");
    first.is_raw = true;
    image copy(first);
    QCOMPARE(copy.exif, first.exif);
    QVERIFY(copy.is_raw && !copy.is_jpeg && !copy.is_tiff);
    *copy.get(0, 0) = 0u;
    QVERIFY(first.pixel(0, 0) != 0u);
    image assigned;
    assigned = first;
    QCOMPARE(assigned.exif, first.exif);
    QVERIFY(assigned.constBits() != first.constBits());
  }

  void move_copies_pixels_and_takes_the_map()
  {
    image first(labelled(3, 2, QImage::Format_ARGB32));
    first.exif[QStringLiteral("Make")] = QStringLiteral("X");
    first.is_tiff = true;
    image moved(std::move(first));
    QCOMPARE(moved.exif.size(), std::size_t(1));
    QVERIFY(moved.is_tiff);
    // After the move, the source has lost its exif map but still has its 3x2 pixels, equal to the
    // moved image's pixels.
    QVERIFY(first.exif.empty());
    QCOMPARE(first.size(), QSize(3, 2));
    QCOMPARE(QImage(first), QImage(moved));
  }

  void assigning_a_null_qimage_makes_the_store_null()
  {
    modal_watch watch;
    image img(4, 4, true);
    // Assigns through the base class so that the QImage assignment of image_crossbreed is the one
    // exercised.
    static_cast<orv::image_crossbreed&>(img) = QImage();
    QVERIFY(img.isNull());
    QVERIFY(watch.seen.isEmpty());
  }

  void path_constructor_reads_and_converts()
  {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.png");
    QVERIFY(labelled(6, 5, QImage::Format_RGB888).save(path));
    // A PNG saved as RGB888 is expected to load as ARGB32; a missing file yields a null image.
    const orv::image_crossbreed img(path, false, {});
    QCOMPARE(img.format(), QImage::Format_ARGB32);
    QCOMPARE(img.size(), QSize(6, 5));
    const orv::image_crossbreed missing(dir.filePath("missing.png"), false, {});
    QVERIFY(missing.isNull());
  }

  void out_of_memory_on_gui_thread_shows_box()
  {
    modal_watch watch;
    image img(huge_width, huge_height, true);
    QVERIFY(img.isNull());
    // The expected text ends with the requested width and height.
    QCOMPARE(watch.seen, QStringList{QStringLiteral("Out Of Memory while creating an image.|") + oom_text});
  }

  void out_of_memory_on_worker_goes_to_standard_error()
  {
    const auto result = zt::test::run_child({QStringLiteral("oom_on_worker")});
    QCOMPARE(result.exit_code, 0);
    QVERIFY2(result.err.contains(oom_text), result.err.constData());
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_image_crossbreed, child_main)
#include "tst_image_crossbreed.moc"
