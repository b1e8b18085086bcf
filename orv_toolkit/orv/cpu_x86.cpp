/*
 * Reads the processor's CPUID leaves 0, 1 and 7 and, where leaf 1 reports OSXSAVE, the XCR0 mask,
 * then turns these raw answers into cpu_x86's SIMD flags. ask_host only gathers registers and
 * decode only interprets them, so decode also works on made-up answers; instance joins the two
 * once and keeps the result.
 */
#include "orv/cpu_x86.h"

#include <cpuid.h>

namespace FeatureDetector
{
namespace
{
bool bit(std::uint32_t value, int index)
{
  return (value >> index) & 1u;
}

cpuid_registers query(unsigned leaf)
{
  cpuid_registers r;
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

std::uint64_t read_xcr0()
{
  std::uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t(high) << 32 | low;
}
}

cpu_x86_answers cpu_x86::ask_host()
{
  cpu_x86_answers a;
  a.highest_leaf = query(0).eax;
  if (a.highest_leaf >= 1)
    a.leaf1 = query(1);
  if (a.highest_leaf >= 7)
    a.leaf7 = query(7);
  if (bit(a.leaf1.ecx, 27))
    a.xcr0 = read_xcr0();
  return a;
}

cpu_x86 cpu_x86::decode(const cpu_x86_answers& a)
{
  cpu_x86 c;
  // A leaf above highest_leaf reads as zeros even if the answers carry values there, so every flag
  // taken from it stays false.
  const cpuid_registers l1 = a.highest_leaf >= 1 ? a.leaf1 : cpuid_registers{};
  const cpuid_registers l7 = a.highest_leaf >= 7 ? a.leaf7 : cpuid_registers{};
  const bool xsave_avx = bit(l1.ecx, 27) && bit(l1.ecx, 28);
  // Example: xcr0 0x7 with OSXSAVE and AVX set gives os_avx true but os_avx512 false, because 0x7
  // & 0xE6 is 0x6, not 0xE6.
  c.os_avx = xsave_avx && (a.xcr0 & 0x6) == 0x6;
  c.os_avx512 = xsave_avx && (a.xcr0 & 0xE6) == 0xE6;

  c.hw_sse = bit(l1.edx, 25);
  c.hw_sse2 = bit(l1.edx, 26);
  c.hw_sse3 = bit(l1.ecx, 0);
  c.hw_ssse3 = bit(l1.ecx, 9);
  c.hw_sse41 = bit(l1.ecx, 19);
  c.hw_sse42 = bit(l1.ecx, 20);
  c.hw_avx = bit(l1.ecx, 28);
  c.hw_avx2 = bit(l7.ebx, 5);
  c.hw_avx512_f = bit(l7.ebx, 16);
  c.hw_avx512_dq = bit(l7.ebx, 17);
  c.hw_avx512_ifma = bit(l7.ebx, 21);
  c.hw_avx512_pf = bit(l7.ebx, 26);
  c.hw_avx512_er = bit(l7.ebx, 27);
  c.hw_avx512_cd = bit(l7.ebx, 28);
  c.hw_avx512_bw = bit(l7.ebx, 30);
  c.hw_avx512_vl = bit(l7.ebx, 31);
  c.hw_avx512_vbmi = bit(l7.ecx, 1);
  return c;
}

const cpu_x86& cpu_x86::instance()
{
  static const cpu_x86 detected = decode(ask_host());
  return detected;
}
}
