#include "images_table_model.h"

#include "exif_cache.h"

#include <algorithm>
#include "exif_tag_mapping.h"

#include "orv/exiftool.h"
#include "orv/scope_timer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <deque>

images_table_model::images_table_model(QObject* parent) : QAbstractTableModel(parent) {}

images_table_model::~images_table_model() = default;

QModelIndex images_table_model::index(int row, int column, const QModelIndex& parent) const
{
  if (parent.isValid() || row < 0 || column < 0 || row >= paths.size() || column >= 2)
    return {};
  return createIndex(row, column);
}

int images_table_model::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : paths.size();
}

int images_table_model::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : 2;
}

QVariant images_table_model::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || index.row() >= paths.size())
    return {};
  const QString& path = paths.at(index.row());
  if (role == Qt::DisplayRole && index.column() == 0)
    return path;
  if (role == Qt::UserRole)
    return sorting_indices.value(path, 0);
  return {};
}

// Each path once, and none that the model already holds.
QStringList images_table_model::new_paths_of(QStringList candidates) const
{
  candidates.removeDuplicates();
  const QSet<QString> held(paths.begin(), paths.end());
  QStringList fresh;
  for (const QString& path : candidates)
    if (!held.contains(path))
      fresh.append(path);
  return fresh;
}

void images_table_model::add_images(QStringList candidates)
{
  QStringList fresh = new_paths_of(candidates);
  if (fresh.isEmpty())
    return;
  orv::scope_timer timer;
  timer.enabled = false;
  qInfo("Loading EXIF information of %i files.", fresh.size());
  if (!load_metadata(fresh))
    return;
  // Events processed while loading may have added some of these paths already.
  fresh = new_paths_of(fresh);
  append_rows(fresh);
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - timer.start);
  const float seconds = float(elapsed.count()) / 1000000.0f;
  qInfo("Loaded EXIF information in %f seconds (avg: %f/sec)", double(seconds), double(float(fresh.size()) / seconds));
}

namespace
{
// Reads kept in flight, so that ExifTool always has the next command while a reply is
// handled here; it answers them in order.
constexpr std::size_t reads_in_flight = 4;
// Between files, pending events are processed at most this often: processing them for
// every file would cost more than the file itself in large batches.
constexpr qint64 event_interval_ms = 10;

orv::exif_response_ptr start_read(const QString& path)
{
  return orv::exiftool::start_read_tags(QFileInfo(path).absoluteFilePath());
}
}

void images_table_model::stop_loading()
{
  loading_stopped = true;
  for (const auto& reads : running_reads) {
    for (const pending_read& read : *reads)
      if (read.response)
        read.response->abort();
    reads->clear();
  }
}

// Runs the event loop between files, which may delete the model, stop the batch, or start
// another load: false when the model went or the batch was stopped.
bool images_table_model::load_metadata(const QStringList& files)
{
  QPointer<images_table_model> alive(this);
  loading_stopped = false;
  const auto reads = std::make_shared<std::deque<pending_read>>();
  running_reads.push_back(reads);
  const bool loaded = read_all(files, *reads, alive);
  if (alive)
    running_reads.erase(std::find(running_reads.begin(), running_reads.end(), reads));
  return loaded;
}

bool images_table_model::read_all(const QStringList& files, std::deque<pending_read>& reads,
                                  const QPointer<images_table_model>& alive)
{
  const auto store = exif_cache::instance();
  int next = 0;
  QDeadlineTimer events_due(0); // after the first file, then at most every 10 ms
  while (next < files.size() || !reads.empty()) {
    for (; next < files.size() && reads.size() < reads_in_flight; ++next)
      reads.push_back({files.at(next), start_read(files.at(next))});
    const pending_read read = reads.front();
    const orv::exif_tag_map tags = orv::exiftool::finish_read_tags(read.response);
    // The wait processes events too.
    if (!alive || loading_stopped)
      return false;
    reads.pop_front();
    store_metadata(*store, read.path, tags);
    if (!events_due.hasExpired())
      continue;
    QCoreApplication::processEvents();
    events_due.setRemainingTime(event_interval_ms);
    if (!alive || loading_stopped)
      return false;
  }
  return true;
}

void images_table_model::append_rows(const QStringList& files)
{
  if (files.isEmpty())
    return;
  beginInsertRows({}, paths.size(), paths.size() + files.size() - 1);
  for (const QString& path : files)
    sorting_indices[path] = next_sorting_index++;
  paths.append(files);
  endInsertRows();
}

void images_table_model::remove_image(const QString& path)
{
  const int row = paths.indexOf(path);
  if (row < 0)
    return;
  beginRemoveRows({}, row, row);
  paths.removeAt(row);
  endRemoveRows();
}

void images_table_model::clear_model()
{
  beginResetModel();
  paths.clear();
  sorting_indices.clear();
  user_sorting_order.clear();
  endResetModel();
}

QString images_table_model::image_name(int row) const
{
  return paths.value(row);
}

QStringList images_table_model::get_file_names() const
{
  return paths;
}

int images_table_model::get_sorting_index(const QString& path) const
{
  return sorting_indices.value(path, 0);
}

void images_table_model::set_user_sorting_order(const QList<int>& order)
{
  user_sorting_order = order;
}

QList<int> images_table_model::get_user_sorting_order() const
{
  return user_sorting_order;
}

// ExifTool gets the absolute form of the path, so no path can read as an option.
void images_table_model::read_exif_into_cache(exif_cache& store, const QString& path)
{
  store_metadata(store, path, orv::exiftool::read_tags(QFileInfo(path).absoluteFilePath(), false, false));
}

void images_table_model::store_metadata(exif_cache& store, const QString& path, const orv::exif_tag_map& tags)
{
  store.set_tags(path, exif_tag_mapping::internal_keys(path, tags));
}
