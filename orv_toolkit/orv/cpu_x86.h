#pragma once
#include <cstdint>

// The processor feature detector behind simd_availability: CPUID and the operating system's
// saved-state mask (XCR0). Only what the SIMD record needs is decoded.
namespace FeatureDetector
{
struct cpuid_registers
{
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// What the host answered. Leaves above `highest_leaf` were not asked and stay zero; xcr0 is
// read only when leaf 1 reports OSXSAVE (XGETBV faults otherwise), else it stays zero.
struct cpu_x86_answers
{
  std::uint32_t highest_leaf = 0;
  cpuid_registers leaf1;
  cpuid_registers leaf7;
  std::uint64_t xcr0 = 0;
};

class cpu_x86
{
public:
  // Detected once, on first use; thread-safe.
  static const cpu_x86& instance();
  static cpu_x86_answers ask_host();
  // Decodes answers; pure, so other processors and systems can be described in tests.
  static cpu_x86 decode(const cpu_x86_answers& answers);

  bool os_avx = false;    // OSXSAVE and AVX set, XCR0 bits 1 and 2
  bool os_avx512 = false; // OSXSAVE and AVX set, XCR0 bits 1, 2, 5, 6 and 7

  bool hw_sse = false;
  bool hw_sse2 = false;
  bool hw_sse3 = false;
  bool hw_ssse3 = false;
  bool hw_sse41 = false;
  bool hw_sse42 = false;
  bool hw_avx = false;
  bool hw_avx2 = false;
  bool hw_avx512_f = false;
  bool hw_avx512_bw = false;
  bool hw_avx512_cd = false;
  bool hw_avx512_dq = false;
  bool hw_avx512_er = false;
  bool hw_avx512_ifma = false;
  bool hw_avx512_pf = false;
  bool hw_avx512_vbmi = false;
  bool hw_avx512_vl = false;
};
}
