// Termination signals end a widget application as the user would: its windows close first
// (so a window can end its own work), then the event loop ends.
#include "zt_test.h"

#include "orv/quit_signals.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

#include <csignal>

namespace
{
class counting_window : public QWidget
{
public:
  int closes = 0;

protected:
  void closeEvent(QCloseEvent* event) override
  {
    ++closes;
    QWidget::closeEvent(event);
  }
};

QStringList logged;
}

class tst_quit_signals : public QObject
{
  Q_OBJECT

private slots:
  // As under nohup: the program starts with SIGHUP ignored.
  void initTestCase()
  {
    std::signal(SIGHUP, SIG_IGN);
    orv::quit_on_termination_signals(*qApp);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
  }

  void signal_ignored_at_start_stays_ignored()
  {
    counting_window window;
    window.show();
    logged.clear();
    std::raise(SIGHUP);
    QCoreApplication::processEvents();
    QCOMPARE(window.closes, 0);
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); }); // guard: a loop that never ends
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(logged, QStringList{"Received signal 15; quitting."});
  }

  void termination_signal_closes_the_windows_and_ends_the_loop()
  {
    orv::quit_on_termination_signals(*qApp);
    counting_window window;
    window.show();
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); }); // guard: a loop that never ends
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(window.closes, 1);
    QVERIFY(window.isHidden());
  }
};

ZT_TEST_MAIN(tst_quit_signals)
#include "tst_quit_signals.moc"
