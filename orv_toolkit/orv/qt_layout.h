#pragma once
// A layout that places widgets in the cells of a grid: cells fill the grid at a cursor
// (a fixed number per line, along rows or down columns) or go to an explicit position;
// columns and rows of size 0 share what the fixed ones leave. GUI thread only; the
// static members are shared by all layouts and unguarded.
#include "orv/qt_property.h"

#include <QAbstractButton>
#include <QLayout>

#include <functional>
#include <map>
#include <type_traits>
#include <vector>

namespace orv::qt
{
struct cell_position
{
  int column = 0;
  int row = 0;
  // By row, then by column.
  bool operator<(const cell_position& other) const;
};

class layout;

// True when every argument is an option or an option list.
template <typename... Options>
constexpr bool are_options()
{
  return (... && (std::is_base_of<orv::property, std::decay_t<Options>>::value
                  || std::is_same<std::decay_t<Options>, std::vector<orv::property*>>::value));
}

// One position of the grid. Cells are values: copies share the widget pointers, and a
// cell never deletes its widgets.
class cell : public QLayoutItem
{
public:
  cell();
  explicit cell(QWidget* content);
  ~cell() override;

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  QSize maximumSize() const override;
  Qt::Orientations expandingDirections() const override;
  void setGeometry(const QRect& rect) override;
  QRect geometry() const override;
  bool isEmpty() const override;
  QWidget* widget() override;

  QWidget* background() const;
  void margin(float value);
  void padding(float value);
  // Change the placed cell's column width, row height or both in its owner and make the
  // window lay out again. A cell without owner does nothing. The float has no effect.
  void resize_column(int width, float unused = 0);
  void resize_row(int height, float unused = 0);
  void resize_row_column(int width, int height, float unused = 0);

  enum side
  {
    left,
    right,
    top,
    bottom
  };

  bool covered = false;
  QWidget* background_widget;
  QWidget* content = nullptr;
  float margins[4] = {-1, -1, -1, -1}; // by `side`; -1: not set
  float paddings[4] = {0, 0, 0, 0};    // by `side`
  float width = -1;                    // fixed content size; -1: not set
  float height = -1;
  int row_span = 1;
  int column_span = 1;
  int column_width = -1; // given to the cell's column when positive
  int row_height = -1;   // given to the cell's row when positive
  int cell_column_width = 0;
  int offset_x = 0;
  int offset_y = 0;
  bool newline = false;
  int row = 0;
  int column = 0;
  orv::qt::layout* owner = nullptr; // qualified: QLayoutItem has layout()
};

class layout : public QLayout
{
public:
  layout(QWidget* parent, int per_line, bool vertical);
  layout(int per_line, bool vertical);
  // Forgets this layout's cells in `widgets_in_cells` and `current_cell`; the widgets stay.
  ~layout() override;

  // Places a copy of `c` at the cursor and moves the cursor on.
  void add_(const cell& c);
  // Places a copy of `c` at (column, row), replacing what is there; the cursor stays.
  void add_(const cell& c, unsigned column, unsigned row, bool skip_recalc);
  // Renews the placeholders of spanning cells and fills the holes of the grid.
  void recalc_spannings();

  // Wraps `widget` in a cell with the options and places it at the cursor.
  template <typename T, typename... Options,
            typename = std::enable_if_t<std::is_base_of<QWidget, T>::value && are_options<Options...>()>>
  T* add(T* widget, Options&&... options)
  {
    add_cell(widget, flatten_properties(std::forward<Options>(options)...));
    return widget;
  }

  // As above; a click first sets `current_cell` to this cell's stored copy, then calls `on_click`.
  template <typename T, typename... Options,
            typename = std::enable_if_t<std::is_base_of<QAbstractButton, T>::value && are_options<Options...>()>>
  T* add(T* button, const std::function<void()>& on_click, Options&&... options)
  {
    add_cell(button, flatten_properties(std::forward<Options>(options)...));
    if (on_click)
      connect_click(button, on_click);
    return button;
  }

  // Installs `sub_layout` on a new plain widget and places that; returns the widget.
  template <typename... Options, typename = std::enable_if_t<are_options<Options...>()>>
  QWidget* add(QLayout* sub_layout, Options&&... options)
  {
    QWidget* holder = holder_for(sub_layout);
    add_cell(holder, flatten_properties(std::forward<Options>(options)...));
    return holder;
  }

  // Places `widget` at (column, row) without options, leaving the cursor alone.
  template <typename T, typename = std::enable_if_t<std::is_base_of<QWidget, T>::value>>
  T* add(T* widget, unsigned column, unsigned row)
  {
    add_(cell(widget), column, row, false);
    return widget;
  }

  // Qt's item interface. addItem throws: widgets enter through add().
  void addItem(QLayoutItem* item) override;
  Qt::Orientations expandingDirections() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;

  // Gives the column (row) `width` (`height`); a negative index means `last_position`'s.
  // Returns whether anything changed.
  bool set_column_width(int column, int width);
  bool set_row_height(int row, int height);
  // Resizes the top-level window by one pixel and back so that Qt lays out again.
  void relayout_window(bool repaint);
  // After a change of cells or sizes: lets the geometry passes run again at the same
  // parent size and asks Qt for one.
  void relayout();

  std::map<cell_position, cell> cells;
  std::vector<int> row_heights;   // 0: share the free height
  std::vector<int> column_widths; // 0: share the free width
  cell_position last_position;
  cell_position cursor;
  int last_parent_width = -1;
  int last_parent_height = -1;
  int same_size_passes = 0;
  bool vertical;
  int per_line;

  // The cell of the button clicked last in any layout; null at start.
  inline static cell* current_cell = nullptr;
  // Every placed content widget to its layout's copy of its cell, while both live.
  inline static std::map<QWidget*, cell*> widgets_in_cells;

private:
  void add_cell(QWidget* widget, const std::vector<orv::property*>& options);
  void connect_click(QAbstractButton* button, const std::function<void()>& on_click);
  static QWidget* holder_for(QLayout* sub_layout);

  cell& store(const cell& c, cell_position at);
  void forget_content(QObject* gone);
  void release_background(QWidget* background);
  void advance_cursor();
  void skip_occupied();
  bool occupied(cell_position at) const;
  void grow_to(cell_position at);
  void fill_holes();
  void place_row(int row, float y, float share_width, float share_height);
  void changed();
};
}
