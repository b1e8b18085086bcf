/*
 * Checks the orv::button variants, orv::button_toggle groups, the switch and combobox buttons, and
 * the merge_style_sheet helper. A clicked text button swaps its margin for a light border and then
 * reverts on a timer, which keeps its outer size the same. Toggle groups keep one member checked,
 * and the switch can change state on press instead of on release.
 */
#include "zt_test.h"

#include "orv/button.h"
#include "orv/button_combobox.h"
#include "orv/button_toggle.h"

#include <QPainter>

namespace
{
// The margin and the border are both 2 px, so swapping one for the other keeps the button's outer
// size.
const QString light_border = "margin:0px 0px 0px 0px;border:2px solid rgb(222,222,222);";

// Three toggles that share one group, each refusing to leave the group with none checked.
struct toggle_group
{
  toggle_group()
  {
    for (auto& b : buttons)
      b.keep_one_checked = true;
    orv::button_toggle::make_group({&buttons[0], &buttons[1], &buttons[2]});
  }
  QList<bool> states() const
  {
    return {buttons[0].isChecked(), buttons[1].isChecked(), buttons[2].isChecked()};
  }
  orv::button_toggle buttons[3];
};
}

class tst_buttons : public QObject
{
  Q_OBJECT
private slots:
  void merge_style_sheet_data()
  {
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("declarations");
    QTest::addColumn<QString>("expected");
    QTest::newRow("present_exactly_changes_nothing")
        << "margin:0px 0px 0px 0px;" << light_border << "margin:0px 0px 0px 0px;";
    // A declaration replaces a property already in the sheet or is appended to it, a missing final
    // semicolon is added, and an empty list leaves the sheet as it was.
    QTest::newRow("replaces_and_appends") << "color:red;margin:2px 2px 2px 2px;" << light_border
                                          << "color:red;margin:0px 0px 0px 0px;border:2px solid rgb(222,222,222);";
    QTest::newRow("missing_final_semicolon") << "a:1;" << "b:2" << "a:1;b:2;";
    QTest::newRow("empty_list") << "a:1;" << "" << "a:1;";
    QTest::newRow("stops_at_exact_match_after_change") << "a:1;b:2;" << "a:3;b:2;" << "a:1;b:2;";
  }

  void merge_style_sheet()
  {
    QFETCH(QString, sheet);
    QFETCH(QString, declarations);
    QFETCH(QString, expected);
    QWidget widget;
    widget.setStyleSheet(sheet);
    orv::merge_style_sheet(&widget, declarations);
    QCOMPARE(widget.styleSheet(), expected);
  }

  void text_button_swaps_margin_for_border()
  {
    orv::button b("Go");
    QCOMPARE(b.styleSheet(), QString("border:none;margin:2px 2px 2px 2px;"));
    QTest::mouseClick(&b, Qt::LeftButton);
    // The click applies the highlight declarations; the QTRY below waits for the timed revert to
    // the unhighlighted sheet.
    QCOMPARE(b.styleSheet(), QString("border:2px solid rgb(222,222,222);margin:0px 0px 0px 0px;"));
    QVERIFY(b.highlighted);
    QTRY_VERIFY(!b.highlighted);
    QCOMPARE(b.styleSheet(), QString("border:none;margin:2px 2px 2px 2px;"));
  }

  void rect_button_keeps_style_and_paints_frame()
  {
    orv::button b(nullptr, QRect(0, 0, 30, 20));
    // The highlight frame is inset by 4 at the top-left and ends at the given rect's bottom-right
    // corner.
    QCOMPARE(b.highlight_rect, QRect(QPoint(4, 4), QPoint(30, 20)));
    b.resize(40, 30);
    const QString before = b.styleSheet();
    QTest::mouseClick(&b, Qt::LeftButton);
    QCOMPARE(b.styleSheet(), before);
    QVERIFY(b.highlighted);
    // (17,4) lies on the frame's top edge; the rect button paints the frame in the same 222 grey
    // rather than adding it through its sheet.
    QCOMPARE(b.grab().toImage().pixelColor(17, 4), QColor(222, 222, 222));
    QTRY_VERIFY(!b.highlighted);
  }

  void button_release_goes_to_qt_data()
  {
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("release_at");
    QTest::addColumn<int>("clicks");
    // Only a left release inside the button clicks, and only a click turns on the highlight.
    QTest::newRow("left_inside") << int(Qt::LeftButton) << QPoint(10, 10) << 1;
    QTest::newRow("left_outside") << int(Qt::LeftButton) << QPoint(500, 10) << 0;
    QTest::newRow("right_inside") << int(Qt::RightButton) << QPoint(10, 10) << 0;
  }

  void button_release_goes_to_qt()
  {
    QFETCH(int, button);
    QFETCH(QPoint, release_at);
    QFETCH(int, clicks);
    orv::button b("Go");
    b.resize(60, 30);
    QSignalSpy clicked(&b, &QAbstractButton::clicked);
    QTest::mousePress(&b, Qt::MouseButton(button), Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(&b, Qt::MouseButton(button), Qt::NoModifier, release_at);
    QVERIFY(!b.isDown());
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(b.highlighted, clicks == 1);
  }

  void html_button_icon_is_rendered_document()
  {
    orv::button_html b("<b>Hi</b>");
    QVERIFY(!b.icon().isNull());
    QVERIFY(b.iconSize().width() > 0 && b.iconSize().height() > 0);
    QVERIFY(!b.highlight_rect.isValid());
  }

  void custom_button_paints_only_through_painter()
  {
    orv::button_custom b;
    b.resize(10, 10);
    b.custom_paint = [&b](QPainter& painter) { painter.fillRect(b.rect(), QColor(9, 8, 7)); };
    QCOMPARE(b.grab().toImage().pixelColor(5, 5), QColor(9, 8, 7));
  }

  void toggle_group_checks_one()
  {
    toggle_group g;
    g.buttons[0].setChecked(true);
    g.buttons[1].setChecked(true);
    // Checking one member unchecks the others, and with keep_one_checked the last checked member
    // refuses to be unchecked.
    QCOMPARE(g.states(), (QList<bool>{false, true, false}));
    g.buttons[1].setChecked(false);
    QCOMPARE(g.states(), (QList<bool>{false, true, false}));
  }

  void toggle_group_clicks()
  {
    toggle_group g;
    g.buttons[0].resize(20, 20);
    g.buttons[2].resize(20, 20);
    QTest::mouseClick(&g.buttons[2], Qt::LeftButton);
    QCOMPARE(g.states(), (QList<bool>{false, false, true}));
    // A second click on the checked member leaves it checked instead of emptying the group.
    QTest::mouseClick(&g.buttons[2], Qt::LeftButton);
    QCOMPARE(g.states(), (QList<bool>{false, false, true}));
    QTest::mouseClick(&g.buttons[0], Qt::LeftButton);
    QCOMPARE(g.states(), (QList<bool>{true, false, false}));
  }

  void toggle_member_destroyed_leaves_group()
  {
    orv::button_toggle a;
    auto* b = new orv::button_toggle;
    orv::button_toggle::make_group({&a, b});
    delete b;
    // Deleting b removes it from the shared group, so a is left alone and can still be checked.
    QCOMPARE(a.group->size(), size_t(1));
    a.setChecked(true);
    QVERIFY(a.isChecked());
  }

  void switch_toggles_on_press_data()
  {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("after_press");
    // With toggle_on_press, a right press flips the state either way while a left press only
    // checks; the sheet's background image follows the new state.
    QTest::newRow("right_unchecked") << int(Qt::RightButton) << false << true;
    QTest::newRow("right_checked") << int(Qt::RightButton) << true << false;
    QTest::newRow("left_unchecked") << int(Qt::LeftButton) << false << true;
    QTest::newRow("left_checked") << int(Qt::LeftButton) << true << true;
  }

  void switch_toggles_on_press()
  {
    QFETCH(int, button);
    QFETCH(bool, checked);
    QFETCH(bool, after_press);
    orv::button_toggle_switch s;
    s.resize(30, 20);
    s.toggle_on_press = true;
    s.checked_image = ":/gui/radio/checked.png";
    s.unchecked_image = ":/gui/radio/unchecked.png";
    s.setChecked(checked);
    QTest::mousePress(&s, Qt::MouseButton(button), Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(s.isChecked(), after_press);
    QVERIFY(s.styleSheet().startsWith(
        QString("QPushButton{background-image:url(%1);}").arg(after_press ? ":/gui/radio/checked.png" : ":/gui/radio/unchecked.png")));
  }

  void switch_left_click_changes_state_once_data()
  {
    QTest::addColumn<bool>("toggle_on_press");
    QTest::addColumn<bool>("checked");
    // For on_press_checked, the left press leaves the switch checked and the release unchecks it,
    // so every row ends with exactly one change.
    QTest::newRow("on_press_unchecked") << true << false;
    QTest::newRow("on_press_checked") << true << true;
    QTest::newRow("on_release_unchecked") << false << false;
  }

  void switch_left_click_changes_state_once()
  {
    QFETCH(bool, toggle_on_press);
    QFETCH(bool, checked);
    orv::button_toggle_switch s;
    s.resize(30, 20);
    s.toggle_on_press = toggle_on_press;
    s.setChecked(checked);
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(s.isChecked(), !checked);
  }

  void combobox_button_toggles_panel()
  {
    QWidget window;
    auto* box = new orv::button_combobox(&window);
    box->addItem("a");
    box->setGeometry(10, 20, 80, 24);
    window.resize(200, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    box->showPopup();
    QVERIFY(box->popup_panel.isVisible());
    QCOMPARE(box->popup_panel.parentWidget(), &window);
    // The panel is parented to the window and placed under the box: x = 10, y = 20 + 24 − 1 = 43.
    QCOMPARE(box->popup_panel.pos(), QPoint(10, 43));
    // skip_panel_toggle makes one call keep the panel open and is cleared by that call; the next
    // call closes the panel.
    box->skip_panel_toggle = true;
    box->showPopup();
    QVERIFY(box->popup_panel.isVisible());
    QVERIFY(!box->skip_panel_toggle);
    box->showPopup();
    QVERIFY(!box->popup_panel.isVisible());
    QSignalSpy clicked(box, &orv::button_combobox::clicked);
    // A right press on the box emits clicked.
    QTest::mousePress(box, Qt::RightButton);
    QCOMPARE(clicked.count(), 1);
  }
};

ZT_TEST_MAIN(tst_buttons)
#include "tst_buttons.moc"
