// The log's capture of std::cout and std::cerr, which is process-wide: this executable
// installs it once, and the last test takes it down again.
#include "zt_test.h"

#include "log_window_access.h"
#include "orv/application_log.h"

#include <atomic>
#include <iostream>
#include <sstream>
#include <thread>

class tst_application_log_capture : public QObject
{
  Q_OBJECT

  std::stringbuf real_out; // stands in for the terminal behind std::cout
  // Keeps the original std::cout buffer so that cleanupTestCase can restore it.
  std::streambuf* terminal = nullptr;

  orv::application_log* log() { return orv::application_log::instance(); }
  QString app_tab_text() { return zt::test::log_view()->toPlainText(); }

private slots:
  void initTestCase()
  {
    // std::cout is pointed at real_out before init, so the capture forwards the copied text into
    // the stringbuf, where the tests can read it.
    terminal = std::cout.rdbuf(&real_out);
    orv::application_log::init(qApp);
    QVERIFY(log());
    QVERIFY(!zt::test::log_window()->isVisible());
  }

  void cleanupTestCase() { std::cout.rdbuf(terminal); }

  void second_init_is_ignored()
  {
    orv::application_log* first = log();
    orv::application_log::init(qApp);
    QCOMPARE(log(), first);
    orv::application_log other(nullptr);
    // If a second buffer were stacked on the stream, each line would reach real_out twice. The
    // count of exactly one proves it was not.
    other.install(); // must not stack a second copy buffer on the streams
    std::cout << "once" << std::endl;
    QCOMPARE(QString::fromStdString(real_out.str()).count("once"), 1);
  }

  void text_written_while_hidden_arrives_when_shown()
  {
    std::cout << "hidden one" << std::endl;
    std::cout << "hidden two a < b > c <b>bold</b>" << std::endl;
    std::cerr << "hidden err" << std::endl;
    // The wait gives any delivery time to happen, so the negative check shows that nothing reaches
    // the view while the window is hidden.
    QTest::qWait(250);
    QVERIFY(!app_tab_text().contains("hidden"));
    log()->open_log_window();
    QTRY_VERIFY(app_tab_text().contains("hidden err"));
    QVERIFY(app_tab_text().contains("hidden one\nhidden two a < b > c <b>bold</b>\n"));
    QVERIFY(QString::fromStdString(real_out.str()).contains("hidden two"));
  }

  void unflushed_text_waits()
  {
    // Without a newline or flush the text stays in the stream buffer and is not captured yet.
    std::cout << "no end yet";
    QTest::qWait(250);
    QVERIFY(!app_tab_text().contains("no end yet"));
    std::cout << std::flush;
    QTRY_VERIFY(app_tab_text().contains("no end yet"));
  }

  void hidden_window_keeps_only_the_newest_text()
  {
    zt::test::log_window()->hide();
    log()->set_capture_limit(4000);
    for (int i = 0; i < 1000; ++i)
      std::cout << "bulk line " << i << '\n';
    std::cout << std::flush;
    log()->open_log_window();
    QTRY_VERIFY(app_tab_text().contains("bulk line 999"));
    QVERIFY(!app_tab_text().contains("bulk line 10\n"));
    QVERIFY(app_tab_text().contains("bytes of older output were dropped while the log window was hidden"));
    // Restores the default so that later tests are not cut short.
    log()->set_capture_limit(orv::log_capture::default_limit);
  }

  void writers_on_other_threads_are_all_captured()
  {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([t]() {
        for (int i = 0; i < 200; ++i)
          std::cout << "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n" << std::flush;
      });
    for (auto& writer : writers)
      writer.join();
    QTRY_VERIFY(app_tab_text().contains("thread 3 line 199"));
    for (int t = 0; t < 4; ++t)
      QCOMPARE(app_tab_text().count(QStringLiteral("thread %1 line ").arg(t)), 200);
  }

  // Must stay last: it takes the capture down.
  void shutdown_forwards_pending_text_while_a_worker_writes()
  {
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread worker([&]() {
      while (!stop) {
        // Writes empty text to std::cerr nonstop, so shutdown happens while another thread is
        // inside the captured stream.
        std::cerr << "";
        ++written;
      }
    });
    QTRY_VERIFY(written > 100);
    std::cout << "pending at shutdown";
    // Deleting the instance takes the capture down: instance becomes null and std::cout gets its
    // earlier buffer back.
    delete log();
    QVERIFY(!log());
    QVERIFY(std::cout.rdbuf() == &real_out);
    // Unflushed text written before shutdown still has to reach the terminal buffer.
    QVERIFY(QString::fromStdString(real_out.str()).endsWith("pending at shutdown"));
    const int before = written;
    // The worker must keep writing after shutdown, which shows its stream calls don't block or
    // stop.
    QTRY_VERIFY(written > before + 100);
    stop = true;
    worker.join();
    std::cout << "after" << std::flush;
    QVERIFY(QString::fromStdString(real_out.str()).endsWith("after"));
  }
};

ZT_TEST_MAIN(tst_application_log_capture)
#include "tst_application_log_capture.moc"
