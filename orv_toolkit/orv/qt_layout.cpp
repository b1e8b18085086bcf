/*
 * Places widgets on a grid of cells and positions them itself instead of through QLayoutItem
 * geometry. add_ stores a cell at the cursor or at a given position. recalc_spannings then covers
 * the positions a spanning cell reaches with placeholders, and fill_holes fills the rest of the
 * grid with fillers. column_widths and row_heights hold fixed sizes, where 0 means a share of the
 * space the fixed sizes leave. setGeometry walks the rows, and place_row moves and sizes each
 * content and background widget.
 */
#include "orv/qt_layout.h"

#include "orv/exception.h"

#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <set>

namespace
{
using orv::qt::cell;

// Rows take the high 32 bits, so the cells map is ordered by row and then column; place_row relies
// on this to take one row as a key range.
std::int64_t order_key(const orv::qt::cell_position& at)
{
  return std::int64_t(at.row) * (std::int64_t(1) << 32) + std::int64_t(at.column);
}

// Mirrors QLayout::addChildWidget: a widget its owner hid stays hidden, any other one is
// shown along with an already visible parent.
void adopt_widget(QWidget* widget, QWidget* parent)
{
  if (!widget || !parent || widget->parentWidget() == parent)
    return;
  const bool hidden_by_owner = widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
  widget->setParent(parent);
  if (!hidden_by_owner && parent->isVisible())
    widget->show();
}

// What one size-0 column (row) gets of the space the fixed ones leave; 0 without such.
float share_of(int total, const std::vector<int>& sizes)
{
  // Example: a total of 300 with sizes {100, 0, 0} gives each size-0 entry (300 - 100) / 2 = 100.
  const auto shared = std::count(sizes.begin(), sizes.end(), 0);
  if (shared == 0)
    return 0;
  return float(total - std::accumulate(sizes.begin(), sizes.end(), 0)) / float(shared);
}

// Width (height) of `span` columns (rows) from `first`; `first_override` replaces the
// first one's size when positive. Sizes past the vector count as shared.
float span_size(const std::vector<int>& sizes, int first, int span, int first_override, float share)
{
  // Example: sizes {100, 0, 50}, first 0, span 2 and share 75 give 175.
  float total = 0;
  for (int k = 0; k < span; ++k) {
    const int index = first + k;
    const int size = index >= 0 && index < int(sizes.size()) ? sizes[index] : 0;
    if (k == 0 && first_override > 0)
      total += float(first_override);
    else
      total += size != 0 ? float(size) : share;
  }
  return total;
}

struct extent
{
  float start;
  float length;
};

// Content start and length along one axis of a cell at `origin` of size `available`.
extent place_axis(float origin, float available, float fixed, float near_margin, float far_margin,
                  float near_padding, float far_padding)
{
  // With a fixed size, negative margins choose the alignment. Both negative centres the content,
  // only the near one negative aligns it to the far side less the far margin, and only the far one
  // negative places it at the near margin. Example: origin 0, available 100, fixed 40 and both
  // margins negative give start 30.
  if (fixed > 0) {
    if (near_margin < 0 && far_margin < 0)
      return {origin + available / 2 - fixed / 2, fixed};
    if (near_margin < 0)
      return {origin + available - fixed - far_margin, fixed};
    if (far_margin < 0)
      return {origin + near_margin, fixed};
    return {origin, fixed};
  }
  // Without a fixed size the content stretches, with negative margins counted as 0. Example:
  // available 100, margins 5 and 5, paddings 2 and 3 give start 7 and length 85.
  const float near_space = std::max(near_margin, 0.0f);
  const float far_space = std::max(far_margin, 0.0f);
  return {origin + near_space + near_padding, available - near_space - far_space - (near_padding + far_padding)};
}

int whole(float value)
{
  // Truncates and clamps at 0, so a cell that is too small gets a zero size rather than a negative
  // one.
  return std::max(0, int(value));
}

bool counted(const cell& c)
{
  // Content cells and span placeholders take a position; plain fillers do not, so the cursor may
  // reuse them and Qt never sees them as items.
  return c.covered || c.content;
}
}

namespace orv::qt
{
bool cell_position::operator<(const cell_position& other) const
{
  return order_key(*this) < order_key(other);
}

cell::cell() : background_widget(new QWidget) {}

cell::cell(QWidget* content) : background_widget(new QWidget), content(content) {}

cell::~cell() = default;

// The constant sizes and the empty setGeometry leave placement to place_row, which moves the
// widgets directly.
QSize cell::sizeHint() const
{
  return {100, 100};
}

QSize cell::minimumSize() const
{
  return {100, 100};
}

QSize cell::maximumSize() const
{
  return {100, 100};
}

Qt::Orientations cell::expandingDirections() const
{
  return Qt::Horizontal | Qt::Vertical;
}

void cell::setGeometry(const QRect&) {}

QRect cell::geometry() const
{
  return {0, 0, 100, 100};
}

bool cell::isEmpty() const
{
  return !counted(*this);
}

QWidget* cell::widget()
{
  return content;
}

QWidget* cell::background() const
{
  return background_widget;
}

void cell::margin(float value)
{
  std::fill(std::begin(margins), std::end(margins), value);
}

void cell::padding(float value)
{
  std::fill(std::begin(paddings), std::end(paddings), value);
}

void cell::resize_column(int width, float)
{
  if (owner && owner->set_column_width(column, width))
    owner->relayout_window(false);
}

void cell::resize_row(int height, float)
{
  if (owner && owner->set_row_height(row, height))
    owner->relayout_window(true);
}

void cell::resize_row_column(int width, int height, float)
{
  if (!owner)
    return;
  // Both sizes are set before a single relayout_window, so a change of either one nudges the
  // window only once.
  const bool column_changed = owner->set_column_width(column, width);
  const bool row_changed = owner->set_row_height(row, height);
  if (column_changed || row_changed)
    owner->relayout_window(false);
}

layout::layout(QWidget* parent, int per_line, bool vertical) : QLayout(parent), vertical(vertical), per_line(per_line)
{
  setContentsMargins(0, 0, 0, 0);
}

layout::layout(int per_line, bool vertical) : vertical(vertical), per_line(per_line)
{
  setContentsMargins(0, 0, 0, 0);
}

layout::~layout()
{
  // Map entries and the current cell that point into this layout's cells are dropped, since those
  // cells die with the layout; other entries stay.
  std::set<const cell*> own;
  for (const auto& stored : cells)
    own.insert(&stored.second);
  for (auto it = widgets_in_cells.begin(); it != widgets_in_cells.end();)
    it = own.count(it->second) ? widgets_in_cells.erase(it) : std::next(it);
  if (own.count(current_cell))
    current_cell = nullptr;
}

void layout::add_(const cell& c)
{
  // An explicit add_ may have taken the cursor's position since the last skip, so the cursor moves
  // past occupied positions before storing.
  skip_occupied();
  store(c, cursor);
  recalc_spannings();
  // This is set after recalc_spannings, whose placeholder stores overwrite last_position, so it
  // names the cell just added.
  last_position = cursor;
  grow_to(cursor);
  if (c.column_width > 0)
    column_widths[std::size_t(last_position.column)] = c.column_width;
  if (c.row_height > 0)
    row_heights[std::size_t(last_position.row)] = c.row_height;
  // A newline starts the next line: the next column in vertical mode, the next row otherwise.
  if (c.newline)
    cursor = vertical ? cell_position{cursor.column + 1, 0} : cell_position{0, cursor.row + 1};
  else
    advance_cursor();
  skip_occupied();
  relayout();
}

void layout::add_(const cell& c, unsigned column, unsigned row, bool skip_recalc)
{
  const cell_position at{int(column), int(row)};
  store(c, at);
  // recalc_spannings and fill_holes pass skip_recalc themselves, which keeps these calls from
  // recursing.
  if (!skip_recalc)
    recalc_spannings();
  grow_to(at);
  last_position = at;
  relayout();
}

void layout::recalc_spannings()
{
  std::optional<cell> placeholder; // the placeholders of one pass share its background
  for (auto& [at, c] : cells)
    for (int dc = 0; dc < c.column_span; ++dc)
      for (int dr = 0; dr < c.row_span; ++dr) {
        if (dc == 0 && dr == 0)
          continue;
        if (!placeholder) {
          placeholder.emplace();
          placeholder->covered = true;
        }
        // Map insertion keeps iterators valid, so placeholders can be stored while iterating.
        add_(*placeholder, unsigned(at.column + dc), unsigned(at.row + dr), true);
      }
  fill_holes();
}

void layout::fill_holes()
{
  for (int column = 0; column < int(column_widths.size()); ++column)
    for (int row = 0; row < int(row_heights.size()); ++row)
      if (!cells.count({column, row}))
        add_(cell(), unsigned(column), unsigned(row), true);
}

cell& layout::store(const cell& c, cell_position at)
{
  QWidget* replaced_background = nullptr;
  auto found = cells.find(at);
  if (found == cells.end()) {
    found = cells.emplace(at, c).first;
  } else {
    // The old background of a cell without content is set aside and released after the assignment,
    // once the cell no longer shows it.
    if (!found->second.content)
      replaced_background = found->second.background_widget;
    found->second = c;
  }
  cell& stored = found->second;
  // owner, column and row are set here because the copied cell carries no position; the resize
  // methods read them.
  stored.owner = this;
  stored.column = at.column;
  stored.row = at.row;
  if (stored.content) {
    adopt_widget(stored.content, parentWidget());
    widgets_in_cells[stored.content] = &stored;
    // UniqueConnection keeps a widget stored more than once from triggering repeated
    // forget_content calls.
    connect(stored.content, &QObject::destroyed, this, &layout::forget_content, Qt::UniqueConnection);
  }
  release_background(replaced_background);
  return stored;
}

// A deleted content widget leaves its cells empty, so no later pass reaches the freed widget.
// Only the pointer value is compared: the widget is already half destroyed.
void layout::forget_content(QObject* gone)
{
  for (auto& stored : cells)
    if (stored.second.content == gone)
      stored.second.content = nullptr;
  for (auto it = widgets_in_cells.begin(); it != widgets_in_cells.end(); ++it)
    if (it->first == gone) {
      if (it->second->owner == this)
        widgets_in_cells.erase(it);
      // The loop ends right after the erase, so the erased iterator is never advanced.
      break;
    }
  relayout();
}

// A filler's or placeholder's background is freed once no stored cell shows it.
void layout::release_background(QWidget* background)
{
  if (!background)
    return;
  for (const auto& stored : cells)
    if (stored.second.background_widget == background)
      return;
  delete background;
}

void layout::advance_cursor()
{
  int& along = vertical ? cursor.row : cursor.column;
  int& across = vertical ? cursor.column : cursor.row;
  ++along;
  // A per_line of 0 never wraps. Example: horizontal with per_line 3, column 2 advances to 3,
  // which wraps to column 0 of the next row.
  if (per_line != 0 && along >= per_line) {
    along = 0;
    ++across;
  }
}

void layout::skip_occupied()
{
  while (occupied(cursor))
    advance_cursor();
}

bool layout::occupied(cell_position at) const
{
  const auto found = cells.find(at);
  return found != cells.end() && counted(found->second);
}

void layout::grow_to(cell_position at)
{
  if (int(column_widths.size()) <= at.column)
    column_widths.resize(std::size_t(at.column) + 1, 0);
  if (int(row_heights.size()) <= at.row)
    row_heights.resize(std::size_t(at.row) + 1, 0);
}

void layout::relayout()
{
  // Resetting the pass counter makes setGeometry place the cells again even when the parent size
  // is unchanged.
  same_size_passes = 0;
  invalidate();
}

void layout::addItem(QLayoutItem*)
{
  // Cells must go through add_ so that they get a position, an owner and placeholders.
  throw orv::exception("This layout works different. Use add() instead.");
}

Qt::Orientations layout::expandingDirections() const
{
  return Qt::Horizontal | Qt::Vertical;
}

QSize layout::minimumSize() const
{
  return {std::accumulate(column_widths.begin(), column_widths.end(), 0),
          std::accumulate(row_heights.begin(), row_heights.end(), 0)};
}

QSize layout::sizeHint() const
{
  // Shared sizes add nothing to the minimum but 20 each to the hint: sizes {100, 0, 0} give 100
  // and 140.
  const auto hinted = [](int sum, int size) { return sum + (size != 0 ? size : 20); };
  return {std::accumulate(column_widths.begin(), column_widths.end(), 0, hinted),
          std::accumulate(row_heights.begin(), row_heights.end(), 0, hinted)};
}

int layout::count() const
{
  return int(std::count_if(cells.begin(), cells.end(), [](const auto& stored) { return counted(stored.second); }));
}

QLayoutItem* layout::itemAt(int index) const
{
  if (index < 0)
    return nullptr;
  // Walks the counted cells in row-major order, so the indexes match count().
  for (const auto& stored : cells)
    if (counted(stored.second) && index-- == 0)
      return const_cast<cell*>(&stored.second);
  return nullptr;
}

QLayoutItem* layout::takeAt(int)
{
  return nullptr;
}

// At most five passes run for one parent size unless the cells or sizes change.
void layout::setGeometry(const QRect& rect)
{
  QLayout::setGeometry(rect);
  QWidget* parent = parentWidget();
  if (!parent)
    return;
  if (parent->width() == last_parent_width && parent->height() == last_parent_height) {
    if (same_size_passes > 3)
      return;
    ++same_size_passes;
  } else {
    same_size_passes = 0;
  }
  last_parent_width = parent->width();
  last_parent_height = parent->height();
  if (row_heights.empty())
    return;
  const float share_width = share_of(last_parent_width, column_widths);
  const float share_height = share_of(last_parent_height, row_heights);
  float y = 0;
  for (int row = 0; row < int(row_heights.size()); ++row) {
    place_row(row, y, share_width, share_height);
    // Rows advance by their fixed height or by the shared one; place_row does the same for
    // columns.
    y += row_heights[std::size_t(row)] != 0 ? float(row_heights[std::size_t(row)]) : share_height;
  }
}

// Only content widgets move x on: fillers and placeholders take no space of their own.
void layout::place_row(int row, float y, float share_width, float share_height)
{
  QWidget* parent = parentWidget();
  float x = 0;
  const auto end = cells.lower_bound({0, row + 1});
  for (auto it = cells.lower_bound({0, row}); it != end; ++it) {
    cell& c = it->second;
    // A positive cell_column_width replaces the width of the cell's first column for this cell
    // only.
    const float cw = span_size(column_widths, it->first.column, c.column_span, c.cell_column_width, share_width);
    const float ch = span_size(row_heights, row, c.row_span, 0, share_height);
    const extent h = place_axis(x, cw, c.width, c.margins[cell::left], c.margins[cell::right],
                                c.paddings[cell::left], c.paddings[cell::right]);
    const extent v = place_axis(y, ch, c.height, c.margins[cell::top], c.margins[cell::bottom],
                                c.paddings[cell::top], c.paddings[cell::bottom]);
    if (c.content) {
      c.content->move(int(h.start + float(c.offset_x)), int(v.start + float(c.offset_y)));
      c.content->setFixedSize(whole(h.length), whole(v.length));
    }
    if (c.background_widget) {
      // The background covers the content plus its padding, and offset_x and offset_y move only
      // the content.
      c.background_widget->move(int(h.start - c.paddings[cell::left]), int(v.start - c.paddings[cell::top]));
      c.background_widget->setFixedSize(whole(h.length + c.paddings[cell::left] + c.paddings[cell::right]),
                                        whole(v.length + c.paddings[cell::top] + c.paddings[cell::bottom]));
      adopt_widget(c.background_widget, parent);
    }
    if (c.content) {
      adopt_widget(c.content, parent);
      // The background is adopted first and the content raised afterwards, so the content sits
      // above its background.
      c.content->raise();
      x += cw;
    }
  }
}

bool layout::set_column_width(int column, int width)
{
  // A negative column means the column of the cell added last. Returning false when nothing
  // changed lets callers skip the window nudge.
  const int index = column < 0 ? last_position.column : column;
  grow_to({index, 0});
  if (column_widths[std::size_t(index)] == width)
    return false;
  column_widths[std::size_t(index)] = width;
  relayout();
  return true;
}

bool layout::set_row_height(int row, int height)
{
  const int index = row < 0 ? last_position.row : row;
  grow_to({0, index});
  if (row_heights[std::size_t(index)] == height)
    return false;
  row_heights[std::size_t(index)] = height;
  relayout();
  return true;
}

void layout::relayout_window(bool repaint)
{
  QWidget* parent = parentWidget();
  if (!parent)
    return;
  QWidget* window = parent->window();
  const int height = window->height();
  // Resizing by one pixel and back makes Qt lay the whole window out again at its old size.
  window->resize(window->width(), height + 1);
  window->resize(window->width(), height);
  if (repaint)
    window->repaint();
}

void layout::add_cell(QWidget* widget, const std::vector<orv::property*>& options)
{
  cell c(widget);
  apply_properties(c, options);
  add_(c);
}

void layout::connect_click(QAbstractButton* button, const std::function<void()>& on_click)
{
  // The cell is looked up now, so the click handler can set current_cell to this button's cell
  // before on_click runs.
  cell* stored = widgets_in_cells[button];
  connect(button, &QAbstractButton::clicked, this, [stored, on_click] {
    current_cell = stored;
    on_click();
  });
}

QWidget* layout::holder_for(QLayout* sub_layout)
{
  auto* holder = new QWidget;
  holder->setLayout(sub_layout);
  return holder;
}
}
