#include "image_preview_list.h"

#include "image_preview.h"
#include "thumbnail_picture.h"

#include "orv/panel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace
{
constexpr int strip_height = 144;

int centre_x(const QWidget* widget)
{
  return widget->x() + widget->width() / 2;
}

// Reversed first, so that among equal centres the last one appended comes first.
template <typename Widget>
QList<Widget*> sorted_by_centre(QList<Widget*> widgets)
{
  std::reverse(widgets.begin(), widgets.end());
  std::stable_sort(widgets.begin(), widgets.end(),
                   [](const Widget* a, const Widget* b) { return centre_x(a) < centre_x(b); });
  return widgets;
}

QList<QString> paths_of(const QList<image_preview*>& tiles)
{
  QList<QString> paths;
  for (const image_preview* tile : tiles)
    paths << tile->get_file_name();
  return paths;
}
}

image_preview_list::image_preview_list(QWidget* parent) : QWidget(parent)
{
  auto* own_layout = new QHBoxLayout(this);
  own_layout->setSpacing(0);
  own_layout->setContentsMargins(0, 0, 0, 0);
  scroll_area = new QScrollArea(this);
  scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_area->setWidgetResizable(true);
  orv::style_scrollbars(scroll_area);
  own_layout->addWidget(scroll_area, 1);

  auto* container = new QWidget(scroll_area->viewport());
  container->setFixedHeight(strip_height);
  container->setStyleSheet(QStringLiteral("background: none;border: none;"));
  tiles_layout = new QHBoxLayout(container);
  tiles_layout->setSpacing(0);
  tiles_layout->setContentsMargins(0, 0, 0, 0);
  tiles_layout->addStretch(1);
  scroll_area->setWidget(container);
  // setWidget switches filling on; with "background: none" that would paint the default
  // palette behind the last tile instead of the strip's own background.
  container->setAutoFillBackground(false);

  setStyleSheet(QStringLiteral(
    "border-style:solid;border-width:3px;border-image:url(:/gui/panel/border.png) 3 stretch;background: none;"
    "alternate-background-color: rgb(68, 68, 68);background-color: rgb(38, 38, 38);"));

  insertion_indicator = new QLabel(this);
  insertion_indicator->setPixmap(QPixmap(QStringLiteral(":/images/input_marker_drag_thumbs.png")));
  insertion_indicator->hide();
  insertion_indicator->setFixedSize(15, strip_height);
  insertion_indicator->setStyleSheet(QStringLiteral("border-image: none; border: none; background: none;"));

  placeholder = new placeholder_preview(this);
  placeholder->hide();
}

void image_preview_list::add_images(const QStringList& paths)
{
  for (const QString& path : paths)
    add_image(path, -1);
}

void image_preview_list::add_image(const QString& path, int position)
{
  if (file_names.contains(path))
    return;
  file_names << path;
  const int last = tiles_layout->count() - 1;
  const int place = position >= 0 && position <= last ? position : last;
  auto* tile = new image_preview(QFileInfo(path).fileName(), path, thumbnail::has_job(path), place, nullptr);
  tiles_layout->insertWidget(place, tile);
  connect_tile(tile);
}

void image_preview_list::connect_tile(image_preview* tile)
{
  connect(tile, &image_preview::x_clicked, this,
          [this](image_preview* clicked) { emit image_deleted(clicked->get_file_name()); });
  connect(tile, &image_preview::thumbnail_generation_done, this, [this] {
    if (image_preview::thumbnail_generations_running == 0)
      emit thumbnail_generation_done();
  });
}

void image_preview_list::remove_image(const QString& path)
{
  image_preview* tile = find_tile(path);
  if (!tile)
    return;
  discard_tile(tile);
  refresh_indicies();
}

void image_preview_list::remove_image(int position)
{
  const QList<image_preview*> tiles = layout_tiles();
  if (position < 0 || position >= tiles.size())
    return;
  discard_tile(tiles.at(position));
  refresh_indicies();
}

void image_preview_list::clear()
{
  for (image_preview* tile : live_tiles())
    discard_tile(tile);
  file_names.clear();
}

void image_preview_list::discard_tile(image_preview* tile)
{
  file_names.removeAll(tile->get_file_name());
  tiles_layout->removeWidget(tile);
  tile->discard();
}

void image_preview_list::refresh_indicies()
{
  const QList<image_preview*> tiles = layout_tiles();
  for (int i = 0; i < tiles.size(); ++i)
    tiles.at(i)->index_changed(i);
}

void image_preview_list::set_preview_order(const QList<QString>& order)
{
  QHash<QString, image_preview*> by_path;
  for (image_preview* tile : live_tiles()) {
    tiles_layout->removeWidget(tile);
    by_path.insert(tile->get_file_name(), tile);
  }
  int position = 0;
  for (const QString& path : order) {
    image_preview* tile = by_path.take(path);
    if (!tile)
      continue;
    tiles_layout->insertWidget(position++, tile);
    tile->show();
  }
  for (image_preview* left_out : qAsConst(by_path))
    left_out->hide();
  refresh_indicies();
}

QList<image_preview*> image_preview_list::layout_tiles() const
{
  QList<image_preview*> tiles;
  for (int i = 0; i < tiles_layout->count() - 1; ++i) {
    auto* tile = qobject_cast<image_preview*>(tiles_layout->itemAt(i)->widget());
    if (tile && tile != placeholder)
      tiles << tile;
  }
  return tiles;
}

// The tiles in the layout, in strip order, then those that an order left out.
QList<image_preview*> image_preview_list::live_tiles() const
{
  QList<image_preview*> tiles = layout_tiles();
  const auto children = scroll_area->widget()->findChildren<image_preview*>(QString(), Qt::FindDirectChildrenOnly);
  for (image_preview* child : children)
    if (child != placeholder && !child->is_discarded() && !tiles.contains(child))
      tiles << child;
  return tiles;
}

image_preview* image_preview_list::find_tile(const QString& path) const
{
  for (image_preview* tile : live_tiles())
    if (tile->get_file_name() == path)
      return tile;
  return nullptr;
}

int image_preview_list::scroll_value() const
{
  return scroll_area->horizontalScrollBar()->value();
}

void image_preview_list::mousePressEvent(QMouseEvent* event)
{
  auto* tile = qobject_cast<image_preview*>(childAt(event->pos()));
  dragged_preview = tile != placeholder ? tile : nullptr;
  if (dragged_preview) {
    last_mouse_pos = event->pos();
    last_scroll_value = scroll_value();
  }
  event->accept();
}

void image_preview_list::mouseMoveEvent(QMouseEvent* event)
{
  if (!dragged_preview)
    return;
  if (dragged_preview_in_layout)
    begin_drag();
  QPoint moved = dragged_preview->pos() + event->pos() - last_mouse_pos;
  if (scroll_value() != last_scroll_value) {
    moved.rx() += scroll_value() - last_scroll_value;
    last_scroll_value = scroll_value();
  }
  dragged_preview->move(moved);
  last_mouse_pos = event->pos();
  handle_insertion_indicator(true);
  event->accept();
}

void image_preview_list::begin_drag()
{
  const int position = tiles_layout->indexOf(dragged_preview);
  tiles_layout->removeWidget(dragged_preview);
  placeholder->show();
  placeholder->set_info(dragged_preview->get_display_name(), dragged_preview->get_index(),
                        dragged_preview->get_thumb_rect());
  tiles_layout->insertWidget(position, placeholder);
  dragged_preview->raise();
  dragged_preview_in_layout = false;
}

void image_preview_list::mouseReleaseEvent(QMouseEvent* event)
{
  if (!dragged_preview)
    return;
  if (!dragged_preview_in_layout)
    finish_drag();
  dragged_preview = nullptr;
  event->accept();
}

void image_preview_list::finish_drag()
{
  handle_insertion_indicator(false);
  const QList<image_preview*> old_order = layout_tiles();
  tiles_layout->removeWidget(placeholder);
  placeholder->hide();
  const QList<image_preview*> sorted = sorted_by_centre(old_order + QList<image_preview*>{dragged_preview});
  tiles_layout->insertWidget(sorted.indexOf(dragged_preview), dragged_preview);
  refresh_indicies();
  tiles_layout->invalidate();
  dragged_preview_in_layout = true;
  if (sorted != old_order)
    emit preview_order_changed(paths_of(sorted));
}

void image_preview_list::handle_insertion_indicator(bool show)
{
  tiles_layout->removeWidget(insertion_indicator);
  if (!show) {
    insertion_indicator->hide();
    return;
  }
  QList<QWidget*> widgets;
  for (int i = 0; i < tiles_layout->count() - 1; ++i)
    widgets << tiles_layout->itemAt(i)->widget();
  insertion_indicator->move(last_mouse_pos.x() + scroll_value(), last_mouse_pos.y());
  widgets << insertion_indicator;
  widgets = sorted_by_centre(widgets);
  insertion_indicator->show();
  tiles_layout->insertWidget(widgets.indexOf(insertion_indicator), insertion_indicator);
}
