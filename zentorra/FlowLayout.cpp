/*
 * A QLayout that places its items left to right at their size hints and starts a new row when the
 * next item would pass the right edge, so its height depends on its width. setGeometry and
 * heightForWidth both run doLayout: one moves the items, the other only measures the height they
 * would need. The layout owns the QLayoutItem objects in items and deletes them when destroyed. A
 * spacing of -1 is first resolved through the parent's style or the parent layout's spacing, then
 * per item through the item's style.
 */
#include "FlowLayout.h"

#include <QApplication>
#include <QWidget>
#include <QWidgetItem>

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), horizontalSpace(hSpacing), verticalSpace(vSpacing)
{
  setContentsMargins(margin, margin, margin, margin);
}

// With no parent, smartSpacing returns -1, so a default spacing then comes from each item's style
// in itemSpacing.
FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : horizontalSpace(hSpacing), verticalSpace(vSpacing)
{
  setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
  // takeAt returns nullptr once the list is empty, which ends the loop after every item is
  // deleted.
  while (QLayoutItem* item = takeAt(0))
    delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
  items.append(item);
}

void FlowLayout::insertWidget(int index, QWidget* widget)
{
  // addChildWidget makes the widget a child of the layout's parent widget; invalidate makes the
  // next layout pass place it. The index goes straight to QList::insert, so it must lie from 0 to
  // count().
  addChildWidget(widget);
  items.insert(index, new QWidgetItem(widget));
  invalidate();
}

int FlowLayout::count() const
{
  return items.size();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
  // value() gives nullptr for any out-of-range index, which is what QLayout expects from itemAt at
  // the end of the items.
  return items.value(index, nullptr);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
  if (index < 0 || index >= items.size())
    return nullptr;
  return items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
  // No direction is expanding, so the layout never asks for more room than its items' hints.
  return {};
}

bool FlowLayout::hasHeightForWidth() const
{
  return true;
}

int FlowLayout::heightForWidth(int width) const
{
  // Measures only: the height of the rect is never read by doLayout, so 0 is enough.
  return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
  QLayout::setGeometry(rect);
  doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
  return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
  // Starting from (-1, -1), expandedTo keeps the component-wise maximum, giving the largest
  // minimum width and the largest minimum height among the items, which need not come from the
  // same item.
  QSize size(-1, -1);
  for (const QLayoutItem* item : items)
    size = size.expandedTo(item->minimumSize());
  const int margin = commonMargin();
  return size + QSize(2 * margin, 2 * margin);
}

int FlowLayout::horizontalSpacing() const
{
  return horizontalSpace >= 0 ? horizontalSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
  return verticalSpace >= 0 ? verticalSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

// The rows wrap where x + width reaches the right edge's column; the first item of a
// row never wraps, however wide it is. Returns the height used, margins included.
int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
  int left = 0, top = 0, right = 0, bottom = 0;
  getContentsMargins(&left, &top, &right, &bottom);
  const int startX = rect.x() + left;
  const int rightEdge = rect.right() - right;
  int x = startX;
  int y = rect.y() + top;
  int lineHeight = 0;
  for (QLayoutItem* item : items) {
    const int spaceX = itemSpacing(item, horizontalSpacing(), Qt::Horizontal);
    const int spaceY = itemSpacing(item, verticalSpacing(), Qt::Vertical);
    const QSize hint = item->sizeHint();
    // rightEdge is rect.right() - right, and rect.right() is x + width - 1. Example: width 100, no
    // margins, items 60 wide with spacing 6: the first sits at x 0 and x becomes 66; 66 + 60 = 126
    // > 99, so the second opens a new row. An item whose hint height is 0 leaves lineHeight at 0,
    // so the item after it stays on the same row.
    if (x + hint.width() > rightEdge && lineHeight > 0) {
      y += lineHeight + spaceY;
      x = startX;
      lineHeight = 0;
    }
    if (!testOnly)
      item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + spaceX;
    lineHeight = qMax(lineHeight, hint.height());
  }
  // The top margin is already counted in y, so this is the rows' total height plus both vertical
  // margins.
  return y + lineHeight - rect.y() + bottom;
}

// A layout spacing of -1 falls back to the item's widget's style; items without a
// widget fall back to the application style.
int FlowLayout::itemSpacing(QLayoutItem* item, int layoutSpacing, Qt::Orientation orientation) const
{
  if (layoutSpacing != -1)
    return layoutSpacing;
  const QWidget* widget = item->widget();
  const QStyle* style = widget ? widget->style() : QApplication::style();
  return style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation);
}

int FlowLayout::smartSpacing(QStyle::PixelMetric pm) const
{
  QObject* parentObject = parent();
  if (!parentObject)
    return -1;
  // A widget parent gives its style's pixel metric for the widget; any other parent is taken as a
  // layout, whose own spacing is used.
  if (parentObject->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(parentObject);
    return widget->style()->pixelMetric(pm, nullptr, widget);
  }
  return static_cast<QLayout*>(parentObject)->spacing();
}

// The margin shared by all four sides, or -1 when they differ.
int FlowLayout::commonMargin() const
{
  int left = 0, top = 0, right = 0, bottom = 0;
  getContentsMargins(&left, &top, &right, &bottom);
  return (left == top && top == right && right == bottom) ? left : -1;
}
