#include "zt_test.h"

#include "exif_cache.h"
#include "fixtures.h"
#include "image_preview.h"
#include "stream_capture.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>

namespace
{
// Blue with a red top-left quarter, so every turn and mirror can be told apart.
bool save_marked_picture(const QString& path, int w, int h)
{
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter(&image).fillRect(QRect(0, 0, w / 2, h / 2), Qt::red);
  return image.save(path, nullptr, 95);
}

void set_metadata(const QString& path, const QString& orientation = QString())
{
  const std::shared_ptr<exif_cache> cache = exif_cache::instance();
  cache->set_tag(path, "orientation", orientation);
  cache->set_tag(path, "has_data", "true");
}

bool is_red(QRgb c)
{
  return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

bool is_blue(QRgb c)
{
  return qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90;
}

bool is_generating(const QString& path)
{
  QMutexLocker lock(&image_preview::currently_generating_lock);
  return image_preview::currently_generating.contains(path);
}

// True once the tile's job has ended and delivered, waited for while events are processed.
bool ended(const image_preview& tile, const QSignalSpy& done)
{
  QElapsedTimer clock;
  clock.start();
  while ((tile.is_pending() || done.count() != 1) && clock.elapsed() < 30000)
    QTest::qWait(20);
  return !tile.is_pending() && done.count() == 1;
}

// Child, started under a process limit that left the pool none of its threads: the tile shows
// its no-preview picture, its job's end is reported; once threads can be started, the next
// tile's job starts the pool's threads and makes its picture.
int thumbnail_without_a_thread(const QString& path)
{
  set_metadata(path);
  image_preview refused("refused", path, true, 0);
  QSignalSpy refused_done(&refused, &image_preview::thumbnail_generation_done);
  const bool no_preview = ended(refused, refused_done) && refused.get_thumb_rect().isEmpty();
  zt::test::set_process_limit(RLIM_INFINITY);
  image_preview made("made", path, true, 1);
  QSignalSpy made_done(&made, &image_preview::thumbnail_generation_done);
  const bool pictured = ended(made, made_done) && !made.get_thumb_rect().isEmpty();
  std::fprintf(stderr, "no preview %d, then pictured %d\n", int(no_preview), int(pictured));
  return no_preview && pictured ? 0 : 1;
}

int child_main(const QStringList& args)
{
  if (args.size() == 2 && args[0] == "thumbnail_without_a_thread")
    return thumbnail_without_a_thread(args[1]);
  return 2;
}
}

class tst_image_preview : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  void initTestCase() { zt::test::limit_address_space(quint64(3) << 30); }

  void init()
  {
    QTRY_VERIFY(!image_preview::workers.busy());
    QCOMPARE(image_preview::thumbnail_generations_running.load(), 0);
  }

  void cleanup()
  {
    image_preview::cancel_pending_preview_generation();
    QTRY_VERIFY(!image_preview::workers.busy());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A landscape picture tagged "Rotate 90 CW" must show as a portrait with the red quarter
  // at its top right, turned exactly once, whatever the file type.
  void tagged_picture_arrives_upright_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "tagged.png";
    QTest::newRow("jpeg") << "tagged.jpg";
    QTest::newRow("jpeg_upper_case_suffix") << "tagged_upper.JPG";
    QTest::newRow("tiff") << "tagged.tif";
  }

  void tagged_picture_arrives_upright()
  {
    QFETCH(QString, name);
    const QString path = dir.filePath(name);
    QVERIFY(save_marked_picture(path, 120, 80));
    zt::test::run_exiftool({"-Orientation=Rotate 90 CW", path});
    const QString orientation = zt::test::run_exiftool({"-s3", "-Orientation", path}).trimmed();
    QCOMPARE(orientation, QString("Rotate 90 CW"));
    set_metadata(path, orientation);

    image_preview tile(name, path, true, 0);
    QTRY_VERIFY(!tile.is_pending());
    QCOMPARE(tile.get_thumb_rect(), QRect(64, 24, 64, 96));
    const QImage shown = tile.grab().toImage();
    QVERIFY(is_red(shown.pixel(112, 60)));
    QVERIFY(is_blue(shown.pixel(80, 60)));
    QVERIFY(is_blue(shown.pixel(112, 100)));
  }

  void untagged_picture_keeps_its_shape()
  {
    const QString path = dir.filePath("plain.png");
    QVERIFY(save_marked_picture(path, 120, 80));
    set_metadata(path);
    image_preview tile("plain.png", path, true, 0);
    QTRY_VERIFY(!tile.is_pending());
    QCOMPARE(tile.get_thumb_rect(), QRect(24, 24, 145, 97));
    QVERIFY(is_red(tile.grab().toImage().pixel(40, 60)));
  }

  // A file that cannot be read shows the same picture as a file type without a job, with
  // the close mark at the corner of the picture area.
  void unreadable_file_shows_no_preview_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text named png") << "broken.png" << QByteArray("not a picture");
    QTest::newRow("empty jpg") << "empty.jpg" << QByteArray();
  }

  void unreadable_file_shows_no_preview()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = dir.filePath(name);
    QVERIFY(zt::test::write_file(path, content));
    set_metadata(path);
    image_preview tile(name, path, true, 0);
    QSignalSpy done(&tile, &image_preview::thumbnail_generation_done);
    QTRY_VERIFY(!tile.is_pending());
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(tile.get_thumb_rect().isEmpty());
    image_preview without_job(name, dir.filePath("other.gif"), false, 0);
    const QRect picture_area(24, 24, 145, 96);
    QCOMPARE(tile.grab(picture_area).toImage(), without_job.grab(picture_area).toImage());
  }

  // A file declaring a huge image is refused from its header: the tile shows the no-preview
  // picture at once, without decoding it or waiting for its metadata (which never comes
  // here), and standard error names the file.
  void oversized_image_shows_no_preview_data() { zt::test::add_oversized_image_rows(); }
  void oversized_image_shows_no_preview()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    const QString path = dir.filePath(name);
    QVERIFY(zt::test::write_file(path, data));
    zt::test::stream_capture err(std::cerr);
    image_preview tile(name, path, true, 0);
    QSignalSpy done(&tile, &image_preview::thumbnail_generation_done);
    QTRY_VERIFY(!tile.is_pending());
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(tile.get_thumb_rect().isEmpty());
    QVERIFY2(QString::fromStdString(err.text()).contains(path + " is not decoded: "),
             qPrintable(QString::fromStdString(err.text())));
  }

  // Started by a user whose process limit leaves the thumbnail pool no thread, a tile shows its
  // no-preview picture with a line naming the file and why, instead of waiting forever; the
  // next tile, once threads can be started, gets its picture.
  void thumbnail_without_a_thread_shows_no_preview()
  {
    ZT_SKIP_WITHOUT_CHILD_AS_OTHER_USER("the user's process limit");
    const QString path = zt::test::folder_for_other_users() + "/strip.jpg";
    QVERIFY(save_marked_picture(path, 64, 48));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const zt::test::child_result result = zt::test::run_child_as_limited_user({"thumbnail_without_a_thread", path}, 1);
    QVERIFY2(!result.crashed && result.exit_code == 0, result.err.constData());
    QVERIFY2(result.err.contains(QFile::encodeName(path) + " has no thumbnail: no thread could be started for it "
                                                          "(Resource temporarily unavailable)"),
             result.err.constData());
  }

  // Dropping the queued job of a tile ends it without reading the file; running jobs go on.
  void dropping_queued_jobs_spares_running_ones()
  {
    QList<image_preview*> tiles;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
      paths << dir.filePath(QString("drop_queued_%1.png").arg(i));
      QVERIFY(save_marked_picture(paths.last(), 40, 30));
      tiles << new image_preview("d.png", paths.last(), true, i);
    }
    QTRY_COMPARE(image_preview::thumbnail_generations_running.load(), 2);
    QSignalSpy third_done(tiles.at(2), &image_preview::thumbnail_generation_done);
    for (image_preview* tile : tiles)
      tile->drop_queued_job();
    for (const QString& path : paths)
      set_metadata(path);
    QTRY_VERIFY(!tiles.at(0)->is_pending() && !tiles.at(1)->is_pending());
    QTRY_COMPARE(third_done.count(), 1);
    QVERIFY(tiles.at(2)->is_pending());
    QTRY_VERIFY(!image_preview::workers.busy());
    QCoreApplication::sendPostedEvents();
    qDeleteAll(tiles);
  }

  // Without metadata the job would wait about 20 s; a cancel ends it at its next look.
  void cancelling_a_job_waiting_for_metadata_ends_it()
  {
    const QString path = dir.filePath("waiting.png");
    QVERIFY(save_marked_picture(path, 40, 30));
    auto* tile = new image_preview("waiting.png", path, true, 0);
    QPointer<image_preview> alive(tile);
    bool pending_at_end = false;
    connect(tile, &image_preview::thumbnail_generation_done, this, [&] { pending_at_end = alive && alive->is_pending(); });
    QSignalSpy done(tile, &image_preview::thumbnail_generation_done);
    QTRY_COMPARE(image_preview::thumbnail_generations_running.load(), 1);
    QTRY_VERIFY(!is_generating(path));
    tile->discard();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(image_preview::thumbnail_generations_running.load(), 0);
    QVERIFY(pending_at_end);
    QTRY_VERIFY(alive.isNull());
  }

  void destroying_a_tile_while_its_job_runs_is_safe_data()
  {
    QTest::addColumn<bool>("with_metadata");
    QTest::newRow("job_reading_or_scaling") << true;
    QTest::newRow("job_waiting_for_metadata") << false;
  }

  void destroying_a_tile_while_its_job_runs_is_safe()
  {
    QFETCH(bool, with_metadata);
    const QString path = dir.filePath(QString("large_%1.png").arg(with_metadata));
    QVERIFY(save_marked_picture(path, 3000, 2000));
    if (with_metadata)
      set_metadata(path);
    auto* tile = new image_preview("large.png", path, true, 0);
    QTRY_COMPARE(image_preview::thumbnail_generations_running.load(), 1);
    delete tile;
    QTRY_COMPARE(image_preview::thumbnail_generations_running.load(), 0);
    QTRY_VERIFY(!image_preview::workers.busy());
    QCoreApplication::sendPostedEvents();
  }

  void dropped_jobs_never_run_and_their_tiles_can_go()
  {
    QList<image_preview*> tiles;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
      paths << dir.filePath(QString("queued_%1.png").arg(i));
      QVERIFY(save_marked_picture(paths.last(), 40, 30));
      tiles << new image_preview("q.png", paths.last(), true, i);
    }
    QTRY_COMPARE(image_preview::thumbnail_generations_running.load(), 2);
    image_preview::cancel_pending_preview_generation();
    set_metadata(paths.at(0));
    set_metadata(paths.at(1));
    set_metadata(paths.at(2));
    QTRY_VERIFY(!tiles.at(0)->is_pending() && !tiles.at(1)->is_pending());
    QTRY_VERIFY(!image_preview::workers.busy());
    QCoreApplication::sendPostedEvents();
    QVERIFY(tiles.at(2)->is_pending());
    QPointer<image_preview> third(tiles.at(2));
    third->discard();
    QTRY_VERIFY(third.isNull());
    delete tiles.at(0);
    delete tiles.at(1);
  }

  void cancel_with_empty_queue_does_nothing()
  {
    image_preview::cancel_pending_preview_generation();
    QVERIFY(!image_preview::workers.busy());
  }

  void close_mark_click_reports_the_tile()
  {
    image_preview tile("a.gif", "/nowhere/a.gif", false, 3);
    QSignalSpy clicked(&tile, &image_preview::x_clicked);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(169, 24));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<image_preview*>(), &tile);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(100, 70));
    QCOMPARE(clicked.count(), 1);
  }

  void index_change_is_stored()
  {
    image_preview tile("a.gif", "/nowhere/a.gif", false, 3);
    tile.index_changed(5);
    QCOMPARE(tile.get_index(), 5);
    QCOMPARE(tile.size(), QSize(193, 144));
  }

  // Qt draws only the first length variant of a text with U+009C in it.
  void tile_shows_a_name_with_a_variant_separator_whole()
  {
    image_preview tile(QString("IMG_0001") + QChar(0x9c) + "holiday.jpg", "/nowhere/a.jpg", false, 3);
    image_preview plain("IMG_0001holiday.jpg", "/nowhere/b.jpg", false, 3);
    QCOMPARE(tile.grab().toImage(), plain.grab().toImage());
  }

  void shortens_long_names_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("char_width");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fits") << "short.jpg" << 7 << "short.jpg";
    QTest::newRow("cut_in_base_name") << "abcdefghijklmnopqrstuvwxyz0123456789.jpg" << 7
                                      << "abcdefgh...23456789.jpg";
    QTest::newRow("excess_below_4") << "abcdefghijklmnopqrstuvw.jpg" << 6 << "abcdefghijklmnopqrstuvw.jpg";
    QTest::newRow("base_not_longer_than_excess") << "ab.cdefghijklmnopqrstuvwxyz0123456789" << 7
                                                 << "ab.cdefghijklmnopqrstuvwxyz0123456789";
    // Lengths count characters: a surrogate pair, a letter with its combining mark.
    const QString emoji = QString::fromUtf8("\U0001F600");
    const QString e_acute = QString::fromUtf8("e\u0301");
    QTest::newRow("emoji") << emoji.repeated(30) + ".jpg" << 8 << emoji.repeated(7) + "..." + emoji.repeated(7) + ".jpg";
    QTest::newRow("emoji_that_fit") << emoji.repeated(18) + ".jpg" << 7 << emoji.repeated(18) + ".jpg";
    QTest::newRow("combining_marks") << e_acute.repeated(30) + ".jpg" << 8
                                     << e_acute.repeated(7) + "..." + e_acute.repeated(7) + ".jpg";
    QTest::newRow("mixed") << "Strand_" + QString(emoji + e_acute).repeated(6) + QString::fromUtf8("_\u00dcnal.jpg") << 8
                           << "Strand_..." + emoji + e_acute + QString::fromUtf8("_\u00dcnal.jpg");
  }

  void shortens_long_names()
  {
    QFETCH(QString, name);
    QFETCH(int, char_width);
    QFETCH(QString, shown);
    QCOMPARE(image_preview::shortened_name(name, char_width), shown);
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_image_preview, child_main)
#include "tst_image_preview.moc"
