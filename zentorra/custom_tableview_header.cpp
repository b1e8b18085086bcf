/*
 * Turns a horizontal header into a strip of widgets. Its viewport gets a layout of two halves
 * around a 2-pixel black divider, and paintEvent draws nothing of its own, so no section titles
 * show.
 */
#include "custom_tableview_header.h"

#include "orv/combobox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>

custom_tableview_header::custom_tableview_header(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
  auto* left = new QHBoxLayout;
  left->setContentsMargins(0, 0, 0, 0);
  left->addSpacing(10);
  auto* sorted_by = new QLabel(tr("Current Name, Sorted by: "));
  sorted_by->setStyleSheet(QStringLiteral("border-width: 0px;"));
  left->addWidget(sorted_by);
  // Made without a parent; the viewport's layout reparents it, so the header owns it.
  combobox_sort = new orv::combobox(true);
  combobox_sort->setFixedSize(300, 22);
  left->addWidget(combobox_sort);
  left->addStretch();

  auto* divider = new QWidget;
  divider->setStyleSheet(QStringLiteral("background-color: black"));
  divider->setFixedWidth(2);

  auto* right = new QHBoxLayout;
  right->setContentsMargins(0, 0, 0, 0);
  right->addSpacing(10);
  right->addWidget(new QLabel(tr("Change to:")));
  right->addStretch();

  auto* outer = new QHBoxLayout;
  outer->setContentsMargins(0, 0, 0, 0);
  // Equal stretch factors give both halves the same width, whatever the table's column widths are.
  outer->addLayout(left, 1);
  outer->addWidget(divider);
  outer->addLayout(right, 1);
  viewport()->setLayout(outer);
  viewport()->setStyleSheet(QStringLiteral("border-width: 0px 0px 0px 0px;"));
  setStyleSheet(QStringLiteral("background-color: transparent;border-image: none;border-width: 0px 0px 2px 0px;"
                               "border-bottom-style: solid;border-bottom-color: black;"));
}

void custom_tableview_header::paintEvent(QPaintEvent* event)
{
  // Accepting without calling the base leaves the sections unpainted.
  event->accept();
}
