/*
 * Sorts the rows of an images_table_model by file name, recording date, rating or a user-given
 * order, deciding each pair in lessThan. For the name, date and rating modes, each source row's
 * keys are read once from the shared metadata store into row_keys and reused across comparisons.
 * The source model's insert, remove, reset and layout signals empty that vector, and a new store
 * generation refills it. For the user order, a hash from sorting index to first position is
 * rebuilt whenever the source returns a different list.
 */
#include "sort_images_set_proxy_model.h"

#include "exif_cache.h"
#include "images_table_model.h"

#include <QDateTime>

#include <limits>


namespace
{
// Keys as QStringLiteral: a key from a char pointer would be a new string on every lookup.
int number(const orv::exif_tag_map& tags, const QString& key)
{
  const auto it = tags.find(key);
  // A missing tag gives 0, as does text that toInt cannot parse, so an image without a rating
  // sorts as rating 0.
  return it == tags.end() ? 0 : it->second.toInt();
}

// The tie-break rule: a with b, or c with d when a equals b, by the locale's collation.
bool ordered(const QStringRef& a, const QStringRef& b, const QStringRef& c, const QStringRef& d, bool ascending)
{
  // The second pair decides only when the first is equal, so two "a.jpg" files in different
  // folders fall back to their full paths.
  const int result = a == b ? QStringRef::localeAwareCompare(c, d) : QStringRef::localeAwareCompare(a, b);
  return ascending ? result < 0 : result > 0;
}

}

sort_images_set_proxy_model::sort_images_set_proxy_model(images_table_model* model, QObject* parent)
  : QSortFilterProxyModel(parent), source_model(model), store(exif_cache::instance())
{
  setSourceModel(model);
  if (!model)
    return;
  // Emptying before the rows change keeps keys_of from indexing keys sized for the old rows; an
  // empty vector makes drop_stale_keys refill it on the next comparison.
  const auto drop_keys = [this] { row_keys.clear(); };
  connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, drop_keys);
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, drop_keys);
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, drop_keys);
  connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, drop_keys);
}

sort_images_set_proxy_model::~sort_images_set_proxy_model() = default;

void sort_images_set_proxy_model::sort_by(int mode)
{
  sort_type = mode;
  // The direction lives in the mode, so sort is always called ascending on column 0; invalidate
  // makes the re-sort happen even when column and order are unchanged.
  invalidate();
  sort(0, Qt::AscendingOrder);
  emit sort_order_changed();
}

QList<int> sort_images_set_proxy_model::build_sorting_order_list(int type) const
{
  if (type == image_sort_type::user_defined)
    return source_model ? source_model->get_user_sorting_order() : QList<int>();
  QList<int> order;
  // Column 1's UserRole value of each proxy row, top to bottom, so the list follows the current
  // sort.
  for (int row = 0; row < rowCount(); ++row)
    order.append(index(row, 1).data(Qt::UserRole).toInt());
  return order;
}

bool sort_images_set_proxy_model::do_compare(const QString& a, const QString& b, const QString& c, const QString& d,
                                             bool ascending) const
{
  return ordered(QStringRef(&a), QStringRef(&b), QStringRef(&c), QStringRef(&d), ascending);
}

bool sort_images_set_proxy_model::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
  if (sort_type < image_sort_type::filename_ascending || sort_type > image_sort_type::user_defined)
    return QSortFilterProxyModel::lessThan(left, right);
  if (sort_type == image_sort_type::user_defined)
    return user_position(left) < user_position(right);
  // Runs before either reference is taken, because only this step resizes row_keys; keys_of and
  // derive_keys write elements in place, so l stays valid while r is derived.
  drop_stale_keys();
  const sort_keys& l = keys_of(left);
  const sort_keys& r = keys_of(right);
  switch (sort_type) {
  case image_sort_type::filename_descending:
    return names_before(l, r, false);
  case image_sort_type::recording_date_ascending:
    return !l.recorded_equal(r) ? l.recorded_before(r) : names_before(l, r, true);
  case image_sort_type::recording_date_descending:
    // Descending by date, but ties still go by name ascending.
    return !l.recorded_equal(r) ? r.recorded_before(l) : names_before(l, r, true);
  case image_sort_type::rating_more_first:
    return l.rating != r.rating ? l.rating > r.rating : names_before(l, r, true);
  case image_sort_type::rating_fewer_first:
    return l.rating != r.rating ? l.rating < r.rating : names_before(l, r, true);
  default:
    return names_before(l, r, true);
  }
}

bool sort_images_set_proxy_model::names_before(const sort_keys& a, const sort_keys& b, bool ascending)
{
  // Without a '/', lastIndexOf gives -1 and name_start 0, so the whole path is the name.
  return ordered(QStringRef(&a.path, a.name_start, a.path.size() - a.name_start),
                 QStringRef(&b.path, b.name_start, b.path.size() - b.name_start), QStringRef(&a.path),
                 QStringRef(&b.path), ascending);
}

// Sizes the keys before a comparison takes references into them; the source rows' signals
// empty them.
void sort_images_set_proxy_model::drop_stale_keys() const
{
  const auto generation = store->generation();
  if (generation == row_keys_generation && !row_keys.empty())
    return;
  row_keys.assign(source_model ? size_t(source_model->rowCount()) : 0, sort_keys());
  row_keys_generation = generation;
}

inline const sort_images_set_proxy_model::sort_keys& sort_images_set_proxy_model::keys_of(
    const QModelIndex& index) const
{
  const size_t row = size_t(index.row());
  if (row < row_keys.size() && row_keys[row].known)
    return row_keys[row];
  return derive_keys(index);
}

const sort_images_set_proxy_model::sort_keys& sort_images_set_proxy_model::derive_keys(const QModelIndex& index) const
{
  static const sort_keys none;
  // A row outside the vector gets shared default keys with an empty path, rating 0 and recorded
  // fields 0.
  if (index.row() < 0 || size_t(index.row()) >= row_keys.size())
    return none;
  sort_keys& keys = row_keys[size_t(index.row())];
  keys.known = true;
  keys.path = index.data().toString();
  keys.name_start = keys.path.lastIndexOf(QLatin1Char('/')) + 1;
  const auto shared = store->get_shared_tags(keys.path);
  static const orv::exif_tag_map no_tags;
  const orv::exif_tag_map& tags = shared ? *shared : no_tags;
  keys.rating = number(tags, QStringLiteral("rating"));
  const int year = number(tags, QStringLiteral("rec_year"));
  const int month = number(tags, QStringLiteral("rec_month"));
  const int day = number(tags, QStringLiteral("rec_day"));
  const int hour = number(tags, QStringLiteral("rec_hour"));
  const int minute = number(tags, QStringLiteral("rec_minute"));
  const int second = number(tags, QStringLiteral("rec_second"));
  if (QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second)) {
    keys.recorded_year = year;
    // For 2021-03-05 14:07:09 this gives 305, 30514, 3051407, then 305140709, computed in 64 bits
    // by the LL literal.
    keys.recorded_rest = ((((month * 100LL + day) * 100 + hour) * 100 + minute) * 100) + second;
  } else {
    // The lowest 64-bit value puts images with an invalid date or time before every valid one.
    keys.recorded_year = std::numeric_limits<std::int64_t>::min();
    keys.recorded_rest = 0;
  }
  return keys;
}

// The first position of the image's sorting index in the user order, -1 when it is not in it.
int sort_images_set_proxy_model::user_position(const QModelIndex& index) const
{
  const QList<int> order = source_model ? source_model->get_user_sorting_order() : QList<int>();
  if (order != cached_user_order) {
    cached_user_order = order;
    user_positions.clear();
    // Walking from the end lets the earliest position overwrite later ones: order [7, 3, 7] stores
    // 7→2, 3→1, then 7→0.
    for (int i = order.size() - 1; i >= 0; --i)
      user_positions.insert(order.at(i), i);
  }
  // An image absent from the user order gets -1 and sorts before every listed one.
  return user_positions.value(index.data(Qt::UserRole).toInt(), -1);
}
