// The vector instruction sets that the kernels choose among at run time.
#pragma once

namespace kvx {

struct VectorSupport {
  bool avx2 = false;
  bool avx512f = false;
};

// What this processor and its operating system support, read with cpuid on
// the first call and kept, constant, for the process (the compiler's own
// feature test brings in a start-up constructor that every program runs).
const VectorSupport& Vectors();

}  // namespace kvx
