#include "orv/decoder_messages.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <new>
#include <utility>

namespace orv
{
namespace
{
thread_local decoder_message_scope* current = nullptr;

// libtiff's own handlers' lines ("<module>: Warning, <text>.", "<module>: <text>.") where they
// write them, each in one call so that lines of two decodes do not mix.
void write_libtiff_line(const char* module, const char* kind, const char* format, va_list args)
{
  char text[1024], line[1200];
  std::vsnprintf(text, sizeof text, format, args);
  // Room kept for the line's end, also where a long module name cuts the line short.
  std::snprintf(line, sizeof line - 1, "%s%s%s%s.", module ? module : "", module ? ": " : "", kind, text);
  const std::size_t length = std::strlen(line);
  note_decoder_message(std::string_view(line, length)); // libtiff's C code: nothing thrown
  line[length] = '\n';
  line[length + 1] = '\0';
  if (decoder_message_shown())
    std::fputs(line, stderr);
}

void libtiff_warning(const char* module, const char* format, va_list args)
{
  write_libtiff_line(module, "Warning, ", format, args);
}

void libtiff_error(const char* module, const char* format, va_list args)
{
  write_libtiff_line(module, "", format, args);
}

// libtiff's handlers are the process's: FreeImage's TIFF plugin and Qt's TIFF handler install
// none that libtiff calls.
void install_libtiff_handlers()
{
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetWarningHandler(libtiff_warning);
    TIFFSetErrorHandler(libtiff_error);
  });
}
}

decoder_message_scope::decoder_message_scope(std::string subject)
  : subject(std::move(subject)), outer(std::exchange(current, this))
{
  install_libtiff_handlers();
}

decoder_message_scope::~decoder_message_scope()
{
  current = outer;
  if (held_back == 0)
    return;
  try { // a decode may have left no memory
    std::cerr << (subject + ": " + std::to_string(held_back) + " more decoder messages not shown\n") << std::flush;
  } catch (const std::bad_alloc&) {
  }
}

decoder_message_scope* decoder_message_scope::outermost()
{
  decoder_message_scope* scope = current;
  while (scope && scope->outer)
    scope = scope->outer;
  return scope;
}

void note_decoder_message(std::string_view message) noexcept
{
  decoder_message_scope* scope = decoder_message_scope::outermost();
  if (!scope)
    return;
  try {
    scope->last = message;
  } catch (const std::bad_alloc&) {
    scope->last.clear();
  }
}

std::string last_decoder_message()
{
  const decoder_message_scope* scope = decoder_message_scope::outermost();
  return scope ? scope->last : std::string();
}

std::string decoder_failure(std::string words)
{
  const std::string last = last_decoder_message();
  if (!last.empty())
    words += words.empty() ? last : " (" + last + ")";
  return words.empty() ? "the decoder gave no picture" : "the decoder failed: " + words;
}

bool decoder_message_shown()
{
  decoder_message_scope* scope = decoder_message_scope::outermost();
  if (!scope)
    return true;
  if (scope->written < decoder_messages_shown) {
    ++scope->written;
    return true;
  }
  ++scope->held_back;
  return false;
}
}
