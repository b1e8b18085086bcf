/*
 * Builds the dark button's look from style-sheet templates and recoloured icons. Every setter
 * stores its value and calls update_stylesheet, which joins the template with the checked, pressed
 * and disabled rules and fills in type, alignment, padding and text colour. img_highlighter loads
 * each icon into normal, highlight and disabled images. The set_*_icon methods install an
 * icon_paint closure that paintEvent runs after Qt's own painting. Mouse handling adds a momentary
 * check mode, unchecking within exclusive groups and a release_handler call.
 */
#include "orv/button_dark.h"

#include "orv/dark_style.h"
#include "orv/exception.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
using orv::pixel_argb;

int channel_distance(QRgb pixel, pixel_argb color)
{
  // This is the sum of the red, green and blue differences, with alpha ignored, so it ranges from
  // 0 to 765 (3 × 255).
  return std::abs(qRed(pixel) - qRed(color)) + std::abs(qGreen(pixel) - qGreen(color))
      + std::abs(qBlue(pixel) - qBlue(color));
}

// Calls `change` on every pixel of a 32-bit image, row by row in memory order.
template <typename Change>
void for_each_pixel(QImage& image, Change change)
{
  for (int y = 0; y < image.height(); ++y) {
    // The cast needs a 32-bit format; load_argb32 converts every image before it gets here.
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::for_each(row, row + image.width(), change);
  }
}

void take_color(QImage& image, pixel_argb color)
{
  // Each pixel keeps its alpha and gets new RGB, so the icon's shape survives in a single colour.
  for_each_pixel(image, [color](QRgb& p) { p = (p & 0xff000000u) | (color & 0x00ffffffu); });
}

void halve_alpha(QImage& image)
{
  // p >> 25 drops RGB and the lowest alpha bit, leaving alpha/2; << 24 puts it back, e.g. alpha
  // 0xff becomes 0x7f.
  for_each_pixel(image, [](QRgb& p) { p = ((p >> 25) << 24) | (p & 0x00ffffffu); });
}

// The first pixel nearest to `color` (strictly better than 765); black when none is.
QRgb reference_pixel(const QImage& image, pixel_argb color)
{
  QRgb reference = 0;
  int best = 765;
  // The loops stop at an exact match (distance 0). On a tie the earlier pixel stays, since only a
  // smaller distance replaces it.
  for (int y = 0; y < image.height() && best > 0; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width() && best > 0; ++x) {
      const int distance = channel_distance(row[x], color);
      if (distance < best) {
        best = distance;
        reference = row[x];
      }
    }
  }
  return reference;
}

int shifted(int value, int target, int reference)
{
  // The channel moves by the target's offset from the reference and is clamped to 0..255, e.g.
  // value 100, target 200, reference 150 gives 150.
  return std::clamp(value + target - reference, 0, 255);
}

void shift_colors(QImage& image, QRgb reference, pixel_argb target)
{
  for_each_pixel(image, [reference, target](QRgb& p) {
    // Every channel of every pixel moves by the same offset and alpha is kept, so the icon's
    // colour relations survive.
    p = qRgba(shifted(qRed(p), qRed(target), qRed(reference)), shifted(qGreen(p), qGreen(target), qGreen(reference)),
              shifted(qBlue(p), qBlue(target), qBlue(reference)), qAlpha(p));
  });
}

std::unique_ptr<QImage> load_argb32(const QString& path)
{
  // A file that does not load gives a null image of width 0, not a null pointer.
  return std::make_unique<QImage>(QImage(path).convertToFormat(QImage::Format_ARGB32));
}

QRect fitted_target(const orv::button_dark& button)
{
  if (button.fit_icon_width <= 0)
    return button.rect();
  // The button's aspect ratio is kept, e.g. fit width 40 on an 80×30 button gives scale 0.5,
  // height 15 and a box placed at (20, 8).
  const float scale = float(button.fit_icon_width) / float(button.width());
  const int height = int(std::lround(float(button.height()) * scale));
  return QRect(button.width() / 2 - button.fit_icon_width / 2, button.height() / 2 - height / 2,
               button.fit_icon_width, height);
}

void draw_checked_frame(QPainter& painter, const QWidget& button)
{
  painter.setPen(QPen(QColor(129, 136, 133), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  // The corners are inclusive: the rectangle runs from (0,0) to the last pixel column and row.
  painter.drawRect(QRect(QPoint(0, 0), QPoint(button.width() - 1, button.height() - 1)));
}
}

namespace orv
{
void button_dark::img_highlighter::update()
{
  if (path.isEmpty())
    return;
  // Three separate loads, so each image can be recoloured on its own.
  normal_image = load_argb32(path);
  highlight_image = load_argb32(path);
  disabled_image = load_argb32(path);
  create_images(normal_image, highlight_image, disabled_image);
  // adjust_width_to_icon reads this; it is 0 when the file did not load.
  width = normal_image->width();
}

void button_dark::img_highlighter::create_images(std::unique_ptr<QImage>& normal, std::unique_ptr<QImage>& highlight,
                                                 std::unique_ptr<QImage>& disabled) const
{
  // In multicolour mode the normal image keeps the file's colours, only the highlight is shifted,
  // and the disabled image is the original at half alpha.
  if (multicolor) {
    shift_colors(*highlight, reference_pixel(*normal, color), highlight_color);
  } else {
    take_color(*normal, color);
    take_color(*highlight, highlight_color);
    take_color(*disabled, color);
  }
  halve_alpha(*disabled);
}

const QImage* button_dark::img_highlighter::image_for(const button_dark& button) const
{
  if (!button.isEnabled())
    return disabled_image.get();
  // With highlight_checked_icon, a checked button shows the highlight image even when the mouse is
  // not over it.
  const bool checked = button.highlight_checked_icon && button.isCheckable() && button.isChecked();
  if (button.underMouse() || checked)
    return highlight_image.get();
  return normal_image.get();
}

void button_dark::img_highlighter::paint(QPainter& painter, button_dark& button, int x, int y) const
{
  const QImage* image = image_for(button);
  // This is null while no path has been loaded, because update() returns early on an empty path.
  if (!image)
    return;
  if (button.fit_icon) {
    painter.drawImage(fitted_target(button), *image);
  } else {
    // Centring uses the normal image's size for every state, since all three come from one file,
    // e.g. a 100-wide button and a 24-wide icon give left 38.
    const int left = x == -1 ? (button.width() - normal_image->width()) / 2 : x;
    const int top = y == -1 ? (button.height() - normal_image->height()) / 2 : y;
    painter.drawImage(QPoint(left, top), *image);
  }
  if (button.frame_checked && button.isCheckable() && button.isChecked())
    draw_checked_frame(painter, button);
}

std::function<void(QPainter&, QPushButton*)> button_dark::img_highlighter::get_custom_paint_ex(int x, int y)
{
  // The closure holds a pointer to this img_highlighter and reads its images at paint time, so it
  // sees later reloads and must not outlive it.
  return [this, x, y](QPainter& painter, QPushButton* button) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    auto* bd = qobject_cast<button_dark*>(button);
    orv_assert(bd);
    paint(painter, *bd, x, y);
  };
}

bool button_dark::enable_padding = true;

// type and text_align go to the template's first placeholders in update_stylesheet; the frame
// image names are built from the type, e.g. "dark" reads :/gui/button/dark_normal.png.
button_dark::button_dark(const QString& text, QWidget* parent)
  : QPushButton(text, parent),
    style_template(QStringLiteral("QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;"
                                  "border-image:url(:/gui/button/%1_normal.png) 3 stretch;text-align:%2;%3;"
                                  "background:transparent;")
                   % (enable_padding ? QStringLiteral("padding: 0.25em 1em;") : QString())
                   % QStringLiteral("}QPushButton::hover{color:#f0f0f0;}") % dark_style::tooltip()),
    style_disabled(QStringLiteral("QPushButton::disabled{color:rgba(129,136,133,50%);}")),
    style_disabled_color(QStringLiteral("QPushButton::disabled{color:rgba(%1,%2,%3,50%);}")),
    style_checked(QStringLiteral(
        "QPushButton::checked{border-style:none;border-width:3px;border-image:url(:/gui/button/%1_pressed.png) 3 stretch;}")),
    style_pressed(QStringLiteral(
        "QPushButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/%1_pressed.png) 3 stretch;}")),
    style_padding(QStringLiteral("padding-left: %1px; padding-right: %1px;")),
    default_type(QStringLiteral("dark")),
    default_text_align(QStringLiteral("center")),
    type(default_type),
    text_align(default_text_align)
{
  update_stylesheet();
  setFocusPolicy(Qt::NoFocus);
}

button_dark::button_dark(QWidget* parent) : button_dark(QString(), parent) {}

button_dark::~button_dark() = default;

void button_dark::update_stylesheet()
{
  // The sheet is rebuilt from the templates each time, so nothing from an earlier call remains.
  QString sheet = style_template;
  if (checked_border)
    sheet += style_checked;
  if (pressed_border)
    sheet += style_pressed;
  sheet = fill_placeholders(sheet, {type, text_align});
  QString extra;
  // At zero the only padding is the template's own.
  if (extra_padding != 0)
    extra += fill_placeholders(style_padding, {QString::number(extra_padding)});
  if (text_color_set) {
    const QStringList rgb{QString::number(qRed(text_color)), QString::number(qGreen(text_color)),
                          QString::number(qBlue(text_color))};
    // The disabled rule reuses the colour's RGB at 50% alpha, whatever alpha the normal colour
    // has.
    extra += QStringLiteral("color:rgba(%1,%2,%3,%4);").arg(rgb[0], rgb[1], rgb[2], QString::number(qAlpha(text_color)));
    sheet += fill_placeholders(style_disabled_color, rgb);
  } else {
    // With no colour set, disabled text uses the default grey at half alpha.
    sheet += style_disabled;
  }
  setStyleSheet(fill_lowest_placeholder(sheet, extra));
}

void button_dark::set_type(const QString& new_type)
{
  type = new_type;
  update_stylesheet();
}

void button_dark::set_text_align(const QString& align)
{
  text_align = align;
  update_stylesheet();
}

void button_dark::set_style(bool frame, bool checked_image, bool highlight_checked, bool pressed_image)
{
  frame_checked = frame;
  checked_border = checked_image;
  highlight_checked_icon = highlight_checked;
  pressed_border = pressed_image;
  update_stylesheet();
}

void button_dark::set_extra_padding(int padding)
{
  extra_padding = padding;
  update_stylesheet();
}

void button_dark::set_text_color(const pixel_argb& color)
{
  text_color = color;
  text_color_set = true;
  update_stylesheet();
}

void button_dark::reset_text_color()
{
  text_color_set = false;
  update_stylesheet();
}

Qt::KeyboardModifiers button_dark::modifiers() const
{
  return current_modifiers;
}

void button_dark::load_icon(img_highlighter& target, const QString& path, const pixel_argb& highlight_color,
                            const pixel_argb& color)
{
  target.color = color;
  target.highlight_color = highlight_color;
  // The first update recolours any icon already loaded; the second loads the new path. A missing
  // file is only logged and leaves null images that draw nothing.
  target.update();
  if (!QFile::exists(path))
    qDebug() << "Can't open icon" << path;
  target.path = path;
  target.update();
}

void button_dark::set_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                           const pixel_argb& color)
{
  load_icon(icon, path, highlight_color, color);
  // This replaces any checked or pressed painter installed before, so the last set_*icon call
  // decides what paintEvent draws.
  icon_paint = icon.get_custom_paint_ex(x, y);
  update();
}

void button_dark::set_multicolor_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                      const pixel_argb& color)
{
  // multicolor is set before loading so that load_icon's updates already shift the colours;
  // nothing here clears it again.
  make_multicolor(icon);
  set_icon(path, x, y, highlight_color, color);
}

void button_dark::set_checked_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                   const pixel_argb& color)
{
  load_icon(checked_icon, path, highlight_color, color);
  icon_paint = state_painter(checked_icon, &QAbstractButton::isChecked, x, y);
  checked_border = false;
  update();
}

void button_dark::set_multicolor_checked_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                              const pixel_argb& color)
{
  make_multicolor(checked_icon);
  set_checked_icon(path, x, y, highlight_color, color);
}

void button_dark::set_pressed_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                   const pixel_argb& color)
{
  load_icon(pressed_icon, path, highlight_color, color);
  icon_paint = state_painter(pressed_icon, &QAbstractButton::isDown, x, y);
  update();
}

void button_dark::set_multicolor_pressed_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                              const pixel_argb& color)
{
  make_multicolor(pressed_icon);
  set_pressed_icon(path, x, y, highlight_color, color);
}

void button_dark::make_multicolor(img_highlighter& target)
{
  target.multicolor = true;
  target.update();
}

// Paints `state_icon` while `in_state` holds for the button, the normal icon otherwise.
std::function<void(QPainter&, QPushButton*)> button_dark::state_painter(img_highlighter& state_icon,
                                                                        bool (QAbstractButton::*in_state)() const,
                                                                        int x, int y)
{
  auto state = state_icon.get_custom_paint_ex(x, y);
  // Both closures point at the img_highlighter members, so a later set_icon changes the normal
  // icon drawn here too.
  auto normal = icon.get_custom_paint_ex(x, y);
  // in_state is a member such as isChecked or isDown, read at each paint.
  return [state, normal, in_state](QPainter& painter, QPushButton* button) {
    ((button->*in_state)() ? state : normal)(painter, button);
  };
}

void button_dark::adjust_width_to_icon(int a, int b)
{
  // With no icon loaded, icon.width is 0 and the width is just a + b.
  setFixedWidth(a + b + icon.width);
}

void button_dark::mousePressEvent(QMouseEvent* event)
{
  // modifiers() reports this during the click; it is cleared only at the end of the normal release
  // path.
  current_modifiers = event->modifiers();
  // In momentary mode Qt's press handling does not run; the check state is set directly instead.
  if (!isCheckable() || !momentary_check) {
    QPushButton::mousePressEvent(event);
    return;
  }
  // A right press toggles. A left press checks, and the left release in mouseReleaseEvent unchecks
  // again.
  if (event->button() == Qt::RightButton)
    setChecked(!isChecked());
  else if (event->button() == Qt::LeftButton)
    setChecked(true);
}

// The checked button of an exclusive group is unchecked by its click when allowed;
// false when this release is not such a case.
bool button_dark::release_in_exclusive_group(QMouseEvent* event)
{
  QButtonGroup* buttons = group();
  if (!buttons || !buttons->exclusive() || !uncheck_in_group || buttons->checkedButton() != this || !isChecked())
    return false;
  // Exclusivity is lifted around the uncheck because an exclusive group keeps its checked button
  // checked.
  buttons->setExclusive(false);
  QPushButton::mouseReleaseEvent(event);
  setChecked(false);
  buttons->setExclusive(true);
  // release_handler still runs, but the normal path below is skipped, so current_modifiers keeps
  // the value set at the press.
  if (release_handler)
    release_handler(event);
  return true;
}

void button_dark::mouseReleaseEvent(QMouseEvent* event)
{
  if (release_in_exclusive_group(event))
    return;
  if (isCheckable() && isChecked() && momentary_check && event->button() == Qt::LeftButton)
    setChecked(false);
  // The handler may delete the button; the QPointer then reads null and nothing else touches it.
  const QPointer<button_dark> alive(this);
  if (release_handler)
    release_handler(event);
  if (!alive)
    return;
  // Qt's release, which emits clicked, runs after release_handler has seen the event.
  QPushButton::mouseReleaseEvent(event);
  current_modifiers = Qt::NoModifier;
}

void button_dark::paintEvent(QPaintEvent* event)
{
  // When paint_button is false, Qt's frame and text are left out and only the icon and custom
  // painting remain.
  if (paint_button)
    QPushButton::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  // The icon is drawn first, then custom_paint on top of it, both with antialiasing and smooth
  // pixmap scaling.
  if (icon_paint)
    icon_paint(painter, this);
  if (custom_paint)
    custom_paint(painter);
}

void button_dark::dragEnterEvent(QDragEnterEvent* event)
{
  // Every drag is accepted so that a drop reaches dropEvent; without drop_handler it goes to Qt's
  // default handling.
  event->acceptProposedAction();
}

void button_dark::dropEvent(QDropEvent* event)
{
  if (drop_handler)
    drop_handler(event);
  else
    QPushButton::dropEvent(event);
}

button_dark_flat::button_dark_flat(const QString& text, QWidget* parent) : button_dark(text, parent)
{
  // The base constructor already built from the old template, so update_stylesheet runs again
  // below with this one.
  style_template = QStringLiteral(
                       "QPushButton{color:rgb(146,152,148);border-style:none;border-width:3px;"
                       "border-image:url(:/gui/button/blank_normal.png) 3 stretch;font-size:12px;}"
                       "QPushButton::hover{color:#d0d0d0;}"
                       "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);"
                       "color:rgb(228,228,228);font-size:10px;}");
  style_checked =
      QStringLiteral("QPushButton::checked      {color:rgb(228,228,228);}QPushButton::checked:hover{color:rgb(255,255,255);}");
  style_pressed = QStringLiteral("QPushButton::checked      {color:rgb(228,228,228);}");
  setContentsMargins(0, 0, 0, 0);
  update_stylesheet();
}

button_dark_round::button_dark_round(const QString& text, QWidget* parent) : button_dark_flat(text, parent)
{
  style_template = QStringLiteral(
      "QPushButton{color:rgb(146,152,148);border:1px solid rgb(75,75,75);background-color:rgb(68,68,68);"
      "border-radius:5px;font-size:12px;}"
      "QPushButton::checked{color:#d0d0d0;border:1px solid rgb(120,120,120);background-color:rgb(113,113,113);}"
      "QPushButton::hover{color:#d0d0d0;border:1px solid rgb(120,120,120);background-color:rgb(133,133,133);}"
      "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);"
      "color:rgb(228,228,228);font-size:10px;}");
  // Only the template changes; the flat button's checked and pressed rules are kept and appended
  // after it.
  update_stylesheet();
}
}
