/*
 * Formats SIMD registers for debugging: their bytes are copied into a plain array, then written as
 * hex groups followed by the 32-bit lane values.
 */
#include "orv/simd_print.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace
{
std::string stringify_bytes(const unsigned char* bytes, int count)
{
  std::string text;
  char hex[3];
  for (int i = 0; i < count; ++i) {
    // A group marker opens every fourth byte, so 16 bytes give four "0x" groups separated by
    // commas.
    if (i % 4 == 0)
      text += i == 0 ? "0x" : ",0x";
    std::snprintf(hex, sizeof hex, "%02X", unsigned(bytes[i]));
    text += hex;
  }
  text += ' ';
  for (int lane = 0; lane < count / 4; ++lane) {
    std::uint32_t v;
    // memcpy reads each lane without an unaligned or type-punned load; the value is in host byte
    // order, so bytes AB 00 00 00 read as 171 on a little-endian machine.
    std::memcpy(&v, bytes + 4 * lane, 4);
    text += (lane == 0 ? "" : ",") + std::to_string(v);
  }
  return text;
}

template <typename Register>
std::string stringify(const Register& value)
{
  unsigned char bytes[sizeof(Register)];
  std::memcpy(bytes, &value, sizeof bytes);
  return stringify_bytes(bytes, int(sizeof bytes));
}
}

std::string stringify_m128i(__m128i value)
{
  return stringify(value);
}

std::string stringify_m128i(const char* label, __m128i value)
{
  return std::string(label) + ": " + stringify(value) + " ";
}

void print_m128i(__m128i value)
{
  std::cout << stringify(value) << std::endl;
}

std::string stringify_m256i(const __m256i& value)
{
  return stringify(value);
}

void print_m256i(const __m256i& value)
{
  std::cout << stringify(value) << std::endl;
}
