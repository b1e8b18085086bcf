#pragma once
// The horizontal, scrolled strip of thumbnail tiles; tiles can be dragged into a new order.
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLayoutItem;
class QLabel;
class QMouseEvent;
class QScrollArea;
class image_preview;
class placeholder_preview;

// Only the tiles that reach into the visible part of the strip (and one tile either side)
// are shown; the others are hidden but keep their place in the layout, so that the cost of
// painting and moving tiles follows what is visible, not how many tiles there are.
class image_preview_list : public QWidget
{
  Q_OBJECT

public:
  explicit image_preview_list(QWidget* parent = nullptr);

  void add_images(const QStringList& paths);
  // Adds one tile unless the path has one; position -1 (or out of range) means the end.
  void add_image(const QString& path, int position = -1);
  // Cancels the tile's job and removes the tile; an unknown path does nothing.
  void remove_image(const QString& path);
  void remove_image(int position);
  void clear();
  void refresh_indicies();
  // Puts the tiles into the order of the paths; paths without tile are skipped, tiles whose
  // path is missing are hidden until an order names them again.
  void set_preview_order(const QList<QString>& order);
  // Drops the queued thumbnail jobs of the tiles of these (clean) paths; jobs already running
  // go on.
  void drop_queued_thumbnails(const QStringList& paths);
  // Cancels the thumbnail jobs of every tile, running ones included.
  void cancel_thumbnails();

signals:
  void preview_order_changed(QList<QString> sorting_order);
  void image_deleted(QString file_name);
  // Comes at least once after the last running thumbnail job has ended.
  void thumbnail_generation_done();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void handle_insertion_indicator(bool show);
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QList<image_preview*> layout_tiles() const;
  QList<image_preview*> live_tiles() const;
  image_preview* find_tile(const QString& path) const;
  void discard_tile(image_preview* tile);
  QHash<image_preview*, QLayoutItem*> take_tile_items();
  void connect_tile(image_preview* tile);
  int scroll_value() const;
  void begin_drag();
  void finish_drag();
  // Shows the tiles of the layout that reach into the viewport and hides the rest.
  void realise_visible_tiles();
  bool scroll_sideways(QEvent* event);

  QHBoxLayout* tiles_layout = nullptr;
  image_preview* dragged_preview = nullptr;
  bool dragged_preview_in_layout = true;
  QPoint last_mouse_pos;
  QLabel* insertion_indicator = nullptr;
  QScrollArea* scroll_area = nullptr;
  int last_scroll_value = -1;
  placeholder_preview* placeholder = nullptr;
  QSet<QString> file_names;
  QList<QPointer<image_preview>> realised; // the tiles shown by the last realise_visible_tiles
  bool realising = false;
};
