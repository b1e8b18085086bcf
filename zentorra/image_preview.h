#pragma once
// One tile of the thumbnail strip and the background jobs that make its picture.
#include <QImage>
#include <QMutex>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWidget>

#include "orv/thread_pool.h"

#include <atomic>
#include <functional>
#include <memory>

struct thumbnail_job_state;

// A 193 x 144 tile: position number, picture, shortened file name and a close mark.
// Lives on the GUI thread. Its job reaches it only through a guarded pointer on the GUI
// thread, so the tile may be destroyed at any time; discard() keeps it alive until its job
// can no longer reach it, so that the end of the job is still reported.
class image_preview : public QWidget
{
  Q_OBJECT

public:
  // Queues the tile's thumbnail job when `generate` is true. Where the pool has no thread to run
  // it (the user's process limit), the tile shows its no-preview picture and the job's end is
  // reported, with a line on standard error.
  image_preview(const QString& display_name, const QString& file_name, bool generate, int index,
                QWidget* parent = nullptr);
  ~image_preview() override;

  int get_index() const { return index; }
  QString get_file_name() const { return file_name; }
  QString get_display_name() const { return display_name; }
  bool is_pending() const { return thumbnail_pending; }
  bool is_discarded() const { return discarded; }
  // The delivered picture, in tile coordinates.
  QRect get_thumb_rect() const;

  // Cancels the job, hides the tile and deletes it later, once its job has ended or was
  // dropped from the queue. GUI thread.
  void discard();
  // Cancels the job while it still waits in the queue, so that it ends without reading the
  // file; a job that has started goes on. GUI thread.
  void drop_queued_job();
  // Cancels the job, queued or running; a running job ends at its next check. GUI thread.
  void cancel_job();

  // Drops every job still waiting in the pool's queue; running jobs go on. GUI thread.
  static void cancel_pending_preview_generation();
  // Closes the pool once the event loop has ended, before the application object goes: the
  // queue is dropped and no job is taken any more. True when every worker has left; false
  // while a job still runs (inside a decoder, which cannot be interrupted). GUI thread.
  static bool end_thumbnail_jobs();

  // The display name as drawn: without Qt's variant separators, shortened around the middle
  // of its base name so that it fits the picture width at `average_char_width` pixels per
  // character.
  static QString shortened_name(const QString& display_name, int average_char_width);

  // Runs on a pool thread: reads, waits for the metadata, turns upright, scales and hands
  // the picture to the tile; every job ends by lowering the count and then reporting
  // thumbnail_generation_done on the GUI thread.
  static void thumbnail_job(const std::shared_ptr<thumbnail_job_state>& job);

  // The set and its lock are made before the pool, so they outlive every job.
  static QMutex currently_generating_lock;
  static QSet<QString> currently_generating;
  static orv::thread_pool<void> workers;
  static std::atomic<int> thumbnail_generations_running;
  // Test seam: called on the pool thread with the path just before a job reads the file,
  // so that a test can hold a decode. Set it only while no job runs.
  static std::function<void(const QString&)> before_read_for_tests;

signals:
  void x_clicked(image_preview* preview);
  // Delivered on the GUI thread after the job has lowered thumbnail_generations_running.
  void thumbnail_generation_done();

public slots:
  void index_changed(int new_index);
  void thumbnail_generated(QImage new_thumb, int offset_x, int offset_y);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  void paint_index(QPainter& painter) const;
  void paint_name(QPainter& painter) const;

  QString display_name;
  QString file_name;
  int index;

private:
  friend struct queued_thumbnail_job;
  void job_released();
  QRect close_rect() const;
  void paint_picture(QPainter& painter) const;

  QImage thumbnail;
  int offset_x = 0;
  int offset_y = 0;
  int thumb_width = 0;
  int thumb_height = 0;
  bool generate_thumbnail;
  bool thumbnail_pending = true;
  bool read_failed = false; // the job delivered no picture: the file could not be read
  bool job_over = false;
  bool discarded = false;
  std::shared_ptr<thumbnail_job_state> job;
};

// Marks the landing place of a dragged tile: its number, name and a dashed outline.
class placeholder_preview : public image_preview
{
public:
  explicit placeholder_preview(QWidget* parent = nullptr);
  void set_info(const QString& name, int new_index, const QRect& rect);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QRect frame_rect;
};
