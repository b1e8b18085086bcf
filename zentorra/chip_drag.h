#pragma once
// Shared mechanics of the chip editors (block editor and search-and-replace editor): the
// insertion marker, the reading-order sort and re-filling the flow layout after a drag.
#include <QList>
#include <QPoint>

class FlowLayout;
class QKeyEvent;
class QLabel;
class QWidget;

namespace chip_drag
{
// Chip style sheets, shared by both editors.
inline constexpr char style_normal[] =
    "QLabel {color: rgb(198,213,210);border-image: none;background: none;background-color: #1c1c1c;"
    "border-style: solid;border-width: 1px;border-color:rgb(99,99,99);border-radius: 5px;"
    "padding: 1px 2px 2px 1px;}";
inline constexpr char style_selected[] =
    "QLabel {color: #000;border-image: none;background: none;background-color: rgb(192,213,201);"
    "border-style: solid;border-width: 1px; border-color:#000;border-radius: 5px;padding: 1px 2px 2px 1px;}";

// The hidden marker that shows where a dragged chip will land; a child of the editor.
QLabel* make_insertion_marker(QWidget* editor);

// Whether a comes before b when read like text (rows top to bottom, left to right within a
// row). Not a strict weak ordering for chips of very different sizes.
bool reading_order_before(const QWidget* a, const QWidget* b);

// Reverses the list, then sorts it by reading order. Safe with the comparison's
// inconsistencies: inconsistent pairs end in some order, nothing is accessed out of range.
void sort_reading_order(QList<QWidget*>& widgets);

// The chip labels of the layout in layout order (the marker is never a chip).
QList<QLabel*> layout_chips(const FlowLayout* layout, const QLabel* marker);

// The chip at a position in the editor: a label still in the layout, else null.
QLabel* chip_at(QWidget* editor, const FlowLayout* layout, const QLabel* marker, QPoint pos);

// Puts the marker at its reading-order place among the layout's items, judged at `pos`.
void show_insertion_marker(FlowLayout* layout, QLabel* marker, QPoint pos);
// Hides the marker and takes it out of the layout (it may not be in it).
void hide_insertion_marker(FlowLayout* layout, QLabel* marker);

// Refills the layout with its chips plus the dropped one, in reading order of their current
// geometries; true when the order differs from the layout's order before.
bool drop_into_layout(FlowLayout* layout, const QLabel* marker, QLabel* dropped);

// Moves a floating chip by the mouse's travel; takes it out of the layout on the first move
// (clearing `in_layout`) and raises it above the other chips.
void drag_chip(FlowLayout* layout, QLabel* chip, bool& in_layout, QPoint travel);

// Whether a released chip still overlaps the editor (else it was dragged out).
bool dropped_inside(const QWidget* editor, const QLabel* chip);

// Gives a chip its selection flag (a dynamic property) and the matching style sheet.
void set_selected(QLabel* chip, const char* property, bool selected, const QString& normal_sheet,
                  const QString& selected_sheet);
bool is_selected(const QLabel* chip, const char* property);
// The chips whose selection flag is set, in the given order.
QList<QLabel*> selected_chips(const QList<QLabel*>& chips, const char* property);
// Delete and Backspace remove the selected chips.
bool is_delete_key(const QKeyEvent* event);

// A new chip showing plain text (captions hold user text, never markup).
QLabel* make_chip(const QString& style_sheet);
}
