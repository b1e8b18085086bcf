// A termination signal while the rename job runs: the job is never cut in half; when it has
// ended the window closes and the program quits through the normal path, ExifTool shut down.
// A signal while the job's failure box is open closes the window, and nothing starts after.
// A close while a thumbnail decode runs abandons the decode: the program ends at once.
// "Quit now" after a language change while a folder loads stops the loading, as a close does.
// Its own executable: it watches the process's signals and ends the event loop.
#include "application_startup.h"
#include "exif_cache.h"
#include "fixtures.h"
#include "main_window_access.h"
#include "modal_script.h"
#include "processes.h"
#include "zt_test.h"

#include "filename_blocks_widget.h"
#include "image_preview.h"

#include "orv/button_dark.h"
#include "orv/decode_helper.h"
#include "orv/decode_limit.h"
#include "orv/quit_signals.h"

#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

namespace
{
// Calls `on_close` at the first close event the window receives, before the window sees it.
class close_watch : public QObject
{
public:
  close_watch(QWidget& window, std::function<void()> on_close) : on_close(std::move(on_close))
  {
    window.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override
  {
    if (event->type() == QEvent::Close && on_close)
      std::exchange(on_close, nullptr)();
    return false;
  }

private:
  std::function<void()> on_close;
};

// Lets a job held at a busy source go on when the test ends, whatever its outcome.
struct source_release
{
  QString path;
  ~source_release() { zt::test::set_source_busy(path, false); }
};

// Drops `source` and starts renaming it to 4 with its extension; the job waits at the source,
// marked busy, until the test releases it.
void start_held_rename(const main_window_test_access& access, const QString& source)
{
  access.drop({source});
  access.blocks()->load_block_list(
      {{filename_block_kind::number, QVariant::fromValue(presets_model::number_block_type("4", 1))},
       {filename_block_kind::extension, 1}});
  zt::test::set_source_busy(source, true);
  access.rename()->click();
}

// "<exe> --child <closed|signalled|helper_stopped> <image>": the window takes the image in, and
// its thumbnail job is held just before the read, as a decode that takes hours would be; or
// (helper_stopped) the job's decode waits on the decoder helper, stopped. Then "held <ExifTool's
// pid> <the helper's pid>" is printed; the window is closed, or the parent sends SIGTERM. The run
// ends as main() ends it.
int held_decode_child(const QStringList& args)
{
  if (args.size() != 2)
    return 2;
  presets_model::register_meta_types();
  orv::quit_on_termination_signals(*qApp);
  auto reached = std::make_shared<std::promise<void>>();
  std::future<void> held = reached->get_future();
  if (args.at(0) == QLatin1String("helper_stopped")) {
    orv::read_within_limit(args.at(1)); // the helper runs
    image_preview::before_read_for_tests = [reached](const QString&) {
      ::kill(pid_t(orv::decode_helper_pid()), SIGSTOP);
      reached->set_value();
    };
  } else {
    image_preview::before_read_for_tests = [reached](const QString&) {
      reached->set_value();
      std::this_thread::sleep_for(std::chrono::hours(1));
    };
  }
  auto* window = new MainWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  main_window_test_access(*window).drop({args.at(1)});
  if (held.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    return 3;
  std::cout << "held " << zt::test::exiftool_child_of(QCoreApplication::applicationPid()) << ' '
            << orv::decode_helper_pid() << std::endl;
  if (args.at(0) == QLatin1String("closed"))
    QTimer::singleShot(0, window, &QWidget::close);
  return end_of_run(QCoreApplication::exec());
}

// Sets the settings dialog's language to German and accepts it.
void choose_german(QWidget* modal)
{
  for (auto* box : modal->findChildren<QComboBox*>()) {
    if (box->findData("de") >= 0)
      box->setCurrentIndex(box->findData("de"));
  }
  qobject_cast<QDialog*>(modal)->accept();
}

// "<exe> --child language <folder>": the window loads the folder's files; at the loading's
// first pause for events the language is changed in the settings and "Quit now" chosen.
// The run ends as main() ends it; then "read <n> of <files>" tells how many files' metadata
// had been read.
int language_quit_child(const QString& folder)
{
  QSettings().setValue("lang", "en");
  QStringList files;
  for (const QString& name : QDir(folder).entryList(QDir::Files))
    files << QDir(folder).filePath(name);
  auto* window = new MainWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  zt::test::modal_script script({choose_german, zt::test::click("Quit now")});
  QTimer::singleShot(0, window, [window, files] {
    main_window_test_access access(*window);
    QTimer::singleShot(0, access.settings(), &QAbstractButton::click);
    access.drop(files);
  });
  const int status = QCoreApplication::exec();
  int read = 0;
  for (const QString& file : files)
    read += exif_cache::instance()->get_shared_tags(file) ? 1 : 0;
  std::cout << "seen: " << script.seen.join('|').toStdString() << std::endl;
  std::cout << "read " << read << " of " << files.size() << std::endl;
  return end_of_run(status);
}

int run_child(const QStringList& args)
{
  if (args.value(0) == QLatin1String("language"))
    return language_quit_child(args.value(1));
  return held_decode_child(args);
}

// The child's output up to its "held" line, or all of it when the child ended first.
QByteArray read_until_held(QProcess& child)
{
  QByteArray out;
  while (!out.contains("held ") || out.indexOf('\n', out.indexOf("held ")) < 0) {
    if (child.state() == QProcess::NotRunning && !child.bytesAvailable())
      break;
    child.waitForReadyRead(100);
    out += child.readAll();
  }
  return out;
}
}

class tst_main_window_quit : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase()
  {
    presets_model::register_meta_types();
    orv::quit_on_termination_signals(*qApp);
  }

  // The job is held at its source until the signal's close reaches the window.
  void termination_signal_during_a_rename_quits_after_the_job()
  {
    QTemporaryDir dir;
    const QString source = dir.filePath("1.bmp");
    QVERIFY(zt::test::make_image(source));
    MainWindow window;
    main_window_test_access access(window);
    window.show();
    const source_release release{source};
    start_held_rename(access, source);
    QVERIFY(access.rename_running());
    const qint64 pid = QCoreApplication::applicationPid();
    QVERIFY(zt::test::exiftool_child_of(pid) != 0);

    bool running_at_close = false;
    close_watch watch(window, [&] {
      running_at_close = access.rename_running();
      zt::test::set_source_busy(source, false);
    });
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); }); // guard: a loop that never ends
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(running_at_close);
    QVERIFY(!access.rename_running());
    QVERIFY(window.isHidden());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"4.bmp"});
    QTRY_COMPARE(zt::test::exiftool_child_of(pid), qint64(0));
  }

  // Files handed in during the job wait for it; the signal comes while the box that lists
  // the failed rename is open. The window is closed and deleted, and no load starts on it.
  void termination_signal_during_the_failure_box_starts_no_work()
  {
    QTemporaryDir dir;
    const QString source = dir.filePath("1.bmp");
    QVERIFY(zt::test::make_image(source));
    QVERIFY(zt::test::make_image(dir.filePath("4.bmp"))); // the new name is taken
    QVERIFY(zt::test::make_image(dir.filePath("late.bmp")));
    QPointer<MainWindow> window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    main_window_test_access access(*window);
    window->show();
    const source_release release{source};
    start_held_rename(access, source);
    access.drop({dir.filePath("late.bmp")});
    zt::test::set_source_busy(source, false);

    QString box_title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box && box_title.isEmpty()) {
        box_title = box->windowTitle();
        std::raise(SIGTERM);
      }
    });
    poll.start(20);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); }); // guard: a loop that never ends
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(box_title, QString("Files not renamed"));
    QTRY_VERIFY(window.isNull());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"1.bmp", "4.bmp", "late.bmp"}));
    QTRY_COMPARE(zt::test::exiftool_child_of(QCoreApplication::applicationPid()), qint64(0));
  }

  void close_during_a_decode_ends_the_program_at_once_data()
  {
    QTest::addColumn<QString>("way");
    QTest::newRow("window_closed") << "closed";
    QTest::newRow("termination_signal") << "signalled";
    QTest::newRow("helper_stopped") << "helper_stopped";
  }

  // Exit status 0, ExifTool shut down and gone, the decoder helper gone (also a stopped one), and
  // no wait for the decode: the bound only tells an end from a hang (the held decode would take
  // an hour).
  void close_during_a_decode_ends_the_program_at_once()
  {
    QFETCH(QString, way);
    QTemporaryDir dir;
    const QString image = dir.filePath("slow.png");
    QVERIFY(zt::test::make_image(image));
    QProcess child;
    // A child that ends without its exit handlers leaves its private folders in this one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", dir.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--child", way, image});
    QByteArray out = read_until_held(child);
    QVERIFY2(out.contains("held "), out.constData());
    const int at = out.indexOf("held ") + 5;
    const QList<QByteArray> held = out.mid(at, out.indexOf('\n', at) - at).split(' ');
    const qint64 exiftool = held.value(0).toLongLong(), helper = held.value(1).toLongLong();
    QVERIFY2(exiftool > 0, out.constData());
    if (way != "closed")
      ::kill(pid_t(child.processId()), SIGTERM);
    const bool ended = child.waitForFinished(10000);
    if (!ended)
      child.kill();
    child.waitForFinished();
    out += child.readAll();
    QVERIFY2(ended, out.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(out.contains("Worker shutdown: Ok"), out.constData());
    QTRY_VERIFY(zt::test::process_gone(exiftool));
    if (helper > 0)
      QTRY_VERIFY(zt::test::process_gone(helper));
  }

  // The loading is told to stop: the files after the first pause are never read, and
  // ExifTool is shut down cleanly.
  void quit_now_after_a_language_change_stops_the_loading()
  {
    QTemporaryDir dir;
    for (int i = 0; i < 40; ++i)
      QVERIFY(zt::test::make_image(dir.filePath(QString("%1.jpg").arg(i, 2, 10, QChar('0')))));
    const auto result = zt::test::run_child({"language", dir.path()});
    const QByteArray out = result.out + result.err;
    QVERIFY2(!result.crashed, out.constData());
    QCOMPARE(result.exit_code, 0);
    QVERIFY2(result.out.contains("seen: Settings|Application language changed\n"), out.constData());
    const int at = result.out.indexOf("read ") + 5;
    const int read = result.out.mid(at, result.out.indexOf(' ', at) - at).toInt();
    QVERIFY2(result.out.contains(" of 40\n") && read < 40, out.constData());
    QVERIFY2(out.contains("Worker shutdown: Ok"), out.constData());
  }
};

ZT_TEST_MAIN_WITH_CHILD(tst_main_window_quit, run_child)
#include "tst_main_window_quit.moc"
