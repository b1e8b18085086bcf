#pragma once
// The toolkit's dark push button: a nine-patch frame chosen by type ("dark", "header",
// "blank"), a style sheet rebuilt from templates whenever a setting changes, recoloured
// icons in three states, a momentary check mode and hooks for painting, drops and
// releases. GUI thread only.
#include "orv/pixel.h"

#include <QPushButton>

#include <functional>
#include <memory>

class QImage;

namespace orv
{
class button_dark : public QPushButton
{
  Q_OBJECT
public:
  // One icon in its normal, highlight (hover or checked) and disabled images.
  class img_highlighter
  {
  public:
    // Reloads the images from `path` and recolours them; an empty path changes nothing.
    void update();
    // Monochrome: every pixel takes `color` (normal), `highlight_color` (highlight), or
    // `color` at half alpha (disabled). Multicoloured: the pixel nearest to `color` is
    // the reference; the highlight image is shifted so that it takes `highlight_color`.
    void create_images(std::unique_ptr<QImage>& normal, std::unique_ptr<QImage>& highlight,
                       std::unique_ptr<QImage>& disabled) const;
    // Paints the image for the button's state at (x, y); -1 centres on that axis. The
    // button must be a button_dark (else the toolkit assertion fails).
    std::function<void(QPainter&, QPushButton*)> get_custom_paint_ex(int x, int y);

    pixel_argb color = 0;
    pixel_argb highlight_color = 0;
    QString path;
    std::unique_ptr<QImage> normal_image;
    std::unique_ptr<QImage> highlight_image;
    std::unique_ptr<QImage> disabled_image;
    int width = 0;
    bool multicolor = false;

  private:
    const QImage* image_for(const button_dark& button) const;
    void paint(QPainter& painter, button_dark& button, int x, int y) const;
  };

  // Read by every constructor: whether the base rule pads the text.
  static bool enable_padding;

  explicit button_dark(const QString& text, QWidget* parent = nullptr);
  explicit button_dark(QWidget* parent = nullptr);
  ~button_dark() override;

  void update_stylesheet();
  void set_type(const QString& type);
  void set_text_align(const QString& align);
  void set_style(bool frame_checked, bool checked_border, bool highlight_checked_icon, bool pressed_border);
  void set_extra_padding(int padding);
  void set_text_color(const pixel_argb& color);
  // Back to the default text colour; the stored colour stays.
  void reset_text_color();
  Qt::KeyboardModifiers modifiers() const;

  void set_icon(const QString& path, int x, int y, const pixel_argb& highlight_color, const pixel_argb& color);
  void set_multicolor_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                           const pixel_argb& color);
  // Painted while checked (the normal icon otherwise); drops the checked border image
  // at the next rebuild.
  void set_checked_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                        const pixel_argb& color);
  void set_multicolor_checked_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                   const pixel_argb& color);
  // Painted while the button is down (the normal icon otherwise).
  void set_pressed_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                        const pixel_argb& color);
  void set_multicolor_pressed_icon(const QString& path, int x, int y, const pixel_argb& highlight_color,
                                   const pixel_argb& color);
  // Fixed width a + b + the normal icon's width.
  void adjust_width_to_icon(int a, int b);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  QString style_template;
  QString style_disabled;
  QString style_disabled_color;
  QString style_checked;
  QString style_pressed;
  QString style_padding;
  QString default_type;
  QString default_text_align;
  QString type;
  QString text_align;
  img_highlighter icon;
  img_highlighter checked_icon;
  img_highlighter pressed_icon;

public:
  bool frame_checked = false;
  bool highlight_checked_icon = true;
  bool checked_border = true;
  bool pressed_border = true;
  // The checked button of an exclusive group may be unchecked by clicking it.
  bool uncheck_in_group = false;
  int extra_padding = 0;
  pixel_argb text_color = 0xff000000;
  bool text_color_set = false;
  // Checkable buttons only: a left press checks until the left release, a right press
  // toggles and the state stays.
  bool momentary_check = false;
  Qt::KeyboardModifiers current_modifiers = Qt::NoModifier;
  std::function<void(QPainter&)> custom_paint;
  std::function<void(QPainter&, QPushButton*)> icon_paint;
  std::function<void(QDropEvent*)> drop_handler;
  std::function<void(QMouseEvent*)> release_handler;
  bool fit_icon = false;
  // Width of the box the icon is fitted into; 0 or less: the whole button.
  int fit_icon_width = 0;
  bool paint_button = true;

private:
  void load_icon(img_highlighter& target, const QString& path, const pixel_argb& highlight_color,
                 const pixel_argb& color);
  void make_multicolor(img_highlighter& target);
  std::function<void(QPainter&, QPushButton*)> state_painter(img_highlighter& state_icon,
                                                             bool (QAbstractButton::*in_state)() const, int x, int y);
  bool release_in_exclusive_group(QMouseEvent* event);
};

// A frameless button with grey text; type, alignment, padding and text colour do not show.
class button_dark_flat : public button_dark
{
  Q_OBJECT
public:
  explicit button_dark_flat(const QString& text = QString(), QWidget* parent = nullptr);
};

// A rounded grey button.
class button_dark_round : public button_dark_flat
{
  Q_OBJECT
public:
  explicit button_dark_round(const QString& text = QString(), QWidget* parent = nullptr);
};
}
