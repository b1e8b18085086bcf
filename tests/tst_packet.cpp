/*
 * Tests orv::packet, a set of typed value lists that serializes to tagged little-endian records
 * and reads them back. The cases fix the byte layout of single and array records, the reading
 * rules for repeated and unknown tags, and the rejection of truncated or oversized input, which
 * leaves the packet empty. They also check the hex dump and the text description. full_packet
 * holds values of every type and same() compares all eleven lists; a seeded fuzz loop checks that
 * any input is either read as a whole or rejected.
 */
#include "zt_test.h"

#include "orv/packet.h"

#include <cstring>
#include <limits>
#include <random>

// Lets std::string serve as a QTest data column type.
Q_DECLARE_METATYPE(std::string)

namespace
{
// Builds raw bytes from small ints, so byte values above 127 can be written as plain numbers.
std::string bytes(std::initializer_list<int> values)
{
  std::string out;
  for (int v : values)
    out.push_back(static_cast<char>(v));
  return out;
}

orv::packet full_packet()
{
  orv::packet p;
  p.int8_values = {-128, 0, 127};
  p.uint8_values = {255};
  p.int16_values = {-32768, 32767};
  p.uint16_values = {65535, 1};
  p.int32_values = {std::numeric_limits<std::int32_t>::min(), -1};
  p.uint32_values = {0xDEADBEEF};
  p.int64_values = {std::numeric_limits<std::int64_t>::min(), 42};
  p.uint64_values = {~0ull, 0};
  p.float_values = {1.5f, -0.0f};
  p.double_values = {3.141592653589793, std::numeric_limits<double>::infinity()};
  // An empty string, one with an embedded NUL and one 300 bytes long.
  p.string_values = {"", std::string("a\0b", 3), std::string(300, 'x')};
  return p;
}

bool same(const orv::packet& a, const orv::packet& b)
{
  return a.int8_values == b.int8_values && a.uint8_values == b.uint8_values && a.int16_values == b.int16_values &&
         a.uint16_values == b.uint16_values && a.int32_values == b.int32_values &&
         a.uint32_values == b.uint32_values && a.int64_values == b.int64_values &&
         a.uint64_values == b.uint64_values && a.float_values == b.float_values &&
         a.double_values == b.double_values && a.string_values == b.string_values;
}
}

class tst_packet : public QObject
{
  Q_OBJECT
private slots:
  void empty_packet()
  {
    orv::packet p;
    // An empty packet writes nothing, and reading nothing succeeds.
    QCOMPARE(p.serialize(false), std::string());
    QCOMPARE(p.to_hex(), std::string());
    QVERIFY(p.deserialize(std::string()));
    QCOMPARE(p.count_elements(), 0u);
  }

  void round_trip_data()
  {
    QTest::addColumn<bool>("single_records");
    QTest::newRow("array records") << false;
    QTest::newRow("single records") << true;
  }

  void round_trip()
  {
    QFETCH(bool, single_records);
    const orv::packet p = full_packet();
    orv::packet back;
    QVERIFY(back.deserialize(p.serialize(single_records)));
    QVERIFY(same(p, back));
    // 22 is the sum of the list sizes in full_packet: 3+1+2+2+2+1+2+2+2+2+3.
    QCOMPARE(orv::packet(p.serialize(single_records)).count_elements(), 22u);
  }

  void wire_form_data()
  {
    QTest::addColumn<std::string>("single");
    QTest::addColumn<std::string>("arrays");
    QTest::addColumn<std::vector<std::int8_t>>("values");
    QTest::newRow("one int8") << bytes({1, 5}) << bytes({1, 5}) << std::vector<std::int8_t>{5};
    // In array form, tag 1 becomes 0x11, followed by a one-byte count and then the raw values.
    QTest::newRow("two int8") << bytes({1, 5, 1, 6}) << bytes({0x11, 2, 5, 6}) << std::vector<std::int8_t>{5, 6};
  }

  void wire_form()
  {
    QFETCH(std::string, single);
    QFETCH(std::string, arrays);
    QFETCH(std::vector<std::int8_t>, values);
    orv::packet p;
    p.int8_values = values;
    QCOMPARE(p.serialize(true), single);
    QCOMPARE(p.serialize(false), arrays);
    QCOMPARE(orv::packet(single).int8_values, values);
    QCOMPARE(orv::packet(arrays).int8_values, values);
  }

  void long_list_uses_single_records()
  {
    orv::packet p;
    p.uint8_values.assign(256, 7);
    // 256 values do not fit a one-byte count, so each goes out as a two-byte single record: 256 ×
    // 2 = 512.
    QCOMPARE(p.serialize(false).size(), std::size_t(512));
    p.uint8_values.resize(255);
    // 255 values fit one array record: tag, count, then 255 values, 257 bytes in all.
    QCOMPARE(p.serialize(false).size(), std::size_t(257));
  }

  void string_and_numbers_little_endian()
  {
    orv::packet p;
    p.string_values = {"abc"};
    // Tag 0x0C strings carry a four-byte little-endian length before their bytes.
    QCOMPARE(p.serialize(false), bytes({0x0C, 3, 0, 0, 0, 'a', 'b', 'c'}));
    orv::packet n;
    n.uint32_values = {0x01020304};
    n.double_values = {1.0};
    // Tag 6 is followed by 0x01020304 low byte first; tag 10 by the eight bytes of 1.0, low byte
    // first.
    QCOMPARE(n.serialize(false), bytes({6, 4, 3, 2, 1, 10, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  }

  void reading_rules_data()
  {
    QTest::addColumn<std::string>("input");
    QTest::addColumn<std::vector<std::int8_t>>("int8");
    QTest::addColumn<int>("strings");
    // A later array record replaces the values read so far instead of appending to them.
    QTest::newRow("array replaces") << bytes({1, 5, 0x11, 1, 7}) << std::vector<std::int8_t>{7} << 0;
    // Tag 0x0D is passed over, and the int8 record after it is still read.
    QTest::newRow("unknown tag skipped") << bytes({0x0D, 1, 5}) << std::vector<std::int8_t>{5} << 0;
    // Tag 11 strings use an eight-byte length.
    QTest::newRow("8-byte string length") << bytes({11, 2, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}) << std::vector<std::int8_t>{} << 1;
    // Tag 27 reads as one string with an eight-byte length, here zero.
    QTest::newRow("tag 27") << bytes({27, 0, 0, 0, 0, 0, 0, 0, 0}) << std::vector<std::int8_t>{} << 1;
    // An empty array also replaces the earlier values, leaving no int8 values at all.
    QTest::newRow("empty array") << bytes({1, 5, 0x11, 0}) << std::vector<std::int8_t>{} << 0;
  }

  void reading_rules()
  {
    QFETCH(std::string, input);
    QFETCH(std::vector<std::int8_t>, int8);
    QFETCH(int, strings);
    orv::packet p;
    QVERIFY(p.deserialize(input));
    QCOMPARE(p.int8_values, int8);
    QCOMPARE(int(p.string_values.size()), strings);
  }

  void bad_input_is_rejected_data()
  {
    QTest::addColumn<std::string>("input");
    QTest::newRow("truncated int32") << bytes({5, 1, 2});
    QTest::newRow("missing payload") << bytes({1, 5, 10});
    QTest::newRow("array count too big") << bytes({0x15, 3, 1, 0, 0, 0});
    QTest::newRow("array without count") << bytes({0x11});
    QTest::newRow("string longer than text") << bytes({12, 5, 0, 0, 0, 'a'});
    QTest::newRow("huge 32-bit length") << bytes({12, 0xFF, 0xFF, 0xFF, 0xFF, 'a'});
    QTest::newRow("huge 64-bit length") << bytes({11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'});
    // A length so large that adding it to the read position would wrap around.
    QTest::newRow("length wraps position") << bytes({27, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'});
    QTest::newRow("truncated length") << bytes({11, 1, 0, 0});
  }

  void bad_input_is_rejected()
  {
    QFETCH(std::string, input);
    // Starts from a full packet, so the check proves that a failed read also clears values held
    // before.
    orv::packet p = full_packet();
    QVERIFY(!p.deserialize(input));
    QCOMPARE(p.count_elements(), 0u);
  }

  // Random bytes, and random cuts of a valid packet: never a crash, never a read past the
  // end; a text is either read or rejected as a whole.
  void random_input_fuzz()
  {
    // Fixed seed, so a failing round can be replayed.
    std::mt19937 random(20240601);
    const std::string valid = full_packet().serialize(false);
    for (int round = 0; round < 20000; ++round) {
      std::string input;
      if (round % 2) {
        // Odd rounds cut the valid packet at a random point short of its full size.
        input = valid.substr(0, random() % valid.size());
      } else {
        input.resize(random() % 64);
        for (char& c : input)
          c = static_cast<char>(random() % 32); // mostly valid tags
      }
      orv::packet p;
      if (!p.deserialize(input))
        QCOMPARE(p.count_elements(), 0u);
      else
        QVERIFY(orv::packet(p.serialize(false)).count_elements() == p.count_elements());
    }
  }

  void hex_text()
  {
    orv::packet p;
    p.int8_values = {10};
    // Each byte becomes two uppercase hex digits followed by a space.
    QCOMPARE(p.to_hex(), std::string("01 0A "));
  }

  void description()
  {
    orv::packet p;
    p.int8_values = {-3};
    p.int32_values = {7, -1};
    p.double_values = {0.1};
    p.string_values = {std::string(101, 'x'), "hi"};
    const std::string expected = "packet data: " + p.to_hex() + "\n"
                                 "8-Bit ints (1):  -3\n"
                                 "8-Bit unsigned ints (0): \n"
                                 "16-Bit ints (0): \n"
                                 "16-Bit unsigned ints (0): \n"
                                 "32-Bit ints (2):  7 -1\n"
                                 "32-Bit unsigned ints (0): \n"
                                 "64-Bit ints (0): \n"
                                 "64-Bit unsigned ints (0): \n"
                                 "floats (0): \n"
                                 "doubles (1):  0.1\n"
                                 "strings (2):  [string with 101 bytes skipped] \"hi\"";
    // With the first flag true, strings over 100 bytes become a note of their size; with the
    // second flag false, the hex dump follows the header.
    QCOMPARE(p.describe(true, false), expected);
  }

  void description_string_limit()
  {
    orv::packet p;
    p.string_values = {std::string(100, 'y')};
    // With the second flag true, the hex dump is left out.
    const std::string shown = p.describe(true, true);
    QVERIFY(shown.rfind("packet data:\n8-Bit ints (0): \n", 0) == 0);
    QVERIFY(shown.find("strings (1):  \"" + std::string(100, 'y') + "\"") != std::string::npos);
    p.string_values = {std::string(101, 'y')};
    QVERIFY(p.describe(true, true).find(" [string with 101 bytes skipped]") != std::string::npos);
    // With the first flag false, long strings are shown in full.
    QVERIFY(p.describe(false, true).find(std::string(101, 'y')) != std::string::npos);
  }

  void count_elements()
  {
    orv::packet p;
    p.int16_values = {1, 2, 3};
    p.string_values = {"a", "b"};
    // Counts values across all lists: three int16 values plus two strings.
    QCOMPARE(p.count_elements(), 5u);
  }
};

ZT_TEST_MAIN(tst_packet)
#include "tst_packet.moc"
