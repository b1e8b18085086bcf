/*
 * Tests the thumbnail strip widget, image_preview_list: adding and removing paths, reordering by
 * call or by dragging, scrolling, and dropping or cancelling thumbnail jobs. The file-level
 * helpers read the strip back as its visible tiles, sorted left to right, so each test can compare
 * paths and indices. make_files writes real pictures whose suffix alone decides whether a tile
 * queues a job. init waits for the shared worker pool to be idle. cleanup cancels pending
 * generation, drains the pool and delivers posted and deferred-delete events, so no job or tile
 * from one test reaches the next. set_metadata releases jobs that wait in the exif cache for a
 * file's data.
 */
#include "chip_mouse.h"
#include "zt_test.h"

#include "exif_cache.h"
#include "image_preview.h"
#include "image_preview_list.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <array>

using zt::test::send_mouse;

namespace
{
// Only the "has_data" tag is set, with no orientation. This is enough to release a job that waits
// for the file's metadata.
void set_metadata(const QString& path)
{
  exif_cache::instance()->set_tag(path, "has_data", "true");
}

// The tiles the user sees, left to right (the placeholder has no path).
QList<image_preview*> shown_tiles(const image_preview_list& strip)
{
  // The placeholder tile has an empty file name, so only real tiles are counted.
  QList<image_preview*> tiles;
  for (image_preview* tile : strip.findChildren<image_preview*>())
    if (tile->isVisible() && !tile->get_file_name().isEmpty())
      tiles << tile;
  // findChildren gives no left-to-right order. Sorting by x gives the order the user sees.
  std::sort(tiles.begin(), tiles.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  return tiles;
}

// These are the paths of the visible tiles, in screen order.
QStringList shown_paths(const image_preview_list& strip)
{
  QStringList paths;
  for (const image_preview* tile : shown_tiles(strip))
    paths << tile->get_file_name();
  return paths;
}

// These are the indices of the visible tiles, in screen order. After a reorder or removal they
// should run 0, 1, 2 and so on.
QList<int> shown_indices(const image_preview_list& strip)
{
  QList<int> indices;
  for (const image_preview* tile : shown_tiles(strip))
    indices << tile->get_index();
  return indices;
}

}

class tst_image_preview_list : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;

  // Paths of files that exist; the suffix decides whether a job is queued.
  QStringList make_files(const QString& prefix, int count, const QString& suffix = "png")
  {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      // The file is named prefix_i.suffix, for example "middle_2.png".
      paths << dir.filePath(QString("%1_%2.%3").arg(prefix).arg(i).arg(suffix));
      QImage image(60, 40, QImage::Format_RGB32);
      // The red channel is 40 * i, so neighbouring files differ in colour.
      image.fill(QColor(40 * i, 100, 160));
      // A "gif" file is written with explicit PNG data, so it is still a readable picture; only
      // its name makes it a type that queues no job. Any other suffix lets Qt choose the format
      // from the name.
      image.save(paths.last(), suffix == "gif" ? "png" : nullptr);
    }
    return paths;
  }

  // A shown strip of `count` tiles without thumbnail jobs, once all of them are on screen.
  QStringList show_strip(image_preview_list& strip, const QString& prefix, int count)
  {
    // Tiles are 193 pixels wide, so 900 pixels hold four whole tiles (772 pixels). That covers
    // every count this helper is called with.
    strip.resize(900, 170);
    // The "gif" suffix keeps thumbnail jobs out of the layout tests.
    const QStringList paths = make_files(prefix, count, "gif");
    strip.add_images(paths);
    strip.show();
    // The result is an empty list on timeout, so the caller's QVERIFY(!paths.isEmpty()) fails at
    // once instead of later comparisons running against a half-laid-out strip.
    const bool shown = QTest::qWaitForWindowExposed(&strip) &&
                       QTest::qWaitFor([&] { return shown_paths(strip) == paths; }, 5000);
    return shown ? paths : QStringList();
  }

private slots:
  void init()
  {
    QTRY_VERIFY(!image_preview::workers.busy());
  }

  void cleanup()
  {
    // First, queued jobs are cancelled. Then the pool is waited on until idle. Last, queued events
    // and deferred deletes are delivered, so tiles a job kept alive are really destroyed.
    image_preview::cancel_pending_preview_generation();
    QTRY_VERIFY(!image_preview::workers.busy());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void adding_a_path_twice_adds_one_tile()
  {
    image_preview_list strip;
    const QStringList paths = make_files("twice", 1, "gif");
    // The same path is passed twice, and only one tile may come of it.
    strip.add_images({paths.at(0), paths.at(0)});
    strip.show();
    QTRY_COMPARE(shown_paths(strip), paths);
  }

  void file_type_without_job_queues_nothing()
  {
    image_preview_list strip;
    // A .gif and a .heic path (the latter not even created) must leave the pool idle.
    strip.add_image(make_files("nojob", 1, "gif").at(0));
    strip.add_image(dir.filePath("photo.heic"));
    QVERIFY(!image_preview::workers.busy());
    // busy() is checked right after add_image, with no wait. So the call itself must queue the
    // job, and the upper-case JPG suffix must count as a type with a job.
    strip.add_image(make_files("job", 1, "JPG").at(0));
    QVERIFY(image_preview::workers.busy());
  }

  void removing_the_middle_tile_cancels_only_its_job()
  {
    image_preview_list strip;
    // At 1100 pixels, five 193-pixel tiles (965 pixels) all fit.
    strip.resize(1100, 170);
    const QStringList paths = make_files("middle", 5);
    strip.add_images(paths);
    strip.show();
    QSignalSpy strip_done(&strip, &image_preview_list::thumbnail_generation_done);
    // The middle tile is removed before any metadata exists. Its job is still waiting, so only
    // that job is cancelled.
    strip.remove_image(paths.at(2));
    for (const QString& path : paths)
      set_metadata(path);
    QStringList remaining = paths;
    remaining.removeAt(2);
    QTRY_COMPARE(shown_paths(strip), remaining);
    // The four remaining tiles are renumbered without a gap: 0, 1, 2, 3.
    QCOMPARE(shown_indices(strip), (QList<int>{0, 1, 2, 3}));
    for (image_preview* tile : shown_tiles(strip))
      QTRY_VERIFY(!tile->is_pending());
    QTRY_VERIFY(!image_preview::workers.busy());
    // At least one done signal is required, because the strip may report more than once as its
    // jobs end.
    QTRY_VERIFY(strip_done.count() >= 1);
    QCOMPARE(image_preview::thumbnail_generations_running.load(), 0);
  }

  // The removed tile stays alive until its job ends, so the end still reaches the strip.
  void done_comes_after_the_last_job_also_when_it_was_removed()
  {
    image_preview_list strip;
    const QStringList paths = make_files("last", 1);
    // The strip is never shown. The job starts anyway and waits, since no metadata is ever set.
    strip.add_images(paths);
    QSignalSpy strip_done(&strip, &image_preview_list::thumbnail_generation_done);
    QTRY_COMPARE(image_preview::thumbnail_generations_running.load(), 1);
    // The removed tile's waiting job must still end, and that end must reach the strip exactly
    // once.
    strip.remove_image(paths.at(0));
    QTRY_COMPARE(strip_done.count(), 1);
    QCOMPARE(image_preview::thumbnail_generations_running.load(), 0);
  }

  void reversed_order_shows_tiles_reversed_and_renumbered()
  {
    image_preview_list strip;
    const QStringList paths = show_strip(strip, "reverse", 4);
    QVERIFY(!paths.isEmpty());
    QStringList reversed = paths;
    std::reverse(reversed.begin(), reversed.end());
    // The first path has no tile and must be ignored. The rest are shown in the given order.
    strip.set_preview_order(QList<QString>() << dir.filePath("no_tile.gif") << reversed);
    QTRY_COMPARE(shown_paths(strip), reversed);
    // The indices follow the new order, not the order the tiles were added in.
    QCOMPARE(shown_indices(strip), (QList<int>{0, 1, 2, 3}));
  }

  void tiles_left_out_of_an_order_are_hidden()
  {
    image_preview_list strip;
    const QStringList paths = show_strip(strip, "leftout", 3);
    QVERIFY(!paths.isEmpty());
    // Two of the three paths are listed; the tile left out must be hidden.
    strip.set_preview_order({paths.at(2), paths.at(0)});
    QTRY_COMPARE(shown_paths(strip), (QStringList{paths.at(2), paths.at(0)}));
    // Giving the full order again brings the hidden tile back.
    strip.set_preview_order(paths);
    QTRY_COMPARE(shown_paths(strip), paths);
  }

  void dragging_the_first_tile_behind_the_last()
  {
    image_preview_list strip;
    const QStringList paths = show_strip(strip, "drag", 3);
    QVERIFY(!paths.isEmpty());
    QSignalSpy order(&strip, &image_preview_list::preview_order_changed);
    const QList<image_preview*> tiles = shown_tiles(strip);
    const QPoint start = tiles.at(0)->mapTo(&strip, tiles.at(0)->rect().center());
    // The drag ends 60 pixels past the centre of the last tile, so the drop point lies behind it.
    const QPoint end = tiles.at(2)->mapTo(&strip, tiles.at(2)->rect().center()) + QPoint(60, 0);
    send_mouse(&strip, QEvent::MouseButtonPress, start);
    // Ten moves, each followed by event processing, make the strip see a drag rather than a jump.
    for (int step = 1; step <= 10; ++step) {
      send_mouse(&strip, QEvent::MouseMove, start + (end - start) * step / 10);
      QCoreApplication::processEvents();
    }
    send_mouse(&strip, QEvent::MouseButtonRelease, end);
    // Exactly one preview_order_changed must be emitted on release, and it carries the new order
    // as a list of paths.
    QCOMPARE(order.count(), 1);
    const QStringList expected{paths.at(1), paths.at(2), paths.at(0)};
    QCOMPARE(order.at(0).at(0).value<QList<QString>>(), expected);
    QTRY_COMPARE(shown_paths(strip), expected);
    // The tiles are renumbered to match their new places.
    QCOMPARE(shown_indices(strip), (QList<int>{0, 1, 2}));
  }

  // While a tile is dragged the marker stands in the gap that the mouse points at, moves on
  // when the mouse passes a tile's centre and goes away when the tile is let go.
  void marker_follows_the_mouse_between_tiles()
  {
    image_preview_list strip;
    const QStringList paths = show_strip(strip, "marker", 3);
    QVERIFY(!paths.isEmpty());
    QLabel* marker = nullptr;
    // The drop marker is found as the label that is 15 pixels wide.
    for (QLabel* label : strip.findChildren<QLabel*>())
      if (label->width() == 15)
        marker = label;
    QVERIFY(marker);
    const QList<image_preview*> tiles = shown_tiles(strip);
    const auto left_of = [&](QWidget* w) { return w->mapTo(&strip, QPoint(0, 0)).x(); };
    const auto centre_of = [&](QWidget* w) { return left_of(w) + w->width() / 2; };
    // The press is at the centre of the first tile, which becomes the dragged tile.
    const QPoint start(centre_of(tiles.at(0)), 70);
    send_mouse(&strip, QEvent::MouseButtonPress, start);
    // Mouse x, then the tile the marker must follow (-1: the gap the dragged tile left) and
    // the tile it must precede (-1: none).
    const QList<std::array<int, 3>> steps = {
        {centre_of(tiles.at(1)) - 40, -1, 1},
        {centre_of(tiles.at(1)) + 10, 1, 2},
        {centre_of(tiles.at(1)) + 20, 1, 2},
        {centre_of(tiles.at(2)) + 60, 2, -1},
        {centre_of(tiles.at(1)) - 40, -1, 1},
    };
    for (const auto& step : steps) {
      // Each step moves the mouse at the same height as the press, so only x changes.
      send_mouse(&strip, QEvent::MouseMove, QPoint(step[0], 70));
      QCoreApplication::processEvents();
      QVERIFY(marker->isVisible());
      const int marker_left = left_of(marker);
      // For a step that names a tile to follow, the marker must start at or after that tile's
      // right edge.
      if (step[1] >= 0)
        QVERIFY2(marker_left >= left_of(tiles.at(step[1])) + tiles.at(step[1])->width(), qPrintable(QString::number(step[0])));
      else
        QVERIFY2(marker_left < left_of(tiles.at(1)) && marker_left >= tiles.at(0)->width() - 1, qPrintable(QString::number(step[0])));
      // For a step that names a tile to precede, the marker's right edge must not pass that tile's
      // left edge.
      if (step[2] >= 0)
        QVERIFY2(marker_left + marker->width() <= left_of(tiles.at(step[2])), qPrintable(QString::number(step[0])));
    }
    // The release happens back in the original gap, so the marker hides and the order stays as it
    // was.
    send_mouse(&strip, QEvent::MouseButtonRelease, QPoint(steps.last()[0], 70));
    QVERIFY(!marker->isVisible());
    QTRY_COMPARE(shown_paths(strip), paths);
  }

  void press_and_release_without_move_keeps_order()
  {
    image_preview_list strip;
    const QStringList paths = show_strip(strip, "click", 2);
    QVERIFY(!paths.isEmpty());
    QSignalSpy order(&strip, &image_preview_list::preview_order_changed);
    // The point (96, 70) lies near the middle of the first tile's 193-pixel width, clear of the
    // close mark.
    const QPoint at = shown_tiles(strip).at(0)->mapTo(&strip, QPoint(96, 70));
    send_mouse(&strip, QEvent::MouseButtonPress, at);
    send_mouse(&strip, QEvent::MouseButtonRelease, at);
    QCOMPARE(order.count(), 0);
  }

  void close_mark_reports_the_path()
  {
    image_preview_list strip;
    const QStringList paths = make_files("close", 1, "gif");
    strip.add_images(paths);
    strip.show();
    QTRY_COMPARE(shown_paths(strip), paths);
    QSignalSpy deleted(&strip, &image_preview_list::image_deleted);
    // The close mark sits at (169, 24) in tile coordinates. Clicking it must emit image_deleted
    // with the tile's path.
    QTest::mouseClick(shown_tiles(strip).at(0), Qt::LeftButton, {}, QPoint(169, 24));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(0).toString(), paths.at(0));
  }

  // Tiles far outside the viewport are not shown; scrolling shows them in their places.
  void only_tiles_near_the_viewport_are_shown()
  {
    image_preview_list strip;
    // At 600 pixels about three tiles are in view, so most of the 30 tiles are far outside the
    // viewport.
    strip.resize(600, 170);
    const QStringList paths = make_files("many", 30, "gif");
    strip.add_images(paths);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QTRY_VERIFY(!shown_paths(strip).isEmpty());
    QCOMPARE(shown_paths(strip).first(), paths.first());
    // Only tiles near the viewport are shown, so far fewer than the 30 tiles may be visible.
    QVERIFY(shown_paths(strip).size() < 10);
    QScrollBar* bar = strip.findChild<QScrollArea*>()->horizontalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QTRY_COMPARE(shown_paths(strip).last(), paths.last());
    // After scrolling to the end, the first tile is far away and must be hidden again.
    QVERIFY(!shown_paths(strip).contains(paths.first()));
    const QList<image_preview*> tiles = shown_tiles(strip);
    // Positions come from the index, not from the shown order. For example, the tile with index 29
    // sits at 193 * 29 = 5597.
    for (image_preview* tile : tiles)
      QCOMPARE(tile->x(), 193 * tile->get_index());
  }

  // Most mice have only a vertical wheel; it scrolls the strip sideways.
  void vertical_wheel_scrolls_sideways_data()
  {
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("forward");
    // A negative vertical delta (one notch down, -120) must move the horizontal bar forward.
    QTest::newRow("wheel down scrolls right") << -120 << true;
    QTest::newRow("wheel up scrolls left") << 120 << false;
  }

  void vertical_wheel_scrolls_sideways()
  {
    QFETCH(int, delta);
    QFETCH(bool, forward);
    image_preview_list strip;
    strip.resize(600, 170);
    strip.add_images(make_files("wheel", 12, "gif"));
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QScrollBar* bar = strip.findChild<QScrollArea*>()->horizontalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Starting from the middle, the bar can move in both directions.
    bar->setValue(bar->maximum() / 2);
    const int before = bar->value();
    QWidget* target = strip.findChild<QScrollArea*>()->viewport();
    const QPoint pos(20, 20);
    // The event carries only a vertical angle delta. It is sent to the scroll area's viewport,
    // where a real wheel event would arrive.
    QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    QVERIFY(forward ? bar->value() > before : bar->value() < before);
  }

  void dropping_queued_thumbnails_of_paths()
  {
    image_preview_list strip;
    const QStringList paths = make_files("dropq", 4);
    strip.add_images(paths);
    // Four tiles are added. Two jobs start and two stay queued, which the wait on a running count
    // of 2 makes sure of.
    QTRY_COMPARE(image_preview::thumbnail_generations_running.load(), 2);
    QSignalSpy done(&strip, &image_preview_list::thumbnail_generation_done);
    // The queued third and fourth paths are dropped. The second of them is built through "/./" and
    // QDir::cleanPath, so it reaches the strip as a cleaned string.
    strip.drop_queued_thumbnails({paths.at(2), QDir::cleanPath(dir.path() + "/./" + QFileInfo(paths.at(3)).fileName())});
    // Setting metadata now lets the two running jobs finish.
    for (const QString& path : paths)
      set_metadata(path);
    QTRY_VERIFY(!image_preview::workers.busy());
    QCoreApplication::sendPostedEvents();
    QList<image_preview*> tiles = strip.findChildren<image_preview*>();
    int pending = 0;
    for (image_preview* tile : tiles)
      if (!tile->get_file_name().isEmpty() && tile->is_pending())
        ++pending;
    QCOMPARE(pending, 2);
  }

  void clear_then_add_again()
  {
    image_preview_list strip;
    // Clearing an empty strip must be harmless.
    strip.clear();
    const QStringList paths = make_files("clear", 3);
    strip.add_images(paths);
    strip.show();
    strip.clear();
    QTRY_COMPARE(shown_paths(strip), QStringList());
    // The same paths can be added again after a clear.
    strip.add_images(paths);
    QTRY_COMPARE(shown_paths(strip), paths);
  }

  void window_destroyed_while_jobs_run()
  {
    auto* window = new QWidget;
    // The strip is a child of the window, so deleting the window destroys the strip and its tiles.
    auto* strip = new image_preview_list(window);
    const QStringList paths = make_files("window", 4);
    strip->add_images(paths);
    window->show();
    QTRY_VERIFY(image_preview::thumbnail_generations_running > 0);
    // The first job may be reading or scaling when the window goes. The others are still waiting
    // or queued.
    set_metadata(paths.at(0));
    delete window;
    // Metadata set after the deletion releases the remaining jobs. The test passes if they end
    // without touching destroyed tiles.
    for (const QString& path : paths)
      set_metadata(path);
    QTRY_VERIFY(!image_preview::workers.busy());
    QCoreApplication::sendPostedEvents();
  }
};

ZT_TEST_MAIN(tst_image_preview_list)
#include "tst_image_preview_list.moc"
