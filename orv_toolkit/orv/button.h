#pragma once
// Push buttons that flash a light frame after a click, show rendered HTML, or are
// painted entirely by their owner.
#include <QPushButton>
#include <QRect>

#include <functional>

namespace orv
{
// Merges `declarations` ("name:value;" each, a missing final ";" is added) into the
// widget's style sheet: a new name is appended, an existing one replaced at its first
// occurrence. A declaration that is already present exactly leaves the whole style
// sheet unchanged, including the declarations merged before it in this call.
void merge_style_sheet(QWidget* widget, const QString& declarations);

// Outlines `rect` with the light 2-pixel highlight pen.
void draw_highlight_frame(QWidget* widget, const QRect& rect);

class button : public QPushButton
{
  Q_OBJECT
public:
  explicit button(const QString& text = QString(), QWidget* parent = nullptr);
  // The click frame is drawn inside `rect`, shrunk by 4 pixels at the top left and
  // grown by 1 at the bottom right; the style sheet is then never touched on click.
  button(QWidget* parent, QRect rect);

  bool highlighted = false;
  QRect highlight_rect;

public slots:
  void deaktivate_highlight();

protected:
  // Qt's release handling (so the button is released and clicks only for a left
  // release inside it); a click also starts a 200 ms highlight.
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void start_highlight();
};

// Shows `html` rendered into its icon.
class button_html : public button
{
public:
  explicit button_html(const QString& html, QWidget* parent = nullptr);
  explicit button_html(QWidget* parent = nullptr);
};

// Painted only by `custom_paint` (nothing at all without it); accepts every drag and
// hands drops to `drop_handler` when set.
class button_custom : public QPushButton
{
public:
  using QPushButton::QPushButton;

  std::function<void(QPainter&)> custom_paint;
  std::function<void(QDropEvent*)> drop_handler;

protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};
}
