// Changes the process-wide band count ("custom_core_count"), so it runs as an executable
// of its own.
#include "zt_test.h"

#include "orv/global_storage.h"
#include "orv/image_crossbreed.h"
#include "orv/image_threaded_process.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace
{
// Stores n as the process-wide band count; it stays in force for every later test until the next
// call.
void set_band_count(int n)
{
  orv::global_storage<std::string, int>::set("custom_core_count", n);
}

// Formats a rectangle as "left,top-right,bottom" with QRect's inclusive right and bottom; for
// example, QRect(QPoint(0,2), QPoint(8,3)) gives "0,2-8,3".
QString text(QRect r)
{
  return QStringLiteral("%1,%2-%3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// Records the band rectangles that work functions receive, in sorted order.
class band_log
{
public:
  // Band work calls this from several pool threads at once, so the mutex serialises the appends.
  void add(QRect r)
  {
    QMutexLocker lock(&mutex);
    bands << text(r);
  }
  // Sorts a copy by the key left*1000 + top, which orders row bands by top and column bands by
  // left; "2,0-3,9" gets key 2000 and "0,6-8,9" gets key 6. The keys only stay distinct while
  // coordinates are below 1000.
  QStringList sorted() const
  {
    QStringList s = bands;
    std::sort(s.begin(), s.end(), [](const QString& a, const QString& b) {
      return a.section(',', 0, 0).toInt() * 1000 + a.section('-', 0, 0).section(',', 1).toInt() <
             b.section(',', 0, 0).toInt() * 1000 + b.section('-', 0, 0).section(',', 1).toInt();
    });
    return s;
  }

private:
  QMutex mutex;
  QStringList bands;
};

// Lets `expected` threads through only once all of them have arrived (or the wait ran out).
class meeting
{
public:
  explicit meeting(int expected) : expected(expected) {}
  // Counts this arrival and wakes every waiter when the count reaches expected. It returns true
  // only if all expected threads arrived within 20 seconds, so a false result means the bands did
  // not all run at the same time.
  bool arrive_and_wait()
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (++arrived == expected)
      all.notify_all();
    return all.wait_for(lock, std::chrono::seconds(20), [this] { return arrived >= expected; });
  }

private:
  std::mutex mutex;
  std::condition_variable all;
  int expected;
  int arrived = 0;
};

// A gate that band work waits at until the test opens it.
class gate
{
public:
  // The predicate also covers a release that happened before this wait started, and spurious
  // wakeups.
  void wait()
  {
    std::unique_lock<std::mutex> lock(mutex);
    opened.wait(lock, [this] { return open; });
  }
  void release()
  {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    opened.notify_all();
  }

private:
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};
}

class tst_image_bands : public QObject
{
  Q_OBJECT
private slots:
  // Each row gives the band count, the rectangle, the split direction and the exact bands
  // expected; rows check remainders, offset origins, too few lines, an invalid rectangle and
  // counts below one.
  void band_boundaries_data()
  {
    QTest::addColumn<int>("n");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("by_columns");
    QTest::addColumn<QStringList>("bands");
    const auto r = [](int l, int t, int rt, int b) { return QRect(QPoint(l, t), QPoint(rt, b)); };
    // Height 10 over 4 bands gives 10/4 = 2 rows per band, and the last band takes the remaining
    // rows 6..9.
    QTest::newRow("rows_n4") << 4 << r(0, 0, 8, 9) << false
                             << QStringList{"0,0-8,1", "0,2-8,3", "0,4-8,5", "0,6-8,9"};
    QTest::newRow("columns_n4") << 4 << r(0, 0, 8, 9) << true
                                << QStringList{"0,0-1,9", "2,0-3,9", "4,0-5,9", "6,0-8,9"};
    QTest::newRow("columns_offset_n2") << 2 << r(5, 0, 14, 3) << true << QStringList{"5,0-9,3", "10,0-14,3"};
    // Only 3 rows for 8 bands is expected to produce one band covering the whole rectangle, not
    // any empty bands.
    QTest::newRow("three_rows_n8") << 8 << r(0, 0, 4, 2) << false << QStringList{"0,0-4,2"};
    QTest::newRow("rows_n3_offset") << 3 << r(2, 3, 6, 13) << false
                                    << QStringList{"2,3-6,5", "2,6-6,8", "2,9-6,13"};
    // A right edge of 3 before a left edge of 5 makes an invalid QRect, for which no band is
    // expected.
    QTest::newRow("right_before_left") << 4 << r(5, 0, 3, 9) << false << QStringList{};
    QTest::newRow("single_band") << 1 << r(0, 0, 8, 9) << false << QStringList{"0,0-8,9"};
    // Counts of 0 and below are expected to act as a count of 1.
    QTest::newRow("zero_count_is_one") << 0 << r(0, 0, 8, 9) << false << QStringList{"0,0-8,9"};
    QTest::newRow("negative_count_is_one") << -3 << r(0, 0, 8, 9) << true << QStringList{"0,0-8,9"};
  }
  void band_boundaries()
  {
    QFETCH(int, n);
    QFETCH(QRect, rect);
    QFETCH(bool, by_columns);
    QFETCH(QStringList, bands);
    set_band_count(n);
    band_log image_free, with_image;
    // The image-free overload receives only band rectangles. The image overload below must produce
    // the same bands and also pass the very object it was given.
    orv::image_threaded_process(rect, [&image_free](QRect band) { image_free.add(band); }, by_columns);
    QCOMPARE(image_free.sorted(), bands);
    orv::image_unified<orv::image_simple<4>> img(9, 10, true);
    std::atomic<bool> same_image{true};
    orv::image_threaded_process<orv::image_simple<4>>(
        img, rect,
        [&](orv::image_unified<orv::image_simple<4>>& given, QRect band) {
          same_image = same_image && &given == &img;
          with_image.add(band);
        },
        by_columns);
    QCOMPARE(with_image.sorted(), bands);
    QVERIFY(same_image);
  }

  void one_band_instance_sees_the_whole_rectangle()
  {
    set_band_count(8);
    band_log log;
    orv::image_unified<orv::image_crossbreed> img(7, 5, true);
    // The template argument 1 is expected to force a single band even though the process-wide
    // count is 8.
    orv::image_threaded_process<orv::image_crossbreed, 1>(
        img, img.rect(), [&log](orv::image_unified<orv::image_crossbreed>&, QRect band) { log.add(band); });
    QCOMPARE(log.sorted(), QStringList{"0,0-6,4"});
  }

  void pixel_ranges_data()
  {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("runs");
    QTest::newRow("h10_n4") << 4 << 10 << QStringList{"0-2", "2-4", "4-6", "6-10"};
    // Height 2 with 4 bands is expected to give three empty runs, with the last run holding both
    // lines.
    QTest::newRow("h2_n4") << 4 << 2 << QStringList{"0-0", "0-0", "0-0", "0-2"};
    QTest::newRow("h5_n1") << 1 << 5 << QStringList{"0-5"};
  }
  void pixel_ranges()
  {
    QFETCH(int, n);
    QFETCH(int, height);
    QFETCH(QStringList, runs);
    set_band_count(n);
    using image = orv::image_unified<orv::image_simple<3>>;
    image img(7, height, false);
    QMutex mutex;
    QStringList seen;
    bool offsets_match = true;
    orv::image_threaded_process<orv::image_simple<3>>(
        img, [&](image& given, orv::unified_pixel_iterator<orv::image_simple<3>> begin,
                 orv::unified_pixel_iterator<orv::image_simple<3>> end, unsigned int offset) {
          QMutexLocker lock(&mutex);
          // The pointer difference counts pixels from the first pixel of the image; dividing by
          // the width 7 gives the line. The offset is checked in bytes: line*7 pixels times 3
          // bytes.
          const long first_line = (begin.current - begin.first) / 7;
          const long end_line = (end.current - end.first) / 7;
          seen << QStringLiteral("%1-%2").arg(first_line).arg(end_line);
          offsets_match &= offset == unsigned(first_line * 7 * 3) && begin.first == &given.get(0, 0) &&
                           begin.width == 7;
        });
    // Sorts by the key first*100 + end, so the three "0-0" runs stay ahead of "0-2".
    std::sort(seen.begin(), seen.end(), [](const QString& a, const QString& b) {
      return a.section('-', 0, 0).toInt() * 100 + a.section('-', 1).toInt() <
             b.section('-', 0, 0).toInt() * 100 + b.section('-', 1).toInt();
    });
    QCOMPARE(seen, runs);
    QVERIFY(offsets_match);
  }

  void a_raised_count_takes_effect()
  {
    // Every band waits until all bands of the call run at once: possible only when the
    // pool has at least as many workers as the count now asks for.
    for (int n : {2, 5, 3}) {
      // The counts rise from 2 to 5 and then fall to 3; the 40 rows of the rectangle are enough
      // for 5 bands.
      set_band_count(n);
      meeting all(n);
      std::atomic<int> met{0};
      orv::image_threaded_process(QRect(0, 0, 4, 40), [&](QRect) { met += all.arrive_and_wait() ? 1 : 0; });
      QCOMPARE(met.load(), n);
    }
  }

  // Only the first band of the slow call blocks at the gate. The quick call must still finish,
  // which shows that a call waits only for its own bands.
  void concurrent_callers_wait_for_their_own_bands_only()
  {
    set_band_count(4);
    using image = orv::image_unified<orv::image_simple<1>>;
    image slow_image(4, 8, true), quick_image(4, 8, true);
    gate slow_gate;
    std::atomic<bool> slow_started{false}, slow_done{false}, quick_done{false};
    const auto work = [&](image& img, QRect band) {
      if (&img == &slow_image && band.top() == 0) {
        slow_started = true;
        slow_gate.wait();
      }
      for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
          img.get(x, y)[0] = 1;
    };
    std::thread slow([&] {
      orv::image_threaded_process<orv::image_simple<1>>(slow_image, QRect(0, 0, 4, 8), work);
      slow_done = true;
    });
    // The quick call starts only after the slow band holds a pool worker, so the two calls really
    // overlap.
    QTRY_VERIFY(slow_started.load());
    std::thread quick([&] {
      orv::image_threaded_process<orv::image_simple<1>>(quick_image, QRect(0, 0, 4, 8), work);
      quick_done = true;
    });
    // Up to 20 seconds are allowed for the quick call to finish while the gate is still closed.
    QTRY_VERIFY_WITH_TIMEOUT(quick_done.load(), 20000);
    // Read before the release, so this records whether the slow call was still blocked at the
    // moment the quick call finished.
    const bool slow_was_waiting = !slow_done.load();
    slow_gate.release();
    quick.join();
    slow.join();
    QVERIFY(slow_was_waiting);
    // Each image had every pixel set to 1 exactly once, so each sum of 2 shows that both calls
    // covered their whole image.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 4; ++x)
        QCOMPARE(int(slow_image.get(x, y)[0]) + int(quick_image.get(x, y)[0]), 2);
  }
};

ZT_TEST_MAIN(tst_image_bands)
#include "tst_image_bands.moc"
