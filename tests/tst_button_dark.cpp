/*
 * Checks orv::button_dark and its flat and round variants: the style sheet each setter builds,
 * which recoloured icon image the painter picks for the normal, hover, disabled and checked
 * states, and how mouse presses drive the checked state. dark_sheet builds the expected sheets
 * from the same fragments the button assembles. Icons are painted onto a transparent canvas
 * through icon_paint and then probed pixel by pixel or by their opaque bounding box.
 */
#include "zt_test.h"

#include "orv/button_dark.h"

#include <QButtonGroup>
#include <QPainter>
#include <QTemporaryDir>

namespace
{
const QString tooltip = "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";

// Builds the sheet expected from a dark button: type picks the border-image files, extra is
// spliced into the main rule, padding follows the transparent background, and disabled_rgb is the
// text colour shown at half alpha when the button is disabled.
QString dark_sheet(const QString& type, const QString& extra, const QString& padding, const QString& disabled_rgb,
                   bool checked_rule = true)
{
  QString s = "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/gui/button/" + type
      + "_normal.png) 3 stretch;text-align:center;" + extra + ";background:transparent;" + padding
      + "}QPushButton::hover{color:#f0f0f0;}" + tooltip;
  // Only the no_checked_border row leaves out the checked rule.
  if (checked_rule)
    s += "QPushButton::checked{border-style:none;border-width:3px;border-image:url(:/gui/button/" + type
        + "_pressed.png) 3 stretch;}";
  s += "QPushButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/" + type
      + "_pressed.png) 3 stretch;}";
  return s + "QPushButton::disabled{color:rgba(" + disabled_rgb + ",50%);}";
}

const QString padded = "padding: 0.25em 1em;";

// Takes alpha first, while qRgba wants it last.
orv::pixel_argb argb(int a, int r, int g, int b)
{
  return orv::pixel_argb(qRgba(r, g, b, a));
}

// Runs the button's icon painter on a transparent image of the button's size.
QImage paint_icon(orv::button_dark& button)
{
  QImage canvas(button.size(), QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  if (button.icon_paint)
    button.icon_paint(painter, &button);
  return canvas;
}

// Grows a box over every pixel with nonzero alpha; an image with no such pixel yields a null rect.
QRect opaque_rect(const QImage& image)
{
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0)
        box |= QRect(x, y, 1, 1);
  return box;
}

const orv::pixel_argb grey = argb(255, 129, 136, 133);
const orv::pixel_argb white = argb(255, 240, 240, 240);
}

class tst_button_dark : public QObject
{
  Q_OBJECT
  QTemporaryDir dir;
  QString icon_path;
  QString wide_icon_path;

private slots:
  void initTestCase()
  {
    QImage icon(2, 2, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgba(100, 100, 100, 255));
    icon.setPixel(1, 0, qRgba(200, 50, 0, 255));
    icon.setPixel(0, 1, qRgba(10, 250, 30, 200));
    icon.setPixel(1, 1, qRgba(0, 0, 0, 0));
    icon_path = dir.filePath("icon.png");
    QVERIFY(icon.save(icon_path));
    QImage wide(40, 10, QImage::Format_ARGB32);
    wide.fill(qRgba(0, 0, 0, 255));
    wide_icon_path = dir.filePath("wide.png");
    QVERIFY(wide.save(wide_icon_path));
  }

  void style_sheets_data()
  {
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("new_button") << 0 << dark_sheet("dark", "", padded, "129,136,133");
    QTest::newRow("header_type") << 1 << dark_sheet("header", "", padded, "129,136,133");
    QTest::newRow("extra_padding_6") << 2
                                     << dark_sheet("dark", "padding-left: 6px; padding-right: 6px;", padded, "129,136,133");
    // set_text_color adds the colour to the main rule, and its RGB without the alpha becomes the
    // disabled colour; row 7 shows this with alpha 4.
    QTest::newRow("text_colour") << 3 << dark_sheet("dark", "color:rgba(10,20,30,255);", padded, "10,20,30");
    QTest::newRow("text_colour_reset") << 4 << dark_sheet("dark", "", padded, "129,136,133");
    QTest::newRow("no_checked_border") << 5 << dark_sheet("dark", "", padded, "129,136,133", false);
    QTest::newRow("padding_disabled_at_construction") << 6 << dark_sheet("dark", "", "", "129,136,133");
    QTest::newRow("padding_and_colour") << 7
                                        << dark_sheet("blank", "padding-left: 2px; padding-right: 2px;color:rgba(1,2,3,4);",
                                                      padded, "1,2,3");
  }

  void style_sheets()
  {
    QFETCH(int, change);
    QFETCH(QString, expected);
    // The padding flag is read when the button is constructed, so it is cleared only for row 6 and
    // restored at once so that later rows and tests are unaffected.
    orv::button_dark::enable_padding = change != 6;
    orv::button_dark button("x");
    orv::button_dark::enable_padding = true;
    if (change == 1)
      button.set_type("header");
    if (change == 2)
      button.set_extra_padding(6);
    if (change == 3 || change == 4)
      button.set_text_color(argb(255, 10, 20, 30));
    if (change == 4)
      button.reset_text_color();
    if (change == 5)
      button.set_style(false, false, true, true);
    if (change == 7) {
      button.set_type("blank");
      button.set_extra_padding(2);
      button.set_text_color(argb(4, 1, 2, 3));
    }
    QCOMPARE(button.styleSheet(), expected);
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
  }

  void later_padding_flag_leaves_existing_buttons()
  {
    orv::button_dark button("x");
    orv::button_dark::enable_padding = false;
    // set_type rebuilds the sheet, yet the padding stays because the flag was read at
    // construction.
    button.set_type("dark");
    orv::button_dark::enable_padding = true;
    QVERIFY(button.styleSheet().contains(padded));
  }

  void flat_and_round_templates()
  {
    orv::button_dark_flat flat("x");
    QCOMPARE(flat.styleSheet(),
             QString("QPushButton{color:rgb(146,152,148);border-style:none;border-width:3px;border-image:url(:/gui/button/"
                     "blank_normal.png) 3 stretch;font-size:12px;}QPushButton::hover{color:#d0d0d0;}"
                     "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);"
                     "color:rgb(228,228,228);font-size:10px;}"
                     "QPushButton::checked      {color:rgb(228,228,228);}QPushButton::checked:hover{color:rgb(255,255,255);}"
                     "QPushButton::checked      {color:rgb(228,228,228);}"
                     "QPushButton::disabled{color:rgba(129,136,133,50%);}"));
    orv::button_dark_round round("x");
    // On the round button set_text_color changes only the disabled rule; the main rule keeps its
    // own colour.
    round.set_text_color(argb(255, 1, 2, 3));
    QVERIFY(round.styleSheet().startsWith("QPushButton{color:rgb(146,152,148);border:1px solid rgb(75,75,75);"));
    QVERIFY(round.styleSheet().endsWith("QPushButton::disabled{color:rgba(1,2,3,50%);}"));
    QVERIFY(!round.styleSheet().contains("color:rgba(1,2,3,255)"));
  }

  // In monochrome mode each pixel keeps its alpha and its RGB becomes color, or highlight_color in
  // the hover image; the disabled image halves alpha with integer division, so 200 becomes 100 and
  // 255 becomes 127.
  void monochrome_recolouring()
  {
    orv::button_dark::img_highlighter h;
    h.color = argb(255, 1, 2, 3);
    h.highlight_color = argb(255, 250, 251, 252);
    h.path = icon_path;
    h.update();
    QCOMPARE(h.width, 2);
    QCOMPARE(h.normal_image->pixel(0, 1), qRgba(1, 2, 3, 200));
    QCOMPARE(h.highlight_image->pixel(1, 0), qRgba(250, 251, 252, 255));
    QCOMPARE(h.disabled_image->pixel(0, 1), qRgba(1, 2, 3, 100));
    QCOMPARE(h.disabled_image->pixel(1, 0), qRgba(1, 2, 3, 127));
    QCOMPARE(qAlpha(h.normal_image->pixel(1, 1)), 0);
  }

  // In multicolour mode the normal image keeps the icon's pixels, while the highlight image adds
  // one offset to every pixel: highlight_color minus the reference pixel, here (240,240,240) −
  // (100,100,100) = +140 per channel, so (200,50,0) becomes (340,190,140), clamped to
  // (255,190,140).
  void multicolour_recolouring()
  {
    orv::button_dark::img_highlighter h;
    h.multicolor = true;
    h.color = argb(255, 110, 100, 95); // nearest pixel (100,100,100) differs by (-10, 0, +5)
    h.highlight_color = argb(255, 240, 240, 240);
    h.path = icon_path;
    h.update();
    QCOMPARE(h.highlight_image->pixel(0, 0), qRgba(240, 240, 240, 255));
    QCOMPARE(h.highlight_image->pixel(1, 0), qRgba(255, 190, 140, 255));
    QCOMPARE(h.highlight_image->pixel(0, 1), qRgba(150, 255, 170, 200));
    QCOMPARE(h.normal_image->pixel(1, 0), qRgba(200, 50, 0, 255));
    QCOMPARE(h.disabled_image->pixel(0, 1), qRgba(10, 250, 30, 100));
  }

  // With black as the reference the offset is +10, and white stays at 255 after clamping; had the
  // white pixel itself been the reference, the offset would be −245 and the result 10.
  void multicolour_without_near_pixel_uses_black()
  {
    QImage white_icon(1, 1, QImage::Format_ARGB32);
    white_icon.fill(qRgba(255, 255, 255, 255));
    const QString path = dir.filePath("white.png");
    QVERIFY(white_icon.save(path));
    orv::button_dark::img_highlighter h;
    h.multicolor = true;
    h.color = argb(255, 0, 0, 0);
    h.highlight_color = argb(255, 10, 10, 10);
    h.path = path;
    h.update();
    QCOMPARE(h.highlight_image->pixel(0, 0), qRgba(255, 255, 255, 255));
  }

  void icon_states_data()
  {
    QTest::addColumn<int>("state");
    QTest::addColumn<QRgb>("pixel");
    // pixel is the expected colour at the icon's (1,0): white was passed as the hover and checked
    // colour, grey as the normal one, and disabled shows grey at half alpha.
    QTest::newRow("normal") << 0 << qRgba(129, 136, 133, 255);
    QTest::newRow("hover") << 1 << qRgba(240, 240, 240, 255);
    QTest::newRow("disabled") << 2 << qRgba(129, 136, 133, 127);
    QTest::newRow("checked") << 3 << qRgba(240, 240, 240, 255);
  }

  void icon_states()
  {
    QFETCH(int, state);
    QFETCH(QRgb, pixel);
    orv::button_dark button;
    button.resize(10, 10);
    button.set_icon(icon_path, -1, -1, white, grey);
    // WA_UnderMouse is set directly so that the hover image is chosen without moving a real mouse.
    button.setAttribute(Qt::WA_UnderMouse, state == 1);
    button.setEnabled(state != 2);
    button.setCheckable(state == 3);
    button.setChecked(state == 3);
    QCOMPARE(paint_icon(button).pixel(5, 4), pixel); // the icon's (1, 0), centred at (4, 4)
  }

  void checked_icon_without_normal_icon()
  {
    orv::button_dark button;
    button.resize(10, 10);
    button.setCheckable(true);
    button.set_checked_icon(icon_path, 0, 0, white, grey);
    // With only a checked icon, the unchecked button paints nothing.
    QVERIFY(opaque_rect(paint_icon(button)).isNull());
    button.setChecked(true);
    // The icon's transparent pixel (1,1) still falls inside the box spanned by its three opaque
    // pixels.
    QCOMPARE(opaque_rect(paint_icon(button)), QRect(0, 0, 2, 2));
    button.update_stylesheet();
    // A checked icon takes the place of the checked border-image rule.
    QVERIFY(!button.styleSheet().contains("QPushButton::checked"));
  }

  void fitted_icon_box()
  {
    orv::button_dark button;
    button.resize(40, 30);
    button.set_icon(wide_icon_path, -1, -1, white, grey);
    button.fit_icon = true;
    button.fit_icon_width = 20;
    // With fit_icon the icon is drawn into a 20-pixel-wide box centred across the 40-pixel button,
    // so it starts at (40 − 20) / 2 = 10; a width of 0 stretches it over the whole button.
    QCOMPARE(opaque_rect(paint_icon(button)), QRect(10, 8, 20, 15));
    button.fit_icon_width = 0;
    QCOMPARE(opaque_rect(paint_icon(button)), QRect(0, 0, 40, 30));
  }

  void checked_frame()
  {
    orv::button_dark button;
    button.resize(20, 20);
    button.set_icon(icon_path, 0, 0, white, grey);
    button.setCheckable(true);
    button.setChecked(true);
    button.frame_checked = true;
    // Row 19 is the bottom edge of the 20×20 button, where frame_checked draws a border in the
    // normal icon colour.
    QCOMPARE(paint_icon(button).pixel(10, 19), qRgba(129, 136, 133, 255));
  }

  void adjust_width_to_icon()
  {
    orv::button_dark button;
    button.set_icon(wide_icon_path, -1, -1, white, grey);
    button.adjust_width_to_icon(3, 3);
    // The 40-pixel icon plus margins of 3 and 3 gives 46.
    QCOMPARE(button.width(), 46);
  }

  void missing_icon()
  {
    orv::button_dark button;
    button.resize(10, 10);
    // A missing file logs this debug message and leaves the painter with nothing to draw.
    QTest::ignoreMessage(QtDebugMsg, "Can't open icon \":/no/such/icon.png\"");
    button.set_icon(":/no/such/icon.png", -1, -1, white, grey);
    QVERIFY(opaque_rect(paint_icon(button)).isNull());
  }

  void painter_needs_dark_button()
  {
    orv::button_dark button;
    button.set_icon(icon_path, -1, -1, white, grey);
    QPushButton plain;
    QImage canvas(4, 4, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    // icon_paint asserts that its widget is a button_dark, and the failed assertion arrives here
    // as a thrown std::string.
    try {
      button.icon_paint(painter, &plain);
      QFAIL("no assertion");
    } catch (const std::string& text) {
      QVERIFY(QString::fromStdString(text).startsWith("assert \"bd\" failed at "));
    }
  }

  void momentary_check_data()
  {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("after_press");
    QTest::addColumn<bool>("after_release");
    // A left press checks the button only while it is held; a right press toggles it, and the new
    // state survives the release.
    QTest::newRow("left_holds_while_pressed") << int(Qt::LeftButton) << false << true << false;
    QTest::newRow("right_latches") << int(Qt::RightButton) << false << true << true;
    QTest::newRow("right_unlatches") << int(Qt::RightButton) << true << false << false;
  }

  void momentary_check()
  {
    QFETCH(int, button);
    QFETCH(bool, initial);
    QFETCH(bool, after_press);
    QFETCH(bool, after_release);
    orv::button_dark b("m");
    b.resize(40, 20);
    b.setCheckable(true);
    b.momentary_check = true;
    b.setChecked(initial);
    QTest::mousePress(&b, Qt::MouseButton(button), Qt::ControlModifier, QPoint(5, 5));
    QCOMPARE(b.isChecked(), after_press);
    // modifiers() reports the modifiers of the latest mouse event: Control on press, none on
    // release.
    QCOMPARE(b.modifiers(), Qt::KeyboardModifiers(Qt::ControlModifier));
    QTest::mouseRelease(&b, Qt::MouseButton(button), Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(b.isChecked(), after_release);
    QCOMPARE(b.modifiers(), Qt::KeyboardModifiers(Qt::NoModifier));
  }

  void release_handler_and_click()
  {
    orv::button_dark b("r");
    b.resize(40, 20);
    int releases = 0;
    b.release_handler = [&releases](QMouseEvent*) { ++releases; };
    QSignalSpy clicked(&b, &QAbstractButton::clicked);
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // release_handler runs once per release, and it neither stops the click signal nor leaves the
    // button down.
    QCOMPARE(releases, 1);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!b.isDown());
  }

  void uncheck_in_exclusive_group_data()
  {
    QTest::addColumn<bool>("allowed");
    QTest::newRow("allowed") << true;
    QTest::newRow("not_allowed") << false;
  }

  void uncheck_in_exclusive_group()
  {
    QFETCH(bool, allowed);
    orv::button_dark a("a"), b("b");
    QButtonGroup group;
    for (auto* button : {&a, &b}) {
      button->resize(40, 20);
      button->setCheckable(true);
      button->uncheck_in_group = allowed;
      group.addButton(button);
    }
    a.setChecked(true);
    // With uncheck_in_group, a click on the only checked button unchecks it even in an exclusive
    // group, and the group stays exclusive, so b then checks in the normal way.
    QTest::mouseClick(&a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(a.isChecked(), !allowed);
    QVERIFY(!b.isChecked());
    QVERIFY(group.exclusive());
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(b.isChecked() && !a.isChecked());
  }
};

ZT_TEST_MAIN(tst_button_dark)
#include "tst_button_dark.moc"
