#pragma once
#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>

#include <cstdint>

class images_table_model;

// The sort mode, equal to the entry index in the window's sort selector.
namespace image_sort_type
{
enum type : int
{
  filename_ascending = 0,
  filename_descending = 1,
  recording_date_ascending = 2,
  recording_date_descending = 3,
  rating_more_first = 4,
  rating_fewer_first = 5,
  user_defined = 6
};
}

// Puts the images of an images_table_model in the chosen order, reading dates and ratings
// from the metadata store at every comparison. Equal keys fall back to the file names
// ascending (the full paths for equal names). GUI thread only.
class sort_images_set_proxy_model : public QSortFilterProxyModel
{
  Q_OBJECT
public:
  sort_images_set_proxy_model(images_table_model* model, QObject* parent = nullptr);
  ~sort_images_set_proxy_model() override;

  // Stores the mode (any int; values outside 0 to 6 sort by Qt's default comparison of the
  // paths), re-sorts, and emits sort_order_changed().
  void sort_by(int mode);
  // Sorting indices: the user order for type 6, otherwise those of the proxy rows in order.
  QList<int> build_sorting_order_list(int type) const;
  // The tie-break rule: a with b, or c with d when a equals b, by the locale's collation.
  bool do_compare(QString a, QString b, QString c, QString d, bool ascending) const;

signals:
  void sort_order_changed();

protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
  // What a comparison needs of one image.
  struct sort_keys
  {
    QString path;
    QString file_name;
    int rating = 0;
    qint64 recorded = 0; // local recording time in ms since 1970; the minimum for an invalid date
  };

  // Keys are derived from the store once per image and dropped whenever the store changes.
  sort_keys keys_of(const QModelIndex& index) const;
  int user_position(const QModelIndex& index) const;

  images_table_model* source_model;
  int sort_type = image_sort_type::filename_ascending;
  mutable QHash<QString, sort_keys> key_cache;
  mutable std::uint64_t key_cache_generation = 0;
  mutable QList<int> cached_user_order;
  mutable QHash<int, int> user_positions; // sorting index to first position in the user order
};
