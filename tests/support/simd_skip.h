#pragma once
// For tests that call the _avx2 kernels by name: on a processor without AVX2 their first
// instruction would stop the process, so there those checks are left out, with a message.
#include "orv/simd_availability.h"

#include <QtTest>

namespace zt::test
{
// True when the _avx2 kernels can run here; otherwise logs that they are left out.
inline bool avx2_kernels_run_here()
{
  if (simd_availability::instance().avx2)
    return true;
  qInfo("no AVX2 here: the AVX2 kernels are left out");
  return false;
}
}

// Skips the current test function or data row on a processor without AVX2.
#define ZT_SKIP_WITHOUT_AVX2()                                     \
  do {                                                             \
    if (!simd_availability::instance().avx2)                       \
      QSKIP("no AVX2 here: this checks an AVX2 kernel");           \
  } while (false)
