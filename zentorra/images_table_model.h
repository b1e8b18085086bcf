#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include "orv/exif_tag_map.h"

#include <deque>
#include <vector>
#include <memory>

class exif_cache;
namespace orv
{
class exif_response;
}

// The images the user has loaded, in the order added, each with a sorting index that is
// unique for the model's lifetime. Adding loads each file's metadata into the store before
// the rows appear. GUI thread only.
class images_table_model : public QAbstractTableModel
{
  Q_OBJECT
public:
  explicit images_table_model(QObject* parent = nullptr);
  ~images_table_model() override;

  // Without the base's virtual row and column counts: the sorting proxy asks for two
  // indices per comparison.
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // Display role, column 0: the path; Qt::UserRole, any column: the sorting index.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Loads the metadata of every path not held yet (each once, a few reads in flight, events
  // processed between files at most every 10 ms), then appends all of them in one insertion.
  void add_images(QStringList paths);
  // Ends a running add_images without waiting for the reads in flight (ExifTool may still
  // be starting); the files of that batch are not added.
  void stop_loading();
  void remove_image(const QString& path);
  void clear_model();

  QString image_name(int row) const;
  QStringList get_file_names() const;
  // 0 for a path that was never added.
  int get_sorting_index(const QString& path) const;
  void set_user_sorting_order(const QList<int>& order);
  QList<int> get_user_sorting_order() const;

  // Reads the file's tags through ExifTool and replaces its entry in the store at once.
  static void read_exif_into_cache(exif_cache& store, const QString& path);
  // Maps ExifTool's tags of the file to the internal keys and replaces its entry.
  static void store_metadata(exif_cache& store, const QString& path, const orv::exif_tag_map& tags);

private:
  struct pending_read
  {
    QString path;
    std::shared_ptr<orv::exif_response> response; // null when the path cannot be read
  };

  QStringList new_paths_of(QStringList candidates) const;
  bool load_metadata(const QStringList& paths);
  bool read_all(const QStringList& files, std::deque<pending_read>& reads, const QPointer<images_table_model>& alive);
  void append_rows(const QStringList& paths);

  QStringList paths;
  QMap<QString, int> sorting_indices;
  QList<int> user_sorting_order;
  int next_sorting_index = 0;
  bool loading_stopped = false;
  // The reads in flight of each running add_images, oldest first: one may start inside another's
  // event processing, and each keeps its own.
  std::vector<std::shared_ptr<std::deque<pending_read>>> running_reads;
};
