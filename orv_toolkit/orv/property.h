#pragma once
// Typed option keys with process-wide identity: every option object gets its own id, so
// option lists can be matched against known objects. GUI thread only (the counter and the
// shared option objects are unguarded).
#include "orv/exception.h"

#include <initializer_list>
#include <vector>

namespace orv
{
class property
{
public:
  property();

  // The list with this option appended.
  std::vector<property*> operator,(std::vector<property*> list);

  int id;

  // Next id to hand out.
  static int _type_counter;
};

// True when both are the same option.
bool operator==(const property* option, const property& other);

// Value of an option: nothing for T = void (a flag), one T for N = 1, N values of T else.
template <typename T, int N>
class property_type : public property
{
public:
  property_type() : value(N, T()) {}
  property_type& operator=(std::initializer_list<T> values)
  {
    if (values.size() != std::size_t(N))
      throw exception("Option needs " + std::to_string(N) + " values.");
    value.assign(values);
    return *this;
  }
  std::vector<T> value;
};

template <typename T>
class property_type<T, 1> : public property
{
public:
  property_type& operator=(const T& v)
  {
    value = v;
    return *this;
  }
  T value = T();
};

template <>
class property_type<void, 1> : public property
{
};

inline std::vector<property*> make_property_vector()
{
  return {};
}

inline std::vector<property*> _convert_to_property_vector(property& option)
{
  return {&option};
}

inline std::vector<property*> _convert_to_property_vector(const std::vector<property*>& list)
{
  return list;
}

// Single options and lists, flattened in the order given.
template <typename... Options>
std::vector<property*> flatten_properties(Options&&... options)
{
  std::vector<property*> list;
  (
      [&list](const std::vector<property*>& part) { list.insert(list.end(), part.begin(), part.end()); }(
          _convert_to_property_vector(options)),
      ...);
  return list;
}
}
