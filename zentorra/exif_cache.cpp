/*
 * Holds the single shared metadata store. Readers take a path's shared pointer under the mutex;
 * writers build a fresh map, swap the pointer in and count the write.
 */
#include "exif_cache.h"

std::shared_ptr<exif_cache> exif_cache::instance()
{
  static const std::shared_ptr<exif_cache> store = std::make_shared<exif_cache>();
  return store;
}

orv::exif_tag_map exif_cache::get_tags(const QString& path) const
{
  const auto tags = get_shared_tags(path);
  return tags ? *tags : orv::exif_tag_map();
}

std::shared_ptr<const orv::exif_tag_map> exif_cache::get_shared_tags(const QString& path) const
{
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = entries.find(path);
  return it == entries.end() ? nullptr : it->second;
}

void exif_cache::set_tag(const QString& path, const QString& key, const QString& value)
{
  std::lock_guard<std::mutex> lock(mutex);
  auto& entry = entries[path];
  // This is copy-on-write: the current map is copied, changed and swapped in, so a reader still
  // holding the old pointer keeps seeing it unchanged.
  auto changed = entry ? std::make_shared<orv::exif_tag_map>(*entry) : std::make_shared<orv::exif_tag_map>();
  (*changed)[key] = value;
  entry = std::move(changed);
  ++writes;
}

void exif_cache::set_tags(const QString& path, const orv::exif_tag_map& tags)
{
  auto entry = std::make_shared<const orv::exif_tag_map>(tags);
  std::lock_guard<std::mutex> lock(mutex);
  entries[path] = std::move(entry);
  ++writes;
}
