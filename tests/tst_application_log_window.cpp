// Filter line, commands, tabs and the Clear question of the log window. Installs the
// process-wide capture, so it runs in an executable of its own.
#include "zt_test.h"

#include "log_window_access.h"
#include "orv/application_log.h"

#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>

#include <iostream>

class tst_application_log_window : public QObject
{
  Q_OBJECT

  orv::application_log* log() { return orv::application_log::instance(); }
  QTextEdit* view() { return zt::test::log_view(); }
  QLineEdit* filter() { return zt::test::log_filter(); }

  // Finds a log window button by its exact text, or returns null if there is none.
  QPushButton* button(const QString& text)
  {
    for (auto* each : zt::test::log_window()->findChildren<QPushButton*>())
      if (each->text() == text)
        return each;
    return nullptr;
  }

  // Writes and flushes, then waits until the trimmed text appears in the view.
  void show_lines(const QString& lines)
  {
    std::cout << lines.toStdString() << std::flush;
    QTRY_VERIFY(view()->toPlainText().contains(lines.trimmed()));
  }

private slots:
  void initTestCase()
  {
    orv::application_log::init(qApp);
    log()->open_log_window();
    QVERIFY(QTest::qWaitForWindowExposed(zt::test::log_window()));
  }

  void init()
  {
    filter()->clear();
    // The Yes answer is registered before the click because the Clear question opens as a modal.
    // This way each test starts with an empty view and no filter.
    zt::test::click_modal_button("Yes");
    button("Clear log")->click();
    QVERIFY(view()->toPlainText().isEmpty());
  }

  void window_layout()
  {
    QWidget* window = zt::test::log_window();
    // Closing the log window must not quit the application.
    QVERIFY(!window->testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(button("Save to disk") && button("Clear log") && button("Network report"));
    QCOMPARE(filter()->placeholderText(), QStringLiteral("Filter..."));
    auto* tabs = window->findChild<QTabWidget*>();
    QCOMPARE(tabs->tabText(0), QStringLiteral("Zentorra"));
    // The tab bar stays hidden while only the main tab exists.
    QVERIFY(tabs->tabBarAutoHide());
  }

  void captured_text_is_plain_text()
  {
    show_lines("a < b > c\n<b>not bold</b> &amp;\n");
    QVERIFY(view()->toPlainText().contains("a < b > c\n<b>not bold</b> &amp;"));
  }

  void filter_ignores_case_and_clearing_restores_everything()
  {
    show_lines("apple pie\nbanana split\nApple tart\n");
    filter()->setText("APPLE");
    // Matching ignores case and keeps each matching line whole.
    QCOMPARE(view()->toPlainText(), QStringLiteral("apple pie\nApple tart\n"));
    // Lines that arrive while the filter is set are filtered as they come: "green apple" appears
    // and "plum" does not.
    std::cout << "green apple\nplum\n" << std::flush;
    QTRY_VERIFY(view()->toPlainText().contains("green apple"));
    QVERIFY(!view()->toPlainText().contains("plum"));
    filter()->clear();
    // Clearing the filter restores every line, including those hidden while it was set.
    QCOMPARE(view()->toPlainText(), QStringLiteral("apple pie\nbanana split\nApple tart\ngreen apple\nplum\n"));
  }

  void help_command_lists_commands_and_empties_the_filter()
  {
    // The command is typed in capitals, so command names are matched without regard to case.
    QTest::keyClicks(filter(), "HELP");
    QTest::keyClick(filter(), Qt::Key_Return);
    QVERIFY(filter()->text().isEmpty());
    QTRY_VERIFY(view()->toPlainText().contains("List of commands:\n    help\n"));
  }

  void longest_command_wins_and_gets_the_rest_as_typed()
  {
    QStringList calls;
    log()->add_command("go", [&](const QString& rest) { calls << "go:" + rest; }, 0);
    log()->add_command("gopher", [&](const QString& rest) { calls << "gopher:" + rest; }, 1);
    // "GO" repeats "go" in another case. The calls and the help listing show that the first
    // registration stays and no second entry appears.
    log()->add_command("GO", [&](const QString& rest) { calls << "second go:" + rest; }, 0);
    filter()->setText("GOPHER Big Hole");
    QTest::keyClick(filter(), Qt::Key_Return);
    filter()->setText("Gone");
    QTest::keyClick(filter(), Qt::Key_Return);
    // "GOPHER Big Hole" goes to the longest matching name, and its rest keeps the leading space
    // and the case as typed. "Gone" matches only "go" and passes "ne".
    QCOMPARE(calls, QStringList({"gopher: Big Hole", "go:ne"}));
    filter()->setText("unknown");
    QTest::keyClick(filter(), Qt::Key_Return);
    // Text that matches no command stays in the filter line.
    QCOMPARE(filter()->text(), QStringLiteral("unknown"));
    filter()->setText("help");
    QTest::keyClick(filter(), Qt::Key_Return);
    QTRY_VERIFY(view()->toPlainText().contains("List of commands:\n    go\n    help\n"));
  }

  void clear_answered_no_keeps_the_text()
  {
    show_lines("keep me\n");
    // Answering No leaves the log untouched.
    zt::test::click_modal_button("No");
    button("Clear log")->click();
    QVERIFY(view()->toPlainText().contains("keep me"));
  }

  void clear_then_write_shows_only_the_new_line()
  {
    show_lines("old line\n");
    zt::test::click_modal_button("Yes");
    button("Clear log")->click();
    std::cout << "new line" << std::endl;
    // Only the line written after the Clear remains.
    QTRY_COMPARE(view()->toPlainText(), QStringLiteral("new line\n"));
  }

  void other_sources_get_tabs_of_their_own()
  {
    auto* tabs = zt::test::log_window()->findChild<QTabWidget*>();
    // The first data from a source opens a tab named after it and shows the text as plain text.
    // Later data is appended on a new line.
    log()->add_data("worker", "from worker <i>x</i>");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(1), QStringLiteral("worker"));
    QCOMPARE(zt::test::log_view(1)->toPlainText(), QStringLiteral("from worker <i>x</i>"));
    log()->add_data("worker", "second");
    QCOMPARE(zt::test::log_view(1)->toPlainText(), QStringLiteral("from worker <i>x</i>\nsecond"));
  }

  void shortcuts_open_the_window()
  {
    zt::test::log_window()->hide();
    QWidget main_window;
    log()->install_shortcuts(&main_window);
    const auto shortcuts = main_window.findChildren<QShortcut*>();
    QCOMPARE(shortcuts.size(), 2);
    QCOMPARE(shortcuts[0]->key(), QKeySequence("Ctrl+Shift+L"));
    QCOMPARE(shortcuts[1]->key(), QKeySequence("Ctrl+Shift+R"));
    // Unlike the information box's shortcut, this one works only while its own window is active.
    QCOMPARE(shortcuts[0]->context(), Qt::WindowShortcut);
    // Emitting activated directly runs the second shortcut's action, which must show the hidden
    // window.
    emit shortcuts[1]->activated();
    QVERIFY(zt::test::log_window()->isVisible());
  }
};

ZT_TEST_MAIN(tst_application_log_window)
#include "tst_application_log_window.moc"
