#include "image_preview_list.h"

#include "image_preview.h"
#include "thumbnail_picture.h"

#include "orv/panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace
{
constexpr int strip_height = 144;
// Tiles shown beyond each edge of the viewport, so that a small scroll shows no gap.
constexpr int realise_margin = 193;

// Tells the strip after every placement of the tiles, which is when their positions change,
// and whether the positions are current: a tile not placed yet reports a position that the
// strip must not act on.
class tiles_box_layout : public QHBoxLayout
{
public:
  tiles_box_layout(QWidget* parent, std::function<void()> on_placed)
    : QHBoxLayout(parent), on_placed(std::move(on_placed))
  {
  }

  void setGeometry(const QRect& rect) override
  {
    QHBoxLayout::setGeometry(rect);
    placed = true;
    on_placed();
  }

  void invalidate() override
  {
    placed = false;
    QHBoxLayout::invalidate();
  }

  bool placed = false;

private:
  std::function<void()> on_placed;
};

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
  tiles_layout = new tiles_box_layout(container, [this] { realise_visible_tiles(); });
  tiles_layout->setSpacing(0);
  tiles_layout->setContentsMargins(0, 0, 0, 0);
  tiles_layout->addStretch(1);
  scroll_area->setWidget(container);
  scroll_area->viewport()->installEventFilter(this);
  connect(scroll_area->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &image_preview_list::realise_visible_tiles);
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
  file_names.insert(path);
  const int last = tiles_layout->count() - 1;
  const int place = position >= 0 && position <= last ? position : last;
  // Made inside the strip at once: the layout would otherwise reparent it, and reparenting a
  // widget with a style sheet of its own re-polishes it, ten times the cost of the tile.
  auto* tile = new image_preview(QFileInfo(path).fileName(), path, thumbnail::has_job(path), place,
                                 tiles_layout->parentWidget());
  // Hidden until it reaches into the viewport; it keeps its place in the layout meanwhile.
  QSizePolicy policy = tile->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  tile->setSizePolicy(policy);
  tile->hide();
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
  const QList<image_preview*> tiles = live_tiles();
  qDeleteAll(take_tile_items());
  for (image_preview* tile : tiles)
    tile->discard();
  file_names.clear();
}

// Takes the items of the tiles out of the layout, from the back: QLayout::removeWidget scans
// the whole layout for every widget, which a strip of many tiles cannot afford.
QHash<image_preview*, QLayoutItem*> image_preview_list::take_tile_items()
{
  QHash<image_preview*, QLayoutItem*> items;
  for (int i = tiles_layout->count() - 2; i >= 0; --i) {
    auto* tile = qobject_cast<image_preview*>(tiles_layout->itemAt(i)->widget());
    if (tile && tile != placeholder)
      items.insert(tile, tiles_layout->takeAt(i));
  }
  return items;
}

void image_preview_list::discard_tile(image_preview* tile)
{
  file_names.remove(tile->get_file_name());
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
  for (image_preview* tile : live_tiles())
    by_path.insert(tile->get_file_name(), tile);
  QHash<image_preview*, QLayoutItem*> items = take_tile_items();
  int position = 0;
  for (const QString& path : order) {
    image_preview* tile = by_path.take(path);
    if (!tile)
      continue;
    if (QLayoutItem* item = items.take(tile))
      tiles_layout->insertItem(position++, item);
    else
      tiles_layout->insertWidget(position++, tile);
  }
  qDeleteAll(items);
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
  const QSet<image_preview*> in_layout(tiles.begin(), tiles.end());
  const auto children = scroll_area->widget()->findChildren<image_preview*>(QString(), Qt::FindDirectChildrenOnly);
  for (image_preview* child : children)
    if (child != placeholder && !child->is_discarded() && !in_layout.contains(child))
      tiles << child;
  return tiles;
}

void image_preview_list::drop_queued_thumbnails(const QStringList& paths)
{
  const QSet<QString> wanted(paths.begin(), paths.end());
  for (image_preview* tile : live_tiles())
    if (wanted.contains(QDir::cleanPath(tile->get_file_name())))
      tile->drop_queued_job();
}

void image_preview_list::cancel_thumbnails()
{
  for (image_preview* tile : live_tiles())
    tile->cancel_job();
}

void image_preview_list::realise_visible_tiles()
{
  // Until the layout has placed new tiles, and while the container is still narrower than
  // the tiles (the scroll area widens it next), their positions mean nothing; the layout
  // calls back once they do.
  if (realising || !static_cast<tiles_box_layout*>(tiles_layout)->placed ||
      tiles_layout->geometry().width() < tiles_layout->minimumSize().width())
    return;
  realising = true;
  const int left = scroll_value() - realise_margin;
  const int right = scroll_value() + scroll_area->viewport()->width() + realise_margin;
  QList<QPointer<image_preview>> shown;
  for (int i = 0; i < tiles_layout->count() - 1; ++i) {
    QLayoutItem* item = tiles_layout->itemAt(i);
    auto* tile = qobject_cast<image_preview*>(item->widget());
    if (tile && tile != placeholder && item->geometry().right() >= left && item->geometry().left() <= right)
      shown << tile;
  }
  // Each tile shown would have the layout place every tile at once; one placement after
  // the loop is enough.
  tiles_layout->setEnabled(false);
  for (const QPointer<image_preview>& tile : qAsConst(shown))
    tile->show();
  tiles_layout->setEnabled(true);
  // The dragged tile stays shown while it is out of the layout.
  for (const QPointer<image_preview>& tile : qAsConst(realised)) {
    if (!tile || shown.contains(tile))
      continue;
    if (tile == dragged_preview && !dragged_preview_in_layout)
      shown << tile;
    else
      tile->hide();
  }
  realised = shown;
  realising = false;
}

bool image_preview_list::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == scroll_area->viewport()) {
    if (event->type() == QEvent::Resize)
      realise_visible_tiles();
    else if (event->type() == QEvent::Wheel)
      return scroll_sideways(event);
  }
  return QWidget::eventFilter(watched, event);
}

// Most mice have only a vertical wheel: it scrolls the strip sideways.
bool image_preview_list::scroll_sideways(QEvent* event)
{
  auto* wheel = static_cast<QWheelEvent*>(event);
  if (wheel->angleDelta().y() == 0 || wheel->angleDelta().x() != 0)
    return false;
  QWheelEvent sideways(wheel->position(), wheel->globalPosition(), wheel->pixelDelta().transposed(),
                       wheel->angleDelta().transposed(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                       wheel->inverted(), wheel->source());
  QCoreApplication::sendEvent(scroll_area->horizontalScrollBar(), &sideways);
  return true;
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
  if (!show) {
    tiles_layout->removeWidget(insertion_indicator);
    insertion_indicator->hide();
    return;
  }
  // The marker's place is the number of layout widgets whose centre lies left of its own
  // centre at the mouse (it goes first among equal centres). Counting instead of sorting, and
  // leaving the layout alone while the place stays, keeps a drag smooth over many tiles:
  // each change of the layout places every tile again.
  const int left = last_mouse_pos.x() + scroll_value();
  const int centre = left + insertion_indicator->width() / 2;
  int place = 0;
  for (int i = 0; i < tiles_layout->count() - 1; ++i) {
    const QWidget* widget = tiles_layout->itemAt(i)->widget();
    if (widget != insertion_indicator && centre_x(widget) < centre)
      ++place;
  }
  if (insertion_indicator->isVisibleTo(this) && tiles_layout->indexOf(insertion_indicator) == place)
    return;
  tiles_layout->removeWidget(insertion_indicator);
  insertion_indicator->move(left, last_mouse_pos.y());
  insertion_indicator->show();
  tiles_layout->insertWidget(place, insertion_indicator);
}
