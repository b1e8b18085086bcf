// The settings, about and load-folder commands of the main window.
#include "fixtures.h"
#include "modal_script.h"
#include "zt_test.h"

#include "dialog_settings.h"
#include "filename_blocks_widget.h"
#include "filenames_tableview.h"
#include "mainwindow.h"
#include "presets_model.h"

#include "orv/dialog_about.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <iostream>

using zt::test::click;
using zt::test::modal_script;
using zt::test::reject;

namespace
{
// Declared here, defined after the class, because the language child uses the class's static
// answers.
int run_child(const QStringList& args);
}

class tst_main_window_settings : public QObject
{
  Q_OBJECT

  QStringList new_names(const MainWindow& window) const
  {
    // Column 1 holds the new names, as the preview checks below show ("5.6.jpg").
    const QAbstractItemModel* names = window.findChild<filenames_tableview*>()->model();
    QStringList result;
    for (int row = 0; row < names->rowCount(); ++row)
      result << names->index(row, 1).data().toString();
    return result;
  }

public:
  // Settings dialog answers: switch the f-number to a comma, or the language to German.
  static modal_script::answer fstop_comma(bool accept)
  {
    // The comma is chosen before the dialog is closed, with OK or without it, so both ways of
    // closing can be compared.
    return [accept](QWidget* modal) {
      auto* dialog = qobject_cast<dialog_settings*>(modal);
      // Fails and returns from this answer only; the test then finds the script's record of the
      // seen titles wrong.
      QVERIFY(dialog);
      dialog->radio_fstop_comma.setChecked(true);
      accept ? dialog->accept() : dialog->reject();
    };
  }

  static modal_script::answer choose_german()
  {
    return [](QWidget* modal) {
      auto* dialog = qobject_cast<dialog_settings*>(modal);
      QVERIFY(dialog);
      // Picks the entry whose data is "de", whatever its position in the list.
      dialog->combobox_language.setCurrentIndex(dialog->combobox_language.findData("de"));
      static_cast<QDialog*>(dialog)->accept();
    };
  }

private slots:
  void initTestCase() { presets_model::register_meta_types(); }

  // Each test starts from empty settings, so no language or load folder carries over.
  void init() { QSettings().clear(); }

  void preview_follows_the_settings_data()
  {
    QTest::addColumn<bool>("accept");
    QTest::newRow("ok") << true;
    QTest::newRow("closed_without_ok") << false;
  }

  // Both rows expect the comma stored and the preview redone, so the setting is kept even when the
  // dialog is closed without OK.
  void preview_follows_the_settings()
  {
    QFETCH(bool, accept);
    if (zt::test::exiftool_script().isEmpty())
      QSKIP("exiftool is not installed");
    // English is set before the window exists, so the dialog's language stays unchanged and asks
    // nothing.
    QSettings().setValue("lang", "en");
    QTemporaryDir dir;
    const QString image = dir.filePath("a.jpg");
    QVERIFY(zt::test::make_image(image));
    zt::test::run_exiftool({"-overwrite_original", "-FNumber=5.6", image});
    MainWindow window;
    window.findChild<filename_blocks_widget*>()->load_block_list(
        {{filename_block_kind::exif, 1}, {filename_block_kind::extension, 1}});
    window.files_dropped({image});
    // The period is the form before the settings change.
    QCOMPARE(new_names(window), QStringList{"5.6.jpg"});
    modal_script script({fstop_comma(accept)});
    window.on_button_settings_clicked();
    QCOMPARE(script.seen, QStringList{"Settings"});
    QCOMPARE(QSettings().value("exif_fstop_use_comma").toBool(), true);
    QCOMPARE(new_names(window), QStringList{"5,6.jpg"});
  }

  void unchanged_language_asks_nothing()
  {
    QSettings().setValue("lang", "de");
    MainWindow window;
    // Only the Settings title is seen, so no language question followed the rejected dialog.
    modal_script script({reject()});
    window.on_button_settings_clicked();
    QCOMPARE(script.seen, QStringList{"Settings"});
  }

  void language_change_asks_to_quit_data()
  {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("exit_code");
    QTest::newRow("quit_now") << "Quit now" << 0;
    // "Continue working" returns to the child's loop, which then exits with 5; "Quit now" exits
    // with 0 first.
    QTest::newRow("continue_working") << "Continue working" << 5;
  }

  // In a child process, because "Quit now" ends the event loop of the application.
  void language_change_asks_to_quit()
  {
    QFETCH(QString, answer);
    QFETCH(int, exit_code);
    const auto result = zt::test::run_child({"language", answer});
    QVERIFY2(!result.crashed, result.err.constData());
    QCOMPARE(result.exit_code, exit_code);
    QVERIFY2(result.out.contains("seen: Settings|Application language changed"), result.out.constData());
    QVERIFY(result.out.contains("lang: de"));
  }

  void about_lists_exiftool()
  {
    MainWindow window;
    QString credits_text;
    // Three answers in order: open the third-party list, collect its label texts and close it,
    // then close About.
    modal_script script({[](QWidget* modal) {
                           auto* about = qobject_cast<orv::dialog_about*>(modal);
                           QVERIFY(about);
                           about->show_3rdparty_libs(about);
                         },
                         [&credits_text](QWidget* modal) {
                           for (auto* label : modal->findChildren<QLabel*>())
                             credits_text += label->text() + "\n";
                           qobject_cast<QDialog*>(modal)->reject();
                         },
                         reject()});
    window.on_button_about_clicked();
    QCOMPARE(script.seen, (QStringList{"About", "About 3rd party libraries", "About"}));
    QVERIFY2(credits_text.contains("Exiftool\n"), qPrintable(credits_text));
    QVERIFY(credits_text.contains("Phil Harvey"));
    QVERIFY(credits_text.contains("https://exiftool.org"));
  }

  void load_dialog_starts_in_the_pictures_folder_then_in_the_last_folder_data()
  {
    QTest::addColumn<bool>("pictures_exist");
    QTest::newRow("pictures_folder") << true;
    QTest::newRow("no_pictures_folder_home") << false;
  }

  void load_dialog_starts_in_the_pictures_folder_then_in_the_last_folder()
  {
    QFETCH(bool, pictures_exist);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures folder lies in the sandbox, so creating or removing it touches only test data.
    QVERIFY(pictures.startsWith(zt::test::sandbox_dir()));
    QVERIFY(pictures_exist ? QDir().mkpath(pictures) : QDir(pictures).removeRecursively());
    // Without a pictures folder, the dialog opens in the home folder.
    const QString first_folder = pictures_exist ? pictures : QDir::homePath();
    QTemporaryDir dir;
    const QString image = dir.filePath("a.png");
    QVERIFY(zt::test::make_image(image));
    QString opened_in;
    QString name_box = "not seen";
    {
      MainWindow window;
      modal_script script({[&](QWidget* modal) {
        opened_in = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
        // name_box keeps "not seen" if the edit is missing, so the empty-name check also requires
        // the edit to exist.
        if (auto* edit = modal->findChild<QLineEdit*>("fileNameEdit"))
          name_box = edit->text();
        zt::test::choose_file(image)(modal);
      }});
      QMetaObject::invokeMethod(&window, "on_button_load_images_clicked");
      QCOMPARE(script.seen, QStringList{"Select files to rename"});
    }
    QCOMPARE(opened_in, QDir(first_folder).absolutePath());
    QCOMPARE(name_box, QString());
    // Choosing the image stores its folder as the next start folder.
    QCOMPARE(QSettings().value("last_file_load_path").toString(), QDir(dir.path()).absolutePath());
    MainWindow again;
    modal_script script({[&](QWidget* modal) {
      opened_in = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
      qobject_cast<QDialog*>(modal)->reject();
    }});
    // Called by name through the meta-object; the second window opens where the first load ended.
    QMetaObject::invokeMethod(&again, "on_button_load_images_clicked");
    QCOMPARE(opened_in, QDir(dir.path()).absolutePath());
  }

  void missing_load_folder_is_reported()
  {
    const auto result = zt::test::run_child({"missing_folder"});
    QCOMPARE(result.exit_code, 0);
    QVERIFY2(result.out.contains(
                 "Warning: Neither last_file_load_path nor the system's default image location ('"),
             result.out.constData());
  }
};

namespace
{
// The settings slot runs from a zero-delay timer so its modals open inside exec(); if "Quit now"
// ends the loop, the queued exit(5) never runs.
int language_child(const QString& answer)
{
  QSettings().setValue("lang", "en");
  MainWindow window;
  window.show();
  modal_script script({tst_main_window_settings::choose_german(), click(answer)});
  QTimer::singleShot(0, &window, [&]() {
    window.on_button_settings_clicked();
    std::cout << "seen: " << script.seen.join('|').toStdString() << std::endl;
    std::cout << "lang: " << QSettings().value("lang").toString().toStdString() << std::endl;
    QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(5); });
  });
  // Exits with 3 if nothing ends the loop within 30 s, so the child cannot hang.
  QTimer::singleShot(30000, qApp, []() { QCoreApplication::exit(3); });
  return QApplication::exec();
}

int run_child(const QStringList& args)
{
  presets_model::register_meta_types();
  if (args.value(0) == "language")
    return language_child(args.value(1));
  if (args.value(0) == "missing_folder") {
    // A missing folder, so building the window prints the warning the parent checks; there is no
    // system image folder in the sandbox.
    QSettings().setValue("last_file_load_path", "/nonexistent/zentorra/folder");
    MainWindow window;
    return 0;
  }
  // Unknown arguments return 2.
  return 2;
}
}

ZT_TEST_MAIN_WITH_CHILD(tst_main_window_settings, run_child)
#include "tst_main_window_settings.moc"
