// The main window: layout, menus, composition commands and intake, on real widgets.
#include "main_window_access.h"
#include "fixtures.h"
#include "zt_test.h"

#include "filename_blocks_widget.h"
#include "filenames_list_model.h"
#include "image_preview_list.h"
#include "drop_images_widget.h"
#include "filenames_tableview.h"
#include "replace_block_widget.h"

#include "orv/button_dark.h"
#include "orv/lineedit.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>

using blocks_list = QList<presets_model::filename_block_type>;
Q_DECLARE_METATYPE(blocks_list)

namespace
{
// Collects column 1 of every row of the names model, in row order; the tests below compare it as
// the list of new names the current blocks produce.
QStringList new_names(const main_window_test_access& a)
{
  QStringList names;
  for (int row = 0; row < a.names()->rowCount(); ++row)
    names << a.names()->index(row, 1).data().toString();
  return names;
}

// Creates one image per name inside the temporary folder and returns their full paths in the same
// order as the names, so callers can drop them straight into the window.
QStringList make_images(const QTemporaryDir& dir, const QStringList& names)
{
  QStringList paths;
  for (const QString& name : names) {
    paths << dir.filePath(name);
    zt::test::make_image(paths.last());
  }
  return paths;
}
}

class tst_main_window : public QObject
{
  Q_OBJECT

private slots:
  // Each test gets a fresh window; the meta types are registered first so block values can travel
  // through QVariant before the window builds its menus.
  void init()
  {
    presets_model::register_meta_types();
    window = new MainWindow;
    access = new main_window_test_access(*window);
  }

  // The access helper is deleted before the window it was built on.
  void cleanup()
  {
    delete access;
    delete window;
  }

  // The two default blocks are the first entry after the title of the filename menu (2) and of the
  // extension menu (7). With no files loaded, rename and undo stay disabled, and the warning stays
  // hidden because an extension block is present.
  void starts_with_default_blocks_and_disabled_buttons()
  {
    const blocks_list expected = {{2, 1}, {7, 1}};
    QCOMPARE(access->blocks()->build_block_list(), expected);
    QVERIFY(!access->rename()->isEnabled());
    QVERIFY(!access->undo()->isEnabled());
    QVERIFY(access->warning()->isHidden());
  }

  // One row takes the window from its minimum size of 1000 x 749 to 1400 x 1000, so each dimension
  // grows.
  void layout_grows_only_the_table_and_the_right_column_data()
  {
    QTest::addColumn<QSize>("small");
    QTest::addColumn<QSize>("large");
    QTest::newRow("minimum to large") << QSize(1000, 749) << QSize(1400, 1000);
  }

  void layout_grows_only_the_table_and_the_right_column()
  {
    QFETCH(QSize, small);
    QFETCH(QSize, large);
    // The window has to be shown before resize() takes effect; QTRY_COMPARE waits for the window
    // system, and processEvents lets the layouts settle before any geometry is read.
    window->show();
    window->resize(small);
    QTRY_COMPARE(window->size(), small);
    QApplication::processEvents();
    const QRect table_small = access->table()->geometry();
    const int blocks_width_small = access->blocks()->width();
    // The drop area keeps a fixed width of 233 and the strip a fixed height of 165 at both sizes.
    // The table takes all of the extra height: 1000 - 749 = 251 more pixels. The blocks widget and
    // the table share the extra width.
    QCOMPARE(access->drop_area()->width(), 233);
    window->resize(large);
    QTRY_COMPARE(window->size(), large);
    QApplication::processEvents();
    QCOMPARE(access->drop_area()->width(), 233);
    QCOMPARE(access->table()->height() - table_small.height(), large.height() - small.height());
    QCOMPARE(access->strip()->height(), 165);
    QVERIFY(access->blocks()->width() > blocks_width_small);
    QVERIFY(access->table()->width() > table_small.width());
  }

  // The offscreen screen is 800 x 600: the window fits it and its content scrolls.
  void small_screen_keeps_the_content_reachable()
  {
    // The minimum size is 1000 x 749 clipped to the available screen. Only when the screen is
    // smaller is the central widget a scroll area, and its content keeps the full 1000 x 749
    // minimum so nothing gets squeezed.
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    QCOMPARE(window->minimumSize(), QSize(1000, 749).boundedTo(screen));
    window->show();
    auto* scroll = qobject_cast<QScrollArea*>(window->centralWidget());
    if (screen.width() >= 1000 && screen.height() >= 749)
      QVERIFY(!scroll);
    else
      QVERIFY(scroll && scroll->widget()->minimumSize() == QSize(1000, 749));
  }

  // Each row gives a menu's key and its full caption list. Index 0 is the menu's title and the
  // choices follow it, so a block's sub code is its index in this list.
  void menu_captions_data()
  {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("filename") << "filename"
                              << QStringList{"Filename", "Original filename", "Original filename without numbers",
                                             "Only numbers from original filename"};
    QTest::newRow("date") << "date"
                          << QStringList{"Recording Date", "DD",         "MM",         "YYYY",
                                         "YYYY-MM-DD",     "DD-MM-YYYY", "YYYY_MM_DD", "DD_MM_YYYY",
                                         "YYYY.MM.DD",     "DD.MM.YYYY", "YY"};
    QTest::newRow("time") << "time"
                          << QStringList{"Recording Time", "(HH)", "(MM)", "(SS)", "(HH-MM)", "(HH_MM)", "(HH.MM)"};
    QTest::newRow("filler") << "filler" << QStringList{"Filler", "_", "-", ".", ",", "'space'"};
    QTest::newRow("exif") << "exif"
                          << QStringList{"Exif",   "fstop",  "iso",
                                         "focal_length", "lens", "camera",
                                         "resolution (a x b)", "resolution (MP)", "shutter speed (s)",
                                         "user comment"};
    QTest::newRow("file_extension")
        << "file_extension"
        << QStringList{"File Extension",       "keep as is",           "convert suffix to uppercase",
                       "convert suffix to lowercase", "change .jpeg to .jpg", "change .jpg to .jpeg",
                       "change .tiff to .tif", "change .tif to .tiff"};
    QTest::newRow("sort") << "sort"
                          << QStringList{"0-9, A-Z (Filename)",
                                         "Z-A, 9-0 (Filename)",
                                         "Recording Date (Exif) Increasing",
                                         "Recording Date (Exif) Decreasing",
                                         "Stars Decreasing (Same amount -> Filename)",
                                         "Stars Increasing (Same amount -> Filename)",
                                         "User defined"};
  }

  // The menu model must match its captions exactly, in both text and order.
  void menu_captions()
  {
    QFETCH(QString, menu);
    QFETCH(QStringList, captions);
    QCOMPARE(access->menu_model(menu)->stringList(), captions);
  }

  void filler_hint_keeps_ctrl_on_linux()
  {
    QCOMPARE(access->filler_menu()->toolTip(),
             QString("To quickly insert a filler block press <Ctrl> and any of the fillers."));
  }

  // A block list with no extension block raises the warning. Choosing index 1 of the extension
  // menu adds one and hides the warning again, and an empty list shows no warning either.
  void deleting_the_extension_shows_the_warning()
  {
    access->blocks()->load_block_list({{2, 1}});
    QVERIFY(!access->warning()->isHidden());
    QCOMPARE(access->warning()->toolTip(), QString("You have specified no file extension. Proceed with caution."));
    access->block_menu(7)->setCurrentIndex(1);
    QVERIFY(access->warning()->isHidden());
    access->blocks()->clear();
    QVERIFY(access->warning()->isHidden());
  }

  // Kind is the menu number and index the caption's position. For example, date (3) at index 4 is
  // "YYYY-MM-DD" and filler-free time (4) at index 6 is "(HH.MM)".
  void menu_choice_adds_its_block_and_returns_to_the_title_data()
  {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::newRow("date YYYY-MM-DD") << 3 << 4;
    QTest::newRow("time HH.MM") << 4 << 6;
    QTest::newRow("filename digits") << 2 << 3;
    QTest::newRow("exif user comment") << 6 << 9;
    QTest::newRow("extension tif to tiff") << 7 << 7;
  }

  // A menu choice appends its block and then puts the menu back on its title at index 0. The
  // preset then holds the two default blocks plus the new one, so 3 in all.
  void menu_choice_adds_its_block_and_returns_to_the_title()
  {
    QFETCH(int, kind);
    QFETCH(int, index);
    access->block_menu(kind)->setCurrentIndex(index);
    QCOMPARE(access->blocks()->build_block_list().last(), presets_model::filename_block_type(kind, index));
    QCOMPARE(access->block_menu(kind)->currentIndex(), 0);
    QCOMPARE(access->preset().filename_blocks.size(), 3);
  }

  // The counter takes its digit width from the start text. With start "007", interval 5 and three
  // rows, the names are 007, 007+5 = 012 and 012+5 = 017. After the click, the start field is
  // emptied and the interval goes back to 1.
  void counter_start_and_interval_number_the_rows()
  {
    QTemporaryDir dir;
    access->drop(make_images(dir, {"a.png", "b.png", "c.png"}));
    access->blocks()->clear();
    access->start_field()->setText("007");
    access->interval_field()->setText("5");
    access->add_counter()->click();
    QCOMPARE(new_names(*access), (QStringList{"007", "012", "017"}));
    QVERIFY(access->start_field()->text().isEmpty());
    QCOMPARE(access->interval_field()->text(), QString("1"));
  }

  // With the interval field empty, every row gets the start value. Return in the start field adds
  // the counter just as the button does.
  void empty_interval_repeats_the_start()
  {
    QTemporaryDir dir;
    access->drop(make_images(dir, {"a.png", "b.png"}));
    access->blocks()->clear();
    access->start_field()->setText("3");
    access->interval_field()->clear();
    QTest::keyClick(access->start_field(), Qt::Key_Return);
    QCOMPARE(new_names(*access), (QStringList{"3", "3"}));
  }

  // Start accepts a leading minus but no letters, so "1a2" becomes "12". Interval accepts no
  // minus, so "-4" becomes "4". The text field drops "/" and ":", so "a/b:c" becomes "abc".
  void fields_refuse_what_they_must_data()
  {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("start accepts minus") << "start" << "-4" << "-4";
    QTest::newRow("interval refuses minus") << "interval" << "-4" << "4";
    QTest::newRow("start refuses letters") << "start" << "1a2" << "12";
    QTest::newRow("text refuses slash") << "text" << "a/b:c" << "abc";
  }

  void fields_refuse_what_they_must()
  {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // Any field name other than "start" or "interval" selects the text field.
    QLineEdit* edit = field == "start" ? access->start_field()
                      : field == "interval" ? access->interval_field()
                                            : access->text_field();
    // The field is cleared first, then typed into key by key, so the validator sees each character
    // as it would from a user.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), expected);
  }

  // Return in the text field appends a kind 0 block that holds the typed text and then empties the
  // field.
  void text_block_from_the_field()
  {
    QTest::keyClicks(access->text_field(), "holiday");
    QTest::keyClick(access->text_field(), Qt::Key_Return);
    QCOMPARE(access->blocks()->build_block_list().last(), presets_model::filename_block_type(0, QString("holiday")));
    QVERIFY(access->text_field()->text().isEmpty());
  }

  // The blank too comes with Ctrl, as the hint says (Super+Space is the desktop's layout switch).
  void ctrl_filler_keys_add_a_filler_anywhere_data()
  {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("sub_code");
    // Sub codes follow the filler captions: 3 is "." and 5 is "'space'".
    QTest::newRow("Ctrl+Period") << int(Qt::Key_Period) << 3;
    QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << 5;
  }

  void ctrl_filler_keys_add_a_filler_anywhere()
  {
    QFETCH(int, key);
    QFETCH(int, sub_code);
    // The shortcut only reaches the window once it is active, so the test waits for that before
    // pressing Ctrl plus the key while the text field has focus.
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    access->text_field()->setFocus();
    QTest::keyClick(access->text_field(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(access->blocks()->build_block_list().last(), presets_model::filename_block_type(5, sub_code));
    QVERIFY(access->filler_menu()->toolTip().contains("<Ctrl>"));
  }


  // After a date block and a replacement pair are added, reset brings back the two default blocks
  // and leaves no replacement pairs.
  void reset_leaves_the_default_blocks()
  {
    access->block_menu(3)->setCurrentIndex(4);
    access->pairs()->add_replacement("IMG", "x", true);
    access->window_reset();
    const blocks_list expected = {{2, 1}, {7, 1}};
    QCOMPARE(access->blocks()->build_block_list(), expected);
    QVERIFY(access->pairs()->build_block_list().isEmpty());
  }

  // The hidden file and the file one folder down are both left out, so only the two visible
  // top-level files are taken in. Rename becomes enabled once there are rows.
  void file_open_of_a_folder_takes_its_visible_files_one_level_deep()
  {
    QTemporaryDir dir;
    make_images(dir, {"one.jpg", "two.png", ".hidden.jpg"});
    QDir(dir.path()).mkdir("sub");
    zt::test::make_image(dir.filePath("sub/deep.jpg"));
    QFileOpenEvent open(dir.path());
    QVERIFY(window->event(&open));
    QStringList names;
    for (int row = 0; row < access->names()->rowCount(); ++row)
      names << access->names()->index(row, 0).data().toString();
    QCOMPARE(names, (QStringList{"one.jpg", "two.png"}));
    QVERIFY(access->rename()->isEnabled());
  }

  // A folder holding files whose decoder aborts (TIFFs whose JBIG strip declares 2^31 x 2^31
  // pixels) among photos: the window stays up, their tiles show no picture, the photos' do.
  void files_whose_decoder_aborts_get_tiles_without_a_picture()
  {
    // Six ordinary images plus the two JBIG TIFFs make 8 rows.
    QTemporaryDir dir;
    make_images(dir, {"a.jpg", "b.jpg", "c.png", "d.png", "e.tif", "f.tif"});
    QVERIFY(zt::test::write_file(dir.filePath("jbig_bilevel.tif"), zt::test::tiff_of_jbig(false)));
    QVERIFY(zt::test::write_file(dir.filePath("jbig_rgb.tif"), zt::test::tiff_of_jbig(true)));
    window->show();
    QFileOpenEvent open(dir.path());
    QVERIFY(window->event(&open));
    QCOMPARE(access->names()->rowCount(), 8);
    QList<image_preview*> tiles;
    // A tile counts once it has a file name and is no longer pending. The wait ends when all 8
    // have reached that state, and it allows up to 60 s for the decodes.
    const auto done = [&] {
      tiles.clear();
      for (image_preview* tile : access->strip()->findChildren<image_preview*>())
        if (!tile->get_file_name().isEmpty() && !tile->is_pending())
          tiles << tile;
      return tiles.size() == 8;
    };
    QTRY_VERIFY_WITH_TIMEOUT(done(), 60000);
    // A tile has an empty thumbnail rectangle exactly when its file is one of the JBIG files, and
    // the failing file's name is printed.
    for (const image_preview* tile : tiles)
      QVERIFY2(tile->get_thumb_rect().isEmpty() == tile->get_file_name().contains("jbig"),
               qPrintable(tile->get_file_name()));
    QVERIFY(window->isVisible());
  }

  // The second drop of the same two paths adds no rows. Load and the drop area are enabled again
  // once the intake has finished.
  void dropping_the_same_files_twice_adds_nothing()
  {
    QTemporaryDir dir;
    const QStringList files = make_images(dir, {"a.jpg", "b.jpg"});
    access->drop(files);
    access->drop(files);
    QCOMPARE(access->names()->rowCount(), 2);
    QVERIFY(access->load()->isEnabled());
    QVERIFY(access->drop_area()->isEnabled());
  }

  // Sort entry 1 is "Z-A, 9-0 (Filename)", so b.jpg moves to the top. Clearing empties the list,
  // puts the sort back on entry 0 and disables rename.
  void clearing_returns_the_sort_to_its_first_entry()
  {
    QTemporaryDir dir;
    access->drop(make_images(dir, {"a.jpg", "b.jpg"}));
    access->sort_menu()->setCurrentIndex(1);
    QCOMPARE(access->names()->index(0, 0).data().toString(), QString("b.jpg"));
    access->clear_list()->click();
    QCOMPARE(access->names()->rowCount(), 0);
    QCOMPARE(access->sort_menu()->currentIndex(), 0);
    QVERIFY(!access->rename()->isEnabled());
  }

  // Closing the window while a batch loads stops the batch; the window is deleted once the
  // batch's call has returned, not by the events processed under it.
  void closing_while_a_batch_loads_stops_it_and_deletes_the_window_afterwards()
  {
    QTemporaryDir dir;
    // One image plus 20 copies of it make a batch of 21 files, long enough for the drop to process
    // events while it runs.
    QStringList files = make_images(dir, {"first.jpg"});
    for (int i = 0; i < 20; ++i) {
      files << dir.filePath(QStringLiteral("copy%1.jpg").arg(i));
      QVERIFY(QFile::copy(files.first(), files.last()));
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const QPointer<MainWindow> alive(window);
    // This close runs from the event loop that drop() spins while loading, so it lands in the
    // middle of the batch.
    QTimer::singleShot(0, window, [this] { window->close(); });
    access->drop(files);
    // The window still exists when drop() returns, and the stopped batch has added no rows. The
    // deferred deletion comes afterwards.
    QVERIFY(alive);
    QCOMPARE(access->names()->rowCount(), 0);
    QTRY_VERIFY(alive.isNull());
    // The window deleted itself, so cleanup must not delete it again.
    window = nullptr;
  }

private:
  MainWindow* window = nullptr;
  main_window_test_access* access = nullptr;
};

ZT_TEST_MAIN(tst_main_window)
#include "tst_main_window.moc"
