#include "engine/kernels/vector_support.h"

#include <gtest/gtest.h>

namespace kvx {
namespace {

// The kernels' own reading of cpuid and the operating system's saved state
// agrees with the compiler's feature test (which the tests may use: they
// are not timed at start-up).
TEST(VectorSupport, AgreesWithTheCompilersFeatureTest) {
  __builtin_cpu_init();
  EXPECT_EQ(Vectors().avx2, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(Vectors().avx512f, __builtin_cpu_supports("avx512f") != 0);
  EXPECT_EQ(&Vectors(), &Vectors());
}

}  // namespace
}  // namespace kvx
