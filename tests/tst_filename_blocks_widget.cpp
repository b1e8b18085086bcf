/*
 * Drives a filename_blocks_widget with real mouse and key events, then checks its chips, their
 * selection and the block list it builds. Before each test, init creates a fresh 320×200 widget,
 * shows it and loads it with three text blocks; cleanup destroys it afterwards. Chips are fetched
 * through layout_labels, and whether one is selected is read from its is_block_selected property.
 * QSignalSpy counts filename_blocks_changed, block_selected and block_deselected. A modal input
 * dialog is answered through answer_next_modal, which must be set up before the double click that
 * opens it.
 */
#include "zt_test.h"

#include "chip_mouse.h"
#include "filename_blocks_widget.h"

#include <QInputDialog>
#include <QKeyEvent>
#include <QSignalSpy>

using zt::test::centre;
using zt::test::layout_labels;
using block = presets_model::filename_block_type;

namespace
{
QList<block> three_text_blocks()
{
  // All three are text blocks (kind 0). The list serves both to load the widget and as the
  // expected build result.
  return {block(0, "aaa"), block(0, "bbb"), block(0, "ccc")};
}

QStringList captions(QWidget* editor)
{
  QStringList texts;
  for (QLabel* chip : layout_labels(editor))
    texts.append(chip->text());
  return texts;
}

bool selected(const QLabel* chip)
{
  // Selection is read from the chip's property, independent of its style sheet.
  return chip->property(is_block_selected).toBool();
}
}

class tst_filename_blocks_widget : public QObject
{
  Q_OBJECT
  std::unique_ptr<filename_blocks_widget> editor;

  // The labels are looked up again on every call, since drags and deletions change which label
  // sits at an index.
  QLabel* chip(int index) const { return layout_labels(editor.get()).at(index); }

private slots:
  void init()
  {
    presets_model::register_meta_types();
    editor = std::make_unique<filename_blocks_widget>();
    editor->resize(320, 200);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    editor->load_block_list(three_text_blocks());
    // Lets the layout settle so chip centres are valid before any click.
    zt::test::settle(editor.get());
  }

  void cleanup() { editor.reset(); }

  void caption_data()
  {
    // kind is the block type and value its sub-code; for example, kind 1 with
    // number_block_type("001", 1) shows "001(1)". An unknown kind, an unknown sub-code or a
    // sub-code that is not a number gives an empty caption. The block is still added and keeps its
    // kind.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("caption");
    QTest::newRow("text") << 0 << QVariant("holiday") << "holiday";
    QTest::newRow("counter") << 1 << QVariant::fromValue(presets_model::number_block_type("001", 1)) << "001(1)";
    QTest::newRow("name_digits_only") << 2 << QVariant(3) << "<only numbers from original filename>";
    QTest::newRow("date_yy") << 3 << QVariant(10) << "Date: YY";
    QTest::newRow("time_hh_mm_dots") << 4 << QVariant(6) << "Time: (HH.MM)";
    QTest::newRow("filler_blank") << 5 << QVariant(5) << "'space'";
    QTest::newRow("exif_comment") << 6 << QVariant(9) << "<user comment>";
    QTest::newRow("extension_tif_to_tiff") << 7 << QVariant(7) << ".tif -> .tiff";
    QTest::newRow("exif_unknown_sub_code") << 6 << QVariant(10) << "";
    QTest::newRow("unknown_kind") << 9 << QVariant(1) << "";
    QTest::newRow("sub_code_not_a_number") << 3 << QVariant("x") << "";
  }

  void caption()
  {
    QFETCH(int, kind);
    QFETCH(QVariant, value);
    QFETCH(QString, caption);
    editor->clear_widget();
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    // With the third argument true, filename_blocks_changed fires exactly once.
    editor->add_filename_block(kind, value, true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(captions(editor.get()), QStringList{caption});
    QCOMPARE(editor->build_block_list().size(), 1);
    QCOMPARE(editor->build_block_list().first().first, kind);
  }

  void chip_shows_text_as_plain_text()
  {
    editor->add_filename_block(0, "<b>bold</b>", false);
    QLabel* last = layout_labels(editor.get()).last();
    // Plain text format keeps markup in a text block literal instead of rendering it.
    QCOMPARE(last->textFormat(), Qt::PlainText);
    QCOMPARE(last->text(), QString("<b>bold</b>"));
  }

  void load_and_build_round_trip()
  {
    QCOMPARE(editor->build_block_list(), three_text_blocks());
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    editor->load_block_list({});
    QCOMPARE(changed.count(), 1);
    QVERIFY(editor->build_block_list().isEmpty());
    // Loading an empty list leaves one QLabel child: the insertion marker, which is never a block.
    QCOMPARE(editor->findChildren<QLabel*>().size(), 1); // only the insertion marker
  }

  void clear_empties_and_notifies()
  {
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    editor->clear();
    QCOMPARE(changed.count(), 1);
    QVERIFY(editor->build_block_list().isEmpty());
  }

  void click_selects_only_the_clicked_chip()
  {
    // Kind 3 with sub-code 4 becomes a fourth chip at index 3.
    editor->add_filename_block(3, 4, false);
    zt::test::settle(editor.get());
    zt::test::click(editor.get(), centre(chip(0)), Qt::ControlModifier);
    zt::test::click(editor.get(), centre(chip(1)), Qt::ControlModifier);
    QSignalSpy chosen(editor.get(), &filename_blocks_widget::block_selected);
    QSignalSpy dropped(editor.get(), &filename_blocks_widget::block_deselected);
    // A plain click on chip 3 selects only that chip. block_selected fires once with index 3, and
    // block_deselected fires once for each of the two Ctrl-selected chips.
    zt::test::click(editor.get(), centre(chip(3)));
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), 3);
    QCOMPARE(dropped.count(), 2);
    QCOMPARE(QList<bool>({selected(chip(0)), selected(chip(1)), selected(chip(2)), selected(chip(3))}),
             QList<bool>({false, false, false, true}));
    QCOMPARE(chip(3)->styleSheet(), filename_blocks_widget::stylesheet_filename_block_selected);
    QCOMPARE(chip(0)->styleSheet(), filename_blocks_widget::stylesheet_filename_block_normal);
  }

  void ctrl_click_toggles_silently()
  {
    zt::test::click(editor.get(), centre(chip(0)));
    QSignalSpy chosen(editor.get(), &filename_blocks_widget::block_selected);
    QSignalSpy dropped(editor.get(), &filename_blocks_widget::block_deselected);
    // Ctrl-click adds a chip to the selection or removes it, and emits neither signal.
    zt::test::click(editor.get(), centre(chip(1)), Qt::ControlModifier);
    QVERIFY(selected(chip(0)));
    QVERIFY(selected(chip(1)));
    zt::test::click(editor.get(), centre(chip(0)), Qt::ControlModifier);
    QVERIFY(!selected(chip(0)));
    QCOMPARE(chosen.count() + dropped.count(), 0);
  }

  void press_on_empty_space_clears_selection()
  {
    zt::test::click(editor.get(), centre(chip(0)), Qt::ControlModifier);
    zt::test::click(editor.get(), centre(chip(2)), Qt::ControlModifier);
    QSignalSpy dropped(editor.get(), &filename_blocks_widget::block_deselected);
    // (300, 180) lies below all chips in the 320×200 widget, so the press hits empty space.
    zt::test::click(editor.get(), QPoint(300, 180));
    QCOMPARE(dropped.count(), 2);
    QVERIFY(!selected(chip(0)) && !selected(chip(2)));
  }

  void drag_to_the_end_data()
  {
    QTest::addColumn<QPoint>("target");
    QTest::newRow("below_all_rows") << QPoint(150, 150);
    QTest::newRow("behind_last_chip") << QPoint(300, -1);
  }

  void drag_to_the_end()
  {
    QFETCH(QPoint, target);
    // A negative y in the data stands for the row of the last chip, filled in only once the chips
    // are laid out. Both targets move "aaa" to the end.
    if (target.y() < 0)
      target.setY(centre(chip(2)).y());
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    zt::test::drag(editor.get(), centre(chip(0)), target);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list(), QList<block>({block(0, "bbb"), block(0, "ccc"), block(0, "aaa")}));
    QCOMPARE(layout_labels(editor.get()).size(), 3);
  }

  void drag_to_the_front()
  {
    // (2, 8) is at the top left, ahead of the first chip, so "ccc" moves to the front.
    zt::test::drag(editor.get(), centre(chip(2)), QPoint(2, 8));
    QCOMPARE(captions(editor.get()), QStringList({"ccc", "aaa", "bbb"}));
  }

  void marker_shows_during_drag_and_never_becomes_a_block()
  {
    const QPoint from = centre(chip(0));
    QTest::mousePress(editor.get(), Qt::LeftButton, Qt::NoModifier, from);
    // While the drag is under way, the dragged chip is out of the layout and the marker takes a
    // place in it. build_block_list skips the marker because it has no property_filename_block.
    zt::test::move_to(editor.get(), QPoint(300, 10));
    QCOMPARE(layout_labels(editor.get()).size(), 3); // two chips and the marker
    QCOMPARE(editor->build_block_list(), QList<block>({block(0, "bbb"), block(0, "ccc")}));
    QLabel* marker = layout_labels(editor.get()).last();
    QVERIFY(marker->isVisible());
    QVERIFY(!marker->property(property_filename_block).isValid());
    QTest::mouseRelease(editor.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
    // On release the marker hides, and the dragged block is back in the list.
    QVERIFY(!marker->isVisible());
    QCOMPARE(editor->build_block_list().size(), 3);
  }

  // The chips are re-sorted by position; which of two overlapping chips comes first is open.
  void one_pixel_drag_is_a_drag()
  {
    QLabel* first = chip(0);
    QLabel* second = chip(1);
    zt::test::click(editor.get(), centre(second));
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    // A one-pixel move still counts as a drag, so the block list is rebuilt and reported once. The
    // earlier selection of the second chip survives.
    zt::test::drag(editor.get(), centre(first), centre(first) + QPoint(1, 0));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list().size(), 3);
    QCOMPARE(editor->build_block_list().last(), block(0, "ccc"));
    QVERIFY(!selected(first));
    QVERIFY(selected(second));
  }

  void drag_out_removes_the_block()
  {
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    // Dropping far outside the widget removes "bbb". The remaining chips stay selectable, and
    // index 1 now holds "ccc".
    zt::test::drag(editor.get(), centre(chip(1)), QPoint(900, 900));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list(), QList<block>({block(0, "aaa"), block(0, "ccc")}));
    zt::test::click(editor.get(), centre(chip(1)));
    QVERIFY(selected(chip(1)));
    QCOMPARE(chip(1)->text(), QString("ccc"));
  }

  void drag_ignores_chips_waiting_for_deletion()
  {
    zt::test::click(editor.get(), centre(chip(1)));
    QTest::keyClick(editor.get(), Qt::Key_Delete);
    // The deleted chip 1 still waits for deletion. The drag must skip it, leaving "ccc" then
    // "aaa".
    zt::test::drag(editor.get(), centre(chip(0)), QPoint(150, 150));
    QCOMPARE(editor->build_block_list(), QList<block>({block(0, "ccc"), block(0, "aaa")}));
  }

  void delete_removes_selected_chips_data()
  {
    QTest::addColumn<int>("key");
    QTest::newRow("delete") << int(Qt::Key_Delete);
    QTest::newRow("backspace") << int(Qt::Key_Backspace);
  }

  void delete_removes_selected_chips()
  {
    QFETCH(int, key);
    zt::test::click(editor.get(), centre(chip(0)), Qt::ControlModifier);
    zt::test::click(editor.get(), centre(chip(2)), Qt::ControlModifier);
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    QTest::keyClick(editor.get(), Qt::Key(key));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list(), QList<block>({block(0, "bbb")}));
    // Nothing selected remains among the removed chips, so a second press changes nothing and
    // emits no signal.
    QTest::keyClick(editor.get(), Qt::Key(key)); // the removed chips still wait for deletion
    QCOMPARE(changed.count(), 1);
  }

  void delete_without_selection_does_nothing()
  {
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    QTest::keyClick(editor.get(), Qt::Key_Delete);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(editor->build_block_list().size(), 3);
  }

  void every_key_is_accepted()
  {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // The event starts out ignored, so only the widget itself can have accepted it.
    key.ignore();
    QApplication::sendEvent(editor.get(), &key);
    QVERIFY(key.isAccepted());
  }

  void focus_does_not_grab_the_keyboard()
  {
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(editor.get(), &in);
    QVERIFY(in.isAccepted());
    // Taking focus must not grab the keyboard away from other widgets.
    QCOMPARE(QWidget::keyboardGrabber(), nullptr);
  }

  void double_click_edits_text_through_fixup()
  {
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    QString asked;
    zt::test::answer_next_modal([&asked](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      QVERIFY(dialog);
      asked = dialog->textValue();
      // Fixup drops "/" and ":" from the entered text, so "../new:name" becomes "..newname".
      dialog->setTextValue("../new:name");
      dialog->accept();
    });
    zt::test::double_click(editor.get(), centre(chip(1)));
    QCOMPARE(asked, QString("bbb"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(chip(1)->text(), QString("..newname"));
    QCOMPARE(editor->build_block_list().at(1), block(0, "..newname"));
  }

  void double_click_cancelled_changes_nothing()
  {
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    // A rejected dialog leaves the blocks as they were and emits nothing.
    zt::test::answer_next_modal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    zt::test::double_click(editor.get(), centre(chip(1)));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(editor->build_block_list(), three_text_blocks());
  }

  void double_click_on_other_chips_does_nothing()
  {
    editor->load_block_list({block(1, QVariant::fromValue(presets_model::number_block_type("01", 2))), block(3, 1)});
    zt::test::settle(editor.get());
    QSignalSpy changed(editor.get(), &filename_blocks_widget::filename_blocks_changed);
    // Only text chips open the edit dialog. Double clicks on the counter chip, the date chip or
    // empty space open no modal at all.
    zt::test::double_click(editor.get(), centre(chip(0)));
    zt::test::double_click(editor.get(), centre(chip(1)));
    zt::test::double_click(editor.get(), QPoint(300, 180));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
  }
};

ZT_TEST_MAIN(tst_filename_blocks_widget)
#include "tst_filename_blocks_widget.moc"
