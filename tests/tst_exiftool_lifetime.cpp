// The ExifTool child never outlives its owner: killed owners take it along, termination
// signals quit through the normal path (with ExifTool's shutdown), and it inherits no
// descriptor of its owner. Each case runs in a child process of this test.
#include "fixtures.h"
#include "processes.h"
#include "zt_test.h"

#include "orv/exiftool.h"
#include "orv/quit_signals.h"

#include <QProcess>
#include <QTemporaryDir>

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
};

ZT_TEST_MAIN_WITH_CHILD(tst_exiftool_lifetime, hold_child)
#include "tst_exiftool_lifetime.moc"
