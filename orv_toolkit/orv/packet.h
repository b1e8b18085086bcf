#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orv
{
// Typed value lists that turn into a flat byte string of tagged little-endian records
// and back. Lists of 2 to 255 numbers may be written as one array record.
class packet
{
public:
  // Reads `serialized` as deserialize() does.
  explicit packet(std::string serialized = {});

  // Empties all lists, then reads the records. Unknown tags are skipped byte by byte.
  // A record whose payload, length or count runs past the end rejects the whole text:
  // the lists are left empty and the result is false.
  bool deserialize(std::string serialized);
  std::string serialize(bool single_records) const;
  // Upper-case hex of serialize(false), each byte followed by a blank.
  std::string to_hex() const;
  std::string describe(bool skip_long_strings, bool no_hex) const;
  std::uint32_t count_elements() const;

  std::vector<std::int8_t> int8_values;
  std::vector<std::uint8_t> uint8_values;
  std::vector<std::int16_t> int16_values;
  std::vector<std::uint16_t> uint16_values;
  std::vector<std::int32_t> int32_values;
  std::vector<std::uint32_t> uint32_values;
  std::vector<std::int64_t> int64_values;
  std::vector<std::uint64_t> uint64_values;
  std::vector<float> float_values;
  std::vector<double> double_values;
  std::vector<std::string> string_values;

private:
  void clear();
  bool read_records(const std::string& text);
};
}
