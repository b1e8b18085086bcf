// Interface language and help pages. Cases that depend on the process environment
// (the system locale, the temporary folder) run in a child copy of this executable.
#include "modal_script.h"
#include "processes.h"
#include "zt_test.h"

#include "orv/desktop_opener.h"
#include "orv/help.h"
#include "orv/language.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <iostream>

// Receives the URLs that QDesktopServices would hand to the browser.
class url_recorder : public QObject
{
  Q_OBJECT
public:
  // One entry per URL handed over, in call order; tests clear it in init().
  QList<QUrl> urls;
public slots:
  // Found by its name through setUrlHandler, which calls it with each file URL instead of starting
  // a browser.
  void open(const QUrl& url) { urls << url; }
};

namespace
{
// Child modes: print what the function under test gives in this environment.
int run_child(const QString& mode, const QString& argument)
{
  // Prints the language suffix that settings and environment give, without a newline so the parent
  // can compare the output directly.
  if (mode == "--print-language") {
    std::cout << orv::get_language_suffix("lang").toStdString() << std::flush;
    return 0;
  }
  // Any other mode calls open_help with the page template from the command line and prints the
  // first URL it opened, or "none".
  url_recorder recorder;
  QDesktopServices::setUrlHandler("file", &recorder, "open");
  orv::open_help(argument);
  std::cout << (recorder.urls.isEmpty() ? std::string("none") : recorder.urls[0].toString().toStdString())
            << std::flush;
  // quick_exit skips static destructors and atexit handlers, so this mode checks that the copy is
  // removed even then.
  if (mode == "--open-help-quick-exit")
    std::quick_exit(0);
  return 0;
}

QString run_self(const QStringList& arguments, const QString& variable, const QString& value)
{
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The three locale variables are removed before the chosen one is inserted, so a LANG inherited
  // from the parent cannot outweigh the tested value.
  environment.remove("LANG");
  environment.remove("LANGUAGE");
  environment.remove("LC_MESSAGES");
  environment.insert(variable, value);
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(), arguments);
  // After 30 seconds "timeout" is returned, so the comparison fails with a readable value.
  if (!child.waitForFinished(30000))
    return "timeout";
  return QString::fromUtf8(child.readAllStandardOutput());
}

void write_file(const QString& path, const QByteArray& data)
{
  QFile file(path);
  // On failure these checks return from this helper only; the calling test is already marked
  // failed.
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(data), data.size());
}

QString read_file(const QString& path)
{
  QFile file(path);
  // "unreadable" instead of an empty string keeps a missing file from matching an empty
  // expectation.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("unreadable");
}
}

class tst_language : public QObject
{
  Q_OBJECT

  QTemporaryDir pages;
  // Installed as the file URL handler for the whole run; help_without_browser removes it for one
  // test and puts it back.
  url_recorder recorder;

  // %1 is replaced by a language code.
  QString page_template() { return pages.filePath("index_%1.html"); }

private slots:
  void initTestCase()
  {
    QVERIFY(pages.isValid());
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    // The English page holds Ctrl, Strg, StXrg, CtXrl and a UTF-8 ä, so a copy shows which key
    // names were changed and that the encoding survived.
    write_file(pages.filePath("index_en.html"), "<p>Press Ctrl+S, Strg+S, StXrg+Tab or CtXrl+Q. \xc3\xa4</p>");
    // The length is given so the bytes after the NUL are kept; the copy opened later holds only
    // the text before it.
    write_file(pages.filePath("index_de.html"), QByteArray("<p>Deutsch Strg+S</p>\0ignored", 29));
  }

  void init()
  {
    // Each test starts with no stored language and no recorded URLs.
    QSettings().remove("lang");
    recorder.urls.clear();
  }

  void codes_of_locales_data()
  {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("code");
    QTest::newRow("english") << QLocale(QLocale::English) << "en";
    QTest::newRow("french") << QLocale(QLocale::French) << "fr";
    QTest::newRow("german") << QLocale(QLocale::German, QLocale::Austria) << "de";
    // Korean maps to "kr" and Spanish to an empty code; Austrian German still gives "de".
    QTest::newRow("korean") << QLocale(QLocale::Korean) << "kr";
    QTest::newRow("spanish") << QLocale(QLocale::Spanish) << "";
  }

  void codes_of_locales()
  {
    QFETCH(QLocale, locale);
    QFETCH(QString, code);
    QCOMPARE(orv::get_lang_value_for_locale(locale), code);
  }

  void stored_language_wins_unchecked()
  {
    QSettings().setValue("lang", "fr");
    // A stored "fr" is returned as is, although the system locale route gives "en" for French.
    QCOMPARE(orv::get_language_suffix("lang"), QStringLiteral("fr"));
  }

  void language_from_the_system_locale_data()
  {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("code");
    QTest::newRow("german") << "LC_ALL" << "de_DE.UTF-8" << "de";
    QTest::newRow("german_swiss_lang") << "LANG" << "de_CH.UTF-8" << "de";
    QTest::newRow("french_not_supported") << "LC_ALL" << "fr_FR.UTF-8" << "en";
    QTest::newRow("korean_not_supported") << "LC_ALL" << "ko_KR.UTF-8" << "en";
    QTest::newRow("c_locale") << "LC_ALL" << "C" << "en";
  }

  void language_from_the_system_locale()
  {
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, code);
    // de_CH through LANG still gives "de"; fr_FR gives "en" even though codes_of_locales maps
    // French to "fr".
    QCOMPARE(run_self({"--print-language"}, variable, value), code);
  }

  void restart_question_only_when_the_language_changed_data()
  {
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("quits");
    // The stored language is "de", so a previous "de" means no change: no dialog and no quit.
    QTest::newRow("unchanged") << "de" << "" << false << false;
    QTest::newRow("changed_continue") << "en" << "Continue working" << true << false;
    QTest::newRow("changed_quit") << "en" << "Quit now" << true << true;
  }

  void restart_question_only_when_the_language_changed()
  {
    QFETCH(QString, previous);
    QFETCH(QString, button);
    QFETCH(bool, asked);
    QFETCH(bool, quits);
    QSettings().setValue("lang", "de");
    QString title;
    // The next modal has its title recorded and the button whose text matches the row clicked.
    if (asked)
      zt::test::answer_next_modal([&](QWidget* modal) {
        title = modal->windowTitle();
        for (auto* each : modal->findChildren<QAbstractButton*>())
          if (each->text() == button)
            each->click();
      });
    // Returns true only when the user chose to quit.
    QCOMPARE(orv::ask_for_application_restart_if_language_changed(nullptr, previous), quits);
    QCOMPARE(title, asked ? QStringLiteral("Application language changed") : QString());
  }

  void key_names_data()
  {
    QTest::addColumn<bool>("mac");
    QTest::addColumn<QString>("expected");
    // StXrg and CtXrl always become Ctrl; Strg becomes Cmd only on macOS, as Ctrl does.
    QTest::newRow("linux") << false << "Ctrl Strg Ctrl Ctrl";
    QTest::newRow("macos") << true << "Cmd Cmd Ctrl Ctrl";
  }

  void key_names()
  {
    QFETCH(bool, mac);
    QFETCH(QString, expected);
    QCOMPARE(orv::adapt_help_key_names("Ctrl Strg StXrg CtXrl", mac), expected);
  }

  // The blank filler is typed with Control and Space: Qt's Ctrl on Linux, Meta on macOS,
  // where the Control key keeps its name.
  void shipped_pages_name_the_blank_filler_keys_data()
  {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("mac");
    QTest::addColumn<QString>("row");
    const QString english = "<tr><td><kbd>Ctrl</kbd>+<kbd>Space</kbd></td><td>add a blank</td></tr>";
    const QString german = "<tr><td><kbd>Ctrl</kbd>+<kbd>Leertaste</kbd></td><td>Leerzeichen anfügen</td></tr>";
    QTest::newRow("english_linux") << "en" << false << english;
    QTest::newRow("english_macos") << "en" << true << english;
    QTest::newRow("german_linux") << "de" << false << german;
    QTest::newRow("german_macos") << "de" << true << german;
  }

  void shipped_pages_name_the_blank_filler_keys()
  {
    QFETCH(QString, language);
    QFETCH(bool, mac);
    QFETCH(QString, row);
    // Pages come from the Qt resource under :/help and go through the key-name adaptation for the
    // row's platform.
    const QString page = orv::adapt_help_key_names(read_file(":/help/index_" + language + ".html"), mac);
    QVERIFY2(page.contains(row), qPrintable(row));
  }

  // With no browser the user learns where the page is; Qt's offscreen platform opens no
  // URL, and PATH holds no launcher either.
  void help_without_browser_names_the_page()
  {
    QSettings().setValue("lang", "en");
    // "Quit now" above left the application quitting, which ends every modal loop at once;
    // a main loop that starts and ends clears that.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QTemporaryDir empty_bin;
    // PATH points at an empty folder and the recorder is removed, so open_help meets no way to
    // open the page; the guard restores both when the test returns, also after a failed check.
    const QByteArray path = qgetenv("PATH");
    QDesktopServices::unsetUrlHandler("file");
    qputenv("PATH", QFile::encodeName(empty_bin.path()));
    const auto restore = qScopeGuard([&] {
      qputenv("PATH", path);
      QDesktopServices::setUrlHandler("file", &recorder, "open");
    });
    QString text;
    zt::test::modal_script script({[&](QWidget* modal) {
      text = static_cast<QMessageBox*>(modal)->text();
      zt::test::click("OK")(modal);
    }});
    orv::open_help(page_template());
    // Exactly one modal, titled "Help", appears.
    QCOMPARE(script.seen, QStringList{"Help"});
    QVERIFY2(text.startsWith("No browser could open the help page."), qPrintable(text));
    // The last line of the message is the path of the copy; its contents show StXrg and CtXrl
    // turned into Ctrl and the ä kept.
    const QString copy = text.section('\n', -1);
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("zentorra_help_en.html"));
    QCOMPARE(read_file(copy), QStringLiteral("<p>Press Ctrl+S, Strg+S, Ctrl+Tab or Ctrl+Q. \u00e4</p>"));
  }

  // Where the desktop's opener decides (X11, Wayland), its exit status does: xdg-open exits
  // with 3 when it finds no browser. Qt's offscreen platform never asks it, so the opener is
  // run directly, a script standing in for it on PATH.
  void desktop_openers_failure_names_the_page_data()
  {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("box");
    // Each script first writes its argument to xdg-open.asked beside itself; exit 3 and a kill by
    // signal count as failure just as a missing opener does.
    QTest::newRow("no_browser") << QByteArray("exit 3") << true;
    QTest::newRow("opened") << QByteArray("exit 0") << false;
    QTest::newRow("killed") << QByteArray("kill -9 $$") << true;
    QTest::newRow("no_opener") << QByteArray() << true;
  }

  void desktop_openers_failure_names_the_page()
  {
    QFETCH(QByteArray, script);
    QFETCH(bool, box);
    QTemporaryDir bin;
    if (!script.isEmpty()) {
      write_file(bin.filePath("xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.asked\"\n" + script + "\n");
      // The shell has to read the script as well as execute it.
      QVERIFY(QFile::setPermissions(bin.filePath("xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    if (box) {
      // When the box appears, a warning naming xdg-open and one with the box text are logged; both
      // are expected here.
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("xdg-open"));
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No browser could open the help page"));
    }
    QString text;
    zt::test::modal_script script_answers({[&](QWidget* modal) {
      text = static_cast<QMessageBox*>(modal)->text();
      zt::test::click("OK")(modal);
    }});
    QWidget owner;
    const QString page = pages.filePath("index_en.html");
    orv::open_help_page_with_desktop_opener(page, &owner);
    // The opener's QProcess is a child of owner; waiting until none is left means the run has
    // ended and been handled.
    QTRY_VERIFY(owner.findChildren<QProcess*>().isEmpty());
    QCOMPARE(script_answers.seen, box ? QStringList{"Help"} : QStringList{});
    // The message ends with the path of the page; without a box the text stays empty.
    QCOMPARE(text.section('\n', -1), box ? page : QString());
    if (!script.isEmpty())
      QCOMPARE(read_file(bin.filePath("xdg-open.asked")), QUrl::fromLocalFile(page).toString());
    // QDesktopServices is never used on this route.
    QVERIFY(recorder.urls.isEmpty());
  }

  // The owner goes while the opener still runs: the opener ends with it, and nothing is
  // reported, least of all a box over the owner being destroyed.
  void destroyed_owner_gets_no_report()
  {
    QTemporaryDir bin;
    const QString opener = bin.filePath("xdg-open");
    // exec sleep keeps the opener running for 30 seconds under the same process id.
    write_file(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.asked\"\nexec sleep 30\n");
    QVERIFY(QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    zt::test::modal_script no_answers({});
    auto* owner = new QWidget;
    orv::open_help_page_with_desktop_opener(pages.filePath("index_en.html"), owner);
    // Waiting for the asked file ensures the opener is running before its owner goes.
    QTRY_VERIFY(QFile::exists(opener + ".asked"));
    const qint64 running = owner->findChild<QProcess*>()->processId();
    // Deleting owner also deletes its QProcess child; processEvents lets any pending report run,
    // so its absence can be checked.
    delete owner;
    QCoreApplication::processEvents();
    QCOMPARE(no_answers.seen, QStringList{});
    QVERIFY(zt::test::process_gone(running));
  }

  void help_page_of_the_language_is_opened_from_a_private_copy()
  {
    QSettings().setValue("lang", "de");
    orv::open_help(page_template());
    QCOMPARE(recorder.urls.size(), 1);
    const QString copy = recorder.urls[0].toLocalFile();
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("zentorra_help_de.html"));
    // The copy must not lie directly in the temporary folder under the help name prefix but in a
    // private folder, readable by its owner and not by others.
    QVERIFY(!copy.startsWith(QDir::tempPath() + "/zentorra_help"));
    QVERIFY(QFileInfo(QFileInfo(copy).absolutePath()).permissions().testFlag(QFileDevice::ReadOwner));
    QVERIFY(!QFileInfo(QFileInfo(copy).absolutePath()).permissions().testFlag(QFileDevice::ReadOther));
    // The German page ends at its NUL.
    QCOMPARE(read_file(copy), QStringLiteral("<p>Deutsch Strg+S</p>"));
  }

  void missing_language_falls_back_to_english()
  {
    // No "it" page exists, so the English one is opened.
    QSettings().setValue("lang", "it");
    orv::open_help(page_template());
    QCOMPARE(recorder.urls.size(), 1);
    const QString copy = recorder.urls[0].toLocalFile();
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("zentorra_help_en.html"));
    QCOMPARE(read_file(copy), QStringLiteral("<p>Press Ctrl+S, Strg+S, Ctrl+Tab or Ctrl+Q. \u00e4</p>"));
  }

  void missing_page_opens_nothing()
  {
    // The warning names the language, the template and the resolved path.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not open help file for language \"en\" with "
                                                          "template \".*/nothing_%1.html\" resulting in "
                                                          "\".*/nothing_en.html\"$"));
    orv::open_help(pages.filePath("nothing_%1.html"));
    // A missing page opens no URL.
    QVERIFY(recorder.urls.isEmpty());
  }

  // The private copy goes when the program ends, also when it ends by a quick exit.
  void private_copy_goes_at_the_end_data()
  {
    QTest::addColumn<QString>("mode");
    QTest::newRow("normal_exit") << "--open-help";
    QTest::newRow("quick_exit") << "--open-help-quick-exit";
  }

  void private_copy_goes_at_the_end()
  {
    QFETCH(QString, mode);
    QTemporaryDir temporary;
    // TMPDIR gives the child a temporary folder that this test owns; the child prints the URL of
    // its copy.
    const QUrl url(run_self({mode, page_template()}, "TMPDIR", temporary.path()));
    QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
    QVERIFY(url.toLocalFile().startsWith(temporary.path()));
    // The folder of the copy must be gone once the child has exited.
    QVERIFY(!QFileInfo::exists(QFileInfo(url.toLocalFile()).absolutePath()));
  }

  void failed_copy_opens_nothing()
  {
    // A regular file as the temporary folder: no private folder can be made there.
    QCOMPARE(run_self({"--open-help", page_template()}, "TMPDIR", pages.filePath("index_en.html")), QStringLiteral("none"));
    // The same run with the real temporary folder does open a file URL, so "none" above comes from
    // the folder alone.
    QVERIFY(run_self({"--open-help", page_template()}, "TMPDIR", QDir::tempPath()).startsWith("file:///"));
  }
};

int main(int argc, char* argv[])
{
  // Runs before QApplication is built, in parent and child runs alike.
  zt::test::prepare_environment();
  QApplication app(argc, argv);
  // The organization and application names give the default QSettings() its storage, which holds
  // "lang".
  app.setOrganizationName("Quorvane");
  app.setApplicationName("Zentorra");
  // A child is started with a mode beginning "--" and at most one further argument; every other
  // start goes to QTest.
  if (argc == 2 || argc == 3)
    if (QString mode = argv[1]; mode.startsWith("--"))
      return run_child(mode, argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString());
  tst_language tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}

#include "tst_language.moc"
