/*
 * Exercises the small styled widgets one at a time. Each test builds a widget, drives it with
 * synthetic wheel, mouse, focus or enter/leave events, and then checks its signals, state,
 * stylesheet text or painted pixels. send_wheel delivers one downward notch to a widget's centre,
 * and painted_rect grabs a widget to find where an exact colour landed. The stylesheet checks
 * compare literal text, so any change in spacing or colour format breaks them.
 */
#include "zt_test.h"

#include "orv/checkbox.h"
#include "orv/combobox.h"
#include "orv/label.h"
#include "orv/lineedit.h"
#include "orv/panel.h"
#include "orv/progress_dialog.h"

#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
void send_wheel(QWidget* target)
{
  const QPoint pos = target->rect().center();
  // An angle delta of -120 is one notch scrolling down; the pixel delta stays empty.
  QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
}

// The bounding box of the pixels of `widget` that have exactly `color`.
QRect painted_rect(QWidget* widget, QColor color)
{
  const QImage image = widget->grab().toImage();
  // A default QRect is empty and uniting with it yields the pixel, so the box grows from the first
  // match; with no match an empty rect is returned.
  QRect box;
  // Every pixel is read and the colour must match exactly, so blended edge shades are not counted.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == color)
        box |= QRect(x, y, 1, 1);
  return box;
}
}

class tst_small_widgets : public QObject
{
  Q_OBJECT
private slots:
  void combobox_wheel_data()
  {
    QTest::addColumn<bool>("ignore");
    QTest::newRow("ignored") << true;
    QTest::newRow("passed_on") << false;
  }

  void combobox_wheel()
  {
    QFETCH(bool, ignore);
    QScrollArea area;
    auto* content = new QWidget;
    // Content far taller than the 100-pixel viewport gives the area room to scroll, so any wheel
    // reaching it would move the bar off 0.
    content->setFixedSize(200, 2000);
    auto* box = new orv::combobox(ignore, content);
    box->addItems({"a", "b", "c"});
    box->setCurrentIndex(1);
    area.setWidget(content);
    area.resize(200, 100);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    send_wheel(box);
    // In neither row may the scroll area move.
    QCOMPARE(area.verticalScrollBar()->value(), 0);
    // The index stays 1 exactly when the box was told to ignore the wheel; otherwise the notch
    // changes the selection.
    QCOMPARE(box->currentIndex() == 1, ignore);
  }

  void combobox_clicked_once_per_release()
  {
    orv::combobox box(true, nullptr);
    QSignalSpy spy(&box, &orv::combobox::clicked);
    // A right-button release counts as well as a left one, and each emits clicked once, hence 2.
    QTest::mouseRelease(&box, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(spy.count(), 2);
  }

  void combobox_style()
  {
    orv::combobox box(true, nullptr);
    QVERIFY(box.styleSheet().contains(
        "selection-color:#000;color:rgb(198,213,210);}QComboBox QAbstractItemView::item{padding-left:0.5em;}"
        "QComboBox::drop-down{outline:0px;selection-background-color:rgb(200,210,200);border-width:0px;border-left:1px solid rgb(99,99,99);}"
        "QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}"));
  }

  void combobox_lineedit_selects_all_on_focus()
  {
    QWidget window;
    auto* edit = new orv::combobox_lineedit("hello", &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focusing the other edit first makes edit gain focus afresh; QTRY_COMPARE keeps processing
    // events until the selection appears or time runs out.
    other->setFocus();
    edit->setFocus();
    QTRY_COMPARE(edit->selectedText(), QString("hello"));
  }

  void lineedit_border_colour()
  {
    orv::lineedit edit;
    QVERIFY(edit.styleSheet().startsWith(
        "orv--lineedit{    background:rgb(38,38,38);    color:rgb(198,213,210);    border: 1px solid rgb(99,99,99);"));
    edit.border_color = QColor(200, 10, 20);
    // update_style rebuilds the sheet from border_color, while normal_border_color keeps the
    // default (99,99,99).
    edit.update_style();
    QVERIFY(edit.styleSheet().contains("border: 1px solid rgb(200,10,20);"));
    QCOMPARE(edit.normal_border_color, QColor(99, 99, 99));
  }

  void checkbox_default_uses_toolkit_images()
  {
    orv::checkbox box("x", nullptr, true);
    QVERIFY(box.isChecked());
    // With the third argument true the box starts checked; the whole sheet is compared, including
    // the four default indicator images.
    QCOMPARE(box.styleSheet(),
             QString("QCheckBox{spacing:4px;color:rgb(198,213,210);margin: 2px 0px 2px 2px;}"
                     "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"
                     "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}"
                     "QCheckBox::indicator:enabled:checked{image:url(:/gui/checkbox/checked.png);}"
                     "QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/checkbox/disabled_unchecked.png);}"
                     "QCheckBox::indicator:!enabled:checked{image:url(:/gui/checkbox/disabled_checked.png);}"));
  }

  void checkbox_indicator_blocks_data()
  {
    QTest::addColumn<QColor>("indicator");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("unchecked");
    QTest::addColumn<QString>("expected");
    // A valid colour with no images gives a filled 14 by 14 square, with alpha written out as 255.
    QTest::newRow("colour") << QColor(255, 0, 0) << "" << ""
                            << "QCheckBox::indicator:unchecked{background-color:rgba(255,0,0,255);border:1px solid "
                               "rgb(99,99,99);width:14px;height:14px;}";
    QTest::newRow("both_images") << QColor() << ":/a.png" << ":/b.png"
                                 << "QCheckBox::indicator:enabled:unchecked{image:url(:/b.png);border:1px solid "
                                    "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:enabled:checked{image:url(:/a.png);";
    // With only a checked image, the unchecked state keeps the default image.
    QTest::newRow("checked_image_only") << QColor() << ":/a.png" << ""
                                        << "{image:url(:/gui/checkbox/unchecked.png);}QCheckBox::indicator:enabled:checked{image:url(:/a.png);";
  }

  void checkbox_indicator_blocks()
  {
    QFETCH(QColor, indicator);
    QFETCH(QString, checked);
    QFETCH(QString, unchecked);
    QFETCH(QString, expected);
    orv::checkbox box("x");
    // The first and last arguments set spacing and text colour, as the prefix check shows.
    box.init(6, indicator, checked, unchecked, QColor(1, 2, 3));
    QVERIFY(box.styleSheet().startsWith("QCheckBox{spacing:6px;color:rgb(1,2,3);"));
    QVERIFY2(box.styleSheet().contains(expected), qPrintable(box.styleSheet()));
  }

  void checkbox_flat_indicator_size()
  {
    orv::checkbox_flat box("", nullptr, true);
    box.checked_image = QImage(100, 10, QImage::Format_ARGB32);
    box.checked_image.fill(Qt::red);
    box.resize(200, 30);
    // The 100x10 image paints a 140x14 area at x 0, centred in the 30-pixel height: (30 - 14) / 2
    // = 8.
    QCOMPARE(painted_rect(&box, Qt::red), QRect(0, 8, 140, 14));
  }

  void panel_frame_data()
  {
    QTest::addColumn<bool>("topless");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("top_margin");
    QTest::newRow("framed") << false << "orv--panel" << 3;
    QTest::newRow("topless") << true << "orv--panel_topless" << 0;
  }

  void panel_frame()
  {
    QFETCH(bool, topless);
    QFETCH(QString, name);
    QFETCH(int, top_margin);
    auto* content = new QVBoxLayout;
    auto* inner = new QLabel("inside");
    content->addWidget(inner);
    orv::panel panel(content, topless, nullptr);
    auto* frame = panel.findChild<QWidget*>(name);
    QVERIFY(frame);
    QVERIFY(frame->isAncestorOf(inner));
    // The sides keep 3 pixels; only the top depends on topless, 3 when framed and 0 when topless.
    QCOMPARE(frame->layout()->contentsMargins(), QMargins(3, top_margin, 3, 3));
    const QString suffix = topless ? "_topless" : "";
    QCOMPARE(panel.styleSheet(), "#orv--panel" + suffix + " {border-style:solid; border-width:3px; border-image:url(:/gui/panel/border"
                                     + suffix + ".png) 3 stretch;}");
  }

  void scrollbars_styled_before_shown()
  {
    QListView view;
    orv::style_scrollbars(&view);
    // Only direct children are searched, so exactly one style named fusion must sit on the view
    // itself, set before it is ever shown.
    const auto styles = view.findChildren<QStyle*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(styles.size(), 1);
    QCOMPARE(styles[0]->objectName(), QString("fusion"));
    QVERIFY(view.verticalScrollBar()->styleSheet().startsWith("QScrollBar:vertical {    border: none;"));
    QVERIFY(view.horizontalScrollBar()->styleSheet().contains("min-width: 20px;"));
  }

  void progress_dialog_style()
  {
    orv::progress_dialog dialog(nullptr, Qt::WindowFlags());
    QVERIFY(dialog.styleSheet().startsWith("*{color: rgb(198,213,210);  background-color: rgb(47,47,47);}"));
  }

  void label_custom_paint()
  {
    orv::label label("text");
    label.resize(20, 10);
    // The lambda captures label by reference, and label outlives the grab that calls custom_paint.
    label.custom_paint = [&label](QPainter& painter) { painter.fillRect(label.rect(), QColor(1, 2, 3)); };
    // The fill covers all 20x10 pixels, so the callback's painting reaches the grabbed image.
    QCOMPARE(painted_rect(&label, QColor(1, 2, 3)), QRect(0, 0, 20, 10));
  }

  void clickable_label_data()
  {
    QTest::addColumn<bool>("clickable");
    QTest::newRow("clickable") << true;
    QTest::newRow("not_clickable") << false;
  }

  void clickable_label()
  {
    QFETCH(bool, clickable);
    orv::clickable_label label("more", clickable, nullptr);
    QSignalSpy spy(&label, &orv::clickable_label::clicked);
    QTest::mousePress(&label, Qt::RightButton);
    QTest::mousePress(&label, Qt::LeftButton, Qt::ShiftModifier);
    // Only the left press counts, giving one signal, and the Shift held during it is stored.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(label.current_modifiers, Qt::KeyboardModifiers(Qt::ShiftModifier));
    QTest::mouseRelease(&label, Qt::LeftButton);
    // Releasing the button clears the stored modifiers.
    QCOMPARE(label.current_modifiers, Qt::KeyboardModifiers(Qt::NoModifier));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&label, &enter);
    // Entering underlines and shows a pointing hand only when clickable; leaving removes the
    // underline in both rows.
    QCOMPARE(label.styleSheet().startsWith("QLabel { text-decoration: underline; }"), clickable);
    QCOMPARE(label.cursor().shape(), clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    QVERIFY(label.styleSheet().startsWith("QLabel { text-decoration: none; }"));
  }
};

ZT_TEST_MAIN(tst_small_widgets)
#include "tst_small_widgets.moc"
