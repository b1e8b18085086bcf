/*
 * Exercises replace_block_widget, which shows search-and-replacement pairs as label chips and
 * reports edits through blocks_changed. init gives every test a fresh, exposed widget loaded with
 * three pairs: a to b, c to empty, and e to f. The tests then drive the widget through its public
 * calls, simulated clicks, drags, key presses and a scripted answer to its modal question. They
 * check the signal count, the chip captions and properties, and the order of build_block_list,
 * which matches the chip order in the layout.
 */
#include "zt_test.h"

#include "chip_mouse.h"
#include "replace_block_widget.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>

using zt::test::centre;
using zt::test::layout_labels;
using pair_type = presets_model::replacement_block_type;

namespace
{
// Reads the selection flag the widget stores as a dynamic property on each chip; an unset property
// converts to false.
bool selected(const QLabel* chip)
{
  return chip->property(replace_block_widget::prop_is_selected).toBool();
}
}

class tst_replace_block_widget : public QObject
{
  Q_OBJECT
  std::unique_ptr<replace_block_widget> editor;

  // Indexes the labels in the widget's layout in display order; index must be within range for
  // QList::at.
  QLabel* chip(int index) const { return layout_labels(editor.get()).at(index); }

private slots:
  void init()
  {
    editor = std::make_unique<replace_block_widget>();
    // A fixed size and a wait for exposure give the chips real geometry, which the click and drag
    // tests reach through centre().
    editor->resize(320, 200);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    editor->load_block_list({{"a", "b"}, {"c", ""}, {"e", "f"}});
    zt::test::settle(editor.get());
  }

  // Destroying the widget after each test stops selection, pairs and modal handlers from leaking
  // into the next one.
  void cleanup() { editor.reset(); }

  void captions_data()
  {
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("caption");
    QTest::newRow("with_replacement") << "y" << "x to y";
    // An empty replacement is captioned as a deletion rather than as "x to ".
    QTest::newRow("empty_replacement") << "" << "Delete x";
  }

  void captions()
  {
    QFETCH(QString, replacement);
    QFETCH(QString, caption);
    editor->add_replacement("x", replacement, false);
    QLabel* last = layout_labels(editor.get()).last();
    QCOMPARE(last->text(), caption);
    // Plain text keeps any markup in the search or replacement text from being rendered.
    QCOMPARE(last->textFormat(), Qt::PlainText);
    QCOMPARE(last->property(replace_block_widget::prop_replace_what).toString(), QString("x"));
    QCOMPARE(last->property(replace_block_widget::prop_replace_with).toString(), replacement);
  }

  void same_pair_twice_adds_one_chip()
  {
    QSignalSpy changed(editor.get(), &replace_block_widget::blocks_changed);
    editor->add_replacement("x", "y", false);
    editor->add_replacement("x", "y", false);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list().count(pair_type("x", "y")), 1);
    // A repeated identical pair is ignored silently: four chips are the three loaded ones plus one
    // new one.
    QCOMPARE(layout_labels(editor.get()).size(), 4);
  }

  void overwrite_asks_data()
  {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("stored");
    QTest::newRow("yes") << "Yes" << "a to z" << "z";
    // Both answers still emit blocks_changed once; only Yes updates the first pair and chip in
    // place.
    QTest::newRow("no") << "No" << "a to b" << "b";
  }

  void overwrite_asks()
  {
    QFETCH(QString, answer);
    QFETCH(QString, caption);
    QFETCH(QString, stored);
    QSignalSpy changed(editor.get(), &replace_block_widget::blocks_changed);
    QString question;
    // The handler must be installed before add_replacement, because the question box is modal; it
    // clicks the button whose text, without its '&' mnemonic, equals the row's answer.
    zt::test::answer_next_modal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      question = box->text();
      for (QAbstractButton* button : box->buttons()) {
        if (button->text().remove('&') == answer)
          button->click();
      }
    });
    editor->add_replacement("a", "z", false);
    QCOMPARE(question, QString("Do you want to replace the current substitution for 'a' ('b') with 'z'?"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(chip(0)->text(), caption);
    QCOMPARE(editor->build_block_list().first(), pair_type("a", stored));
  }

  void load_keeps_last_of_equal_search_texts_without_asking()
  {
    QSignalSpy changed(editor.get(), &replace_block_widget::blocks_changed);
    // Loading replaces the whole list, so a, c and e disappear; the later "s" entry wins with no
    // question and a single signal.
    editor->load_block_list({{"s", "1"}, {"s", "2"}});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list(), QList<pair_type>({{"s", "2"}}));
    QCOMPARE(chip(0)->text(), QString("s to 2"));
  }

  void remove_replacement_by_search_text()
  {
    QSignalSpy changed(editor.get(), &replace_block_widget::blocks_changed);
    // An unknown search text changes nothing and emits no signal.
    editor->remove_replacement("nothing");
    QCOMPARE(changed.count(), 0);
    editor->remove_replacement("c");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list(), QList<pair_type>({{"a", "b"}, {"e", "f"}}));
  }

  void click_and_ctrl_click_select_silently()
  {
    QSignalSpy changed(editor.get(), &replace_block_widget::blocks_changed);
    // A plain click selects one chip and Ctrl adds another, so chips 0 and 2 end up selected; a
    // later plain click on chip 1 leaves only chip 1 selected.
    zt::test::click(editor.get(), centre(chip(0)));
    zt::test::click(editor.get(), centre(chip(2)), Qt::ControlModifier);
    QCOMPARE(QList<bool>({selected(chip(0)), selected(chip(1)), selected(chip(2))}), QList<bool>({true, false, true}));
    zt::test::click(editor.get(), centre(chip(1)));
    QCOMPARE(QList<bool>({selected(chip(0)), selected(chip(1)), selected(chip(2))}), QList<bool>({false, true, false}));
    editor->clear_selection();
    QVERIFY(!selected(chip(1)));
    QCOMPARE(chip(1)->styleSheet(), replace_block_widget::stylesheet_block_normal);
    QCOMPARE(changed.count(), 0);
  }

  void drag_reorders_without_marker_pair()
  {
    QSignalSpy changed(editor.get(), &replace_block_widget::blocks_changed);
    // The point (150, 150) is inside the 320 by 200 widget, below the chips, so the dragged pair
    // moves to the end and the list keeps three entries.
    zt::test::drag(editor.get(), centre(chip(0)), QPoint(150, 150));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list(), QList<pair_type>({{"c", ""}, {"e", "f"}, {"a", "b"}}));
  }

  void drag_out_removes_the_pair()
  {
    QSignalSpy changed(editor.get(), &replace_block_widget::blocks_changed);
    // Dropping far outside the widget deletes the pair.
    zt::test::drag(editor.get(), centre(chip(0)), QPoint(-500, -500));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list(), QList<pair_type>({{"c", ""}, {"e", "f"}}));
    editor->add_replacement("a", "q", false); // no question: the pair is gone
    QCOMPARE(editor->build_block_list().last(), pair_type("a", "q"));
  }

  void delete_removes_selected_pairs()
  {
    QSignalSpy changed(editor.get(), &replace_block_widget::blocks_changed);
    // Delete with nothing selected does nothing; Backspace removes the selected chip just as
    // Delete would.
    QTest::keyClick(editor.get(), Qt::Key_Delete);
    QCOMPARE(changed.count(), 0);
    zt::test::click(editor.get(), centre(chip(1)));
    QTest::keyClick(editor.get(), Qt::Key_Backspace);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor->build_block_list(), QList<pair_type>({{"a", "b"}, {"e", "f"}}));
    editor->add_replacement("c", "d", false);
    QCOMPARE(editor->build_block_list().last(), pair_type("c", "d"));
  }

  void clear_empties_and_notifies()
  {
    QSignalSpy changed(editor.get(), &replace_block_widget::blocks_changed);
    // clear emits once, and no later overwrite question refers to the old pairs.
    editor->clear();
    QCOMPARE(changed.count(), 1);
    QVERIFY(editor->build_block_list().isEmpty());
    editor->add_replacement("a", "other", false); // no question after clearing
    QCOMPARE(editor->build_block_list(), QList<pair_type>({{"a", "other"}}));
  }

  void focus_does_not_grab_the_keyboard()
  {
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(editor.get(), &in);
    // Focus is accepted, but the widget must not keep the keyboard grabbed.
    QVERIFY(in.isAccepted());
    QCOMPARE(QWidget::keyboardGrabber(), nullptr);
  }
};

// The moc include below is needed because a Q_OBJECT class is declared in this source file.
ZT_TEST_MAIN(tst_replace_block_widget)
#include "tst_replace_block_widget.moc"
