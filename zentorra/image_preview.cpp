#include "image_preview.h"

#include "exif_cache.h"
#include "thumbnail_picture.h"

#include "orv/decode_limit.h"
#include "orv/text_variants.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What a tile shares with its job. The job reads only the path and the cancel flag; the
// guarded pointer is read on the GUI thread alone.
struct thumbnail_job_state
{
  thumbnail_job_state(const QString& path, image_preview* owner) : file_name(path), tile(owner) {}
  const QString file_name;
  std::atomic<bool> cancel_generation{false};
  std::atomic<bool> started{false};
  QPointer<image_preview> tile;
};

// Held only by the queued task: its end, after the job ran or when the task was dropped
// from the queue, means that the job can no longer reach the tile.
struct queued_thumbnail_job
{
  explicit queued_thumbnail_job(std::shared_ptr<thumbnail_job_state> state) : job(std::move(state)) {}
  ~queued_thumbnail_job();
  std::shared_ptr<thumbnail_job_state> job;
};

// Definition order is construction order: the metadata store, the set, its lock and the
// test seam end after the pool, whose destruction lets the jobs still running finish.
namespace
{
const std::shared_ptr<exif_cache> metadata_store_kept_past_the_pool = exif_cache::instance();
}
QMutex image_preview::currently_generating_lock;
QSet<QString> image_preview::currently_generating;
std::function<void(const QString&)> image_preview::before_read_for_tests;
orv::thread_pool<void> image_preview::workers(2);
std::atomic<int> image_preview::thumbnail_generations_running{0};

namespace
{
constexpr int tile_width = 193;
constexpr int tile_height = 144;
constexpr int area_left = 24;
constexpr int area_top = 24;
constexpr int close_size = 15;
constexpr int metadata_questions = 200;
constexpr auto metadata_pause = std::chrono::milliseconds(100);

const QRect number_band(area_left, 0, thumbnail::area_width, 24);
const QRect picture_part(0, 0, thumbnail::area_width, thumbnail::area_height);
const QRect name_band(area_left, 120, thumbnail::area_width, 24);

// Runs `call` on the GUI thread; dropped when the application object is gone (process exit).
template <typename Call>
void post_to_gui(Call&& call)
{
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::forward<Call>(call), Qt::QueuedConnection);
}

// Pictures are loaded on first use, on the GUI thread.
const QImage& no_preview_picture()
{
  static const QImage picture(QStringLiteral(":/images/no_preview.png"));
  return picture;
}

const QImage& waiting_picture()
{
  static const QImage picture(QStringLiteral(":/images/preview_waiting.png"));
  return picture;
}

const QImage& close_picture()
{
  static const QImage picture(QStringLiteral(":/images/x.png"));
  return picture;
}

// Readers of the set (the rename job) wait while a file is in it.
QImage read_marked(const QString& path)
{
  {
    QMutexLocker lock(&image_preview::currently_generating_lock);
    image_preview::currently_generating.insert(path);
  }
  if (image_preview::before_read_for_tests)
    image_preview::before_read_for_tests(path);
  QImage image = thumbnail::read_image(path);
  QMutexLocker lock(&image_preview::currently_generating_lock);
  image_preview::currently_generating.remove(path);
  return image;
}

bool has_metadata(const orv::exif_tag_map& tags)
{
  const auto found = tags.find(QStringLiteral("has_data"));
  return found != tags.end() && found->second == QLatin1String("true");
}

// The file's tags once they are loaded; empty tags after giving up; nothing when cancelled.
std::optional<orv::exif_tag_map> wait_for_metadata(const thumbnail_job_state& job)
{
  const std::shared_ptr<exif_cache> cache = exif_cache::instance();
  for (int question = 0; question < metadata_questions; ++question) {
    orv::exif_tag_map tags = cache->get_tags(job.file_name);
    if (has_metadata(tags))
      return tags;
    std::this_thread::sleep_for(metadata_pause);
    if (job.cancel_generation)
      return std::nullopt;
  }
  std::cout << "Could not get exif data. Maybe needs more tries/timeout?" << std::endl;
  return orv::exif_tag_map{};
}

QString orientation_of(const orv::exif_tag_map& tags)
{
  const auto found = tags.find(QStringLiteral("orientation"));
  return found == tags.end() ? QString() : found->second;
}

void hand_over(const std::shared_ptr<thumbnail_job_state>& job, const thumbnail::picture& picture)
{
  post_to_gui([job, picture] {
    if (job->tile)
      job->tile->thumbnail_generated(picture.image, picture.offset_x, picture.offset_y);
  });
}

// A job the pool did not take: it has no thread to run it (the user's process limit: `why`),
// or it is closed (the program ends; `why` may be empty). The tile shows its no-preview picture
// and hears the job's end, as after a job that read nothing.
void job_not_started(const std::shared_ptr<thumbnail_job_state>& job, const std::string& why)
{
  if (!why.empty())
    std::cerr << QFile::encodeName(job->file_name).toStdString() +
                   " has no thumbnail: no thread could be started for it (" + why + ")\n"
              << std::flush;
  hand_over(job, thumbnail::picture());
  post_to_gui([job] {
    if (job->tile)
      emit job->tile->thumbnail_generation_done();
  });
}

// Steps of a job between its start and its end; returns early when cancelled.
void make_thumbnail(const std::shared_ptr<thumbnail_job_state>& job)
{
  QImage image = read_marked(job->file_name);
  if (job->cancel_generation)
    return;
  // Nothing to wait for or turn: the tile shows its no-preview picture at once.
  if (image.isNull())
    return hand_over(job, thumbnail::picture());
  const std::optional<orv::exif_tag_map> tags = wait_for_metadata(*job);
  if (!tags)
    return;
  // JPEGs are turned by the reader already; turning them again would undo it.
  if (!thumbnail::is_jpeg(job->file_name))
    image = thumbnail::turned_upright(std::move(image), orientation_of(*tags));
  if (job->cancel_generation)
    return;
  const thumbnail::picture picture = thumbnail::scale_into_area(image);
  if (job->cancel_generation)
    return;
  hand_over(job, picture);
}
}

queued_thumbnail_job::~queued_thumbnail_job()
{
  post_to_gui([state = job] {
    if (state->tile)
      state->tile->job_released();
  });
}

image_preview::image_preview(const QString& display_name, const QString& file_name, bool generate, int index,
                             QWidget* parent)
  : QWidget(parent), display_name(display_name), file_name(file_name), index(index), generate_thumbnail(generate),
    job(std::make_shared<thumbnail_job_state>(file_name, this))
{
  setFixedSize(tile_width, tile_height);
  // Without it a plain QWidget subclass never paints its style-sheet background.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("background-color:rgb(47,47,47);color:rgb(198,213,210);border: none;"));
  if (!generate)
    return;
  auto queued = std::make_shared<queued_thumbnail_job>(job);
  if (!workers.add_task([queued](orv::thread&) { thumbnail_job(queued->job); }))
    job_not_started(job, workers.start_failure());
}

image_preview::~image_preview()
{
  job->cancel_generation = true;
}

QRect image_preview::get_thumb_rect() const
{
  return QRect(area_left + offset_x, area_top + offset_y, thumb_width, thumb_height);
}

void image_preview::discard()
{
  job->cancel_generation = true;
  discarded = true;
  hide();
  if (!generate_thumbnail || job_over)
    deleteLater();
}

void image_preview::drop_queued_job()
{
  if (!job->started)
    job->cancel_generation = true;
}

void image_preview::cancel_job()
{
  job->cancel_generation = true;
}

void image_preview::job_released()
{
  job_over = true;
  if (discarded)
    deleteLater();
}

void image_preview::cancel_pending_preview_generation()
{
  workers.drop_queued();
}

bool image_preview::end_thumbnail_jobs()
{
  return workers.close();
}

namespace
{
// Where each character of `text` starts, then where the last one ends. A character is what the
// reader sees as one (a grapheme): a surrogate pair, a letter with its combining marks.
std::vector<int> character_bounds(const QString& text)
{
  std::vector<int> bounds{0};
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  for (int end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary())
    bounds.push_back(end);
  return bounds;
}
}

// Lengths count characters, so the cut never splits one.
QString image_preview::shortened_name(const QString& display_name, int average_char_width)
{
  const QString name = orv::without_variant_separators(display_name);
  const std::vector<int> bounds = character_bounds(name);
  const int fitting = int(std::floor(float(thumbnail::area_width) / float(average_char_width)));
  const int excess = int(bounds.size()) - 1 - fitting;
  const int base_end = QFileInfo(name).baseName().length();
  const int base_length = int(std::lower_bound(bounds.begin(), bounds.end(), base_end) - bounds.begin());
  if (excess < 4 || base_length <= excess)
    return name;
  QString shortened = name;
  const int from = (base_length - excess) / 2;
  return shortened.replace(bounds[from], bounds[from + excess] - bounds[from], QStringLiteral("..."));
}

void image_preview::thumbnail_job(const std::shared_ptr<thumbnail_job_state>& job)
{
  ++thumbnail_generations_running;
  job->started = true;
  // An allocation of this program's own that fails in the job (the tags, the turn upright, the
  // scaling; the reading tells its own) leaves the tile its no-preview picture, with a line.
  try {
    if (!job->cancel_generation)
      make_thumbnail(job);
  } catch (const std::bad_alloc&) {
    orv::report_own_memory_ran_out(job->file_name);
    try {
      hand_over(job, thumbnail::picture());
    } catch (const std::bad_alloc&) { // the tile waits on; the program goes on
    }
  }
  --thumbnail_generations_running;
  post_to_gui([job] {
    if (job->tile)
      emit job->tile->thumbnail_generation_done();
  });
}

void image_preview::index_changed(int new_index)
{
  if (new_index == index)
    return;
  index = new_index;
  update();
}

void image_preview::thumbnail_generated(QImage new_thumb, int new_offset_x, int new_offset_y)
{
  thumbnail_pending = false;
  read_failed = new_thumb.isNull();
  offset_x = new_offset_x;
  offset_y = new_offset_y;
  thumbnail = new_thumb;
  thumb_width = thumbnail.width();
  thumb_height = thumbnail.height();
  update();
}

QRect image_preview::close_rect() const
{
  const QImage& mark = close_picture();
  const QPoint top_left(area_left + thumbnail::area_width - offset_x - mark.width() / 2,
                        area_top + offset_y - mark.height() / 2);
  return QRect(top_left, QSize(close_size, close_size));
}

void image_preview::paint_index(QPainter& painter) const
{
  painter.setPen(Qt::white);
  painter.setBrush(Qt::NoBrush);
  painter.drawText(number_band, Qt::AlignCenter, QString::number(index));
}

void image_preview::paint_picture(QPainter& painter) const
{
  const QPoint area_corner(area_left, area_top);
  if (!generate_thumbnail || read_failed)
    painter.drawImage(area_corner, no_preview_picture(), picture_part);
  else if (thumbnail_pending)
    painter.drawImage(area_corner, waiting_picture(), picture_part);
  else
    painter.drawImage(area_corner + QPoint(offset_x, offset_y), thumbnail, picture_part);
}

void image_preview::paint_name(QPainter& painter) const
{
  const QString name = shortened_name(display_name, painter.fontMetrics().averageCharWidth());
  painter.drawText(name_band, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, name);
}

void image_preview::paintEvent(QPaintEvent* event)
{
  QWidget::paintEvent(event);
  QPainter painter(this);
  paint_index(painter);
  paint_picture(painter);
  painter.drawImage(close_rect().topLeft(), close_picture());
  paint_name(painter);
}

void image_preview::mousePressEvent(QMouseEvent* event)
{
  // Presses elsewhere reach the strip, which drags tiles.
  event->setAccepted(close_rect().contains(event->pos()));
}

void image_preview::mouseReleaseEvent(QMouseEvent* event)
{
  const bool on_close = close_rect().contains(event->pos());
  event->setAccepted(on_close);
  if (on_close)
    emit x_clicked(this);
}

placeholder_preview::placeholder_preview(QWidget* parent) : image_preview(QString(), QString(), false, -1, parent) {}

void placeholder_preview::set_info(const QString& name, int new_index, const QRect& rect)
{
  display_name = name;
  index = new_index;
  frame_rect = rect;
  update();
}

void placeholder_preview::paintEvent(QPaintEvent* event)
{
  QWidget::paintEvent(event);
  QPainter painter(this);
  paint_index(painter);
  painter.setPen(QPen(QBrush(Qt::white), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
  painter.drawRect(frame_rect);
  painter.setPen(Qt::white);
  paint_name(painter);
}
