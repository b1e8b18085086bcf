/*
 * Tests the application information text, the listing of component revisions, and the keyboard
 * shortcut that shows the text in a message box. initTestCase fixes the application version so
 * that the text can be matched exactly. text_layout checks the OS and ABI head, the compiler and
 * build lines, and a tail made of versions_formatted plus any extra entries.
 */
#include "zt_test.h"

#include "orv/application_information_box.h"
#include "orv/git_version.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QShortcut>

class tst_application_information_box : public QObject
{
  Q_OBJECT
private slots:
  // Set before any test runs, because the information text includes this version.
  void initTestCase() { QCoreApplication::setApplicationVersion("2.1.3"); }

  void versions_are_three_revisions_in_name_order()
  {
    const QString text = QString::fromStdString(git_version::versions_formatted());
    // Expects exactly three lines, with component names in sorted order, each followed after a tab
    // by a seven-digit hexadecimal revision.
    QVERIFY2(QRegularExpression("^Component: application\tVersion: [0-9a-f]{7}\n"
                                "Component: orv_infrastructure\tVersion: [0-9a-f]{7}\n"
                                "Component: orv_toolkit\tVersion: [0-9a-f]{7}\n$")
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    // versions is keyed by component name, and its "application" entry must equal version.
    QCOMPARE(git_version::versions().at("application"), git_version::version());
    QCOMPARE(git_version::versions().size(), std::size_t(3));
  }

  void text_layout_data()
  {
    QTest::addColumn<bool>("with_extra");
    QTest::newRow("no_extra") << false;
    QTest::newRow("one_extra") << true;
  }

  void text_layout()
  {
    QFETCH(bool, with_extra);
    QMap<QString, QString> extra;
    // The extra entries come after the revision listing, in the form "key:\t\tvalue".
    if (with_extra)
      extra.insert("Licence", "site");
    const QString text = orv::application_information_box::text(extra);
    const QString head = QStringLiteral("OS: %1\nABI: %2\n").arg(QSysInfo::prettyProductName(), QSysInfo::buildAbi());
    QVERIFY2(text.startsWith(head), qPrintable(text));
    // The compiler actually used, by name and by its own version text.
    const QString compiler = QRegularExpression::escape(QStringLiteral(__VERSION__));
    // __VERSION__ is escaped because compiler version text can hold dots and parentheses, which a
    // regular expression would otherwise treat as special.
    QVERIFY(QRegularExpression("\n(GNU|Clang) Version: \"" + compiler + "\"\n\nApplication: Zentorra\nVersion: 2.1.3\n")
                .match(text)
                .hasMatch());
    // Matches the __DATE__ and __TIME__ layout: a three-letter month, a space-padded day, a
    // four-digit year and a time in hours, minutes and seconds.
    QVERIFY(QRegularExpression("\nBuild: [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n\n").match(text).hasMatch());
    const QString versions = QString::fromStdString(git_version::versions_formatted());
    QVERIFY(text.endsWith(versions + (with_extra ? "\nLicence:\t\tsite\n" : "")));
  }

  void shortcut_works_from_any_window_of_the_application()
  {
    QWidget main_window;
    orv::application_information_box::install(&main_window, {{"Key", "value"}});
    auto* shortcut = main_window.findChild<QShortcut*>();
    QVERIFY(shortcut);
    QCOMPARE(shortcut->key(), QKeySequence("Ctrl+Shift+G"));
    // Only an application-wide context lets the shortcut fire while a different window is active.
    QCOMPARE(shortcut->context(), Qt::ApplicationShortcut);
    main_window.show();
    QWidget other; // like the log window: another, non-modal window that is active
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QString title, text;
    // The handler is registered before the key click because the box opens as a modal and the
    // click does not return until it closes.
    zt::test::answer_next_modal([&](QWidget* modal) {
      title = modal->windowTitle();
      text = qobject_cast<QMessageBox*>(modal)->text();
      modal->close();
    });
    QTest::keyClick(&other, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(title, QStringLiteral("Application Information"));
    QVERIFY(text.endsWith("\nKey:\t\tvalue\n"));
  }
};

ZT_TEST_MAIN(tst_application_information_box)
#include "tst_application_information_box.moc"
