/*
 * Hands each option object the next id from a shared counter and compares options by that id.
 */
#include "orv/property.h"

namespace orv
{
int property::_type_counter = 0;

property::property() : id(_type_counter++) {}

std::vector<property*> property::operator,(std::vector<property*> list)
{
  list.push_back(this);
  return list;
}

bool operator==(const property* option, const property& other)
{
  return option && option->id == other.id;
}
}
