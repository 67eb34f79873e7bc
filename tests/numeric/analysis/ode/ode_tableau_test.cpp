// The coefficient records satisfy the order conditions that any slip in a
// coefficient or in the record layout would break.
#include "numeric/analysis/ode/ode_tableau.h"

#include <gtest/gtest.h>

namespace kvx {
namespace {

TEST(OdeTableau, RecordsAreConsistentRungeKuttaPairs) {
  for (uintptr_t id : {kOdeDormandPrince, kOdeBogackiShampine}) {
    SCOPED_TRACE(id);
    OdeTableau t;
    ASSERT_TRUE(FindOdeTableau(id, &t));
    const int m = t.m;
    // Each node is the row sum of its stage coefficients.
    for (int i = 1; i <= m; ++i) {
      double sum = 0;
      for (int j = 1; j <= m; ++j) sum += t.a(i, j);
      EXPECT_NEAR(sum, t.c(i), 1e-15) << "stage " << i + 1;
      for (int j = i + 1; j <= m; ++j) EXPECT_EQ(t.a(i, j), 0) << "above the diagonal";
    }
    // Weights sum to 1, b.c = 1/2; the error weights sum to 0.
    double b = 0, bc = 0, e = 0;
    for (int j = 1; j <= m + 1; ++j) {
      b += t.b(j);
      bc += t.b(j) * (j == 1 ? 0.0 : t.c(j - 1));
    }
    for (int j = 1; j <= m + 2; ++j) e += t.e(j);
    EXPECT_NEAR(b, 1, 1e-15);
    EXPECT_NEAR(bc, 0.5, 1e-15);
    EXPECT_NEAR(e, 0, 1e-15);
    // The dense output at theta = 1 is the propagated step.
    for (int s = 1; s <= m + 2; ++s) {
      double sum = 0;
      for (int p = 1; p <= t.q; ++p) sum += t.bi(s, p);
      EXPECT_NEAR(sum, s <= m + 1 ? t.b(s) : 0, 1e-14) << "stage " << s;
    }
  }
  OdeTableau none;
  EXPECT_FALSE(FindOdeTableau(0, &none));
}

}  // namespace
}  // namespace kvx
