// The ExifTool child never outlives its owner: killed owners take it along, termination
// signals quit through the normal path (with ExifTool's shutdown), a close does not wait for
// its start-up, and it inherits no descriptor of its owner. Each case runs in a child process
// of this test.
#include "application_startup.h"
#include "fixtures.h"
#include "main_window_access.h"
#include "processes.h"
#include "zt_test.h"

#include "orv/exiftool.h"
#include "orv/quit_signals.h"

#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
// "<exe> --child hold <descriptor file> [signals]": opens the file without close-on-exec,
// starts ExifTool through a real read, says "ready" and runs the event loop.
int hold_child(const QStringList& args)
{
  if (args.size() < 2 || args.at(0) != QLatin1String("hold"))
    return 2;
  if (args.contains(QStringLiteral("signals")))
    orv::quit_on_termination_signals(*qApp);
  if (open(QFile::encodeName(args.at(1)).constData(), O_RDONLY) < 0)
    return 3;
  QTemporaryDir dir;
  const QString image = dir.filePath(QStringLiteral("a.png"));
  if (!zt::test::make_image(image) || orv::exiftool::read_tags(image).empty())
    return 4;
  std::cout << "ready" << std::endl;
  return qApp->exec();
}

// "<exe> --child starting <closed|signalled>": ExifTool's start-up takes an hour (a script
// that sleeps before it would run the real one), and so would each read. The window takes
// three images in; once ExifTool runs, "started <its pid>" is printed and the window is
// closed, or the parent sends SIGTERM. The run ends as main() ends it.
int starting_child(const QStringList& args)
{
  if (args.size() != 1)
    return 2;
  presets_model::register_meta_types();
  orv::quit_on_termination_signals(*qApp);
  QTemporaryDir dir;
  const QString script = dir.filePath(QStringLiteral("held_exiftool"));
  const QByteArray held = "select(undef, undef, undef, 3600);\nexec 'perl', '"
                          + QFile::encodeName(zt::test::exiftool_script()) + "', @ARGV;\n";
  QStringList images;
  for (const QString name : {"a.png", "b.png", "c.png"})
    images << dir.filePath(name);
  const auto made = [](const QString& image) { return zt::test::make_image(image); };
  if (!zt::test::write_file(script, held) || !std::all_of(images.begin(), images.end(), made))
    return 3;
  orv::exiftool::set_script_for_tests(script, 3600 * 1000);
  QPointer<MainWindow> window = new MainWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  QTimer::singleShot(0, window, [window, images] { main_window_test_access(*window).drop(images); });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, window, closed = args.at(0) == QLatin1String("closed")] {
    const qint64 exiftool = zt::test::exiftool_child_of(QCoreApplication::applicationPid());
    if (exiftool == 0)
      return;
    poll.stop();
    std::cout << "started " << exiftool << std::endl;
    if (closed && window)
      window->close();
  });
  poll.start(10);
  return end_of_run(QCoreApplication::exec());
}

int child_main(const QStringList& args)
{
  if (args.value(0) == QLatin1String("starting"))
    return starting_child(args.mid(1));
  return hold_child(args);
}
}

class tst_exiftool_lifetime : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  QString descriptor_file;

  // Starts a holding child and waits until its ExifTool runs; returns ExifTool's pid.
  qint64 start_holder(QProcess& child, const QStringList& extra = {})
  {
    // A killed holder cannot remove its temporary folders; this test's own folder takes them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), dir.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--child"), QStringLiteral("hold"), descriptor_file} + extra);
    QByteArray out;
    for (int i = 0; i < 600 && !out.contains("ready") && child.state() != QProcess::NotRunning; ++i) {
      child.waitForReadyRead(100);
      out += child.readAllStandardOutput();
    }
    if (!out.contains("ready"))
      qWarning("holder did not get ready: %s", child.readAllStandardError().constData());
    return zt::test::exiftool_child_of(child.processId());
  }

private slots:
  void initTestCase()
  {
    descriptor_file = dir.filePath(QStringLiteral("held descriptor"));
    QFile file(descriptor_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }

  void killed_owner_takes_exiftool_along()
  {
    QProcess child;
    const qint64 exiftool = start_holder(child);
    QVERIFY(exiftool > 0);
    QVERIFY(!zt::test::process_gone(exiftool));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(zt::test::process_gone(exiftool), 2000);
  }

  void exiftool_inherits_only_its_pipes()
  {
    QProcess child;
    const qint64 exiftool = start_holder(child);
    QVERIFY(exiftool > 0);
    const QStringList held_by_owner = zt::test::open_descriptor_targets(child.processId());
    QVERIFY2(held_by_owner.contains(descriptor_file), qPrintable(held_by_owner.join('|')));
    const QStringList held = zt::test::open_descriptor_targets(exiftool);
    QVERIFY2(!held.contains(descriptor_file), qPrintable(held.join('|')));
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(zt::test::process_gone(exiftool), 2000);
  }

  void termination_signal_quits_through_the_normal_path_data()
  {
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }

  void termination_signal_quits_through_the_normal_path()
  {
    QFETCH(int, number);
    QProcess child;
    const qint64 exiftool = start_holder(child, {QStringLiteral("signals")});
    QVERIFY(exiftool > 0);
    ::kill(pid_t(child.processId()), number);
    QVERIFY(child.waitForFinished(30000));
    const QByteArray err = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(err.contains(QStringLiteral("Received signal %1; quitting.").arg(number).toUtf8()), err.constData());
    QVERIFY2(err.contains("Process finished on iteration 0"), err.constData());
    QVERIFY2(err.contains("static void orv::exiftool::shutdown(): Worker shutdown: Ok"), err.constData());
    QTRY_VERIFY_WITH_TIMEOUT(zt::test::process_gone(exiftool), 2000);
  }

  void close_while_exiftool_starts_ends_it_data()
  {
    QTest::addColumn<QString>("way");
    QTest::newRow("window_closed") << "closed";
    QTest::newRow("termination_signal") << "signalled";
  }

  // The load stops without its reads' replies, and ExifTool, which has answered nothing, is
  // ended rather than asked to stop: it would read that only after its start-up. The bound
  // only tells an end from a hang (the start-up would take an hour).
  void close_while_exiftool_starts_ends_it()
  {
    QFETCH(QString, way);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), dir.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("starting"), way});
    QByteArray out;
    while (!QRegularExpression("started \\d+\n").match(out).hasMatch() && child.state() != QProcess::NotRunning) {
      child.waitForReadyRead(100);
      out += child.readAll();
    }
    const QRegularExpressionMatch started = QRegularExpression("started (\\d+)\n").match(out);
    QVERIFY2(started.hasMatch(), out.constData());
    const qint64 exiftool = started.captured(1).toLongLong();
    QVERIFY2(exiftool > 0, out.constData());
    if (way == "signalled")
      ::kill(pid_t(child.processId()), SIGTERM);
    QVERIFY2(zt::test::ended_by_itself(child, out, 20000), out.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(out.contains("Worker shutdown: Ok"), out.constData());
    QVERIFY2(!out.contains("Sending termination signal"), out.constData());
    QTRY_VERIFY_WITH_TIMEOUT(zt::test::process_gone(exiftool), 2000);
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_exiftool_lifetime, child_main)
#include "tst_exiftool_lifetime.moc"
