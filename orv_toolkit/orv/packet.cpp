/*
 * Turns a packet's typed lists into tagged little-endian records and reads them back. serialize
 * writes each numeric list with tags 1 to 10, or as one array record with tag+16 and a count byte,
 * then every string with a 4- or 8-byte length. deserialize hands the text to a reader that walks
 * the records with a bounds-checked position and appends each value to the matching list. put and
 * get move values as raw bit patterns, so floats and doubles keep their exact bits. describe and
 * to_hex render the contents for logs.
 */
#include "orv/packet.h"

#include <cstring>
#include <iomanip>
#include <sstream>
#include <type_traits>

namespace orv
{
namespace
{
// Fixed-width values are stored as their little-endian bit pattern.
template <typename T>
using bits_of = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                std::conditional_t<sizeof(T) == 2, std::uint16_t,
                std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

template <typename T>
void put(std::string& out, T value)
{
  // The value's bytes are copied into an unsigned integer of the same size, so shifting is defined
  // for signed and floating types alike.
  bits_of<T> bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (std::size_t i = 0; i < sizeof bits; ++i)
    out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// The caller has checked that sizeof(T) bytes are left at `p`.
template <typename T>
T get(const char* p)
{
  bits_of<T> bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bits |= static_cast<bits_of<T>>(std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i));
  T value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

template <typename T>
void write_list(std::string& out, const std::vector<T>& values, int tag, bool single_records)
{
  // Example: three int16 values become the bytes 19 and 3 plus six value bytes, eight in all. A
  // single value, or more than 255 values, falls back to single records because the count is one
  // byte.
  if (!single_records && values.size() >= 2 && values.size() <= 255) {
    out.push_back(static_cast<char>(tag + 16));
    out.push_back(static_cast<char>(values.size()));
    for (T value : values)
      put(out, value);
    return;
  }
  for (T value : values) {
    out.push_back(static_cast<char>(tag));
    put(out, value);
  }
}

// Reads the records of one text within its bounds.
class reader
{
public:
  reader(const std::string& text, packet& p) : text(text), p(p) {}

  bool run()
  {
    while (pos < text.size())
      if (!record())
        return false;
    return true;
  }

private:
  std::size_t left() const { return text.size() - pos; }

  bool record()
  {
    // The tag byte is consumed first. An unknown tag returns true without consuming more, so the
    // next byte is read as a tag.
    const int tag = static_cast<unsigned char>(text[pos++]);
    switch (tag) {
    case 1: return single(p.int8_values);
    case 2: return single(p.uint8_values);
    case 3: return single(p.int16_values);
    case 4: return single(p.uint16_values);
    case 5: return single(p.int32_values);
    case 6: return single(p.uint32_values);
    case 7: return single(p.int64_values);
    case 8: return single(p.uint64_values);
    case 9: return single(p.float_values);
    case 10: return single(p.double_values);
    // Tags 11 and 27 both carry an 8-byte length; tag 12 carries a 4-byte one.
    case 11: case 27: return text_record<std::uint64_t>();
    case 12: return text_record<std::uint32_t>();
    case 17: return array(p.int8_values);
    case 18: return array(p.uint8_values);
    case 19: return array(p.int16_values);
    case 20: return array(p.uint16_values);
    case 21: return array(p.int32_values);
    case 22: return array(p.uint32_values);
    case 23: return array(p.int64_values);
    case 24: return array(p.uint64_values);
    case 25: return array(p.float_values);
    case 26: return array(p.double_values);
    default: return true; // unknown tag: skipped
    }
  }

  template <typename T>
  bool take(T& value)
  {
    if (left() < sizeof(T))
      return false;
    value = get<T>(text.data() + pos);
    pos += sizeof(T);
    return true;
  }

  template <typename T>
  bool single(std::vector<T>& list)
  {
    T value;
    if (!take(value))
      return false;
    list.push_back(value);
    return true;
  }

  template <typename T>
  bool array(std::vector<T>& list)
  {
    std::uint8_t count = 0;
    // Dividing the remaining bytes by the element size checks the whole payload before anything is
    // resized, so every take in the loop finds its bytes and its result need not be tested.
    if (!take(count) || left() / sizeof(T) < count)
      return false;
    list.resize(count);
    for (T& value : list)
      take(value);
    return true;
  }

  template <typename Length>
  bool text_record()
  {
    Length length = 0;
    // A declared length beyond the remaining bytes rejects the record before the substring is
    // taken.
    if (!take(length) || left() < length)
      return false;
    p.string_values.emplace_back(text, pos, static_cast<std::size_t>(length));
    pos += static_cast<std::size_t>(length);
    return true;
  }

  const std::string& text;
  packet& p;
  std::size_t pos = 0;
};

template <typename T>
void describe_list(std::ostream& out, const char* label, const std::vector<T>& values)
{
  out << label << values.size() << "): ";
  for (T value : values) {
    // One-byte types are printed as numbers; streamed as they are, int8_t and uint8_t would print
    // as characters.
    if constexpr (sizeof(T) == 1)
      out << ' ' << static_cast<int>(value);
    else
      out << ' ' << value;
  }
  out << '\n';
}
}

packet::packet(std::string serialized)
{
  deserialize(std::move(serialized));
}

bool packet::deserialize(std::string serialized)
{
  // Clearing first keeps old values from mixing with the new records. Clearing again after a
  // failure discards the records read before the bad one.
  clear();
  if (read_records(serialized))
    return true;
  clear();
  return false;
}

bool packet::read_records(const std::string& text)
{
  return reader(text, *this).run();
}

void packet::clear()
{
  int8_values.clear();
  uint8_values.clear();
  int16_values.clear();
  uint16_values.clear();
  int32_values.clear();
  uint32_values.clear();
  int64_values.clear();
  uint64_values.clear();
  float_values.clear();
  double_values.clear();
  string_values.clear();
}

// Strings whose length does not fit 4 bytes take the 8-byte length record instead.
std::string packet::serialize(bool single_records) const
{
  std::string out;
  write_list(out, int8_values, 1, single_records);
  write_list(out, uint8_values, 2, single_records);
  write_list(out, int16_values, 3, single_records);
  write_list(out, uint16_values, 4, single_records);
  write_list(out, int32_values, 5, single_records);
  write_list(out, uint32_values, 6, single_records);
  write_list(out, int64_values, 7, single_records);
  write_list(out, uint64_values, 8, single_records);
  write_list(out, float_values, 9, single_records);
  write_list(out, double_values, 10, single_records);
  for (const std::string& s : string_values) {
    // Example: a 10-byte string is written as tag 12, the length 10 in four bytes, then the ten
    // bytes.
    const bool long_string = s.size() > 0xFFFFFFFFu;
    out.push_back(long_string ? 11 : 12);
    if (long_string)
      put(out, static_cast<std::uint64_t>(s.size()));
    else
      put(out, static_cast<std::uint32_t>(s.size()));
    out += s;
  }
  return out;
}

std::string packet::to_hex() const
{
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : serialize(false)) {
    const auto byte = static_cast<unsigned char>(c);
    // Example: the byte 0x1A becomes "1A "; the high nibble picks the first digit.
    hex += {digits[byte >> 4], digits[byte & 0xF], ' '};
  }
  return hex;
}

std::string packet::describe(bool skip_long_strings, bool no_hex) const
{
  std::ostringstream out;
  out << (no_hex ? "packet data:\n" : "packet data: " + to_hex() + "\n");
  describe_list(out, "8-Bit ints (", int8_values);
  describe_list(out, "8-Bit unsigned ints (", uint8_values);
  describe_list(out, "16-Bit ints (", int16_values);
  describe_list(out, "16-Bit unsigned ints (", uint16_values);
  describe_list(out, "32-Bit ints (", int32_values);
  describe_list(out, "32-Bit unsigned ints (", uint32_values);
  describe_list(out, "64-Bit ints (", int64_values);
  describe_list(out, "64-Bit unsigned ints (", uint64_values);
  describe_list(out, "floats (", float_values);
  describe_list(out, "doubles (", double_values);
  out << "strings (" << string_values.size() << "): ";
  for (const std::string& s : string_values) {
    // With skip_long_strings set, strings over 100 bytes are shown only by their size.
    if (skip_long_strings && s.size() > 100)
      out << " [string with " << s.size() << " bytes skipped]";
    else
      out << " \"" << s << '"';
  }
  return out.str();
}

std::uint32_t packet::count_elements() const
{
  const std::size_t count = int8_values.size() + uint8_values.size() + int16_values.size() + uint16_values.size() +
                            int32_values.size() + uint32_values.size() + int64_values.size() + uint64_values.size() +
                            float_values.size() + double_values.size() + string_values.size();
  // Each string counts as one element, whatever its length.
  return static_cast<std::uint32_t>(count);
}
}
