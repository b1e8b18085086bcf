// The application's German translation and the help pages in the resources.
#include "zt_test.h"

#include "dialog_settings.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>

namespace
{
// Holds one message of a Qt Linguist .ts file, together with the name of the context it belongs
// to.
struct ts_message
{
  QString context;
  QString source;
  QString translation;
  // Stays true unless the message's translation element has a type attribute.
  bool finished = true;
};

// Reads the XML in one pass. It tracks the latest context name and fills in the last message that
// was opened. A file that can't be opened gives an empty list, and the size check in the test then
// fails.
QList<ts_message> read_ts(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QList<ts_message> messages;
  QString context;
  QXmlStreamReader xml(&file);
  // readNextStartElement returns false at end elements. The atEnd test keeps the loop running past
  // them, and the isStartElement check skips them.
  while (xml.readNextStartElement() || !xml.atEnd()) {
    if (!xml.isStartElement())
      continue;
    if (xml.name() == QLatin1String("name"))
      context = xml.readElementText();
    else if (xml.name() == QLatin1String("message"))
      messages << ts_message{context, {}, {}, true};
    else if (xml.name() == QLatin1String("source"))
      messages.last().source = xml.readElementText();
    else if (xml.name() == QLatin1String("translation")) {
      // Any non-empty type attribute, for example one marking the message unfinished, counts as
      // not finished.
      messages.last().finished = xml.attributes().value("type").isEmpty();
      messages.last().translation = xml.readElementText();
    }
  }
  return messages;
}

// Collects numbered placeholders such as %1 and %12 into a set, so order and repetition don't
// matter: "%1 of %2" and "%2 von %1" compare equal.
QSet<QString> placeholders(const QString& text)
{
  QSet<QString> found;
  auto it = QRegularExpression(QStringLiteral("%\\d+")).globalMatch(text);
  while (it.hasNext())
    found << it.next().captured();
  return found;
}

QStringList anchors(const QString& resource)
{
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QStringList ids;
  // Gathers every id attribute value in document order, so the comparison below also checks the
  // order of the sections.
  auto it = QRegularExpression(QStringLiteral("id=\"([^\"]+)\"")).globalMatch(QString::fromUtf8(file.readAll()));
  while (it.hasNext())
    ids << it.next().captured(1);
  return ids;
}
}

class tst_app_translation : public QObject
{
  Q_OBJECT
private slots:
  void every_text_has_a_finished_translation_with_its_placeholders()
  {
    // The .ts file is read from the source tree that ZT_SOURCE_DIR names, not from the compiled
    // resources.
    const auto messages = read_ts(qEnvironmentVariable("ZT_SOURCE_DIR") + "/resources/translations/de.ts");
    // Requiring more than 100 messages stops an unreadable file, which gives an empty list, from
    // passing the loop vacuously.
    QVERIFY(messages.size() > 100);
    for (const auto& m : messages) {
      QVERIFY2(m.finished && !m.translation.isEmpty(), qPrintable(m.context + ": " + m.source));
      QVERIFY2(placeholders(m.source) == placeholders(m.translation), qPrintable(m.context + ": " + m.source));
    }
  }

  void compiled_translation_is_in_the_resources_data()
  {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("german");
    QTest::newRow("settings_title") << "dialog_settings" << "Settings" << "Einstellungen";
    QTest::newRow("save_preset") << "MainWindow" << "Save preset" << "Vorlage speichern";
    QTest::newRow("invalid_file") << "MainWindow" << "Invalid preset file" << "Ungültige Vorlagendatei";
    QTest::newRow("filler_tool_tip_says_strg")
        << "MainWindow" << "To quickly insert a filler block press <Ctrl> and any of the fillers."
        << "Um schnell ein Füllzeichen einzufügen, drücken Sie <Strg> und eines der Füllzeichen.";
    QTest::newRow("rename_failure_reason") << "rename_failure" << "the new name is too long"
                                           << "der neue Name ist zu lang";
    QTest::newRow("rename_failure_missing_folder") << "rename_failure" << "the folder of the new name does not exist"
                                                   << "der Ordner des neuen Namens existiert nicht";
  }

  void compiled_translation_is_in_the_resources()
  {
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, german);
    QTranslator translator;
    // QTranslator::load also tries the name with a .qm suffix, which finds the compiled file in
    // the resources.
    QVERIFY(translator.load(":/translations/de"));
    // translate takes C strings, so the context is passed as Latin-1 bytes and the source as UTF-8
    // bytes; the UTF-8 keeps the non-ASCII German rows comparable.
    QCOMPARE(translator.translate(context.toLatin1().constData(), source.toUtf8().constData()), german);
  }

  // The button and the language names stay as they are in every language.
  void settings_dialog_in_german()
  {
    QTranslator translator;
    QVERIFY(translator.load(":/translations/de"));
    // The translator is installed before the dialog is built, so its texts are translated when it
    // is constructed. It is removed at the end so that later tests see English again.
    QCoreApplication::installTranslator(&translator);
    dialog_settings dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Einstellungen"));
    QStringList buttons;
    for (auto* b : dialog.findChildren<QPushButton*>())
      buttons << b->text();
    QVERIFY(buttons.contains("Ok"));
    auto* languages = dialog.findChild<QComboBox*>();
    QCOMPARE(languages->itemText(0), QStringLiteral("English"));
    QCOMPARE(languages->itemText(1), QStringLiteral("Deutsch"));
    QCoreApplication::removeTranslator(&translator);
  }

  void help_pages_exist_in_both_languages_with_the_same_sections()
  {
    const QStringList english = anchors(":/help/index_en.html");
    // The English page must have at least eight ids, and the German page must have the same ids in
    // the same order.
    QVERIFY(english.size() >= 8);
    QCOMPARE(anchors(":/help/index_de.html"), english);
  }
};

ZT_TEST_MAIN(tst_app_translation)
#include "tst_app_translation.moc"
