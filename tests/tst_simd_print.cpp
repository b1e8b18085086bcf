// The register printers. Captures standard output, so it runs as an executable of its own.
#include "zt_test.h"

#include "orv/simd_print.h"
#include "stream_capture.h"

#include <cstring>
#include <iostream>

namespace
{
// Registers are filled in place: a 256-bit value returned by value would change the ABI here,
// where AVX is not enabled.
template <typename Register>
const Register& register_of(const QByteArray& bytes, Register&& r = Register())
{
  // Zeroing first makes every byte the array does not supply read as 0, so a one-byte array sets
  // only byte 0.
  std::memset(&r, 0, sizeof r);
  // At most sizeof r bytes are copied: a 17-byte array fills a __m128i with its first 16 and drops
  // the rest.
  std::memcpy(&r, bytes.constData(), std::min(sizeof r, std::size_t(bytes.size())));
  // The reference is to the default-argument temporary, which lives until the end of the caller's
  // full expression, so it must be used within that expression.
  return r;
}
}

class tst_simd_print : public QObject
{
  Q_OBJECT

private slots:
  void texts_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("m128i");
    QTest::addColumn<QString>("m256i");
    // The hex part shows bytes in memory order, so byte 0xAB leads its lane as 0xAB000000, while
    // the decimal part reads the lane little-endian as 171.
    QTest::newRow("byte 0 only") << QByteArray("\xAB", 1) << "0xAB000000,0x00000000,0x00000000,0x00000000 171,0,0,0"
                                 << "0xAB000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,"
                                    "0x00000000 171,0,0,0,0,0,0,0";
    // Byte 16 (0x01) lies past a 128-bit register, so it shows only as lane 4 of the 256-bit text.
    QTest::newRow("all bits of lane 1 and byte 16")
        << QByteArray::fromHex("00000000ffffffff000000000000000001")
        << "0x00000000,0xFFFFFFFF,0x00000000,0x00000000 0,4294967295,0,0"
        << "0x00000000,0xFFFFFFFF,0x00000000,0x00000000,0x01000000,0x00000000,0x00000000,0x00000000 "
           "0,4294967295,0,0,1,0,0,0";
  }

  void texts()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, m128i);
    QFETCH(QString, m256i);
    QCOMPARE(QString::fromStdString(stringify_m128i(register_of<__m128i>(bytes))), m128i);
    // The labelled form puts the label and a colon first and a space last.
    QCOMPARE(QString::fromStdString(stringify_m128i("sum", register_of<__m128i>(bytes))), "sum: " + m128i + " ");
    QCOMPARE(QString::fromStdString(stringify_m256i(register_of<__m256i>(bytes))), m256i);
  }

  void printing_ends_the_line()
  {
    zt::test::stream_capture out(std::cout);
    print_m128i(register_of<__m128i>(QByteArray("\x01", 1)));
    print_m256i(register_of<__m256i>(QByteArray("\x02", 1)));
    QCOMPARE(QString::fromStdString(out.text()),
             "0x01000000,0x00000000,0x00000000,0x00000000 1,0,0,0\n"
             "0x02000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000,0x00000000 "
             "2,0,0,0,0,0,0,0\n");
  }
};

ZT_TEST_MAIN(tst_simd_print)
#include "tst_simd_print.moc"
