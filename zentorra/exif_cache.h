#pragma once
#include "orv/exif_tag_map.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The process-wide store of loaded metadata: for each absolute file path, its internal keys
// (rec_year .. user_comment, and has_data = "true" once loaded). Written on the GUI thread,
// read from any thread; every access holds the store's mutex and no reference into the map
// leaves it. Entries are never removed.
class exif_cache
{
public:
  static std::shared_ptr<exif_cache> instance();

  // A copy of the file's keys; empty for a path that was never loaded.
  orv::exif_tag_map get_tags(const QString& path) const;
  // The file's keys as they are now, shared rather than copied (a later write replaces the
  // entry and leaves this one as it is); null for a path that was never loaded.
  std::shared_ptr<const orv::exif_tag_map> get_shared_tags(const QString& path) const;
  void set_tag(const QString& path, const QString& key, const QString& value);
  // Replaces the file's whole map in one step, so a reader sees the old or the new keys,
  // never a mix.
  void set_tags(const QString& path, const orv::exif_tag_map& tags);

  // Changes with every write: whatever was derived from the store under an earlier value
  // may be out of date.
  std::uint64_t generation() const { return writes.load(); }

private:
  std::map<QString, std::shared_ptr<const orv::exif_tag_map>> entries;
  mutable std::mutex mutex;
  std::atomic<std::uint64_t> writes{0};
};
