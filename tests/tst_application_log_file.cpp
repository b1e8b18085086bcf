// The saved log file and the network report. Installs the process-wide capture, so it
// runs in an executable of its own.
#include "zt_test.h"

#include "log_window_access.h"
#include "orv/application_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <iostream>
#include <sys/resource.h>

namespace
{
// Eighty dashes divide the header, the network report and each tab's section in a saved file.
const QString separator(80, QLatin1Char('-'));

QString desktop()
{
  return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

// Returns an empty string if the file can't be opened, which makes the content checks fail.
QString read_all(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.readAll());
}

// Records the title and text of the next modal box and closes it with Ok.
struct box_record
{
  QString title;
  QString text;
};

// The record is shared because the handler fills it later, when the box appears, and the test
// reads it after the call that showed the box.
std::shared_ptr<box_record> expect_box()
{
  auto record = std::make_shared<box_record>();
  zt::test::answer_next_modal([record](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    record->title = modal->windowTitle();
    // A modal that is not a QMessageBox leaves the text empty.
    record->text = box ? box->text() : QString();
    modal->close();
  });
  return record;
}

// A file-size limit makes every write past `bytes` fail, as a full disk would.
class file_size_limit
{
public:
  explicit file_size_limit(rlim_t bytes)
  {
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // Only the soft limit changes. The destructor restores the saved limits when the object leaves
    // its scope.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~file_size_limit() { setrlimit(RLIMIT_FSIZE, &old); }

private:
  rlimit old{};
};
}

class tst_application_log_file : public QObject
{
  Q_OBJECT

  orv::application_log* log() { return orv::application_log::instance(); }

  // The fixed parts are escaped. The date may be any single line, and the network report must
  // appear between two separator lines, followed by a blank line.
  QString header_pattern()
  {
    return QRegularExpression::escape(QStringLiteral("Application: Zentorra (2.1.3)\nInstalled at: ")
                                      + QCoreApplication::applicationDirPath() + QStringLiteral("\nDate: "))
           + QStringLiteral("[^\n]+\n")
           + QRegularExpression::escape(separator + "\n" + orv::application_log::network_report() + separator
                                        + "\n\n");
  }

  // Removes a desktop folder, or a file at that path, and creates an empty folder, so that each
  // test starts with nothing saved.
  void clear_desktop()
  {
    QDir(desktop()).removeRecursively();
    QFile::remove(desktop());
    QDir().mkpath(desktop());
  }

private slots:
  void initTestCase()
  {
    QCoreApplication::setApplicationVersion("2.1.3");
    orv::application_log::init(qApp);
    log()->open_log_window();
    // Both lines must be visible in the view before any test saves, so that every saved file
    // contains them.
    std::cout << "first line\nsecond a < b" << std::endl;
    QTRY_VERIFY(zt::test::log_view()->toPlainText().contains("second a < b"));
  }

  void init() { clear_desktop(); }

  void file_name_is_app_log_and_seconds()
  {
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString name = log()->log_file_name();
    // The expected name has three space-separated parts, such as "Zentorra Log 1700000000", whose
    // last part is a seconds count between the two clock readings.
    const QStringList parts = name.split(' ');
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[0] + " " + parts[1], QStringLiteral("Zentorra Log"));
    QVERIFY(parts[2].toLongLong() >= before && parts[2].toLongLong() <= QDateTime::currentSecsSinceEpoch());
  }

  void network_report_lists_loopback()
  {
    const QString report = orv::application_log::network_report();
    // The loopback interface's flags line must contain IsLoopBack among other flag names joined by
    // |.
    QVERIFY(report.contains(QRegularExpression("^Interface: lo \\(lo\\) HW: [^\n]*\n\t[A-Za-z|]*IsLoopBack[A-Za-z|]*\n",
                                               QRegularExpression::MultilineOption)));
    QVERIFY(report.contains("\tAddress: 127.0.0.1/8\n"));
    // The report has one "Interface: " entry for each network interface of the system.
    QCOMPARE(report.count("Interface: "), QNetworkInterface::allInterfaces().size());
  }

  void saved_file_has_header_report_and_only_the_app_tab()
  {
    const QString path = log()->save_log();
    QCOMPARE(QFileInfo(path).absolutePath(), desktop());
    QVERIFY(QFileInfo(path).fileName().startsWith("Zentorra Log "));
    QVERIFY(path.endsWith(".log"));
    const QString text = read_all(path);
    // The anchors make the pattern cover the whole file: the header, then only the main tab's
    // text.
    QVERIFY2(QRegularExpression("^" + header_pattern() + "first line\nsecond a < b\n$").match(text).hasMatch(),
             qPrintable(text));
  }

  void other_tabs_follow_in_name_order_unfiltered()
  {
    // Tabs are added zeta first but saved in name order, with alpha first. The filter set below
    // must not change what is saved.
    log()->add_data("zeta", "z text");
    log()->add_data("alpha", "a text\n");
    zt::test::log_filter()->setText("nothing matches this");
    const QString text = read_all(log()->save_log());
    zt::test::log_filter()->clear();
    // Each section follows two blank lines and a separator. "z text" has no newline, so the file
    // ends right after it.
    const QString tail = "first line\nsecond a < b\n\n\n" + separator + "\nApplication: alpha\na text\n\n\n" + separator
                         + "\nApplication: zeta\nz text";
    QVERIFY2(text.endsWith(tail), qPrintable(text));
  }

  void saving_never_replaces_an_existing_file()
  {
    const QString first = log()->save_log();
    const QString second = log()->save_log();
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    // Two saves within the same second must still produce two different files.
    QVERIFY(first != second);
    QVERIFY(QFile::exists(first) && QFile::exists(second));
  }

  void save_button_reports_the_saved_path()
  {
    auto box = expect_box();
    for (auto* button : zt::test::log_window()->findChildren<QPushButton*>())
      if (button->text() == "Save to disk")
        button->click();
    QCOMPARE(box->title, QStringLiteral("Application logs saved"));
    QVERIFY(box->text.startsWith("The application logs were saved to\n" + desktop() + "/Zentorra Log "));
    // One click must save exactly one file.
    QCOMPARE(QDir(desktop()).entryList(QDir::Files).size(), 1);
  }

  void missing_desktop_folder_is_made()
  {
    // The desktop folder is deleted so that save_log has to create it again.
    QVERIFY(QDir(desktop()).removeRecursively());
    QVERIFY(!QFileInfo::exists(desktop()));
    const QString path = log()->save_log();
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).absolutePath(), desktop());
    QVERIFY(read_all(path).startsWith("Application: Zentorra"));
  }

  void unwritable_desktop_is_reported_and_nothing_saved()
  {
    QDir(desktop()).removeRecursively();
    QFile blocker(desktop());
    // A plain file at the desktop path keeps the folder from being created, so the save has to
    // fail.
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    auto box = expect_box();
    // On failure save_log returns an empty path and reports the error in a box.
    QCOMPARE(log()->save_log(), QString());
    QCOMPARE(box->title, QStringLiteral("Failed to save application logs"));
    QVERIFY(box->text.startsWith("Can't save the application logs to\n" + desktop() + "/Zentorra Log "));
    QVERIFY(box->text.endsWith("You might not have write permission or the disk might be full."));
  }

  void short_write_is_a_failure()
  {
    // The expected total is the UTF-8 byte size of the log text, so the message reads "Could only
    // write 100/N bytes".
    const qint64 size = log()->log_text().toUtf8().size();
    auto box = expect_box();
    QString saved;
    {
      // The inner scope lifts the limit before the checks and before later tests write files.
      file_size_limit limit(100);
      saved = log()->save_log();
    }
    QCOMPARE(saved, QString());
    QCOMPARE(box->title, QStringLiteral("Failed to save application logs"));
    QVERIFY2(box->text.contains(QStringLiteral("Could only write 100/%1 bytes. The disk might be full.").arg(size)),
             qPrintable(box->text));
  }

  void network_report_window_is_modal_plain_and_deleted_on_close()
  {
    for (auto* button : zt::test::log_window()->findChildren<QPushButton*>())
      if (button->text() == "Network report")
        button->click();
    QTextEdit* report = nullptr;
    // The report window is found among the top-level widgets by its title and visibility.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->windowTitle() == "Network report" && widget->isVisible())
        report = qobject_cast<QTextEdit*>(widget);
    QVERIFY(report);
    QCOMPARE(report->toPlainText(), orv::application_log::network_report());
    QCOMPARE(report->windowModality(), Qt::ApplicationModal);
    QCOMPARE(report->wordWrapMode(), QTextOption::NoWrap);
    // The QPointer becomes null once the widget is deleted. Deletion on close happens through the
    // event loop, so the check retries.
    QPointer<QTextEdit> guard(report);
    report->close();
    QTRY_VERIFY(!guard);
  }
};

ZT_TEST_MAIN(tst_application_log_file)
#include "tst_application_log_file.moc"
