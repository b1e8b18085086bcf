/*
 * Tests presets_model, a two-column item model of presets that it keeps as one file each in the
 * app data presets folder. Before each test, init deletes that folder and clears QSettings, so
 * every model starts empty; helpers build presets, write raw files and read names back in row
 * order. The cases cover the proposed next name, cleaned file names, name order, loading at start,
 * replacing, refusing names that would share a file, renaming, removing, export and import,
 * validation, the one-time move of presets from old settings keys into files, and get_files.
 * QAbstractItemModelTester watches several models for inconsistent model signals while they
 * change.
 */
#include "zt_test.h"

#include "presets_model.h"

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace
{
using preset_type = presets_model::preset_type;

// A preset with text, number and extension blocks and one replacement pair; text sets the first
// block so tests can tell versions apart.
preset_type make_preset(const QString& name, const QString& text = QStringLiteral("x"))
{
  return preset_type{name,
                     {{filename_block_kind::text, text},
                      {filename_block_kind::number,
                       QVariant::fromValue(presets_model::number_block_type(QStringLiteral("01"), 1))},
                      {filename_block_kind::extension, 1}},
                     {{QStringLiteral("a"), QStringLiteral("b")}}};
}

QString presets_folder()
{
  // The same folder the model uses, under the application data location.
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/presets");
}

QString preset_file(const QString& file_name)
{
  return presets_folder() + QLatin1Char('/') + file_name;
}

bool write_bytes(const QString& path, const QByteArray& bytes)
{
  QFile file(path);
  // Fails if the file cannot be opened or not every byte was written.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Names from column 0, in row order.
QStringList names_in(const presets_model& model)
{
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row)
    names << model.index(row, 0).data().toString();
  return names;
}

QString first_text_of(const preset_type& preset)
{
  // Empty when there are no blocks, so it also works on a preset read from a bad file.
  return preset.filename_blocks.isEmpty() ? QString() : preset.filename_blocks.first().second.toString();
}
}

class tst_presets_model : public QObject
{
  Q_OBJECT
private slots:
  void initTestCase() { presets_model::register_meta_types(); }

  void init()
  {
    // Each test starts with no preset files and no settings left over from an earlier one.
    QDir(presets_folder()).removeRecursively();
    QSettings().clear();
  }

  void empty_start_creates_folder()
  {
    presets_model model;
    QAbstractItemModelTester tester(&model);
    QVERIFY(QDir(presets_folder()).exists());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 2);
    // With no presets, numbering starts at 1.
    QCOMPARE(model.get_proposed_name_for_next_preset(), QStringLiteral("Preset 1"));
  }

  void proposed_name_skips_taken_names()
  {
    presets_model model;
    model.add_preset(make_preset(QStringLiteral("Preset 1")));
    model.add_preset(make_preset(QStringLiteral("Preset 3")));
    // With Preset 1 and Preset 3 taken, the next number is 4, not the gap 2.
    QCOMPARE(model.get_next_preset_number(), 4);
    QCOMPARE(model.get_proposed_name_for_next_preset(), QStringLiteral("Preset 4"));
  }

  void saved_preset_gets_a_cleaned_file_name()
  {
    presets_model model;
    QAbstractItemModelTester tester(&model);
    QVERIFY(model.add_preset(make_preset(QStringLiteral("a/b:c"))));
    // '/' and ':' become '_', and .vzk is appended.
    QVERIFY(QFile::exists(preset_file(QStringLiteral("a_b_c.vzk"))));
    QCOMPARE(model.get_preset_file_name(QStringLiteral("a/b:c")), preset_file(QStringLiteral("a_b_c.vzk")));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("a/b:c"));
    // Column 0 shows the name, column 1 holds the whole preset under Qt::UserRole, and neither
    // column answers the other role.
    QCOMPARE(model.index(0, 1).data(Qt::UserRole).value<preset_type>().name, QStringLiteral("a/b:c"));
    QVERIFY(!model.index(0, 0).data(Qt::UserRole).isValid());
    QVERIFY(!model.index(0, 1).data().isValid());
  }

  void rows_follow_name_order()
  {
    presets_model model;
    for (const char* name : {"b", "B", "a"})
      model.add_preset(make_preset(QLatin1String(name)));
    // The order is case-sensitive: uppercase B sorts before lowercase a.
    QCOMPARE(names_in(model), QStringList({"B", "a", "b"}));
  }

  void presets_are_loaded_at_start()
  {
    {
      presets_model model;
      model.add_preset(make_preset(QStringLiteral("One"), QStringLiteral("first")));
      model.add_preset(make_preset(QStringLiteral("Two")));
    }
    presets_model model;
    QCOMPARE(names_in(model), QStringList({"One", "Two"}));
    const auto one = model.index(0, 1).data(Qt::UserRole).value<preset_type>();
    QCOMPARE(first_text_of(one), QStringLiteral("first"));
    QCOMPARE(one.filename_blocks.size(), 3);
    QCOMPARE(one.replacement_blocks.size(), 1);
  }

  void corrupt_file_in_folder_is_skipped()
  {
    QDir().mkpath(presets_folder());
    // A file announcing two billion blocks; the model is expected to warn and skip it.
    QVERIFY(write_bytes(preset_file("bad.vzk"), QByteArray::fromHex("00000002004177359400")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid preset file"));
    presets_model model;
    QCOMPARE(model.rowCount(), 0);
  }

  void adding_an_existing_name_replaces_it()
  {
    presets_model model;
    model.add_preset(make_preset(QStringLiteral("P"), QStringLiteral("old")));
    QVERIFY(model.add_preset(make_preset(QStringLiteral("P"), QStringLiteral("new"))));
    QCOMPARE(model.rowCount(), 1);
    const auto on_disk = presets_model::load_preset_from_file(preset_file("P.vzk"));
    // The second add replaced the row in place and overwrote P.vzk.
    QCOMPARE(first_text_of(on_disk), QStringLiteral("new"));
  }

  void presets_without_content_or_name_are_ignored_data()
  {
    QTest::addColumn<preset_type>("preset");
    QTest::newRow("no blocks, no pairs") << preset_type{QStringLiteral("P"), {}, {}};
    QTest::newRow("empty name") << make_preset(QString());
  }

  void presets_without_content_or_name_are_ignored()
  {
    QFETCH(preset_type, preset);
    presets_model model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Refused before anything changes: no row, no model reset and no file.
    QVERIFY(!model.add_preset(preset));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(resets.count(), 0);
    // Hidden files are listed too, so even a file named only .vzk would be caught.
    QVERIFY(QDir(presets_folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }

  void name_sharing_another_presets_file_is_refused()
  {
    presets_model model;
    model.add_preset(make_preset(QStringLiteral("a/b"), QStringLiteral("first")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("would share its file"));
    // a:b cleans to the same a_b.vzk as a/b, so it is refused and the first file stays untouched.
    QVERIFY(!model.add_preset(make_preset(QStringLiteral("a:b"), QStringLiteral("second"))));
    QCOMPARE(names_in(model), QStringList({"a/b"}));
    QCOMPARE(first_text_of(presets_model::load_preset_from_file(preset_file("a_b.vzk"))), QStringLiteral("first"));
  }

  void rename_replaces_an_existing_target()
  {
    presets_model model;
    QAbstractItemModelTester tester(&model);
    model.add_preset(make_preset(QStringLiteral("A"), QStringLiteral("of A")));
    model.add_preset(make_preset(QStringLiteral("B"), QStringLiteral("of B")));
    QVERIFY(model.rename_preset(QStringLiteral("A"), QStringLiteral("B")));
    QCOMPARE(names_in(model), QStringList({"B"}));
    QVERIFY(!QFile::exists(preset_file("A.vzk")));
    const auto on_disk = presets_model::load_preset_from_file(preset_file("B.vzk"));
    QCOMPARE(on_disk.name, QStringLiteral("B"));
    // B now holds A's content under the name B, and A.vzk is gone.
    QCOMPARE(first_text_of(on_disk), QStringLiteral("of A"));
  }

  void rename_within_the_same_file_keeps_it()
  {
    presets_model model;
    model.add_preset(make_preset(QStringLiteral("a/b")));
    // Both names map to a_b.vzk, so the file is rewritten in place under the new name.
    QVERIFY(model.rename_preset(QStringLiteral("a/b"), QStringLiteral("a:b")));
    QCOMPARE(names_in(model), QStringList({"a:b"}));
    QCOMPARE(presets_model::load_preset_from_file(preset_file("a_b.vzk")).name, QStringLiteral("a:b"));
  }

  void rename_onto_another_presets_file_is_refused()
  {
    presets_model model;
    model.add_preset(make_preset(QStringLiteral("A")));
    model.add_preset(make_preset(QStringLiteral("x/y")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("would share its file"));
    QVERIFY(!model.rename_preset(QStringLiteral("A"), QStringLiteral("x:y")));
    QCOMPARE(names_in(model), QStringList({"A", "x/y"}));
    QVERIFY(QFile::exists(preset_file("A.vzk")));
    QCOMPARE(presets_model::load_preset_from_file(preset_file("x_y.vzk")).name, QStringLiteral("x/y"));
  }

  void failed_rename_write_keeps_the_old_preset()
  {
    presets_model model;
    model.add_preset(make_preset(QStringLiteral("A")));
    QVERIFY(QDir().mkpath(preset_file("B.vzk"))); // a folder where the new file would go
    // Writing the new file fails, so the rename is refused and A keeps both its row and its file.
    QVERIFY(!model.rename_preset(QStringLiteral("A"), QStringLiteral("B")));
    QCOMPARE(names_in(model), QStringList({"A"}));
    QVERIFY(QFile::exists(preset_file("A.vzk")));
  }

  void remove_deletes_the_file_then_warns()
  {
    presets_model model;
    QAbstractItemModelTester tester(&model);
    model.add_preset(make_preset(QStringLiteral("A")));
    model.add_preset(make_preset(QStringLiteral("B")));
    model.remove_preset(make_preset(QStringLiteral("A")));
    QCOMPARE(names_in(model), QStringList({"B"}));
    QVERIFY(!QFile::exists(preset_file("A.vzk")));
    // Removing the same name again only warns about the unknown key and changes nothing.
    QTest::ignoreMessage(QtWarningMsg, "Trying to remove preset with unknown key \"A\"");
    model.remove_preset(make_preset(QStringLiteral("A")));
    QCOMPARE(model.rowCount(), 1);
  }

  void export_and_import_round_trip()
  {
    QTemporaryDir dir;
    presets_model model;
    model.add_preset(make_preset(QStringLiteral("P"), QStringLiteral("exported")));
    const QString path = dir.filePath(QStringLiteral("out.vzk"));
    QVERIFY(model.save_preset_to_file(QStringLiteral("P"), path));
    const auto back = presets_model::load_preset_from_file(path);
    QCOMPARE(back.name, QStringLiteral("P"));
    QCOMPARE(first_text_of(back), QStringLiteral("exported"));
    // Index 1 is the number block, whose start text 01 survives the export.
    QCOMPARE(back.filename_blocks.at(1).second.value<presets_model::number_block_type>().first, QStringLiteral("01"));
  }

  void export_of_unknown_name_writes_an_empty_preset()
  {
    QTemporaryDir dir;
    presets_model model;
    const QString path = dir.filePath(QStringLiteral("empty.vzk"));
    QVERIFY(model.save_preset_to_file(QStringLiteral("nothing"), path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // With no preset of that name, a default one is written: a null name as ffffffff, then zero
    // blocks and zero pairs, 12 bytes in all.
    QCOMPARE(file.readAll().toHex(), QByteArray("ffffffff0000000000000000"));
  }

  void export_to_unwritable_path_fails()
  {
    presets_model model;
    model.add_preset(make_preset(QStringLiteral("P")));
    // The folder does not exist, so opening fails and export reports false.
    QVERIFY(!model.save_preset_to_file(QStringLiteral("P"), QStringLiteral("/nonexistent/folder/p.vzk")));
  }

  void import_of_bad_files_gives_empty_name_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("warns");
    // A missing file yields an empty preset without a warning; files with bad content warn.
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("two billion blocks") << QByteArray::fromHex("00000002004177359400") << true;
    QTest::newRow("nested variants")
        << QByteArray::fromHex("000000020041000000010000000000000009000000000100000009000000000000000000") << true;
    QTest::newRow("truncated") << QByteArray::fromHex("0000000200") << true;
  }

  void import_of_bad_files_gives_empty_name()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, warns);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.vzk"));
    // For the missing-file row nothing is written, so the path never exists.
    if (warns) {
      QVERIFY(write_bytes(path, bytes));
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid preset file"));
    }
    const auto preset = presets_model::load_preset_from_file(path);
    QVERIFY(preset.name.isEmpty());
    QVERIFY(preset.filename_blocks.isEmpty());
  }

  void validate_preset_data()
  {
    QTest::addColumn<preset_type>("preset");
    QTest::addColumn<bool>("valid");
    const QVariant counter = QVariant::fromValue(presets_model::number_block_type(QStringLiteral("1"), 1));
    // Kinds given as raw numbers: a text block and a number block with a counter pass.
    QTest::newRow("text and number") << preset_type{"p", {{0, "a"}, {1, counter}}, {}} << true;
    // Both rows that hold a kind 7 block are expected to fail, whichever end it sits at.
    QTest::newRow("extension last") << preset_type{"p", {{0, "a"}, {7, 1}}, {}} << false;
    QTest::newRow("extension first") << preset_type{"p", {{7, 1}, {0, "a"}}, {}} << false;
    // No blocks fails even when a replacement pair is present.
    QTest::newRow("no blocks") << preset_type{"p", {}, {{"a", "b"}}} << false;
  }

  void validate_preset()
  {
    QFETCH(preset_type, preset);
    QFETCH(bool, valid);
    QCOMPARE(presets_model::validate_preset(preset), valid);
  }

  void migration_converts_old_settings_once()
  {
    {
      QSettings settings;
      // Two old entries share the name Same and must collapse into one preset.
      settings.setValue("presets/first", QVariant::fromValue(make_preset("Same", "one")));
      settings.setValue("presets/second", QVariant::fromValue(make_preset("Same", "two")));
      settings.setValue("presets/other", QVariant::fromValue(make_preset("Other")));
      // Not a preset value, so it is expected to be dropped without producing a row.
      settings.setValue("presets/broken", QStringLiteral("not a preset"));
    }
    presets_model model;
    QCOMPARE(names_in(model), QStringList({"Other", "Same"}));
    const QString same = first_text_of(model.index(1, 1).data(Qt::UserRole).value<preset_type>());
    // Either duplicate may be the one kept.
    QVERIFY(same == QLatin1String("one") || same == QLatin1String("two"));
    QSettings settings;
    // Migration sets the flag, empties the old presets group and is not needed again.
    QVERIFY(settings.value("presets_migrated").toBool());
    settings.beginGroup("presets");
    QVERIFY(settings.allKeys().isEmpty());
    settings.endGroup();
    QVERIFY(!model.migration_needed());
  }

  void migrated_key_present_means_no_migration()
  {
    {
      QSettings settings;
      // The key's presence, even holding false, prevents migration, so the old entry stays where
      // it is.
      settings.setValue("presets_migrated", false);
      settings.setValue("presets/old", QVariant::fromValue(make_preset("Old")));
    }
    presets_model model;
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(QSettings().contains("presets/old"));
  }

  void migrated_nameless_preset_is_hidden()
  {
    QSettings().setValue("presets/nameless", QVariant::fromValue(make_preset(QString())));
    presets_model model;
    QCOMPARE(model.rowCount(), 0);
    // The nameless preset is still written, as .vzk, but it is not shown as a row.
    QVERIFY(QFile::exists(preset_file(".vzk")));
  }

  void get_files_lists_plain_visible_files()
  {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // the C locale has no numeric mode
    QTemporaryDir dir;
    for (const char* name : {"b10", "b9", ".hidden", "a"})
      QVERIFY(write_bytes(dir.filePath(QLatin1String(name)), "x"));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QStringList names;
    for (const QString& path : get_files(dir.path(), true))
      names << QFileInfo(path).fileName();
    // The hidden file and the folder are left out, and b9 comes before b10 by number.
    QCOMPARE(names, QStringList({"a", "b9", "b10"}));
    // With the second argument false, the same three files are still listed.
    QCOMPARE(get_files(dir.path(), false).size(), 3);
  }
};

ZT_TEST_MAIN(tst_presets_model)
#include "tst_presets_model.moc"
