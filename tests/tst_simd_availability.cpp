/*
 * Checks that the vector features found in a CPU report depend on both the processor's bits and
 * the state the system saves. modern_processor builds one fixed set of CPUID and XCR0 answers.
 * cpu_x86::decode turns them into a cpu_x86, and simd_availability::from reduces that to booleans.
 * The data-driven test varies only XCR0 and the highest leaf.
 */
#include "zt_test.h"

#include "orv/cpu_x86.h"
#include "orv/simd_availability.h"

namespace
{
using FeatureDetector::cpu_x86;
using FeatureDetector::cpu_x86_answers;

constexpr std::uint32_t osxsave = 1u << 27, avx_bit = 1u << 28, sse41_bit = 1u << 19;
constexpr std::uint32_t avx2_bit = 1u << 5, avx512f_bit = 1u << 16, avx512vbmi_bit = 1u << 1;

// A processor with SSE4.1, AVX, AVX2 and AVX-512F (and VBMI), under a system whose XCR0 is given.
cpu_x86_answers modern_processor(std::uint64_t xcr0, std::uint32_t highest_leaf = 7)
{
  cpu_x86_answers a;
  // Defaults to 7 so leaf 7, which holds the AVX2 and AVX-512 bits, is in reach; tests lower it to
  // hide leaves.
  a.highest_leaf = highest_leaf;
  a.leaf1.edx = (1u << 25) | (1u << 26);
  a.leaf1.ecx = sse41_bit | osxsave | avx_bit;
  a.leaf7.ebx = avx2_bit | avx512f_bit;
  a.leaf7.ecx = avx512vbmi_bit;
  a.xcr0 = xcr0;
  return a;
}
}

class tst_simd_availability : public QObject
{
  Q_OBJECT

private slots:
  void os_state_gates_the_vector_features_data()
  {
    QTest::addColumn<quint64>("xcr0");
    QTest::addColumn<quint32>("highest_leaf");
    QTest::addColumn<bool>("sse4_1");
    QTest::addColumn<bool>("avx");
    QTest::addColumn<bool>("avx2");
    QTest::addColumn<bool>("avx512");
    QTest::newRow("system saves AVX-512 state") << quint64(0xE7) << 7u << true << true << true << true;
    QTest::newRow("system saves AVX state only") << quint64(0x7) << 7u << true << true << true << false;
    QTest::newRow("system saves no AVX state") << quint64(0x3) << 7u << true << false << false << false;
    // 0x67 is 0xE7 minus 0x80, and that one missing bit drops AVX-512 while AVX and AVX2 stay.
    QTest::newRow("AVX-512 mask incomplete") << quint64(0x67) << 7u << true << true << true << false;
    QTest::newRow("leaf 7 not offered") << quint64(0xE7) << 6u << true << true << false << false;
    // With highest leaf 0 even leaf 1 is out of reach, so SSE4.1 and SSE2 fall although their bits
    // are set.
    QTest::newRow("leaf 1 not offered") << quint64(0xE7) << 0u << false << false << false << false;
  }
  void os_state_gates_the_vector_features()
  {
    QFETCH(quint64, xcr0);
    QFETCH(quint32, highest_leaf);
    const simd_availability s = simd_availability::from(cpu_x86::decode(modern_processor(xcr0, highest_leaf)));
    QTEST(s.sse4_1, "sse4_1");
    QTEST(s.avx, "avx");
    QTEST(s.avx2, "avx2");
    QTEST(s.avx512_f, "avx512");
    // VBMI is expected exactly where AVX-512F is, so both read one column; modern_processor never
    // sets a BW bit.
    QTEST(s.avx512_vbmi, "avx512");
    QCOMPARE(s.sse2, highest_leaf >= 1);
    QVERIFY(!s.avx512_bw);
  }

  void without_osxsave_nothing_behind_the_gate_counts()
  {
    cpu_x86_answers a = modern_processor(0xE7);
    // XCR0 still reads 0xE7, yet without OSXSAVE the AVX family is off; SSE4.1 lies outside that
    // gate.
    a.leaf1.ecx &= ~osxsave;
    const simd_availability s = simd_availability::from(cpu_x86::decode(a));
    QVERIFY(s.sse4_1);
    QVERIFY(!s.avx);
    QVERIFY(!s.avx2);
    QVERIFY(!s.avx512_f);
  }

  void host_record_is_built_once()
  {
    const simd_availability& first = simd_availability::instance();
    QCOMPARE(&simd_availability::instance(), &first);
    QVERIFY(first.sse2); // every x86-64 processor has it
    // The compiler's runtime check of the same host serves as the reference.
    QCOMPARE(first.avx2, bool(__builtin_cpu_supports("avx2")));
    QCOMPARE(first.sse4_1, bool(__builtin_cpu_supports("sse4.1")));
  }
};

ZT_TEST_MAIN(tst_simd_availability)
#include "tst_simd_availability.moc"
