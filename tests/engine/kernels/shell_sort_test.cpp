/*
 * Checks the Shell sort kernels on short sequences whose sorted order can be worked out by hand.
 * Equal keys and NaN are the main concern: a carried value, a further key or the original index
 * settles ties, so the expected order is unique and can be compared exactly. Helpers at file scope
 * compare sequences that may hold NaN and supply the callbacks for the index sort.
 */
#include "engine/kernels/shell_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvx {
namespace {

using V = std::vector<double>;

// NaN-aware equality of two sequences.
void ExpectSame(const V& got, const V& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    // NaN compares unequal even to itself, so it needs its own test.
    if (std::isnan(want[k])) {
      EXPECT_TRUE(std::isnan(got[k])) << k;
    } else {
      EXPECT_EQ(got[k], want[k]) << k;
    }
  }
}

// NaN stays at the end in both directions, so a descending result is not simply the ascending one
// reversed.
TEST(ShellSortTest, DoublesPutNaNLastInBothDirections) {
  struct Case { V in; bool desc; V want; };
  const std::vector<Case> cases = {
      {{3, NAN, 1, 2}, false, {1, 2, 3, NAN}},
      {{3, NAN, 1, 2}, true, {3, 2, 1, NAN}},
      {{}, false, {}},
      {{7}, false, {7}},
      {{NAN, 5, NAN, -1, 4, 0, 9, 2}, false, {-1, 0, 2, 4, 5, 9, NAN, NAN}},
  };
  for (const Case& c : cases) {
    V x = c.in;
    ShellSortDoubles(x.data(), static_cast<int64_t>(x.size()), 1, c.desc);
    ExpectSame(x, c.want);
  }
}

TEST(ShellSortTest, NegativeAndZeroStrides) {
  V x = {5, 1, 4};
  // Starting at the last element with stride -1, the kernel sees 4, 1, 5 and sorts it to 1, 4, 5,
  // which reads 5, 4, 1 in memory.
  ShellSortDoubles(x.data() + 2, 3, -1, false);
  EXPECT_EQ(x, (V{5, 4, 1}));
  V y = {3, 2, 1};
  // With stride 0 the elements coincide, so nothing may move.
  ShellSortDoubles(y.data(), 3, 0, false);
  EXPECT_EQ(y, (V{3, 2, 1}));
}

TEST(ShellSortTest, DoublePairsBreakTiesByCarriedValue) {
  V k = {2, 1, 2, 1}, t = {1, 2, 3, 4};
  ShellSortDoublePairs(k.data(), t.data(), 4, 1, false);
  EXPECT_EQ(k, (V{1, 1, 2, 2}));
  EXPECT_EQ(t, (V{2, 4, 1, 3}));
  k = {2, 1, 2, 1};
  t = {1, 2, 3, 4};
  // Only the keys are reversed. Among equal keys the carried values still ascend: 1, 3 and then 2,
  // 4.
  ShellSortDoublePairs(k.data(), t.data(), 4, 1, true);
  EXPECT_EQ(k, (V{2, 2, 1, 1}));
  EXPECT_EQ(t, (V{1, 3, 2, 4}));
}

TEST(ShellSortTest, ComplexOrdersByModulusThenRealMagnitude) {
  // The moduli are 2, sqrt(2), 2 and 1. The tie at 2 goes to 2i, whose real part is smaller in
  // magnitude than that of -2.
  V re = {-2, 1, 0, 1}, im = {0, 1, 2, 0}, idx = {1, 2, 3, 4};
  ShellSortComplex(re.data(), im.data(), idx.data(), 4, 1, false);
  EXPECT_EQ(re, (V{1, 1, 0, -2}));
  EXPECT_EQ(im, (V{0, 1, 2, 0}));
  EXPECT_EQ(idx, (V{4, 2, 3, 1}));
  // Full ties on modulus, |re| and im are settled by re, so equal values meet.
  V r2 = {1, -1, 1}, i2 = {2, 2, 2};
  ShellSortComplex(r2.data(), i2.data(), nullptr, 3, 1, false);
  EXPECT_EQ(r2, (V{-1, 1, 1}));
}

int AllEqual(int32_t, int32_t, const void*) { return 0; }
int ByValue(int32_t i, int32_t j, const void* c) {
  const int* v = static_cast<const int*>(c);
  return v[i] < v[j] ? -1 : v[i] > v[j];
}

TEST(ShellSortTest, CallbackSortIsStableBothWays) {
  std::vector<int32_t> idx(5);
  // Equal elements keep ascending indices even in a descending sort. The kernel also fills idx
  // itself, since it starts out as zeros here.
  ShellSortIndicesByCallback(5, AllEqual, idx.data(), nullptr, true);
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  const int v[5] = {3, 1, 3, 2, 1};
  ShellSortIndicesByCallback(5, ByValue, idx.data(), v, false);
  EXPECT_EQ(idx, (std::vector<int32_t>{1, 4, 3, 0, 2}));
  ShellSortIndicesByCallback(5, ByValue, idx.data(), v, true);
  EXPECT_EQ(idx, (std::vector<int32_t>{0, 2, 3, 1, 4}));
}

TEST(ShellSortTest, IntsAndCarriedRows) {
  std::vector<int32_t> k = {4, -1, 3}, c = {0, 1, 2};
  ShellSortIntPairs(k.data(), c.data(), 3);
  EXPECT_EQ(k, (std::vector<int32_t>{-1, 3, 4}));
  EXPECT_EQ(c, (std::vector<int32_t>{1, 2, 0}));
  V x = {3, 1, 2};
  std::vector<int32_t> p = {0, 1, 2};
  ShellSortDoublesWithInts(x.data(), p.data(), 3, 1);
  // The carried integers began as positions, so they now name the source of each sorted element.
  EXPECT_EQ(p, (std::vector<int32_t>{1, 2, 0}));
  V key = {2, 1, 2}, a = {10, 20, 30}, b = {1, 2, 3}, t = {3, 2, 1};
  ShellSortKeysCarryingRows(key.data(), a.data(), b.data(), t.data(), 3, 1, false);
  // The two keys of 2 are ordered by t, so the row with t = 1 comes before the one with t = 3.
  EXPECT_EQ(a, (V{20, 30, 10}));
}

TEST(ShellSortTest, GapSequence) {
  // The start gap is the first of 1, 4, 13, 40, 121 that is not below the length.
  EXPECT_EQ(ShellStartGap(1), 1);
  EXPECT_EQ(ShellStartGap(4), 4);
  EXPECT_EQ(ShellStartGap(5), 13);
  EXPECT_EQ(ShellStartGap(100), 121);  // passes 40, 13, 4, 1
}

}  // namespace
}  // namespace kvx
