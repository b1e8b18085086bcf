/*
 * Tests orv's small helpers: date and time text conversion, sleeping by a double, UTF-8 and UTF-16
 * encoding and decoding of single code points, directory listing, a bounded snprintf and 32-bit
 * MurmurHash3. The data-driven slots feed each case through QTest rows to one checking slot.
 * initTestCase fixes the time zone to UTC first, so the timestamp expectations do not depend on
 * the machine's zone. The decoding helpers advance a cursor by reference, and the tests check both
 * the decoded value and how far the cursor moved.
 */
#include "zt_test.h"

#include "orv/misc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

// Needed so std::string can be used as a QTest data column.
Q_DECLARE_METATYPE(std::string)

namespace
{
using utf8_bytes = std::array<std::uint8_t, 4>;
using utf16_units = std::array<std::uint32_t, 2>;

// Sorts the names because read_dir's order is not relied on; only the set of entries is compared.
std::vector<std::string> names(const std::vector<orv::dir_entry>& entries)
{
  std::vector<std::string> result;
  for (const auto& e : entries)
    result.push_back(e.name);
  std::sort(result.begin(), result.end());
  return result;
}
}

class tst_misc : public QObject
{
  Q_OBJECT
private slots:
  // Fixed expectations need a fixed zone; UTC has no daylight saving.
  void initTestCase()
  {
    // tzset makes the C library reread TZ after setenv changes it.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  void date_text_to_time_data()
  {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<qint64>("expected");
    // Every date in these rows converts to 01:00 on that day, not to midnight; the 1970 row, 3600,
    // is that same hour after the epoch.
    const qint64 christmas_eve = 1608771600; // 2020-12-24 01:00
    QTest::newRow("DD.MM.YYYY") << std::string("24.12.2020") << christmas_eve;
    QTest::newRow("YYYY-MM-DD") << std::string("2020-12-24") << christmas_eve;
    QTest::newRow("MM/DD/YYYY") << std::string("12/24/2020") << christmas_eve;
    QTest::newRow("YY-MM-DD") << std::string("20-12-24") << christmas_eve;
    QTest::newRow("DD.MM.YY") << std::string("24.12.20") << christmas_eve;
    QTest::newRow("MM/DD/YY") << std::string("12/24/20") << christmas_eve;
    // A two-digit year of 69 or below is read as 20xx, 70 and above as 19xx.
    QTest::newRow("year 69 is 2069") << std::string("69-01-01") << qint64(3124227600);
    QTest::newRow("year 70 is 1970") << std::string("70-01-01") << qint64(3600);
    // Slashes at positions 4 and 7 are not a recognized form, so this row expects the same value
    // as the empty text.
    QTest::newRow("slashes at 4 and 7") << std::string("2020/12/24") << qint64(-62169980400);
    QTest::newRow("unknown 8 characters") << std::string("abcdefgh") << qint64(943923600);
    QTest::newRow("empty") << std::string() << qint64(-62169980400);
    // The day field "2x" is read as 2, so the date becomes 2 December 2020 rather than failing.
    QTest::newRow("letters in a field") << std::string("2x.12.2020") << qint64(1606870800); // 2 December
  }

  void date_text_to_time()
  {
    QFETCH(std::string, text);
    QFETCH(qint64, expected);
    QCOMPARE(qint64(orv::timestamp_conversion(text)), expected);
  }

  void time_to_text()
  {
    QCOMPARE(orv::timestamp_conversion(1608771600L, "%Y-%m-%d %H:%M"), std::string("2020-12-24 01:00"));
    QCOMPARE(orv::timestamp_conversion(0L, "%Y").size(), std::size_t(4));
    // Sixty x's, the year and sixty y's make 124 characters of output, and a result that long
    // comes back as an empty string.
    QCOMPARE(orv::timestamp_conversion(1608771600L, std::string(60, 'x') + "%Y" + std::string(60, 'y')), std::string());
  }

  // Each of these values, from 0.9 down to NaN and values too large for 64 bits, must return
  // without sleeping.
  void sleep_returns_at_once_data()
  {
    QTest::addColumn<double>("seconds");
    QTest::newRow("fraction") << 0.9;
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -5.0;
    QTest::newRow("NaN") << std::nan("");
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
    QTest::newRow("2^63, beyond 64 bits") << 9223372036854775808.0;
    QTest::newRow("1e300") << 1e300;
  }

  void sleep_returns_at_once()
  {
    QFETCH(double, seconds);
    QElapsedTimer clock;
    clock.start();
    orv::sleep_double(seconds);
    QVERIFY(clock.elapsed() < 850); // returned without sleeping
  }

  void sleep_whole_seconds_only()
  {
    QElapsedTimer clock;
    clock.start();
    // 1.9 sleeps only its whole second, so the elapsed time lies between one second and 1.9
    // seconds.
    orv::sleep_double(1.9);
    QVERIFY(clock.elapsed() >= 1000);
    QVERIFY(clock.elapsed() < 1900);
  }

  // The result is always four bytes; unused bytes are zero, so 0xE9 gives C3 A9 00 00.
  void utf8_encoding_data()
  {
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << quint32(0x41) << QByteArray("\x41\0\0\0", 4);
    QTest::newRow("two bytes") << quint32(0xE9) << QByteArray("\xC3\xA9\0\0", 4);
    QTest::newRow("three bytes") << quint32(0x20AC) << QByteArray("\xE2\x82\xAC\0", 4);
    // A surrogate code point is encoded like any other three-byte value, while a value above
    // 0x10FFFF gives four zero bytes.
    QTest::newRow("surrogate encoded plainly") << quint32(0xD800) << QByteArray("\xED\xA0\x80\0", 4);
    QTest::newRow("four bytes") << quint32(0x1F600) << QByteArray("\xF0\x9F\x98\x80", 4);
    QTest::newRow("above range") << quint32(0x110000) << QByteArray("\0\0\0\0", 4);
  }

  void utf8_encoding()
  {
    QFETCH(quint32, code);
    QFETCH(QByteArray, bytes);
    const utf8_bytes out = orv::unicode_character_to_utf8(code);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()), 4), bytes);
  }

  void utf16_encoding_data()
  {
    QTest::addColumn<quint32>("code");
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("second");
    // The second unit is 0 for a single-unit character; a low surrogate or a value above 0x10FFFF
    // gives two zeros.
    QTest::newRow("bmp") << quint32(0x20AC) << quint32(0x20AC) << quint32(0);
    QTest::newRow("after surrogates") << quint32(0xE000) << quint32(0xE000) << quint32(0);
    QTest::newRow("first astral") << quint32(0x10000) << quint32(0xD800) << quint32(0xDC00);
    // 0x10FFFF minus 0x10000 is 0xFFFFF; its top ten bits added to 0xD800 give 0xDBFF and its low
    // ten bits added to 0xDC00 give 0xDFFF.
    QTest::newRow("last astral") << quint32(0x10FFFF) << quint32(0xDBFF) << quint32(0xDFFF);
    QTest::newRow("low surrogate") << quint32(0xDC00) << quint32(0) << quint32(0);
    QTest::newRow("above range") << quint32(0x110000) << quint32(0) << quint32(0);
  }

  void utf16_encoding()
  {
    QFETCH(quint32, code);
    QFETCH(quint32, first);
    QFETCH(quint32, second);
    QCOMPARE(orv::unicode_character_to_utf16(code), (utf16_units{first, second}));
  }

  void utf8_decoding_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("available");
    QTest::addColumn<quint32>("code");
    QTest::addColumn<int>("moved");
    QTest::newRow("ascii") << QByteArray("A") << 1 << quint32(0x41) << 1;
    QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << 2 << quint32(0xE9) << 2;
    QTest::newRow("three bytes") << QByteArray("\xE2\x82\xAC") << 3 << quint32(0x20AC) << 3;
    QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << 4 << quint32(0x1F600) << 4;
    // A failed decode returns 0 and leaves the cursor where it was, as for a lead byte whose
    // sequence is cut off by available.
    QTest::newRow("lone lead") << QByteArray("\xC3") << 1 << quint32(0) << 0;
    QTest::newRow("truncated three") << QByteArray("\xE2\x82") << 2 << quint32(0) << 0;
    QTest::newRow("continuation as lead") << QByteArray("\x80\x80\x80\x80") << 4 << quint32(0) << 0;
    QTest::newRow("five-byte lead") << QByteArray("\xF8\x80\x80\x80") << 4 << quint32(0) << 0;
    // Continuation bytes are not checked for their 10xxxxxx form: 0x29 keeps its low six bits, and
    // (0xC3 & 0x1F) << 6 = 0xC0 ORed with 0x29 still gives 0xE9.
    QTest::newRow("seven-bit continuation") << QByteArray("\xC3\x29") << 2 << quint32(0xE9) << 2;
  }

  void utf8_decoding()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(int, available);
    QFETCH(quint32, code);
    QFETCH(int, moved);
    char* start = bytes.data();
    char* cursor = start;
    QCOMPARE(orv::utf8_to_unicode_character(cursor, std::size_t(available)), code);
    QCOMPARE(int(cursor - start), moved);
  }

  void utf16_decoding_data()
  {
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("second");
    QTest::addColumn<int>("available");
    QTest::addColumn<quint32>("code");
    QTest::addColumn<int>("moved");
    QTest::newRow("bmp") << quint32(0x20AC) << quint32(0) << 1 << quint32(0x20AC) << 1;
    QTest::newRow("pair") << quint32(0xD83D) << quint32(0xDE00) << 2 << quint32(0x1F600) << 2;
    QTest::newRow("last pair") << quint32(0xDBFF) << quint32(0xDFFF) << 2 << quint32(0x10FFFF) << 2;
    // A lone low surrogate is returned as it is and consumes one unit.
    QTest::newRow("lone low surrogate") << quint32(0xDC00) << quint32(0) << 1 << quint32(0xDC00) << 1;
    // A high surrogate with only one unit available returns 0 and does not move the cursor.
    QTest::newRow("high at end") << quint32(0xD800) << quint32(0xDC00) << 1 << quint32(0) << 0;
  }

  void utf16_decoding()
  {
    QFETCH(quint32, first);
    QFETCH(quint32, second);
    QFETCH(int, available);
    QFETCH(quint32, code);
    QFETCH(int, moved);
    wchar_t units[2] = {wchar_t(first), wchar_t(second)};
    wchar_t* cursor = units;
    QCOMPARE(orv::utf16_to_unicode_character(cursor, std::size_t(available)), code);
    QCOMPARE(int(cursor - units), moved);
  }

  // A high surrogate followed by a unit that is not a low surrogate makes the assertion throw a
  // std::string naming the failed condition and the function.
  void utf16_unpaired_high_surrogate_asserts()
  {
    wchar_t units[2] = {0xD800, 0x41};
    wchar_t* cursor = units;
    try {
      orv::utf16_to_unicode_character(cursor, 2);
      QFAIL("no assertion");
    } catch (const std::string& text) {
      QVERIFY(text.rfind("assert \"0xDC00<=ptr[1]&&ptr[1]<=0xDFFF\" failed at ", 0) == 0);
      const std::string tail = "misc.cpp:198 in uint32_t orv::utf16_to_unicode_character(wchar_t *&, size_t)\n";
      QVERIFY(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
    }
    // The cursor must stay put when the assertion throws.
    QCOMPARE(cursor, units);
  }

  void encode_decode_round_trip()
  {
    // These are the first and last code points of each UTF-8 length, and each must survive both
    // encodings and back.
    for (std::uint32_t c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
      utf8_bytes bytes = orv::unicode_character_to_utf8(c);
      char* cursor = reinterpret_cast<char*>(bytes.data());
      QCOMPARE(orv::utf8_to_unicode_character(cursor, 4), c);
      const utf16_units units = orv::unicode_character_to_utf16(c);
      wchar_t wide[2] = {wchar_t(units[0]), wchar_t(units[1])};
      wchar_t* wide_cursor = wide;
      QCOMPARE(orv::utf16_to_unicode_character(wide_cursor, 2), c);
    }
  }

  void working_dir()
  {
    QCOMPARE(QString::fromStdString(orv::current_working_dir()), QDir::currentPath());
  }

  void read_dir_lists_one_level()
  {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("sub/deeper"));
    QFile file(dir.path() + "/with space.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The dangling link points to a missing file, and it must still be listed, but not as a
    // folder.
    QVERIFY(QFile::link(dir.path() + "/missing", dir.path() + "/dangling"));
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const auto plain = orv::read_dir(folder);
    // A trailing slash must give the same names and paths without a doubled slash.
    const auto slashed = orv::read_dir(folder + "/");
    QCOMPARE(names(plain), (std::vector<std::string>{"dangling", "sub", "with space.txt"}));
    QCOMPARE(names(slashed), names(plain));
    for (const auto& entry : slashed) {
      QCOMPARE(entry.path, folder + "/" + entry.name);
      QCOMPARE(entry.is_dir, entry.name == "sub");
    }
  }

  void read_dir_of_root_and_missing_folder()
  {
    const auto root = orv::read_dir("/");
    QVERIFY(!root.empty());
    const auto tmp = std::find_if(root.begin(), root.end(), [](const orv::dir_entry& e) { return e.name == "tmp"; });
    QVERIFY(tmp != root.end());
    QCOMPARE(tmp->path, std::string("/tmp"));
    QVERIFY(tmp->is_dir);
    // Listing the root gives "/tmp" rather than "//tmp", and a missing folder gives an empty list
    // instead of an error.
    QVERIFY(orv::read_dir("/no/such/folder/here").empty());
  }

  // size counts the characters kept, with no room for a terminator: 6 keeps all of "42 abc" and 4
  // keeps "42 a".
  void snprintf_data()
  {
    QTest::addColumn<int>("size");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("room to spare") << 10 << std::string("42 abc");
    QTest::newRow("exact") << 6 << std::string("42 abc");
    QTest::newRow("cut") << 4 << std::string("42 a");
    QTest::newRow("none") << 0 << std::string();
  }

  void snprintf()
  {
    QFETCH(int, size);
    QFETCH(std::string, expected);
    const std::string text = orv::snprintf(std::size_t(size), "%d %s", 42, "abc");
    QCOMPARE(text, expected);
    // The size is compared as well, so no trailing NUL may be left in the returned string.
    QCOMPARE(text.size(), expected.size());
  }

  // Reference vectors of MurmurHash3_x86_32.
  void murmur3_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<quint32>("hash");
    // Empty input with seed 0 hashes to 0, while other seeds give other values.
    QTest::newRow("empty seed 0") << QByteArray() << 0u << 0u;
    QTest::newRow("empty seed 1") << QByteArray() << 1u << 0x514E28B7u;
    QTest::newRow("empty seed max") << QByteArray() << 0xFFFFFFFFu << 0x81F16F39u;
    QTest::newRow("four zeros") << QByteArray(4, '\0') << 0u << 0x2362F9DEu;
    QTest::newRow("a") << QByteArray("a") << 0x9747B28Cu << 0x7FA09EA6u;
    QTest::newRow("aa") << QByteArray("aa") << 0x9747B28Cu << 0x5D211726u;
    QTest::newRow("aaa") << QByteArray("aaa") << 0x9747B28Cu << 0x283E0130u;
    QTest::newRow("aaaa") << QByteArray("aaaa") << 0x9747B28Cu << 0x5A97808Au;
    QTest::newRow("abc") << QByteArray("abc") << 0x9747B28Cu << 0xC84A62DDu;
    QTest::newRow("abcd") << QByteArray("abcd") << 0x9747B28Cu << 0xF0478627u;
    QTest::newRow("hello") << QByteArray("Hello, world!") << 0x9747B28Cu << 0x24884CBAu;
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << 0x9747B28Cu << 0x2FA826CDu;
  }

  void murmur3()
  {
    QFETCH(QByteArray, data);
    QFETCH(quint32, seed);
    QFETCH(quint32, hash);
    // The hash takes unsigned bytes, so the QByteArray data is reinterpreted without copying.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    QCOMPARE(orv::hash_murmur3_32(bytes, std::size_t(data.size()), seed), hash);
  }
};

ZT_TEST_MAIN(tst_misc)
#include "tst_misc.moc"
