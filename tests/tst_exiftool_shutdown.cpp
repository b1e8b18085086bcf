// Start and stop of the ExifTool process, seen through its log lines. Installs its own
// Qt message handler, hence a test executable of its own.
#include "zt_test.h"

#include "fake_exiftool.h"
#include "fixtures.h"
#include "orv/exiftool.h"
#include "orv/exiftool_protocol.h"

#include <QMutex>
#include <QTemporaryDir>

#include <csignal>

namespace
{
// Qt may call the message handler from any thread that logs, so the shared list is only touched
// under this mutex.
QMutex log_mutex;
QStringList log_lines;

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
  QMutexLocker lock(&log_mutex);
  log_lines << message;
}

QStringList take_log()
{
  // Swapping under the lock hands over every line so far and leaves the list empty. Each later
  // call then sees only newer lines.
  QMutexLocker lock(&log_mutex);
  QStringList lines;
  lines.swap(log_lines);
  return lines;
}
}

class tst_exiftool_shutdown : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  void initTestCase()
  {
    QVERIFY(dir.isValid());
    qInstallMessageHandler(capture);
  }
  void cleanupTestCase() { qInstallMessageHandler(nullptr); }

  void real_exiftool_starts_and_stops_in_order()
  {
    const QString path = dir.filePath("a.jpg");
    QVERIFY(zt::test::make_image(path));
    take_log();
    QVERIFY(orv::exiftool::read_tags(path).count("FileName"));
    orv::exiftool::shutdown();
    // Log lines outside this list are ignored, but each listed line is kept on every occurrence.
    // The "Did 0 iterations" line must therefore appear exactly twice, in this order relative to
    // the others.
    const QStringList expected{
        "void orv::exiftool_worker_init(): Worker started: Ok",
        "bool orv::exiftool_worker::shutdown(): Process finished on iteration 0",
        "bool orv::exiftool_worker::shutdown(): Did 0 iterations, state: 0",
        "static void orv::exiftool::shutdown(): Worker shutdown: Ok",
        "bool orv::exiftool_worker::shutdown(): Did 0 iterations, state: 0",
    };
    QStringList seen;
    for (const QString& line : take_log())
      if (expected.contains(line))
        seen << line;
    QCOMPARE(seen, expected);
  }

  void request_after_shutdown_starts_again()
  {
    const QString path = dir.filePath("b.jpg");
    QVERIFY(zt::test::make_image(path));
    QVERIFY(orv::exiftool::read_tags(path).count("FileName"));
    orv::exiftool::shutdown();
    orv::exiftool::shutdown(); // a second stop without a worker does nothing
  }

  void stubborn_process_is_killed()
  {
    orv::exiftool::set_script_for_tests(zt::test::write_fake_exiftool(dir), 10000);
    orv::exiftool_worker_init();
    const auto response = orv::exiftool::start_task("ignore-stop\n");
    QVERIFY(response->await(10000));
    // The fake script's reply is parsed like any tag reply to get its process id.
    const int pid = orv::exiftool_protocol::parse_reply(response->get_data()).at("Pid").toInt();
    QVERIFY(pid > 0);
    take_log();
    orv::exiftool::shutdown();
    const QStringList log = take_log();
    // 24 termination signals, then one kill signal, account for the 25 iterations checked below.
    QCOMPARE(log.count("bool orv::exiftool_worker::shutdown(): Sending termination signal to process."), 24);
    QCOMPARE(log.count("bool orv::exiftool_worker::shutdown(): Sending kill signal to process."), 1);
    QVERIFY(log.contains("bool orv::exiftool_worker::shutdown(): Did 25 iterations, state: 0"));
    QVERIFY(log.contains("static void orv::exiftool::shutdown(): Worker shutdown: Ok"));
    // Signal 0 only probes for the process. A zombie still answers, so -1 means it has both ended
    // and been reaped.
    QCOMPARE(::kill(pid, 0), -1); // gone, and reaped
    orv::exiftool::set_script_for_tests(QString());
  }
};

ZT_TEST_MAIN(tst_exiftool_shutdown)
#include "tst_exiftool_shutdown.moc"
