#pragma once
#include <map>
#include <mutex>

namespace orv
{
// A process-wide typed key/value store, one per <Key, Value, Map>. Readers pass their
// default; nothing is inserted by reading.
template <typename Key, typename Value, typename Map = std::map<Key, Value>>
class global_storage
{
public:
  static Map& data()
  {
    static Map map;
    return map;
  }

  static std::mutex& lock()
  {
    static std::mutex mutex;
    return mutex;
  }

  static Value get(const Key& key, Value default_value)
  {
    std::lock_guard<std::mutex> guard(lock());
    const auto it = data().find(key);
    return it == data().end() ? default_value : it->second;
  }

  static void set(const Key& key, Value value)
  {
    std::lock_guard<std::mutex> guard(lock());
    data()[key] = std::move(value);
  }

  static void remove(const Key& key)
  {
    std::lock_guard<std::mutex> guard(lock());
    data().erase(key);
  }
};
}
