#pragma once

namespace FeatureDetector
{
class cpu_x86;
}

// The processor's SIMD features as the filter dispatchers see them: a feature behind an OS
// state gate (AVX, AVX-512) counts only when the OS saves that register state. Built once
// per process, on the first call of instance(), and never changed.
class simd_availability
{
public:
  static const simd_availability& instance();
  static simd_availability from(const FeatureDetector::cpu_x86& cpu);

  bool sse = false;
  bool sse2 = false;
  bool sse3 = false;
  bool ssse3 = false;
  bool sse4_1 = false;
  bool sse4_2 = false;
  bool avx = false;
  bool avx2 = false;
  bool avx512_f = false;
  bool avx512_bw = false;
  bool avx512_cd = false;
  bool avx512_dq = false;
  bool avx512_er = false;
  bool avx512_ifma = false;
  bool avx512_pf = false;
  bool avx512_vbmi = false;
  bool avx512_vl = false;
};
