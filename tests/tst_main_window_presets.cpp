// The preset commands of the main window, on real widgets and real preset files.
#include "modal_script.h"
#include "zt_test.h"

#include "ListViewExtended.h"
#include "filename_blocks_widget.h"
#include "mainwindow.h"
#include "presets_model.h"
#include "replace_block_widget.h"

#include "orv/button_dark.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

using zt::test::choose_file;
using zt::test::click;
using zt::test::modal_script;
using zt::test::reject;
using blocks_list = QList<presets_model::filename_block_type>;

namespace
{
// Answers a name dialog with the given text (accepted) or cancels it.
modal_script::answer type_name(const QString& name)
{
  // A failed QVERIFY only returns from this lambda. The dialog is then left unanswered, and the
  // check that follows on the seen titles reports it.
  return [name](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    QVERIFY(dialog);
    dialog->setTextValue(name);
    static_cast<QDialog*>(dialog)->accept();
  };
}

// An empty array when the file cannot be opened.
QByteArray read_all(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opens and every byte is written; empty data writes 0 of 0 bytes and so
// counts as success.
bool write_all(const QString& path, const QByteArray& data)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A preset with a text block holding `text`, an extension block with sub code 1 and one
// replacement pair "a" to "b"; the text is what later checks read back through block 0.
presets_model::preset_type make_preset(const QString& name, const QString& text)
{
  return {name, {{filename_block_kind::text, text}, {filename_block_kind::extension, 1}}, {{"a", "b"}}};
}
}

class tst_main_window_presets : public QObject
{
  Q_OBJECT

  MainWindow* window = nullptr;
  // These three are found in the window in init(), once per test.
  ListViewExtended* list = nullptr;
  presets_model* model = nullptr;
  filename_blocks_widget* blocks = nullptr;

  // Returns the first button whose tool tip matches exactly, or nullptr when none does.
  orv::button_dark* button(const QString& tool_tip) const
  {
    for (auto* b : window->findChildren<orv::button_dark*>())
      if (b->toolTip() == tool_tip)
        return b;
    return nullptr;
  }

  // Makes every row whose column 0 equals `name` current; if no row matches, the current index
  // stays as it was.
  void make_current(const QString& name)
  {
    for (int row = 0; row < model->rowCount(); ++row)
      if (model->index(row, 0).data() == name)
        list->setCurrentIndex(model->index(row, 0));
  }

  QString presets_folder() const { return model->get_presets_location(); }

  // Hidden files are listed too, so a file whose name starts with a dot would also be counted.
  QStringList preset_files() const { return QDir(presets_folder()).entryList(QDir::Files | QDir::Hidden); }

private slots:
  void initTestCase() { presets_model::register_meta_types(); }

  // The settings and the app data folder are wiped before each window is built, so a test starts
  // with no presets saved by an earlier one.
  void init()
  {
    QSettings().clear();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    window = new MainWindow;
    list = window->findChild<ListViewExtended*>();
    QVERIFY(list);
    model = qobject_cast<presets_model*>(list->model());
    QVERIFY(model);
    blocks = window->findChild<filename_blocks_widget*>();
    QVERIFY(blocks);
  }

  void cleanup()
  {
    delete window;
    window = nullptr;
  }

  void save_proposes_the_next_name_and_stores_the_blocks()
  {
    // The name proposed before the click has to be the one the dialog shows pre-filled; accepting
    // it unchanged saves a preset under that name.
    const QString proposed = model->get_proposed_name_for_next_preset();
    QString shown;
    modal_script script({[&shown](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      shown = dialog->textValue();
      static_cast<QDialog*>(dialog)->accept();
    }});
    button("Save preset")->click();
    QCOMPARE(script.seen, QStringList{"Name preset"});
    QCOMPARE(shown, proposed);
    QVERIFY(model->has_preset(proposed));
    QCOMPARE(QFileInfo::exists(model->get_preset_file_name(proposed)), true);
    // The saved file holds the blocks currently in the widget, which here are the defaults.
    QCOMPARE(presets_model::load_preset_from_file(model->get_preset_file_name(proposed)).filename_blocks,
             blocks->build_block_list());
  }

  void save_without_name_says_so_data()
  {
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("cancelled") << true;
    QTest::newRow("empty_name") << false;
  }

  // Whether the name dialog is cancelled or accepted empty, a "No preset name" box follows, which
  // is clicked OK, and no preset is added.
  void save_without_name_says_so()
  {
    QFETCH(bool, cancelled);
    modal_script script({cancelled ? reject() : type_name(QString()), click("OK")});
    button("Save preset")->click();
    QCOMPARE(script.seen, (QStringList{"Name preset", "No preset name"}));
    QCOMPARE(model->rowCount(), 0);
  }

  void save_under_existing_name_asks_data()
  {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("no_keeps_the_old_file") << "No" << false;
    QTest::newRow("yes_replaces") << "Yes" << true;
  }

  void save_under_existing_name_asks()
  {
    QFETCH(QString, answer);
    QFETCH(bool, replaced);
    QVERIFY(model->add_preset(make_preset("Holiday", "old")));
    const QString file = model->get_preset_file_name("Holiday");
    const QByteArray before = read_all(file);
    QVERIFY(!before.isEmpty());
    // The widget now holds a single text block "new", while the stored "Holiday" preset holds
    // "old".
    blocks->load_block_list({{filename_block_kind::text, QStringLiteral("new")}});
    modal_script script({type_name("Holiday"), click(answer)});
    button("Save preset")->click();
    QCOMPARE(script.seen, (QStringList{"Name preset", "Overwrite preset?"}));
    // "No" leaves the file byte for byte as it was; "Yes" rewrites it, so block 0 reads "new".
    QCOMPARE(read_all(file) == before, !replaced);
    const auto stored = presets_model::load_preset_from_file(file);
    QCOMPARE(stored.filename_blocks.value(0).second.toString(), replaced ? QString("new") : QString("old"));
  }

  void name_with_path_characters_stays_in_the_presets_folder_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("parent_folder") << "../../escape";
    QTest::newRow("absolute_path") << "/tmp/escape";
    QTest::newRow("dot_dot") << "..";
  }

  // Whatever path the name spells out, the preset file is created directly in the presets folder,
  // and it is the only file there.
  void name_with_path_characters_stays_in_the_presets_folder()
  {
    QFETCH(QString, name);
    modal_script script({type_name(name)});
    button("Save preset")->click();
    QVERIFY(model->has_preset(name));
    const QFileInfo file(model->get_preset_file_name(name));
    QCOMPARE(file.absolutePath(), QFileInfo(presets_folder()).absoluteFilePath());
    QVERIFY(file.exists());
    QCOMPARE(preset_files().size(), 1);
  }

  // A 300-character name gets a "Preset not saved" box, and neither a row nor a file is created.
  void too_long_name_is_refused_with_a_message()
  {
    modal_script script({type_name(QString(300, 'x')), click("OK")});
    button("Save preset")->click();
    QCOMPARE(script.seen, (QStringList{"Name preset", "Preset not saved"}));
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(preset_files().isEmpty());
  }

  void delete_asks_data()
  {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("delete") << "Delete" << true;
    QTest::newRow("keep") << "Keep" << false;
  }

  // Only the answer "Delete" removes both the row and its file; "Keep" leaves both in place.
  void delete_asks()
  {
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    QVERIFY(model->add_preset(make_preset("Holiday", "x")));
    make_current("Holiday");
    modal_script script({click(answer)});
    button("Delete preset")->click();
    QCOMPARE(script.seen, QStringList{"Delete preset?"});
    QCOMPARE(model->has_preset("Holiday"), !deleted);
    QCOMPARE(QFileInfo::exists(model->get_preset_file_name("Holiday")), !deleted);
  }

  // Adding a preset does not make it current. So none of these four commands opens a dialog, and
  // the preset survives.
  void commands_without_current_preset_do_nothing()
  {
    QVERIFY(model->add_preset(make_preset("Holiday", "x")));
    modal_script script({});
    for (const char* tip : {"Delete preset", "Rename preset", "Export preset", "Load preset"})
      button(tip)->click();
    QVERIFY(script.seen.isEmpty());
    QVERIFY(model->has_preset("Holiday"));
  }

  void rename_to_the_same_name_or_cancelled_does_nothing_data()
  {
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("same_name") << false;
    QTest::newRow("cancelled") << true;
  }

  // Renaming to the same name, or cancelling, leaves one row and one file with unchanged content.
  void rename_to_the_same_name_or_cancelled_does_nothing()
  {
    QFETCH(bool, cancelled);
    QVERIFY(model->add_preset(make_preset("Holiday", "x")));
    const QByteArray before = read_all(model->get_preset_file_name("Holiday"));
    make_current("Holiday");
    modal_script script({cancelled ? reject() : type_name("Holiday")});
    button("Rename preset")->click();
    QCOMPARE(script.seen, QStringList{"Rename preset"});
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(read_all(model->get_preset_file_name("Holiday")), before);
    QCOMPARE(preset_files().size(), 1);
  }

  void rename_moves_the_preset_file()
  {
    QVERIFY(model->add_preset(make_preset("Holiday", "x")));
    make_current("Holiday");
    modal_script script({type_name("Trip")});
    button("Rename preset")->click();
    QVERIFY(!model->has_preset("Holiday"));
    QVERIFY(model->has_preset("Trip"));
    // Only the renamed file is left in the folder, and it carries the .vzk suffix.
    QCOMPARE(preset_files(), QStringList{"Trip.vzk"});
  }

  void rename_onto_existing_asks_data()
  {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("no") << "No" << false;
    QTest::newRow("yes") << "Yes" << true;
  }

  // With "No", both presets stay and Trip keeps "trip". With "Yes", Holiday is gone and Trip holds
  // Holiday's "holiday" block.
  void rename_onto_existing_asks()
  {
    QFETCH(QString, answer);
    QFETCH(bool, replaced);
    QVERIFY(model->add_preset(make_preset("Holiday", "holiday")));
    QVERIFY(model->add_preset(make_preset("Trip", "trip")));
    make_current("Holiday");
    modal_script script({type_name("Trip"), click(answer)});
    button("Rename preset")->click();
    QCOMPARE(script.seen, (QStringList{"Rename preset", "Overwrite preset?"}));
    QCOMPARE(model->has_preset("Holiday"), !replaced);
    const auto trip = presets_model::load_preset_from_file(model->get_preset_file_name("Trip"));
    QCOMPARE(trip.filename_blocks.value(0).second.toString(), replaced ? QString("holiday") : QString("trip"));
  }

  // A current row without a selection is not enough. The first Load changes nothing, and only
  // after the row is selected again does Load bring in its blocks and replacements.
  void apply_loads_the_selected_preset_only()
  {
    const auto preset = make_preset("Holiday", "loaded");
    QVERIFY(model->add_preset(preset));
    const blocks_list before = blocks->build_block_list();
    make_current("Holiday");
    list->clearSelection();
    button("Load preset")->click();
    QCOMPARE(blocks->build_block_list(), before);
    make_current("Holiday");
    button("Load preset")->click();
    QCOMPARE(blocks->build_block_list(), preset.filename_blocks);
    QCOMPARE(window->findChild<replace_block_widget*>()->build_block_list(), preset.replacement_blocks);
  }

  void double_click_loads_the_preset()
  {
    const auto preset = make_preset("Holiday", "double");
    QVERIFY(model->add_preset(preset));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect item = list->visualRect(model->index(0, 0));
    // The single click selects the row before the double click, which then loads the preset;
    // QTRY_COMPARE waits for the load to arrive.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTRY_COMPARE(blocks->build_block_list(), preset.filename_blocks);
  }

  // When focus moves from the list to the blocks widget, the selection is cleared but the current
  // index stays valid.
  void losing_the_focus_clears_the_selection()
  {
    QVERIFY(model->add_preset(make_preset("Holiday", "x")));
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    list->setFocus();
    make_current("Holiday");
    QVERIFY(list->selectionModel()->hasSelection());
    blocks->setFocus();
    QTRY_VERIFY(!list->selectionModel()->hasSelection());
    QVERIFY(list->currentIndex().isValid());
  }

  void export_then_import_round_trip()
  {
    const auto preset = make_preset("Holiday", "round trip");
    QVERIFY(model->add_preset(preset));
    make_current("Holiday");
    QTemporaryDir dir;
    // The name is typed without a suffix, and export appends ".vzk" to it.
    const QString typed = dir.filePath("exported");
    {
      modal_script script({choose_file(typed)});
      button("Export preset")->click();
      QCOMPARE(script.seen, QStringList{"Export preset"});
    }
    const QString written = typed + ".vzk";
    QVERIFY(QFileInfo::exists(written));
    // After removal, import has to bring the preset back by the name stored inside the file.
    model->remove_preset(preset);
    QCOMPARE(model->rowCount(), 0);
    {
      modal_script script({choose_file(written)});
      button("Import preset")->click();
      QCOMPARE(script.seen, QStringList{"Import preset"});
    }
    QVERIFY(model->has_preset("Holiday"));
    // Column 1 with Qt::UserRole carries the whole preset value.
    const auto imported = model->index(0, 1).data(Qt::UserRole).value<presets_model::preset_type>();
    QCOMPARE(imported.filename_blocks, preset.filename_blocks);
    QCOMPARE(imported.replacement_blocks, preset.replacement_blocks);
  }

  void import_keeps_the_name_stored_in_the_file_and_asks_before_replacing()
  {
    QVERIFY(model->add_preset(make_preset("Holiday", "mine")));
    QTemporaryDir dir;
    // The file name differs from the preset name it stores ("Holiday").
    const QString file = dir.filePath("other name.vzk");
    QVERIFY(model->save_preset_to_file("Holiday", file));
    // Adding under the same name replaces the model's preset, so "Holiday" now holds "changed"
    // while the exported file still holds "mine".
    QVERIFY(model->add_preset(make_preset("Holiday", "changed")));
    modal_script script({choose_file(file), click("No")});
    button("Import preset")->click();
    QCOMPARE(script.seen, (QStringList{"Import preset", "Overwrite preset?"}));
    // "No" keeps the single row and its "changed" content.
    QCOMPARE(model->rowCount(), 1);
    const auto kept = presets_model::load_preset_from_file(model->get_preset_file_name("Holiday"));
    QCOMPARE(kept.filename_blocks.value(0).second.toString(), QString("changed"));
  }

  void import_of_a_bad_file_shows_invalid_preset_file_data()
  {
    QTest::addColumn<QByteArray>("content");
    // 4096 bytes from a shift-and-xor generator with a fixed seed, so this row holds the same
    // bytes on every run.
    QByteArray random(4096, '\0');
    quint32 x = 2463534242u;
    for (char& c : random) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = char(x);
    }
    QTest::newRow("random_bytes") << random;
    QTest::newRow("empty_file") << QByteArray();
    // Rows with empty content other than "empty_file" get their stream built in the test itself
    // from the row's tag.
    QTest::newRow("huge_block_count") << QByteArray::fromHex("0000000400480069ffffffff");
    QTest::newRow("truncated_preset") << QByteArray();
    QTest::newRow("name_with_nul") << QByteArray();
    QTest::newRow("name_without_blocks") << QByteArray();
    QTest::newRow("over_long_name") << QByteArray();
  }

  // Rows with empty content get a well-formed stream of a hostile or damaged preset.
  void import_of_a_bad_file_shows_invalid_preset_file()
  {
    QFETCH(QByteArray, content);
    const QString tag = QTest::currentDataTag();
    // An empty content is kept as it is only for the "empty_file" row, which writes a zero-byte
    // file.
    if (content.isEmpty() && tag != "empty_file") {
      presets_model::preset_type preset = make_preset("Hostile", "x");
      if (tag == "name_with_nul")
        preset.name = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
      if (tag == "name_without_blocks")
        preset = {"Empty", {}, {}};
      if (tag == "over_long_name")
        preset.name = QString(400, 'n');
      // The preset is written with QDataStream at version 17. The truncated row then loses its
      // last 3 bytes, so the stream ends partway through the preset.
      QDataStream out(&content, QIODevice::WriteOnly);
      out.setVersion(17);
      out << preset;
      if (tag == "truncated_preset")
        content.chop(3);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("bad.vzk");
    // Every bad file has to produce the "Invalid preset file" box, and neither a row nor a preset
    // file may be created.
    QVERIFY(write_all(file, content));
    modal_script script({choose_file(file), click("OK")});
    button("Import preset")->click();
    QCOMPARE(script.seen, (QStringList{"Import preset", "Invalid preset file"}));
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(preset_files().isEmpty());
  }

  // Cancelling the file dialog opens no further box and adds nothing.
  void cancelled_import_shows_no_box()
  {
    modal_script script({reject()});
    button("Import preset")->click();
    QCOMPARE(script.seen, QStringList{"Import preset"});
    QCOMPARE(model->rowCount(), 0);
  }

  void failed_export_is_reported()
  {
    QVERIFY(model->add_preset(make_preset("Holiday", "x")));
    make_current("Holiday");
    QTemporaryDir dir;
    // The chosen path lies in a folder that does not exist, so writing fails and an "Export
    // failed" box has to appear.
    const QString target = dir.filePath("missing folder/exported.vzk");
    // A folder that vanished while the dialog was open.
    modal_script script({choose_file(target), click("OK")});
    button("Export preset")->click();
    QCOMPARE(script.seen, (QStringList{"Export preset", "Export failed"}));
  }
};

ZT_TEST_MAIN(tst_main_window_presets)
#include "tst_main_window_presets.moc"
