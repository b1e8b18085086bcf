/*
 * Tests the about dialog and its third-party library list: logo scaling into a fixed-height
 * header, the notice and version labels, the clickable credits line, the library entries and
 * licence text, and centring over another widget. initTestCase writes a green logo image and
 * stores its path under image_logo in global_storage before any dialog is built, so every
 * make_about call after it finds a logo. Modal dialogs are answered through
 * zt::test::answer_next_modal, which is armed before the call that opens them so that exec does
 * not block.
 */
#include "zt_test.h"

#include "orv/dialog_3rd_part_lib_info.h"
#include "orv/dialog_about.h"
#include "orv/git_version.h"
#include "orv/global_storage.h"
#include "orv/label.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>

namespace
{
// Collects the texts of labels styled as library names; they are found only by their exact style
// sheet text, so a change to that style string makes this helper find nothing.
QStringList entry_names(QWidget* dialog)
{
  QStringList names;
  for (auto* label : dialog->findChildren<QLabel*>())
    if (label->styleSheet() == "font-size:14px; font-weight:bold;")
      names << label->text();
  return names;
}

orv::dialog_about* make_about()
{
  // Builds the dialog with a 97 pixel header and a 10 pixel margin; the size expectations in the
  // tests below are derived from these two numbers.
  return new orv::dialog_about(nullptr, true, "#logobg{ background-color: rgb(20,20,20);}", 97, 10);
}
}

class tst_dialog_about : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;

private slots:
  void initTestCase()
  {
    QImage logo(300, 100, QImage::Format_ARGB32);
    logo.fill(Qt::green);
    QVERIFY(logo.save(dir.filePath("logo.png")));
    orv::global_storage<std::string, std::string>::set("image_logo", dir.filePath("logo.png").toStdString());
  }

  void logo_label_scaled_into_header()
  {
    std::unique_ptr<orv::dialog_about> about(make_about());
    auto* logo = about->findChild<QLabel*>("logo");
    QVERIFY(logo);
    // A 300 by 100 logo in a 97 pixel header with a 10 pixel margin gets height 97 - 10 = 87 and
    // width 300 * 87 / 100 = 261, keeping its aspect ratio.
    QCOMPARE(logo->size(), QSize(261, 87));
    QCOMPARE(about->findChild<QWidget*>("logobg")->height(), 97);
    // Sampling a point near the middle shows that the scaled image is actually drawn, not only
    // sized.
    QCOMPARE(logo->grab().toImage().pixelColor(130, 40), QColor(Qt::green));
  }

  void logo_size_data()
  {
    QTest::addColumn<QSize>("logo");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("wide_logo") << QSize(300, 100) << QSize(261, 87);
    // An invalid size has no aspect ratio, so only the height is expected and the width is 0.
    QTest::newRow("no_logo") << QSize() << QSize(0, 87);
    // For a 2000000 by 1 logo the test expects width 999999 and height 0.
    QTest::newRow("extremely_wide") << QSize(2000000, 1) << QSize(999999, 0);
  }

  void logo_size()
  {
    QFETCH(QSize, logo);
    QFETCH(QSize, expected);
    QCOMPARE(orv::dialog_about::logo_size(logo, 97, 10), expected);
  }

  void notice_year_is_utc()
  {
    // Half past midnight in a zone one hour ahead of UTC is still the previous year in UTC, so the
    // notice must name that year and not the local one.
    const QDateTime just_after_new_year(QDate(2025, 1, 1), QTime(0, 30), Qt::OffsetFromUTC, 3600);
    const QString line = orv::dialog_about::notice_line(just_after_new_year);
    QVERIFY2(line.contains("2024") && !line.contains("2025"), qPrintable(line));
    QVERIFY(line.endsWith(" (" + QString::fromStdString(git_version::version()) + ")"));
  }

  void dialog_texts()
  {
    // The application version set here must appear with the bitness suffix in its own label, while
    // the notice line must carry the git revision and never this version.
    QCoreApplication::setApplicationVersion("2.1.3");
    std::unique_ptr<orv::dialog_about> about(make_about());
    QStringList texts;
    for (auto* label : about->findChildren<QLabel*>())
      texts << label->text();
    QVERIFY(texts.contains("2.1.3 - 64 Bit"));
    const QString revision = QString::fromStdString(git_version::version());
    QVERIFY(!revision.isEmpty());
    QVERIFY(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.endsWith(" (" + revision + ")"); }));
    QVERIFY(std::none_of(texts.begin(), texts.end(), [](const QString& t) { return t.endsWith("(2.1.3)"); }));
    QVERIFY(texts.contains("Click here for 3rd party library information"));
    QCOMPARE(about->windowTitle(), QString("About"));
    // The width is the size hint widened by a fifth and truncated to int; for example, a hint of
    // 405 gives 486.
    QCOMPARE(about->width(), int(about->sizeHint().width() * 1.2));
  }

  void credits_line_runs_function()
  {
    std::unique_ptr<orv::dialog_about> about(make_about());
    auto* line = about->findChild<orv::clickable_label*>();
    // The first press happens before the function is replaced and must return on its own; the
    // second shows that the label calls the current show_3rdparty_libs on each click, passing the
    // dialog as parent.
    QTest::mousePress(line, Qt::LeftButton);
    QWidget* seen = nullptr;
    about->show_3rdparty_libs = [&seen](QWidget* parent) { seen = parent; };
    QTest::mousePress(line, Qt::LeftButton);
    QCOMPARE(seen, about.get());
  }

  void default_credits_data()
  {
    QTest::addColumn<bool>("exiftool");
    QTest::addColumn<bool>("image_libraries");
    QTest::addColumn<QStringList>("names");
    // Qt's entry name carries the compile-time Qt version, so the expected list is built from
    // QT_VERSION_STR.
    const QString qt = QString("Qt ") + QT_VERSION_STR;
    QTest::newRow("image_libraries") << false << true << QStringList{qt, "FreeImage", "Little CMS"};
    QTest::newRow("exiftool") << true << false << QStringList{qt, "Exiftool"};
  }

  void default_credits()
  {
    QFETCH(bool, exiftool);
    QFETCH(bool, image_libraries);
    QFETCH(QStringList, names);
    std::unique_ptr<orv::dialog_about> about(make_about());
    // Installs the default library list into show_3rdparty_libs; the two flags choose which
    // entries follow Qt's, as the rows show.
    about->default_3rdparty_libs(exiftool, image_libraries);
    QStringList seen;
    // Armed before the call that opens the modal, so the callback reads the entries and accepts
    // instead of exec waiting for input.
    zt::test::answer_next_modal([&seen](QWidget* modal) {
      seen = entry_names(modal);
      // Entries made for the default list have no licence text box, and the modal keeps its size
      // hint.
      QVERIFY(modal->findChildren<QTextEdit*>().isEmpty());
      QCOMPARE(modal->size(), modal->sizeHint());
      qobject_cast<QDialog*>(modal)->accept();
    });
    about->show_3rdparty_libs(about.get());
    QCOMPARE(seen, names);
    // The library dialog stays a child of the about dialog after it closes, exactly once.
    QCOMPARE(about->findChildren<orv::dialog_3rd_part_lib_info*>().size(), 1);
  }

  void licence_text_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("readable") << "licence.txt" << "Licence <b>text</b>";
    QTest::newRow("missing") << "missing.txt" << "Could not open license text resource at %1";
  }

  void licence_text()
  {
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QFile file(dir.filePath("licence.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The 24 bytes hold an embedded NUL followed by more text; the expected display stops at the
    // NUL.
    file.write(QByteArray("Licence <b>text</b>\0tail", 24));
    file.close();
    QWidget host;
    // Each entry is a name, a description and a licence path; only the readable row points at the
    // file written above.
    host.setLayout(orv::dialog_3rd_part_lib_info::create_entry_layout({"lib", "about lib", dir.filePath(path)}));
    auto* edit = host.findChild<QTextEdit*>();
    QVERIFY(edit && edit->isReadOnly());
    // The markup shows up in the plain text, so the licence is loaded as plain text; for a missing
    // file the message has the path filled in for %1.
    QCOMPARE(edit->toPlainText(), shown.contains("%1") ? shown.arg(dir.filePath(path)) : shown);
  }

  void centred_only_when_on_screen_data()
  {
    QTest::addColumn<QRect>("target");
    QTest::addColumn<bool>("moved");
    QTest::newRow("on_screen") << QRect(100, 100, 600, 400) << true;
    // A target far off every screen should leave the dialog where it was.
    QTest::newRow("off_screen") << QRect(-5000, -5000, 100, 100) << false;
  }

  void centred_only_when_on_screen()
  {
    QFETCH(QRect, target);
    QFETCH(bool, moved);
    std::unique_ptr<orv::dialog_about> about(make_about());
    QWidget anchor;
    anchor.setGeometry(target);
    const QRect before = about->geometry();
    QRect centred = before;
    // Centre of the target minus half the dialog, using QRect's inclusive right and bottom: for
    // the on-screen row the target centre is ((100 + 699) / 2, (100 + 499) / 2) = (399, 299).
    centred.moveTo((target.left() + target.right()) / 2 - (before.right() - before.left()) / 2,
                   (target.top() + target.bottom()) / 2 - (before.bottom() - before.top()) / 2);
    // The on-screen row only means something if the centred rectangle fits the primary screen, so
    // that is checked first.
    QVERIFY(!moved || QGuiApplication::primaryScreen()->geometry().contains(centred));
    QRect during;
    Qt::WindowModality modality = Qt::NonModal;
    // The geometry and modality are read while exec is running, then the dialog is rejected so
    // exec returns.
    zt::test::answer_next_modal([&](QWidget* modal) {
      during = modal->geometry();
      modality = modal->windowModality();
      qobject_cast<QDialog*>(modal)->reject();
    });
    about->exec_centered_on(&anchor);
    QCOMPARE(modality, Qt::ApplicationModal);
    // The top-left matches the centred point exactly when the row expects a move.
    QCOMPARE(during.topLeft() == centred.topLeft(), moved);
  }
};

ZT_TEST_MAIN(tst_dialog_about)
#include "tst_dialog_about.moc"
