/*
 * Mechanics the chip editors call during a drag. drag_chip lifts a chip out of the flow layout and
 * moves it, show_insertion_marker keeps the marker at the slot the pointer would fill, and
 * drop_into_layout rebuilds the layout in the reading order of the current geometries. Order comes
 * only from widget positions, so selection is kept separately, as a dynamic property with a
 * matching style sheet.
 */
#include "chip_drag.h"

#include "FlowLayout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVariant>

#include <algorithm>

namespace chip_drag
{
QLabel* make_insertion_marker(QWidget* editor)
{
  auto* marker = new QLabel(editor);
  marker->setPixmap(QPixmap(QStringLiteral(":/images/input_marker_drag_thumbs_small.png")));
  marker->hide();
  marker->setFixedSize(15, 20);
  // Clears border and background so that styles cascading from the editor do not frame the pixmap.
  marker->setStyleSheet(QStringLiteral("border-image: none; border: none; background: none;"));
  return marker;
}

bool reading_order_before(const QWidget* a, const QWidget* b)
{
  const QRect ra = a->geometry();
  const QRect rb = b->geometry();
  // Same top-left: neither precedes, so the sort leaves the pair as it finds it.
  if (ra.topLeft() == rb.topLeft())
    return false;
  const int cxa = ra.x() + ra.width() / 2;
  const int cya = ra.y() + ra.height() / 2;
  const int cxb = rb.x() + rb.width() / 2;
  const int cyb = rb.y() + rb.height() / 2;
  if (cxa < cxb && cya <= cyb)
    return true;
  if (cxa > cxb && cya >= cyb)
    return false;
  // Mixed case with a higher: it precedes only if its centre lies half its own height above b's
  // top; a at y 0, height 20, b at y 30 gives 10 < 20, so a comes first.
  if (cya < cyb)
    return cya < rb.y() - ra.height() / 2;
  // a lower or level: it precedes only if its top, raised by a quarter of b's height, is above b's
  // top; b at y 30, height 20, a at y 34 gives 29 < 30.
  return ra.y() - rb.height() / 4 < rb.y();
}

// Insertion sort: it only ever compares neighbours inside the list, so an inconsistent
// comparison cannot make it step outside.
void sort_reading_order(QList<QWidget*>& widgets)
{
  // A swap needs the later item to strictly precede, so two neighbours that compare false both
  // ways stay in reversed order.
  std::reverse(widgets.begin(), widgets.end());
  for (int i = 1; i < widgets.size(); ++i) {
    for (int j = i; j > 0 && reading_order_before(widgets.at(j), widgets.at(j - 1)); --j)
      widgets.swapItemsAt(j, j - 1);
  }
}

QList<QLabel*> layout_chips(const FlowLayout* layout, const QLabel* marker)
{
  QList<QLabel*> chips;
  for (int i = 0; i < layout->count(); ++i) {
    auto* chip = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
    if (chip && chip != marker)
      chips.append(chip);
  }
  return chips;
}

QLabel* chip_at(QWidget* editor, const FlowLayout* layout, const QLabel* marker, QPoint pos)
{
  auto* chip = qobject_cast<QLabel*>(editor->childAt(pos));
  // A chip floating in a drag has left the layout, so it is not found here.
  return layout_chips(layout, marker).contains(chip) ? chip : nullptr;
}

void show_insertion_marker(FlowLayout* layout, QLabel* marker, QPoint pos)
{
  // Taken out first so that the list and the insertion index below count only the other items.
  if (layout->indexOf(marker) != -1)
    layout->removeWidget(marker);
  QList<QWidget*> widgets;
  for (int i = 0; i < layout->count(); ++i)
    widgets.append(layout->itemAt(i)->widget());
  // The sort compares the marker at this position.
  marker->move(pos);
  widgets.append(marker);
  sort_reading_order(widgets);
  marker->show();
  layout->insertWidget(widgets.indexOf(marker), marker);
}

void hide_insertion_marker(FlowLayout* layout, QLabel* marker)
{
  marker->hide();
  layout->removeWidget(marker);
}

bool drop_into_layout(FlowLayout* layout, const QLabel* marker, QLabel* dropped)
{
  const QList<QLabel*> old_order = layout_chips(layout, marker);
  QList<QWidget*> sorted(old_order.begin(), old_order.end());
  sorted.append(dropped);
  sort_reading_order(sorted);
  for (QLabel* chip : old_order)
    layout->removeWidget(chip);
  // All old chips were removed, so appending puts every chip in sorted order.
  for (QWidget* chip : sorted)
    layout->addWidget(chip);
  layout->invalidate();
  return !std::equal(sorted.begin(), sorted.end(), old_order.begin(), old_order.end());
}

void drag_chip(FlowLayout* layout, QLabel* chip, bool& in_layout, QPoint travel)
{
  if (in_layout) {
    layout->removeWidget(chip);
    // Raised so that it paints over the chips it passes while it is outside the layout.
    chip->raise();
    in_layout = false;
  }
  chip->move(chip->pos() + travel);
}

bool dropped_inside(const QWidget* editor, const QLabel* chip)
{
  // The editor's own rectangle at the origin, in the coordinates of the chip's geometry when the
  // editor is its parent; any overlap counts as inside.
  return chip->geometry().intersects(QRect(0, 0, editor->width(), editor->height()));
}

void set_selected(QLabel* chip, const char* property, bool selected, const QString& normal_sheet,
                  const QString& selected_sheet)
{
  chip->setStyleSheet(selected ? selected_sheet : normal_sheet);
  chip->setProperty(property, selected);
}

bool is_selected(const QLabel* chip, const char* property)
{
  return chip->property(property).toBool();
}

QList<QLabel*> selected_chips(const QList<QLabel*>& chips, const char* property)
{
  QList<QLabel*> selected;
  for (QLabel* chip : chips) {
    if (is_selected(chip, property))
      selected.append(chip);
  }
  return selected;
}

bool is_delete_key(const QKeyEvent* event)
{
  return event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
}

QLabel* make_chip(const QString& style_sheet)
{
  auto* chip = new QLabel;
  chip->setTextFormat(Qt::PlainText);
  chip->setStyleSheet(style_sheet);
  return chip;
}
}
