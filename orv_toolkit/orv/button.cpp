/*
 * Gives push buttons a short flash after a left click inside them. The flash either swaps the
 * style sheet to a bordered look or, when a highlight rectangle was given, paints a frame over
 * Qt's normal drawing; a 200 ms single-shot timer then undoes it. Style changes go through
 * merge_style_sheet, which edits declarations in place instead of appending duplicates.
 * button_html renders its HTML into its icon once, at construction; button_custom leaves painting
 * and drops to its owner's callbacks.
 */
#include "orv/button.h"

#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>

namespace
{
// The resting look. The flash look swaps in a 2-pixel border with no margin, so the button keeps
// the same outer size.
const char* const unhighlighted_style = "border:none;margin:2px 2px 2px 2px;";

// The merged sheet; `sheet` itself when a declaration is already present exactly.
QString merged(const QString& sheet, QString declarations)
{
  if (!declarations.endsWith(QLatin1Char(';')))
    declarations += QLatin1Char(';');
  QString result = sheet;
  for (int start = 0; start < declarations.size();) {
    // The ';' appended above means indexOf always finds one, so each pass takes exactly one
    // declaration, its ';' included.
    const int end = declarations.indexOf(QLatin1Char(';'), start) + 1;
    const QString declaration = declarations.mid(start, end - start);
    start = end;
    // The search uses the name with its colon, e.g. "border:" from "border:2px solid
    // rgb(222,222,222);", and only its first occurrence in the sheet counts.
    const int at = result.indexOf(declaration.left(declaration.indexOf(QLatin1Char(':')) + 1));
    if (at < 0) {
      result += declaration;
      continue;
    }
    const int stop = result.indexOf(QLatin1Char(';'), at);
    // The replaced span runs up to and including the next ';', or to the end of the sheet when the
    // existing declaration has none.
    const int length = stop < 0 ? result.size() - at : stop - at + 1;
    if (result.midRef(at, length) == declaration)
      return sheet;
    result.replace(at, length, declaration);
  }
  return result;
}
}

namespace orv
{
void draw_highlight_frame(QWidget* widget, const QRect& rect)
{
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(222, 222, 222), 2));
  painter.drawRect(rect);
}

void merge_style_sheet(QWidget* widget, const QString& declarations)
{
  if (!declarations.isEmpty())
    widget->setStyleSheet(merged(widget->styleSheet(), declarations));
}

button::button(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
  merge_style_sheet(this, QString::fromLatin1(unhighlighted_style));
  setFocusPolicy(Qt::NoFocus);
}

button::button(QWidget* parent, QRect rect) : button(QString(), parent)
{
  highlight_rect = QRect(QPoint(rect.left() + 4, rect.top() + 4), QPoint(rect.right() + 1, rect.bottom() + 1));
}

void button::deaktivate_highlight()
{
  // In rectangle mode the flash is only painted, so the style sheet is left alone; otherwise the
  // resting declarations are merged back.
  if (!highlight_rect.isValid())
    merge_style_sheet(this, QString::fromLatin1(unhighlighted_style));
  highlighted = false;
  update();
}

void button::mouseReleaseEvent(QMouseEvent* event)
{
  // isDown() is still true here because the base release runs afterwards; hitButton limits the
  // flash to releases over the button.
  if (event->button() == Qt::LeftButton && isDown() && hitButton(event->pos()))
    start_highlight();
  QPushButton::mouseReleaseEvent(event);
}

void button::start_highlight()
{
  if (!highlight_rect.isValid())
    merge_style_sheet(this, QStringLiteral("margin:0px 0px 0px 0px;border:2px solid rgb(222,222,222);"));
  // Each click starts its own timer, so a second click within 200 ms is ended early by the first
  // click's timer.
  QTimer::singleShot(200, this, &button::deaktivate_highlight);
  highlighted = true;
  update();
}

void button::paintEvent(QPaintEvent* event)
{
  QPushButton::paintEvent(event);
  if (highlight_rect.isValid() && highlighted)
    draw_highlight_frame(this, highlight_rect);
}

button_html::button_html(const QString& html, QWidget* parent) : button(parent, QRect())
{
  QTextDocument document;
  document.setHtml(html);
  // The pixmap takes the laid-out document's size; a zero size gives a null pixmap, and painting
  // into it is skipped.
  QPixmap pixmap(int(document.size().width()), int(document.size().height()));
  pixmap.fill(Qt::transparent);
  if (!pixmap.isNull()) {
    QPainter painter(&pixmap);
    document.drawContents(&painter, QRectF(pixmap.rect()));
  }
  setIcon(QIcon(pixmap));
  setIconSize(pixmap.size());
}

button_html::button_html(QWidget* parent) : button_html(QString(), parent) {}

void button_custom::paintEvent(QPaintEvent*)
{
  if (!custom_paint)
    return;
  QPainter painter(this);
  custom_paint(painter);
}

void button_custom::dragEnterEvent(QDragEnterEvent* event)
{
  event->acceptProposedAction();
}

void button_custom::dropEvent(QDropEvent* event)
{
  if (drop_handler)
    drop_handler(event);
  else
    QPushButton::dropEvent(event);
}
}
