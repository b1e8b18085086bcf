// A termination signal while the rename job runs: the job is never cut in half; when it has
// ended the window closes and the program quits through the normal path, ExifTool shut down.
// A signal while the job's failure box is open closes the window, and nothing starts after.
// Its own executable: it watches the process's signals and ends the event loop.
#include "fixtures.h"
#include "main_window_access.h"
#include "processes.h"
#include "zt_test.h"

#include "filename_blocks_widget.h"
#include "image_preview.h"

#include "orv/button_dark.h"
#include "orv/quit_signals.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <functional>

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
};

ZT_TEST_MAIN(tst_main_window_quit)
#include "tst_main_window_quit.moc"
