/*
 * Writes the toolkit exception's message to standard error when the exception is built.
 * assert_throw builds its failure text, writes it there, then throws it.
 */
#include "orv/exception.h"

#include <iostream>

namespace orv
{
exception::exception(const std::string& message) : message(message)
{
  std::cerr << this->message << std::endl;
}

exception::~exception() = default;

const char* exception::what() const noexcept
{
  return message.c_str();
}

void assert_throw(bool condition, const char* file, int line, const char* function, const char* expression)
{
  if (condition)
    return;
  std::string text = "assert \"";
  text += expression;
  text += "\" failed at ";
  text += file;
  text += ":" + std::to_string(line);
  text += " in ";
  text += function;
  text += "\n";
  std::cerr << text << std::flush;
  // The text is thrown as a std::string, so a catch of std::exception does not catch it.
  throw text;
}
}
