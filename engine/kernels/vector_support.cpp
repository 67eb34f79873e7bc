#include "engine/kernels/vector_support.h"

#include <cpuid.h>

namespace kvx {
namespace {

VectorSupport ReadVectorSupport() {
  VectorSupport v;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return v;
  const bool osxsave = (c >> 27) & 1u, avx = (c >> 28) & 1u;
  if (!osxsave || !avx) return v;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  // The registers the operating system saves: SSE and AVX, and for AVX-512
  // the mask and upper registers too.
  if ((xcr0_low & 0x6u) != 0x6u) return v;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return v;
  v.avx2 = (b >> 5) & 1u;
  v.avx512f = ((b >> 16) & 1u) && (xcr0_low & 0xE6u) == 0xE6u;
  return v;
}

}  // namespace

const VectorSupport& Vectors() {
  static const VectorSupport v = ReadVectorSupport();
  return v;
}

}  // namespace kvx
