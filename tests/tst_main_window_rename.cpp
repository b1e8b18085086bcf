// The rename job and undo of the main window, on real files in a temporary folder.
#include "main_window_access.h"
#include "fixtures.h"
#include "zt_test.h"

#include "filename_blocks_widget.h"
#include "filenames_list_model.h"
#include "image_preview.h"
#include "drop_images_widget.h"

#include "orv/button_dark.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QAbstractButton>
#include <QProgressDialog>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace
{
using blocks_list = QList<presets_model::filename_block_type>;

// A number block whose first value is written as `start`; the listings below show the written form
// sets the width, so "01" gives 01, 02, 03 and "2" gives 2, 3, 4.
presets_model::filename_block_type counter(const QString& start)
{
  return {filename_block_kind::number, QVariant::fromValue(presets_model::number_block_type(start, 1))};
}

// Extension block shared by most compositions; the tests that leave it out get the
// missing-extension question before any rename.
const presets_model::filename_block_type extension{filename_block_kind::extension, 1};

// Gives an empty array when the file can't be opened, so a moved or missing file never compares
// equal to a real image's bytes.
QByteArray contents(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers every message box that opens while it lives and keeps their texts. The rename's
// progress dialog is modal too, so boxes are told apart by their type.
struct report_boxes
{
  // Polls every 20 ms instead of waiting on a signal, because the boxes open inside the window's
  // own calls while the test is blocked in a wait loop.
  report_boxes()
  {
    // The timer is also the connection's context, so the slot is dropped with the struct and no
    // box is answered after it goes out of scope.
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
      // Any other modal, such as the progress dialog, casts to null and is left open.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        details << box->detailedText();
        const QSize screen = box->screen()->availableSize();
        // Measured before the box is accepted, against the available area of the screen the box is
        // on.
        fit_the_screen << (box->width() <= screen.width() && box->height() <= screen.height());
        // Accepting ends the box's own event loop, so the code that opened it goes on.
        box->accept();
      }
    });
    timer.start(20);
  }
  QTimer timer;
  // Entry i of texts, details and fit_the_screen all belong to the i-th box seen.
  QStringList texts;
  QStringList details;
  QList<bool> fit_the_screen;
};

// True once `done` holds, asked while events are processed for up to 20 s.
bool soon(const std::function<bool()>& done)
{
  // Polls every 20 ms while processing events, then asks `done` once more so the answer reflects
  // the state after the last wait, even past the 20 s limit.
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 20000)
    QTest::qWait(20);
  return done();
}

// Child, as a user of its own: where the user's process limit leaves no thread for the rename's
// job, the rename is reported as not started and nothing moves; the next click renames.
int rename_without_a_thread()
{
  // Needed before any block list is built, as in the test class's init().
  presets_model::register_meta_types();
  // The child uses the sandbox folder rather than a temporary directory.
  const QDir folder(zt::test::sandbox_dir() + "/photos");
  QDir().mkpath(folder.path());
  QStringList paths;
  for (const QString& name : {QStringLiteral("a.png"), QStringLiteral("b.png")}) {
    paths << folder.filePath(name);
    zt::test::make_image(paths.last(), 16, 16);
  }
  MainWindow window;
  main_window_test_access access(window);
  window.show();
  access.drop(paths);
  access.blocks()->load_block_list({counter("1"), extension});
  report_boxes boxes;
  // Snapshot sorted by name so the later comparison shows that nothing moved or was renamed.
  const QStringList before = folder.entryList(QDir::Files, QDir::Name);
  // Lowered only after the window, its images and the block list are ready and just before the
  // click, so the limit falls on starting the rename's thread.
  zt::test::set_process_limit(1);
  access.rename()->click();
  // Needs exactly one box, and its text must start with the not-started message; the reason in
  // parentheses is left open.
  const bool told = soon([&] { return boxes.texts.size() == 1; }) &&
                    boxes.texts.first().startsWith("The rename did not start: no thread could be started for it (");
  // The button must be enabled again so the user can retry, and the job must not count as running.
  const bool unmoved = folder.entryList(QDir::Files, QDir::Name) == before && !access.rename_running() &&
                       access.rename()->isEnabled();
  // The limit is lifted so the second click can start its thread; the expected 1.png and 2.png
  // show the list was kept after the refused start.
  zt::test::set_process_limit(RLIM_INFINITY);
  access.rename()->click();
  const bool renamed = soon([&] {
    return !access.rename_running() && folder.entryList(QDir::Files, QDir::Name) == QStringList{"1.png", "2.png"};
  });
  // Written to stderr so the parent, which prints the child's stderr when a check fails, shows
  // which of the three conditions failed.
  std::fprintf(stderr, "told %d, unmoved %d, renamed %d\n", int(told), int(unmoved), int(renamed));
  return told && unmoved && renamed ? 0 : 1;
}

// Runs the thread test only for its exact argument and only once the process has become an
// ordinary user; anything else returns 2, which the parent sees as a non-zero exit.
int child_main(const QStringList& args)
{
  if (args == QStringList{"rename_without_a_thread"} && zt::test::become_ordinary_user())
    return rename_without_a_thread();
  return 2;
}
}

class tst_main_window_rename : public QObject
{
  Q_OBJECT

private slots:
  // A fresh folder and window for each test function, so no undo map, list or file carries over
  // between tests.
  void init()
  {
    presets_model::register_meta_types();
    dir = std::make_unique<QTemporaryDir>();
    window = new MainWindow;
    access = std::make_unique<main_window_test_access>(*window);
    window->show();
  }

  // The access object refers to the window, so it goes first; the folder is removed last, once
  // nothing uses its files.
  void cleanup()
  {
    access.reset();
    delete window;
    dir.reset();
  }

  // Files with different recording dates go in, are sorted by date, named by date and
  // counter, renamed, and the rename is undone.
  void whole_road_from_drop_to_undo()
  {
    // Given out of date order, so only a sort by date gives the expected listing.
    const QStringList dates = {"2021:07:04 09:00:00", "2019:01:02 10:00:00", "2020:03:05 11:00:00"};
    QStringList paths;
    for (int i = 0; i < dates.size(); ++i) {
      paths << path(QString("IMG_%1.jpg").arg(i + 1));
      QVERIFY(zt::test::make_image(paths.last()));
      // Writes the recording date into each file's metadata, since the date block and date sort
      // read it from there.
      zt::test::run_exiftool({"-overwrite_original", "-DateTimeOriginal=" + dates[i], paths.last()});
    }
    access->drop(paths);
    // The expected names show that entry 2 orders the rows by recording date, oldest first.
    access->sort_menu()->setCurrentIndex(2);
    // "2019-01-02_01.jpg" traces the blocks: the date in dashed form, the filler as "_", the
    // counter from "01", then ".jpg".
    compose({{filename_block_kind::date, 4}, {filename_block_kind::filler, 1}, counter("01"), extension});
    rename_and_wait();
    QCOMPARE(listing(), (QStringList{"2019-01-02_01.jpg", "2020-03-05_02.jpg", "2021-07-04_03.jpg"}));
    access->undo()->click();
    QCOMPARE(listing(), (QStringList{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));
  }

  void renumbering_within_the_batch_and_undo()
  {
    // Targets 2.png and 3.png are themselves sources in the batch, so they must be vacated before
    // being reused, without overwriting.
    const auto before = files({"1.png", "2.png", "3.png"});
    compose({counter("2"), extension});
    rename_and_wait();
    QCOMPARE(listing(), (QStringList{"2.png", "3.png", "4.png"}));
    // Comparing bytes proves 1.png's image became 2.png, not that a file merely kept its name.
    QCOMPARE(contents(path("2.png")), before.value("1.png"));
    QCOMPARE(contents(path("4.png")), before.value("3.png"));
    // A finished rename empties the list.
    QCOMPARE(access->names()->rowCount(), 0);
    QVERIFY(access->undo()->isEnabled());
    access->undo()->click();
    QCOMPARE(listing(), (QStringList{"1.png", "2.png", "3.png"}));
    QCOMPARE(contents(path("1.png")), before.value("1.png"));
    // One undo consumes the whole record.
    QVERIFY(!access->undo()->isEnabled());
  }

  void swap_through_the_descending_order()
  {
    const auto before = files({"1.png", "2.png"});
    // Entry 1 is the descending order: 2.png takes counter 1 and 1.png takes 2, so the two files
    // swap names.
    access->sort_menu()->setCurrentIndex(1);
    compose({counter("1"), extension});
    rename_and_wait();
    QCOMPARE(contents(path("1.png")), before.value("2.png"));
    QCOMPARE(contents(path("2.png")), before.value("1.png"));
    access->undo()->click();
    QCOMPARE(contents(path("1.png")), before.value("1.png"));
  }

  void unrelated_target_is_never_touched()
  {
    const auto before = files({"1.png"});
    // 5.png is on disk but not in the list; the counter starting at 5 makes it the target for
    // 1.png.
    zt::test::make_image(path("5.png"), 10, 10, Qt::red);
    const QByteArray unrelated = contents(path("5.png"));
    compose({counter("5"), extension});
    QString report;
    rename_expecting_report(report);
    QCOMPARE(report, QString("1 of 1 files could not be renamed:\n1.png"));
    QCOMPARE(contents(path("5.png")), unrelated);
    QCOMPARE(contents(path("1.png")), before.value("1.png"));
    // The refused rename leaves nothing to undo, so the undo click below must leave both files as
    // they are.
    QVERIFY(access->undo_map().empty());
    access->undo()->click();
    QCOMPARE(listing(), (QStringList{"1.png", "5.png"}));
    QCOMPARE(contents(path("5.png")), unrelated);
  }

  void undo_moves_back_only_what_is_still_in_place()
  {
    // After the rename, 1.png and 2.png are 5.png and 6.png; a new 1.png then blocks only the move
    // from 5.png back to 1.png.
    files({"1.png", "2.png"});
    compose({counter("5"), extension});
    rename_and_wait();
    QCOMPARE(listing(), (QStringList{"5.png", "6.png"}));
    zt::test::make_image(path("1.png"), 10, 10, Qt::blue);
    const QByteArray newcomer = contents(path("1.png"));
    report_boxes boxes;
    access->undo()->click();
    // 6.png returns to 2.png; 5.png stays and is reported, so one of two fails.
    QTRY_COMPARE(boxes.texts, QStringList{"1 of 2 files could not be renamed:\n5.png"});
    QCOMPARE(listing(), (QStringList{"1.png", "2.png", "5.png"}));
    // The newcomer keeps its own bytes.
    QCOMPARE(contents(path("1.png")), newcomer);
  }

  // The box lists the first 20 names and sends the user to the log for the rest.
  void failed_rename_lists_twenty_names()
  {
    QStringList names;
    for (int i = 1; i <= 23; ++i) {
      // Two-digit names keep name order equal to number order for the expected listing 01 to 20.
      names << QString("%1.bmp").arg(i, 2, 10, QChar('0'));
      // Existing taken_NN.bmp files make every new name collide.
      zt::test::make_image(path(QString("taken_%1.bmp").arg(i, 2, 10, QChar('0'))));
    }
    files(names);
    compose({{filename_block_kind::text, QString("taken_")}, {filename_block_kind::current_name, 1}, extension});
    QString report;
    rename_expecting_report(report);
    const QStringList lines = report.split('\n');
    // 22 lines: the header, 20 names, and one line counting the other three.
    QCOMPARE(lines.size(), 22);
    QCOMPARE(lines.first(), QString("23 of 23 files could not be renamed:"));
    QCOMPARE(lines.at(1), QString("01.bmp"));
    QCOMPARE(lines.at(20), QString("20.bmp"));
    QCOMPARE(lines.last(), QString("... and 3 more; see the log."));
    QCOMPARE(access->undo_map().size(), size_t(0));
  }

  // A long name among failures of three causes: the box stays within the screen, shows every
  // name with its extension, and its details give each file's reason.
  void failure_box_gives_every_reason_within_the_screen()
  {
    // The new name is 244 L's, "_renamed" and ".bmp": 256 characters, over the common 255-byte
    // name limit.
    const QString long_name = QString(244, 'L') + ".bmp";
    files({"a.bmp", long_name, "gone.bmp"});
    // The a.bmp case shows the current-name block drops the extension: "a" plus "_renamed.bmp"
    // already exists.
    zt::test::make_image(path("a_renamed.bmp"));
    // Removed after being dropped, so the list still has a row whose file is gone.
    QVERIFY(QFile::remove(path("gone.bmp")));
    compose({{filename_block_kind::current_name, 1}, {filename_block_kind::text, QString("_renamed")}, extension});
    report_boxes boxes;
    rename_and_wait();
    QTRY_COMPARE(boxes.texts.size(), 1);
    QCOMPARE(boxes.fit_the_screen, QList<bool>{true});
    const QStringList lines = boxes.texts.first().split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.first(), QString("3 of 3 files could not be renamed:"));
    // The long name is cut in the middle: both ends are kept, the extension survives, and the line
    // stays under 100 characters.
    QVERIFY2(lines.at(1).startsWith("LLL") && lines.at(1).endsWith("LLL.bmp") && lines.at(1).size() < 100,
             qPrintable(lines.at(1)));
    QCOMPARE(lines.mid(2), (QStringList{"a.bmp", "gone.bmp"}));
    // The detailed text gives one "name: reason" line per failure, with the full long name.
    QCOMPARE(boxes.details.first().split('\n'),
             (QStringList{long_name + ": the new name is too long", "a.bmp: a file with the new name already exists",
                          "gone.bmp: the file is gone"}));
  }

  // Qt's eliding takes U+009C as the separator of length variants and would give only the
  // part before it; the summary shows the name whole or cut in the middle.
  void failure_box_shows_a_name_with_a_variant_separator_data()
  {
    QTest::addColumn<QString>("base");
    // "whole" fits unshortened; 200 characters force the middle cut.
    QTest::newRow("whole") << "holiday";
    QTest::newRow("elided") << QString(200, 'h');
  }

  void failure_box_shows_a_name_with_a_variant_separator()
  {
    QFETCH(QString, base);
    // The separator sits between "IMG_0001" and the base, so a name cut at the separator would
    // lose the base.
    files({QString("IMG_0001") + QChar(0x9c) + base + ".bmp"});
    zt::test::make_image(path("taken.bmp"));
    compose({{filename_block_kind::text, QString("taken")}, extension});
    QString report;
    rename_expecting_report(report);
    // Section 1 onward is the single name line, since only one file fails.
    const QString line = report.section('\n', 1);
    // Text on both sides of the separator must appear.
    QVERIFY2(line.startsWith("IMG_0001" + base.left(3)) && line.endsWith(base.right(3) + ".bmp") && line.size() < 100,
             qPrintable(line));
  }

  // Unchanged rows are no renames: no box, no warning lines, nothing to undo.
  void unchanged_names_are_skipped_silently()
  {
    // The current name plus the extension rebuilds each name unchanged.
    files({"a.png", "b.png"});
    compose({{filename_block_kind::current_name, 1}, extension});
    // Static because a lambda without captures is needed to convert to the handler's function
    // pointer type.
    static QStringList warnings;
    warnings.clear();
    // Installed only around the rename, and the previous handler is put back before the checks, so
    // test output goes through it again.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtWarningMsg || type == QtCriticalMsg)
        warnings << text;
    });
    report_boxes boxes; // a box would open inside the wait below
    rename_and_wait();
    qInstallMessageHandler(previous);
    QVERIFY(boxes.texts.isEmpty());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('|')));
    QCOMPARE(listing(), (QStringList{"a.png", "b.png"}));
    QVERIFY(access->undo_map().empty());
  }

  void equal_new_names_are_refused()
  {
    files({"a.png", "b.png"});
    // Both rows get "same.png", so the rename is refused before any job starts.
    compose({{filename_block_kind::text, QString("same")}, extension});
    QString title;
    // Armed before the click, since the box opens and blocks inside it.
    zt::test::answer_next_modal([&title](QWidget* box) {
      title = box->windowTitle();
      qobject_cast<QDialog*>(box)->accept();
    });
    access->rename()->click();
    QCOMPARE(title, QString("Can't rename"));
    QVERIFY(!access->rename_running());
    QCOMPARE(listing(), (QStringList{"a.png", "b.png"}));
    // The refusal also leaves a visible warning whose tooltip starts with the same reason.
    QVERIFY(!access->warning()->isHidden());
    QVERIFY(access->warning()->toolTip().startsWith("Can't rename."));
  }

  void missing_extension_asks_first_data()
  {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected");
    // "No" keeps the file as it is; "Yes" renames it to a bare "7" with no suffix.
    QTest::newRow("no keeps the names") << "No" << QStringList{"a.png"};
    QTest::newRow("yes renames") << "Yes" << QStringList{"7"};
  }

  void missing_extension_asks_first()
  {
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);
    files({"a.png"});
    compose({counter("7")});
    // Armed before the click because the question blocks inside it.
    zt::test::click_modal_button(answer);
    access->rename()->click();
    // A retry wait, since a rename, once started, runs as a job.
    QTRY_VERIFY(!access->rename_running());
    QCOMPARE(listing(), expected);
  }

  // Without an extension block the question comes first; the refusal still follows.
  void unsafe_name_is_refused_after_the_question()
  {
    files({"a.png"});
    // ".." without an extension block: the missing-extension question comes first, then the
    // refusal.
    compose({{filename_block_kind::text, QString("..")}});
    QString title;
    zt::test::answer_next_modal([&title](QWidget* question) {
      // The second answer is armed only inside the first, so it catches the refusal, which opens
      // only after Yes is clicked.
      zt::test::answer_next_modal([&title](QWidget* box) {
        title = box->windowTitle();
        qobject_cast<QDialog*>(box)->accept();
      });
      qobject_cast<QMessageBox*>(question)->button(QMessageBox::Yes)->click();
    });
    access->rename()->click();
    QCOMPARE(title, QString("Can't rename"));
    QVERIFY(!access->rename_running());
    QCOMPARE(listing(), QStringList{"a.png"});
  }

  void unsafe_name_message_names_the_row()
  {
    files({"a.png"});
    // The slash makes the name unusable; the message must say which row, counting from 1.
    compose({{filename_block_kind::text, QString("a/b")}, extension});
    QString title;
    QString text;
    zt::test::answer_next_modal([&](QWidget* box) {
      title = box->windowTitle();
      text = qobject_cast<QMessageBox*>(box)->text();
      qobject_cast<QDialog*>(box)->accept();
    });
    access->rename()->click();
    QCOMPARE(title, QString("Can't rename"));
    QVERIFY2(text.contains("row 1"), qPrintable(text));
    QCOMPARE(listing(), QStringList{"a.png"});
  }

  // The busy tests use BMP files: they get no thumbnail job that would touch the busy set.
  void escape_cannot_end_the_job_early()
  {
    files({"1.bmp"});
    compose({counter("4"), extension});
    // Holding the file busy keeps the job running until it is released below, so the test can act
    // during it.
    zt::test::set_source_busy(path("1.bmp"), true);
    access->rename()->click();
    QVERIFY(access->rename_running());
    QProgressDialog* progress = access->progress();
    QVERIFY(progress && progress->isVisible());
    QTest::keyClick(progress, Qt::Key_Escape);
    // Neither Escape nor close may hide the progress dialog while the job runs.
    progress->close();
    QVERIFY(progress->isVisible());
    // Every command that could change the list or the files stays disabled during the job.
    QVERIFY(!access->undo()->isEnabled());
    QVERIFY(!access->rename()->isEnabled());
    QVERIFY(!access->load()->isEnabled());
    QVERIFY(!access->clear_list()->isEnabled());
    QVERIFY(!access->drop_area()->isEnabled());
    // Releasing the file lets the job finish; undo is then enabled for the finished rename.
    zt::test::set_source_busy(path("1.bmp"), false);
    QTRY_VERIFY(!access->rename_running());
    QVERIFY(access->undo()->isEnabled());
    QCOMPARE(listing(), QStringList{"4.bmp"});
  }

  void files_arriving_during_the_job_wait_for_it()
  {
    files({"1.bmp"});
    zt::test::make_image(path("late.bmp"));
    compose({counter("4"), extension});
    zt::test::set_source_busy(path("1.bmp"), true);
    access->rename()->click();
    // Dropped while the job runs; the list keeps the job's single row.
    access->drop({path("late.bmp")});
    QCOMPARE(access->names()->rowCount(), 1);
    zt::test::set_source_busy(path("1.bmp"), false);
    QTRY_VERIFY(!access->rename_running());
    // Once the job ends, the list is emptied and the held drop is added, leaving only late.bmp.
    QCOMPARE(access->names()->rowCount(), 1);
    QCOMPARE(access->names()->index(0, 0).data().toString(), QString("late.bmp"));
  }

  // The job is never cut in half: a close during it is carried out once it has ended.
  void closing_waits_for_the_job()
  {
    files({"1.bmp"});
    compose({counter("4"), extension});
    zt::test::set_source_busy(path("1.bmp"), true);
    access->rename()->click();
    // close() returns false while the job runs; the window hides by itself once the job has
    // finished.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QVERIFY(access->rename_running());
    zt::test::set_source_busy(path("1.bmp"), false);
    QTRY_VERIFY(window->isHidden());
    QVERIFY(!access->rename_running());
    QCOMPARE(listing(), QStringList{"4.bmp"});
  }

  // Where the user's process limit leaves no thread for the job, the rename is reported as not
  // started (a box and a line), nothing moves, and the next click renames. In a child run as
  // an ordinary user, whom the limit binds.
  void rename_without_a_thread_is_reported_as_not_started()
  {
    // Skipped where no child can be run as another user, since only then does the process limit
    // bind.
    ZT_SKIP_WITHOUT_CHILD_AS_OTHER_USER("the user's process limit");
    // A two-minute limit for the child, which runs two renames with a 20 s wait each.
    const zt::test::child_result result =
      zt::test::run_child_becoming_ordinary_user({"rename_without_a_thread"}, 120000);
    QVERIFY2(!result.crashed && result.exit_code == 0, result.err.constData());
    // The reason in parentheses is the system's text for the failed thread start, written by the
    // program to stderr.
    QVERIFY2(result.err.contains("The rename did not start: no thread could be started for it (Resource temporarily "
                                 "unavailable)"),
             result.err.constData());
  }

private:
  QString path(const QString& name) const { return dir->filePath(name); }

  // Files only, sorted by name, so the listings compare as ordered lists.
  QStringList listing() const { return QDir(dir->path()).entryList(QDir::Files, QDir::Name); }

  // Distinct images of the given names, dropped into the window; their bytes by name.
  QMap<QString, QByteArray> files(const QStringList& names)
  {
    QMap<QString, QByteArray> bytes;
    QStringList paths;
    int shade = 0;
    for (const QString& name : names) {
      // Each image is one pixel wider than the one before, so every file's bytes differ, and
      // contents show which image ended up where.
      zt::test::make_image(path(name), 16 + shade, 16, QColor(40 * shade, 90, 200 - 40 * shade));
      // Bytes are read before the drop and before any rename.
      bytes[name] = contents(path(name));
      paths << path(name);
      ++shade;
    }
    // All files are dropped in one call, in the order given.
    access->drop(paths);
    return bytes;
  }

  void compose(const blocks_list& blocks) { access->blocks()->load_block_list(blocks); }

  // Renames, answers the report box and gives its text.
  void rename_expecting_report(QString& text)
  {
    // Set up before the rename so the report box is answered inside the wait; exactly one box is
    // expected.
    report_boxes boxes;
    rename_and_wait();
    QTRY_COMPARE(boxes.texts.size(), 1);
    text = boxes.texts.first();
  }

  void rename_and_wait()
  {
    QVERIFY(access->rename()->isEnabled());
    access->rename()->click();
    // The job ends asynchronously, so this waits until it no longer counts as running.
    QTRY_VERIFY(!access->rename_running());
  }

  std::unique_ptr<QTemporaryDir> dir;
  MainWindow* window = nullptr;
  // Refers to `window`, so it is released before the window is deleted.
  std::unique_ptr<main_window_test_access> access;
};

// child_main gets the arguments of a child run, such as the one started by the thread test.
ZT_TEST_MAIN_WITH_CHILD(tst_main_window_rename, child_main)
#include "tst_main_window_rename.moc"
