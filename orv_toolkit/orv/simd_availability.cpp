/*
 * Copies cpu_x86's hardware flags into a simd_availability record, and keeps one such record for
 * the whole process.
 */
#include "orv/simd_availability.h"

#include "orv/cpu_x86.h"

simd_availability simd_availability::from(const FeatureDetector::cpu_x86& cpu)
{
  simd_availability s;
  s.sse = cpu.hw_sse;
  s.sse2 = cpu.hw_sse2;
  s.sse3 = cpu.hw_sse3;
  s.ssse3 = cpu.hw_ssse3;
  s.sse4_1 = cpu.hw_sse41;
  s.sse4_2 = cpu.hw_sse42;
  // AVX and AVX2 also need os_avx, so a processor that has the instructions under an OS that
  // doesn't save that register state reports neither.
  s.avx = cpu.os_avx && cpu.hw_avx;
  s.avx2 = cpu.os_avx && cpu.hw_avx2;
  const bool avx512 = cpu.os_avx512;
  s.avx512_f = avx512 && cpu.hw_avx512_f;
  s.avx512_bw = avx512 && cpu.hw_avx512_bw;
  s.avx512_cd = avx512 && cpu.hw_avx512_cd;
  s.avx512_dq = avx512 && cpu.hw_avx512_dq;
  s.avx512_er = avx512 && cpu.hw_avx512_er;
  s.avx512_ifma = avx512 && cpu.hw_avx512_ifma;
  s.avx512_pf = avx512 && cpu.hw_avx512_pf;
  s.avx512_vbmi = avx512 && cpu.hw_avx512_vbmi;
  s.avx512_vl = avx512 && cpu.hw_avx512_vl;
  return s;
}

const simd_availability& simd_availability::instance()
{
  // A function-local static is initialised once, and safely across threads, on the first call.
  static const simd_availability record = from(FeatureDetector::cpu_x86::instance());
  return record;
}
