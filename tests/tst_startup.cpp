// Start-up: the application object hands file-open events to the shown window, the
// command-line paths arrive the same way, and the preset types are registered.
#include "application_startup.h"
#include "fixtures.h"
#include "main_window_access.h"
#include "zt_test.h"

#include "filenames_list_model.h"
#include "presets_model.h"

#include "orv/application.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTranslator>

namespace
{
// Reads the names model row by row, in display order.
QStringList current_names(const main_window_test_access& access)
{
  QStringList names;
  for (int row = 0; row < access.names()->rowCount(); ++row)
    names << access.names()->index(row, 0).data().toString();
  return names;
}
}

class tst_startup : public QObject
{
  Q_OBJECT

  orv::application<MainWindow>& app() const
  {
    // The cast holds only because main builds an orv::application<MainWindow> before the tests
    // run.
    return *static_cast<orv::application<MainWindow>*>(QCoreApplication::instance());
  }

private slots:
  void initTestCase() { presets_model::register_meta_types(); }

  void init()
  {
    // Each test gets a fresh window from the application's factory, so files opened in one test
    // never show in another.
    window = create_main_window(app());
    access = std::make_unique<main_window_test_access>(*window);
  }

  void cleanup()
  {
    // The access object refers to the window, so it is released first.
    access.reset();
    delete window;
  }

  void preset_types_are_registered_by_name_data()
  {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("filename block") << QByteArray("presets_model::filename_block_type");
    QTest::newRow("replacement block") << QByteArray("presets_model::replacement_block_type");
    QTest::newRow("number block") << QByteArray("presets_model::number_block_type");
    QTest::newRow("preset") << QByteArray("presets_model::preset_type");
  }

  void preset_types_are_registered_by_name()
  {
    QFETCH(QByteArray, name);
    const int id = QMetaType::type(name.constData());
    QVERIFY(id != QMetaType::UnknownType);
  }

  void window_factory_fills_the_guarded_pointer() { QCOMPARE(app().window.data(), window); }

  void file_open_reaches_only_the_visible_window()
  {
    QTemporaryDir dir;
    zt::test::make_image(dir.filePath("hidden.jpg"));
    zt::test::make_image(dir.filePath("shown.jpg"));
    QFileOpenEvent early(dir.filePath("hidden.jpg"));
    QCoreApplication::sendEvent(&app(), &early);
    // A file-open event sent while no window is shown loads nothing.
    QCOMPARE(access->names()->rowCount(), 0);
    window->show();
    QFileOpenEvent late(dir.filePath("shown.jpg"));
    // Once the window is shown the event is accepted, and the image is listed by file name.
    QVERIFY(QCoreApplication::sendEvent(&app(), &late));
    QCOMPARE(current_names(*access), QStringList{"shown.jpg"});
  }

  void command_line_paths_arrive_as_file_open_events()
  {
    QTemporaryDir dir;
    zt::test::make_image(dir.filePath("a.jpg"));
    QDir(dir.path()).mkdir("folder");
    zt::test::make_image(dir.filePath("folder/b.png"));
    window->show();
    // The paths are posted as events and handled only as the loop runs, so the check retries; the
    // folder contributes its image b.png.
    post_arguments_as_file_open_events(app(), {dir.filePath("a.jpg"), dir.filePath("folder")});
    QTRY_COMPARE(current_names(*access), (QStringList{"a.jpg", "b.png"}));
  }

  void translators_are_installed_also_without_catalogue()
  {
    const int before = app().findChildren<QTranslator*>().size();
    install_translators(app(), QStringLiteral("en"));
    // Three translators are added even for English, whether or not a catalogue exists.
    QCOMPARE(app().findChildren<QTranslator*>().size(), before + 3);
  }

  void german_toolkit_catalogue_is_loaded()
  {
    install_translators(app(), QStringLiteral("de"));
    const auto translators = app().findChildren<QTranslator*>();
    QVERIFY(std::any_of(translators.begin(), translators.end(),
                        [](const QTranslator* t) { return t->filePath() == ":/translations/toolkit_de.qm"; }));
  }

  // Qt's own German texts (file dialog, standard buttons) come from Qt's translations folder.
  void qt_german_catalogue_is_loaded_from_qt()
  {
    install_translators(app(), QStringLiteral("de"));
    const QString expected = QDir(QLibraryInfo::location(QLibraryInfo::TranslationsPath)).filePath("qt_de.qm");
    const auto translators = app().findChildren<QTranslator*>();
    QVERIFY2(std::any_of(translators.begin(), translators.end(),
                         [&](const QTranslator* t) { return QDir::cleanPath(t->filePath()) == expected; }),
             qPrintable(expected));
    // Both lookups show the Qt catalogue is in effect, not just installed.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("Datei&name:"));
  }

private:
  MainWindow* window = nullptr;
  std::unique_ptr<main_window_test_access> access;
};

// The application object must be the toolkit's, so this test has its own main().
int main(int argc, char* argv[])
{
  zt::test::prepare_environment();
  orv::application<MainWindow> app(argc, argv);
  // The organisation and application names are set before any test runs, so code that reads them
  // sees these values.
  app.setOrganizationName("Quorvane");
  app.setApplicationName("Zentorra");
  tst_startup tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}
#include "tst_startup.moc"
