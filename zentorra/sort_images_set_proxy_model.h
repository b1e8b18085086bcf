#pragma once
#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>

#include <cstdint>
#include <memory>
#include <vector>

class exif_cache;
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

// Puts the images of an images_table_model in the chosen order by the dates and ratings in
// the metadata store (recording dates compare as local calendar date and time). Equal keys
// fall back to the file names ascending (the full paths for equal names). GUI thread only.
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
  bool do_compare(const QString& a, const QString& b, const QString& c, const QString& d, bool ascending) const;

signals:
  void sort_order_changed();

protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
  // What a comparison needs of one image, small and flat: a sort touches it on every
  // comparison, so the file name is a view into the path the model holds rather than a
  // string of its own, and the recording date is packed into two numbers.
  struct sort_keys
  {
    bool known = false;
    int name_start = 0; // the file name is what follows this position in path
    int rating = 0;
    // Year, then month to second as one number; an invalid date or time orders before all
    // valid ones (a year below every int), and all invalid ones are equal.
    std::int64_t recorded_year = 0;
    std::int64_t recorded_rest = 0;
    QString path;

    bool recorded_equal(const sort_keys& other) const
    {
      return recorded_year == other.recorded_year && recorded_rest == other.recorded_rest;
    }
    bool recorded_before(const sort_keys& other) const
    {
      return recorded_year != other.recorded_year ? recorded_year < other.recorded_year
                                                  : recorded_rest < other.recorded_rest;
    }
  };

  // Keys are derived from the store once per source row and dropped whenever the store or
  // the source rows change. The checks run on every comparison, so they are kept inline.
  void drop_stale_keys() const;
  const sort_keys& keys_of(const QModelIndex& index) const;
  const sort_keys& derive_keys(const QModelIndex& index) const;
  // do_compare's rule over two images' file names and paths, without copying them.
  static bool names_before(const sort_keys& a, const sort_keys& b, bool ascending);
  int user_position(const QModelIndex& index) const;

  images_table_model* source_model;
  const std::shared_ptr<exif_cache> store; // held, so a comparison need not fetch it
  int sort_type = image_sort_type::filename_ascending;
  mutable std::vector<sort_keys> row_keys;
  mutable std::uint64_t row_keys_generation = 0;
  mutable QList<int> cached_user_order;
  mutable QHash<int, int> user_positions; // sorting index to first position in the user order
};
