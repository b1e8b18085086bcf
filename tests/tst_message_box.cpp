/*
 * Tests the orv message box and input dialog wrappers by answering their modal dialogs from queued
 * callbacks. Each test queues a handler through zt::test::answer_next_modal or
 * zt::test::click_modal_button before making the blocking call, then checks the returned answer.
 * The handler inspects the open dialog or presses one of its buttons. The tests check default
 * button choice, style sheets, the mapping of custom captions to standard buttons, and the results
 * of the get_* functions on accept and reject. Two static flags, orv::message_box::verbose and
 * orv::input_dialog::new_flat_style, are set inside single tests and reset before those tests end.
 */
#include "zt_test.h"

#include "orv/input_dialog.h"
#include "orv/message_box.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace
{
// Finds a push button among all descendants of the modal by its visible caption, with '&' mnemonic
// markers removed first, so "&Keep" matches "Keep"; returns nullptr if none matches.
QPushButton* button_with_text(QWidget* modal, const QString& text)
{
  for (auto* button : modal->findChildren<QPushButton*>())
    if (button->text().remove('&') == text)
      return button;
  return nullptr;
}

// Types `text` into the modal input dialog and presses its OK button.
void answer_text(const QString& text)
{
  // The callback runs on the dialog that the next blocking call opens, so it has to be queued
  // before that call is made; the text is captured by value because the lambda runs later.
  zt::test::answer_next_modal([text](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    QVERIFY(dialog);
    dialog->setTextValue(text);
    dialog->accept();
  });
}

// Queues a rejection of the next modal, which is how the tests reach the cancelled path of each
// input function.
void reject_modal()
{
  zt::test::answer_next_modal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
}
}

class tst_message_box : public QObject
{
  Q_OBJECT
private slots:
  // Each row gives the buttons offered, the default requested (NoButton means none) and the
  // default the box should end up with.
  void default_button_data()
  {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::newRow("ok_cancel_no_default_picks_accept_role")
        << int(QMessageBox::Ok | QMessageBox::Cancel) << int(QMessageBox::NoButton) << int(QMessageBox::Ok);
    // Without a requested default, Yes|No gets no default, while Ok|Cancel falls back to Ok, the
    // button with the accept role.
    QTest::newRow("yes_no_no_default_has_none")
        << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::NoButton) << int(QMessageBox::NoButton);
    QTest::newRow("yes_no_default_no") << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No)
                                       << int(QMessageBox::No);
    // A requested default that is not among the buttons gives no default rather than an added
    // button.
    QTest::newRow("requested_default_missing")
        << int(QMessageBox::Ok | QMessageBox::Cancel) << int(QMessageBox::Yes) << int(QMessageBox::NoButton);
    // Ok is 0x400 and Save is 0x800 in QMessageBox, so with no request the lower flag, Ok, becomes
    // the default.
    QTest::newRow("save_and_ok_picks_lowest_bit")
        << int(QMessageBox::Save | QMessageBox::Ok) << int(QMessageBox::NoButton) << int(QMessageBox::Ok);
  }

  void default_button()
  {
    QFETCH(int, buttons);
    QFETCH(int, requested);
    QFETCH(int, expected);
    orv::message_box box(QMessageBox::Question, "t", "x");
    // add_buttons is a static helper working on an existing box, so the test can inspect the box
    // without showing it.
    orv::message_box::add_buttons(box, QMessageBox::StandardButtons(buttons), QMessageBox::StandardButton(requested));
    QCOMPARE(int(box.standardButtons()), buttons);
    QCOMPARE(int(box.standardButton(box.defaultButton())), expected);
  }

  // The whole sheet is compared as one exact string, so any reordering or added rule in the box's
  // dark style fails this test.
  void style_sheets()
  {
    orv::message_box box(QMessageBox::Warning, "t", "x");
    orv::message_box::add_buttons(box, QMessageBox::Ok, QMessageBox::NoButton);
    QCOMPARE(box.styleSheet(),
             QString("* {background-color: rgb(47,47,47);color: rgb(198,213,210); }"
                     "QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
                     "border-style:none;border-width:3px;border-image:url(:/gui/button/dark_normal.png) 3 stretch;}"
                     "QAbstractButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/dark_pressed.png) 3 stretch;}"
                     "QAbstractButton::hover{color:#f0f0f0;}"
                     "QAbstractButton::disabled{color:rgba(129,136,133,50%);}"));
    // The icon label gets its own sheet with "background: none", which the test checks separately
    // from the box's sheet.
    auto* icon = box.findChild<QLabel*>("qt_msgboxex_icon_label");
    QVERIFY(icon);
    QCOMPARE(icon->styleSheet(), QString("background: none; background-color: rgb(47,47,47); color: rgb(184,196,191);"));
  }

  void answer_is_clicked_button_data()
  {
    QTest::addColumn<QString>("click");
    QTest::addColumn<QMessageBox::StandardButton>("expected");
    QTest::newRow("ok") << "OK" << QMessageBox::Ok;
    QTest::newRow("cancel") << "Cancel" << QMessageBox::Cancel;
  }

  void answer_is_clicked_button()
  {
    QFETCH(QString, click);
    QFETCH(QMessageBox::StandardButton, expected);
    // The click is queued by caption before information() blocks; the returned value must be the
    // standard button behind that caption.
    zt::test::click_modal_button(click);
    QCOMPARE(orv::message_box::information(nullptr, "t", "x", QMessageBox::Ok | QMessageBox::Cancel), expected);
  }

  // form picks the overload: 0 is critical with two captions, 2 to 4 are question with that many
  // captions.
  void captions_map_to_standard_buttons_data()
  {
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("click");
    QTest::addColumn<QMessageBox::StandardButton>("expected");
    QTest::newRow("two_first") << 2 << "Keep" << QMessageBox::Yes;
    QTest::newRow("two_second") << 2 << "Drop" << QMessageBox::No;
    // With three captions the third maps to Cancel, but with four the third maps to YesToAll and
    // the fourth to NoToAll.
    QTest::newRow("three_third") << 3 << "Later" << QMessageBox::Cancel;
    QTest::newRow("four_third") << 4 << "Keep all" << QMessageBox::YesToAll;
    QTest::newRow("four_fourth") << 4 << "Drop all" << QMessageBox::NoToAll;
    QTest::newRow("four_second") << 4 << "Drop" << QMessageBox::No;
    QTest::newRow("critical_second") << 0 << "Drop" << QMessageBox::No;
  }

  void captions_map_to_standard_buttons()
  {
    QFETCH(int, form);
    QFETCH(QString, click);
    QFETCH(QMessageBox::StandardButton, expected);
    zt::test::click_modal_button(click);
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    if (form == 0)
      answer = orv::message_box::critical(nullptr, "t", "x", "Keep", "Drop");
    else if (form == 2)
      answer = orv::message_box::question(nullptr, "t", "x", "Keep", "Drop");
    else if (form == 3)
      answer = orv::message_box::question(nullptr, "t", "x", "Keep", "Drop", "Later");
    else
      answer = orv::message_box::question(nullptr, "t", "x", "Keep", "Drop", "Keep all", "Drop all");
    QCOMPARE(answer, expected);
  }

  // Two captions produce exactly Yes and No, the Question icon, and the default passed as the last
  // argument.
  void captioned_box_shows_only_its_buttons()
  {
    zt::test::answer_next_modal([](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QCOMPARE(int(box->standardButtons()), int(QMessageBox::Yes | QMessageBox::No));
      QCOMPARE(box->icon(), QMessageBox::Question);
      QCOMPARE(box->standardButton(box->defaultButton()), QMessageBox::Yes);
      // Clicking the "Keep" caption must be reported as Yes, the first caption's standard button.
      button_with_text(modal, "Keep")->click();
    });
    QCOMPARE(orv::message_box::question(nullptr, "t", "x", "Keep", "Drop", QMessageBox::Yes), QMessageBox::Yes);
  }

  // Closing the box with done(-1) ends its event loop without any button click, and warning()
  // still answers Cancel although only Ok was offered.
  void loop_ending_without_click_answers_cancel()
  {
    orv::message_box::verbose = true;
    // With verbose set, the answer is logged as a debug message naming the title, the text and the
    // answer; ignoreMessage also makes the test fail if this exact line is not logged.
    QTest::ignoreMessage(QtDebugMsg, "MessageBox \"Title\" \"Text\": Cancel");
    zt::test::answer_next_modal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->done(-1); });
    const auto answer = orv::message_box::warning(nullptr, "Title", "Text", QMessageBox::Ok);
    // verbose is reset before the comparison, because a failing QCOMPARE returns at once and would
    // leave the flag set for later tests.
    orv::message_box::verbose = false;
    QCOMPARE(answer, QMessageBox::Cancel);
  }

  // The log names the caption that was clicked ("Quit now") rather than the standard button it
  // maps to, and keeps non-ASCII text such as "Größe".
  void verbose_names_clicked_caption()
  {
    orv::message_box::verbose = true;
    QTest::ignoreMessage(QtDebugMsg, "MessageBox \"Title\" \"Größe\": Quit now");
    zt::test::click_modal_button("Quit now");
    const auto answer = orv::message_box::question(nullptr, "Title", QString::fromUtf8("Größe"), "Go on", "Quit now");
    orv::message_box::verbose = false;
    QCOMPARE(answer, QMessageBox::No);
  }

  // Markup in the text must appear literally, so file names containing tags are not rendered as
  // rich text.
  void text_is_plain()
  {
    const QString name = "<b>photo</b>.jpg";
    zt::test::answer_next_modal([name](QWidget* modal) {
      auto* label = modal->findChild<QLabel*>("qt_msgbox_label");
      QVERIFY(label);
      QCOMPARE(label->textFormat(), Qt::PlainText);
      QCOMPARE(label->text(), name);
      qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    // critical() called without buttons still offers an Ok button, which the callback clicks.
    orv::message_box::critical(nullptr, "t", name);
  }

  void get_text_returns_entered_text()
  {
    // The dash and umlaut check that the entered text comes back without loss.
    answer_text(QString::fromUtf8("Ferien 2024 – Süd"));
    bool accepted = false;
    const QString text =
        orv::input_dialog::get_text(nullptr, "Name", "Preset name:", QLineEdit::Normal, "old", &accepted);
    QVERIFY(accepted);
    QCOMPARE(text, QString::fromUtf8("Ferien 2024 – Süd"));
  }

  // accepted starts as true so the test proves that a rejection sets it to false; the returned
  // string is null, not only empty.
  void get_text_rejected_returns_null()
  {
    reject_modal();
    bool accepted = true;
    const QString text = orv::input_dialog::get_text(nullptr, "t", "l", QLineEdit::Normal, "old", &accepted);
    QVERIFY(!accepted);
    QVERIFY(text.isNull());
  }

  // An empty (null) OK caption keeps Qt's own "OK", while a given caption replaces it; the Cancel
  // caption is always "Stop" here.
  void get_text_captions_data()
  {
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty_keeps_qt_caption") << QString() << "OK";
    QTest::newRow("own_caption") << "Rename" << "Rename";
  }

  void get_text_captions()
  {
    QFETCH(QString, ok);
    QFETCH(QString, expected);
    zt::test::answer_next_modal([expected](QWidget* modal) {
      auto* box = modal->findChild<QDialogButtonBox*>();
      QCOMPARE(box->button(QDialogButtonBox::Ok)->text().remove('&'), expected);
      QCOMPARE(box->button(QDialogButtonBox::Cancel)->text().remove('&'), QString("Stop"));
      qobject_cast<QDialog*>(modal)->reject();
    });
    orv::input_dialog::get_text(nullptr, "t", "l", QLineEdit::Normal, "", nullptr, Qt::WindowFlags(), Qt::ImhNone,
                                ok, "Stop");
  }

  // -1 and 2 both lie outside the two items, so neither can select an entry.
  void get_item_out_of_range_starts_empty_data()
  {
    QTest::addColumn<int>("current");
    QTest::newRow("minus_one") << -1;
    QTest::newRow("past_end") << 2;
  }

  // Rejecting the dialog yields an empty item and accepted set to false.
  void get_item_out_of_range_starts_empty()
  {
    QFETCH(int, current);
    reject_modal();
    bool accepted = true;
    const QString item = orv::input_dialog::get_item(nullptr, "t", "l", {"a", "b"}, current, false, &accepted);
    QVERIFY(!accepted);
    QVERIFY(item.isEmpty());
  }

  // Index 1 preselects "b"; the callback changes the text value to "c", which must be what
  // get_item returns on accept.
  void get_item_accepted()
  {
    zt::test::answer_next_modal([](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      QCOMPARE(dialog->textValue(), QString("b"));
      dialog->setTextValue("c");
      dialog->accept();
    });
    QCOMPARE(orv::input_dialog::get_item(nullptr, "t", "l", {"a", "b", "c"}, 1, false), QString("c"));
  }

  void get_int_and_double()
  {
    zt::test::answer_next_modal([](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      QCOMPARE(dialog->intMinimum(), 1);
      QCOMPARE(dialog->intMaximum(), 9);
      QCOMPARE(dialog->intStep(), 2);
      dialog->setIntValue(7);
      dialog->accept();
    });
    // Arguments are value 3, minimum 1, maximum 9 and step 2; the callback checks that the range
    // and step reached the dialog.
    QCOMPARE(orv::input_dialog::get_int(nullptr, "t", "l", 3, 1, 9, 2), 7);
    reject_modal();
    // A rejected get_double returns its initial value, 2.5, not zero.
    QCOMPARE(orv::input_dialog::get_double(nullptr, "t", "l", 2.5, 0, 10, 2), 2.5);
  }

  void get_multi_line_text_uses_plain_text_edit()
  {
    zt::test::answer_next_modal([](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      QVERIFY(dialog->testOption(QInputDialog::UsePlainTextEditForTextInput));
      dialog->setTextValue("a\nb");
      dialog->accept();
    });
    QCOMPARE(orv::input_dialog::get_multi_line_text(nullptr, "t", "l", "x"), QString("a\nb"));
  }

  // new_flat_style switches one rule inside the sheet; the start and end of the sheet are the same
  // for both styles.
  void dialog_style_follows_flag_data()
  {
    QTest::addColumn<bool>("flat");
    QTest::addColumn<QString>("rule");
    QTest::newRow("dark") << false << "QLineEdit { border: 1px solid rgb(99,99,99); background-color: rgb(38,38,38); }";
    QTest::newRow("flat") << true << "QAbstractButton::pressed{border-style:none;border:none;}";
  }

  void dialog_style_follows_flag()
  {
    QFETCH(bool, flat);
    QFETCH(QString, rule);
    orv::input_dialog::new_flat_style = flat;
    zt::test::answer_next_modal([rule](QWidget* modal) {
      QVERIFY(modal->styleSheet().startsWith(
          "* {background: none;background-color: rgb(47,47,47);border-image: none;color: rgb(198,213,210); }"));
      QVERIFY(modal->styleSheet().contains(rule));
      QVERIFY(modal->styleSheet().endsWith(
          "QScrollBar::sub-line:vertical{background: black; height: 0px; subcontrol-position: top; subcontrol-origin: margin;}"));
      // The dialog must have no context help button in its title bar.
      QVERIFY(!(modal->windowFlags() & Qt::WindowContextHelpButtonHint));
      qobject_cast<QDialog*>(modal)->reject();
    });
    orv::input_dialog::get_text(nullptr, "t", "l");
    // The flag is static, so it is reset here for the tests that follow.
    orv::input_dialog::new_flat_style = false;
  }
};

ZT_TEST_MAIN(tst_message_box)
#include "tst_message_box.moc"
