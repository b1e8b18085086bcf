/*
 * Loads each language's toolkit translation from the resources and checks that the log window's
 * "Save to disk" gives the expected text. It also checks that other strings are translated and
 * keep their placeholders.
 */
#include "zt_test.h"

#include <QTranslator>

class tst_toolkit_translations : public QObject
{
  Q_OBJECT
private slots:
  void every_language_translates_the_log_window_data()
  {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("save");
    QTest::newRow("de") << "de" << "Auf Festplatte speichern";
    QTest::newRow("es") << "es" << "Guardar en disco";
    QTest::newRow("fr") << "fr" << "Enregistrer sur le disque";
    QTest::newRow("it") << "it" << "Salva su disco";
  }

  void every_language_translates_the_log_window()
  {
    QFETCH(QString, language);
    QFETCH(QString, save);
    QTranslator translator;
    // The file is found by the resource path plus the language code, and it must load.
    QVERIFY(translator.load(":/translations/toolkit_" + language));
    QCOMPARE(translator.translate("orv::application_log", "Save to disk"), save);
    QVERIFY(!translator.translate("QObject", "Quit now").isEmpty());
    const QString failed = translator.translate(
        "orv::application_log", "Failed to write the complete application logs to\n%1\n\nCould only write %2/%3 bytes. The disk might be full.");
    // The translation must keep "%1" and "%2/%3" so that arg() can still fill in the path and byte
    // counts.
    QVERIFY(failed.contains("%1") && failed.contains("%2/%3"));
    QVERIFY(!translator.translate("QObject", "Help").isEmpty());
    const QString no_browser =
        translator.translate("QObject", "No browser could open the help page. You can open it yourself:\n%1");
    // The page address must stay on a line of its own after the colon.
    QVERIFY(no_browser.endsWith(":\n%1"));
  }
};

ZT_TEST_MAIN(tst_toolkit_translations)
#include "tst_toolkit_translations.moc"
