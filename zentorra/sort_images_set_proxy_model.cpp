#include "sort_images_set_proxy_model.h"

#include "exif_cache.h"
#include "images_table_model.h"

#include <QDateTime>
#include <QFileInfo>

#include <limits>

namespace
{
int number(const orv::exif_tag_map& tags, const char* key)
{
  const auto it = tags.find(QLatin1String(key));
  return it == tags.end() ? 0 : it->second.toInt();
}

qint64 recording_time(const orv::exif_tag_map& tags)
{
  const QDateTime time(QDate(number(tags, "rec_year"), number(tags, "rec_month"), number(tags, "rec_day")),
                       QTime(number(tags, "rec_hour"), number(tags, "rec_minute"), number(tags, "rec_second")),
                       Qt::LocalTime);
  return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}
}

sort_images_set_proxy_model::sort_images_set_proxy_model(images_table_model* model, QObject* parent)
  : QSortFilterProxyModel(parent), source_model(model)
{
  setSourceModel(model);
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

bool sort_images_set_proxy_model::do_compare(QString a, QString b, QString c, QString d, bool ascending) const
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
  const sort_keys l = keys_of(left);
  const sort_keys r = keys_of(right);
  const auto by_name = [&] { return do_compare(l.file_name, r.file_name, l.path, r.path, true); };
  switch (sort_type) {
  case image_sort_type::filename_descending:
    return do_compare(l.file_name, r.file_name, l.path, r.path, false);
  case image_sort_type::recording_date_ascending:
    return l.recorded != r.recorded ? l.recorded < r.recorded : by_name();
  case image_sort_type::recording_date_descending:
    return l.recorded != r.recorded ? r.recorded < l.recorded : by_name();
  case image_sort_type::rating_more_first:
    return l.rating != r.rating ? l.rating > r.rating : by_name();
  case image_sort_type::rating_fewer_first:
    return l.rating != r.rating ? l.rating < r.rating : by_name();
  default:
    return by_name();
  }
}

sort_images_set_proxy_model::sort_keys sort_images_set_proxy_model::keys_of(const QModelIndex& index) const
{
  const auto store = exif_cache::instance();
  if (store->generation() != key_cache_generation) {
    key_cache.clear();
    key_cache_generation = store->generation();
  }
  const QString path = index.data().toString();
  auto it = key_cache.find(path);
  if (it != key_cache.end())
    return *it;
  const orv::exif_tag_map tags = store->get_tags(path);
  return *key_cache.insert(path, {path, QFileInfo(path).fileName(), number(tags, "rating"), recording_time(tags)});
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
