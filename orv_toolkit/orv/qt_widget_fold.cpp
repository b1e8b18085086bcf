#include "orv/qt_widget_fold.h"

#include "orv/qt_layout.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace
{
// Height of `c`'s row in its layout; a negative row means the layout's last one.
int row_height_of(const orv::qt::cell& c)
{
  const int row = c.row < 0 ? c.owner->last_position.row : c.row;
  const auto& heights = c.owner->row_heights;
  return row >= 0 && row < int(heights.size()) ? heights[std::size_t(row)] : 0;
}
}

namespace orv::qt
{
widget_fold::widget_fold(const QString& title, QPushButton* button, double unused, int folded_height)
    : grid(new orv::qt::layout(2, false)), own_button(button == nullptr), folded_height(folded_height),
      title_grid(new orv::qt::layout(1, false)), content_grid(new orv::qt::layout(1, false)), unused_resize_argument(unused),
      button(button ? button : new QPushButton(tr("fold")))
{
  grid->add(this->button, [this] { on_click(); }, (property::row_height = folded_height));
  const int hint_width = this->button->sizeHint().width();
  grid->set_column_width(0, hint_width != 0 ? hint_width - 20 : folded_height);

  auto* title_holder = new QWidget;
  title_holder->setLayout(title_grid);
  grid->add(title_holder, 1, 0);
  if (!title.isEmpty())
    title_grid->add(new QLabel(title));

  grid->add(content_grid, (property::column_span = 2), (property::height = 400), (property::margin_top = 0));

  // The caller places the fold after construction; its outer row is known only then.
  QTimer::singleShot(0, this, [this] { fit_content_to_outer_row(); });
  QTimer::singleShot(0, this, [this] { fit_content_to_outer_row(); });

  setLayout(grid);
  QWidget* top = window();
  const int height = top->height();
  top->resize(top->width(), height + 1);
  top->resize(top->width(), height);
  top->repaint();
}

cell* widget_fold::own_cell() const
{
  const auto found = orv::qt::layout::widgets_in_cells.find(const_cast<widget_fold*>(this));
  if (found == orv::qt::layout::widgets_in_cells.end())
    return nullptr;
  cell* c = found->second;
  return c->content == this && c->owner ? c : nullptr;
}

// Outside any layout the fold still switches state and reports it; there is no row to resize.
void widget_fold::on_click()
{
  closed = !closed;
  cell* own = own_cell();
  if (closed && own)
    unfolded_height = row_height_of(*own);
  if (own_button)
    button->setText(closed ? tr("unfold") : tr("fold"));
  if (own)
    own->resize_row(closed ? folded_height : unfolded_height, float(unused_resize_argument));
  emit folded(closed);
}

void widget_fold::fit_content_to_outer_row()
{
  cell* own = own_cell();
  const auto content = grid->cells.find({0, 1});
  if (!own || content == grid->cells.end())
    return;
  // The header takes `folded_height` of the outer row; the content keeps the rest also
  // while folded, so folding clips it instead of squeezing it.
  content->second.height = float(row_height_of(*own) - folded_height);
  grid->relayout();
}
}
