/*
 * Sets up the preview table so that clicks and tab presses neither select its rows nor give it
 * focus.
 */
#include "filenames_tableview.h"

filenames_tableview::filenames_tableview(QWidget* parent) : QTableView(parent)
{
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
}
