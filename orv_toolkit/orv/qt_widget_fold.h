#pragma once
// A fold built from the cell-grid layout: a header with a button and a title over a
// content grid. Placed in a cell of an outer orv::qt::layout, folding shrinks that outer
// row to the header's height and unfolding gives it its height back. GUI thread only.
#include <QWidget>

class QPushButton;

namespace orv::qt
{
class cell;
class layout;

class widget_fold : public QWidget
{
  Q_OBJECT
public:
  // `button` may be null: the fold then makes its own "fold"/"unfold" button. The
  // double has no effect. The fold has no parent: the caller places it.
  widget_fold(const QString& title, QPushButton* button, double unused, int folded_height);

  orv::qt::layout* grid;
  bool own_button;
  bool closed = false;
  int folded_height;
  int unfolded_height = 25;
  cell* fold_cell = nullptr; // never set: the own cell is looked up at each use
  orv::qt::layout* title_grid;
  orv::qt::layout* content_grid;
  double unused_resize_argument;
  QPushButton* button;

signals:
  void folded(bool closed);

private:
  // This fold's cell in the outer layout; null while the fold is not placed in one.
  cell* own_cell() const;
  void on_click();
  void fit_content_to_outer_row();
};
}
