#include "sort_images_set_proxy_model.h"

#include "exif_cache.h"
#include "images_table_model.h"

#include <QDateTime>
#include <QFileInfo>


namespace
{
int number(const orv::exif_tag_map& tags, const char* key)
{
  const auto it = tags.find(QLatin1String(key));
  return it == tags.end() ? 0 : it->second.toInt();
}

}

sort_images_set_proxy_model::sort_images_set_proxy_model(images_table_model* model, QObject* parent)
  : QSortFilterProxyModel(parent), source_model(model), store(exif_cache::instance())
{
  setSourceModel(model);
  if (!model)
    return;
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
  invalidate();
  sort(0, Qt::AscendingOrder);
  emit sort_order_changed();
}

QList<int> sort_images_set_proxy_model::build_sorting_order_list(int type) const
{
  if (type == image_sort_type::user_defined)
    return source_model ? source_model->get_user_sorting_order() : QList<int>();
  QList<int> order;
  for (int row = 0; row < rowCount(); ++row)
    order.append(index(row, 1).data(Qt::UserRole).toInt());
  return order;
}

bool sort_images_set_proxy_model::do_compare(const QString& a, const QString& b, const QString& c, const QString& d,
                                             bool ascending) const
{
  const int result = a == b ? QString::localeAwareCompare(c, d) : QString::localeAwareCompare(a, b);
  return ascending ? result < 0 : result > 0;
}

bool sort_images_set_proxy_model::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
  if (sort_type < image_sort_type::filename_ascending || sort_type > image_sort_type::user_defined)
    return QSortFilterProxyModel::lessThan(left, right);
  if (sort_type == image_sort_type::user_defined)
    return user_position(left) < user_position(right);
  drop_stale_keys();
  const sort_keys& l = keys_of(left);
  const sort_keys& r = keys_of(right);
  const auto by_name = [&] { return do_compare(l.file_name, r.file_name, l.path, r.path, true); };
  switch (sort_type) {
  case image_sort_type::filename_descending:
    return do_compare(l.file_name, r.file_name, l.path, r.path, false);
  case image_sort_type::recording_date_ascending:
    return l.recorded != r.recorded ? recorded_before(l, r) : by_name();
  case image_sort_type::recording_date_descending:
    return l.recorded != r.recorded ? recorded_before(r, l) : by_name();
  case image_sort_type::rating_more_first:
    return l.rating != r.rating ? l.rating > r.rating : by_name();
  case image_sort_type::rating_fewer_first:
    return l.rating != r.rating ? l.rating < r.rating : by_name();
  default:
    return by_name();
  }
}

void sort_images_set_proxy_model::drop_stale_keys() const
{
  const auto generation = store->generation();
  const size_t rows = source_model ? size_t(source_model->rowCount()) : 0;
  if (generation == row_keys_generation && row_keys.size() == rows)
    return;
  row_keys.assign(rows, sort_keys());
  row_keys_generation = generation;
}

const sort_images_set_proxy_model::sort_keys& sort_images_set_proxy_model::keys_of(const QModelIndex& index) const
{
  static const sort_keys none;
  if (index.row() < 0 || size_t(index.row()) >= row_keys.size())
    return none;
  sort_keys& keys = row_keys[size_t(index.row())];
  if (keys.known)
    return keys;
  keys.known = true;
  keys.path = index.data().toString();
  keys.file_name = QFileInfo(keys.path).fileName();
  const auto shared = store->get_shared_tags(keys.path);
  static const orv::exif_tag_map no_tags;
  const orv::exif_tag_map& tags = shared ? *shared : no_tags;
  keys.rating = number(tags, "rating");
  const char* fields[] = {"rec_year", "rec_month", "rec_day", "rec_hour", "rec_minute", "rec_second"};
  for (size_t i = 0; i < keys.recorded.size(); ++i)
    keys.recorded[i] = number(tags, fields[i]);
  const auto& t = keys.recorded;
  keys.recorded_valid = QDate::isValid(t[0], t[1], t[2]) && QTime::isValid(t[3], t[4], t[5]);
  if (!keys.recorded_valid)
    keys.recorded = {};
  return keys;
}

bool sort_images_set_proxy_model::recorded_before(const sort_keys& a, const sort_keys& b)
{
  if (a.recorded_valid != b.recorded_valid)
    return b.recorded_valid;
  return a.recorded < b.recorded;
}

// The first position of the image's sorting index in the user order, -1 when it is not in it.
int sort_images_set_proxy_model::user_position(const QModelIndex& index) const
{
  const QList<int> order = source_model ? source_model->get_user_sorting_order() : QList<int>();
  if (order != cached_user_order) {
    cached_user_order = order;
    user_positions.clear();
    for (int i = order.size() - 1; i >= 0; --i)
      user_positions.insert(order.at(i), i);
  }
  return user_positions.value(index.data(Qt::UserRole).toInt(), -1);
}
