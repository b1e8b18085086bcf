#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace orv
{
struct dir_entry
{
  std::string name; // as the directory reports it
  std::string path; // folder + "/" + name, backslashes turned into slashes
  bool is_dir = false;
};

// Sleeps the whole seconds of `seconds` (truncated); 0, negative and NaN return at once.
void sleep_double(double seconds);

// Reads "YY-MM-DD", "DD.MM.YY", "MM/DD/YY", "YYYY-MM-DD", "DD.MM.YYYY" or "MM/DD/YYYY" as
// 01:00 local standard time of that day. Two-digit years below 70 are 20xx. Other texts
// give the fallback: day 0 of month 0 of year 2000 (8 characters) or of year 0.
time_t timestamp_conversion(const std::string& date);

// strftime of the local time of `time` (0: now); at most 99 characters, "" when the
// text does not fit or the time cannot be broken down. Not reentrant (localtime).
std::string timestamp_conversion(const long& time, const std::string& format);

// Bytes in output order; unused bytes are 0. Above 0x10FFFF: all 0.
std::array<std::uint8_t, 4> unicode_character_to_utf8(std::uint32_t c);
// One unit, or a surrogate pair; unused units are 0. Surrogates and above 0x10FFFF: both 0.
std::array<std::uint32_t, 2> unicode_character_to_utf16(std::uint32_t c);

// Decoders: the caller guarantees `available` >= 1. Too few bytes/units or an impossible
// lead byte give 0 and leave the cursor; otherwise the cursor moves past the character.
std::uint32_t utf8_to_unicode_character(char*& cursor, std::size_t available);
// A high surrogate not followed by a low one fails the toolkit assertion.
std::uint32_t utf16_to_unicode_character(wchar_t*& cursor, std::size_t available);

// The working folder; "" when it cannot be read or is longer than 1023 characters.
// Not reentrant (one process-wide buffer).
std::string current_working_dir();

// One level of `folder`, unsorted, without "." and "..". An unreadable folder gives an
// empty list. An entry whose status cannot be read is reported to standard error and
// listed as not a directory.
std::vector<dir_entry> read_dir(std::string folder);

// printf-style formatting of at most `size` characters; longer output is cut to `size`.
// A formatting error gives "".
std::string snprintf(std::size_t size, const char* format, ...) __attribute__((format(printf, 2, 3)));

// MurmurHash3, x86 32-bit variant.
std::uint32_t hash_murmur3_32(const unsigned char* data, std::size_t length, std::uint32_t seed);
}
