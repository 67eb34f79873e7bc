// Index kernels: subscript arithmetic, resolution, gather, store and the
// deletion plan, on values built on the stacks.
#include "engine/core/index_kernels.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace {

// An index argument: a double array of dims, a logical mask, or a colon.
struct Idx {
  std::vector<int32_t> dims;
  // Elements in storage order, row by row; in a mask a nonzero value selects.
  std::vector<double> v;
  bool logical = false;
  bool colon = false;
};
Idx Row(std::vector<double> v) { return {{1, static_cast<int32_t>(v.size())}, v}; }
Idx Col(std::vector<double> v) { return {{static_cast<int32_t>(v.size()), 1}, v}; }
Idx Mask(std::vector<double> v) { return {{1, static_cast<int32_t>(v.size())}, v, true}; }
const Idx kColon{{}, {}, false, true};

// Returns void because a failed ASSERT leaves the function without a value. It leaves only this
// helper, so the calling test runs on. v must not have more elements than dims allow.
void PushDoubles(EngineContext* c, const std::vector<int32_t>& dims, const std::vector<double>& v,
                 const std::vector<double>& im = {}) {
  double* re = nullptr;
  double* ip = nullptr;
  ASSERT_EQ(PushNDArray(c, static_cast<int32_t>(dims.size()), dims.data(), &re,
                        im.empty() ? nullptr : &ip),
            kOk);
  for (size_t i = 0; i < v.size(); ++i) re[i] = v[i];
  for (size_t i = 0; i < im.size(); ++i) ip[i] = im[i];
}

// Pushes the indices and gives n and the colon mask.
void PushIndices(EngineContext* c, const std::vector<Idx>& idx, int32_t* n, uint32_t* mask) {
  *n = static_cast<int32_t>(idx.size());
  *mask = 0;
  for (size_t j = 0; j < idx.size(); ++j) {
    // A colon sets its bit in the mask and pushes nothing, so the stack can hold fewer values than
    // n. For {Row({2}), kColon}, n is 2, the mask is 2 and one value is pushed.
    if (idx[j].colon) {
      *mask |= 1u << j;
      continue;
    }
    if (idx[j].logical) {
      uint8_t* d = nullptr;
      ASSERT_EQ(PushLogicalArray(c, 2, idx[j].dims.data(), &d), kOk);
      for (size_t i = 0; i < idx[j].v.size(); ++i) d[i] = idx[j].v[i] != 0;
    } else {
      PushDoubles(c, idx[j].dims, idx[j].v);
    }
  }
}

// Reads the real part of the top value and fits only double arrays, since it steps 8 bytes per
// element.
std::vector<double> TopValues(EngineContext* c, std::vector<int32_t>* dims) {
  NumericArray a;
  EXPECT_TRUE(ReadNumericArrayAt(c, 0, &a));
  dims->assign(a.dims, a.dims + a.ndims);
  std::vector<double> out;
  for (int64_t i = 0; i < a.count; ++i) {
    double x;
    std::memcpy(&x, a.re + 8 * i, 8);
    out.push_back(x);
  }
  return out;
}

TEST(SubscriptArithmetic, OffsetsFollowRowsWithinPages) {
  const int32_t dims[3] = {2, 3, 4};
  const int32_t subs[3] = {1, 2, 3};
  // Subscripts are zero-based. Page 3 of 2 rows plus row 1 is row 7 overall, and 7 rows of 3
  // columns plus column 2 is 23.
  EXPECT_EQ(ComputeLinearOffset(3, dims, 3, subs), (3 * 2 + 1) * 3 + 2);
  EXPECT_EQ(ComputeLinearOffset(3, dims, 1, subs), 1);
  EXPECT_EQ(ComputeLinearOffset(3, dims, 0, subs), 0);
  int32_t back[3];
  // The inverse takes 23 apart again: 23 % 3 is column 2, 7 % 2 is row 1, and page 3 remains.
  ComputeSubscripts(3, dims, 23, back);
  EXPECT_EQ(std::vector<int32_t>(back, back + 3), (std::vector<int32_t>{1, 2, 3}));
}

struct GatherCase {
  const char* name;
  std::vector<int32_t> dims;
  std::vector<Idx> idx;
  int error;
  std::vector<int32_t> out_dims;
  std::vector<double> out;
};

// A case gets its own context, so leftovers of a failed one cannot reach the next. The source is
// pushed before the indices, and the gather leaves it in place while the indices give way to the
// result.
TEST(GatherIndexedElements, CaseTable) {
  // m = [1 2 3; 4 5 6], a = 2 x 3 x 4 holding 1 ... 24 in storage order.
  const std::vector<double> m = {1, 2, 3, 4, 5, 6};
  std::vector<double> a(24);
  for (int i = 0; i < 24; ++i) a[i] = i + 1;
  // Indices are one-based here. In the 2 x 3 x 4 array, (1, 2, 3) is 14 because page 3 starts at
  // 13. With two indices the last runs over 3 * 4 = 12 columns: column 12 is column 3 of page 4,
  // value 24, and 13 is out of range. A vector read by a vector keeps the source's orientation,
  // while a matrix index on a matrix gives its own shape to the result.
  const std::vector<GatherCase> cases = {
      {"single 2 of a matrix", {2, 3}, {Row({2})}, kOk, {1, 1}, {2}},
      {"single 4 of a matrix", {2, 3}, {Row({4})}, kOk, {1, 1}, {4}},
      {"colon gives a column", {2, 3}, {kColon}, kOk, {6, 1}, m},
      {"matrix index keeps its shape", {2, 3}, {{{2, 2}, {1, 2, 3, 4}}}, kOk, {2, 2}, {1, 2, 3, 4}},
      {"row of a row by a column", {1, 6}, {Col({1, 2})}, kOk, {1, 2}, {1, 2}},
      {"column of a column by a row", {6, 1}, {Row({1, 2})}, kOk, {2, 1}, {1, 2}},
      {"row and column", {2, 3}, {Row({2}), Row({1, 3})}, kOk, {1, 2}, {4, 6}},
      {"rows reordered", {2, 3}, {Row({2, 1}), kColon}, kOk, {2, 3}, {4, 5, 6, 1, 2, 3}},
      {"mask on a row", {1, 6}, {Mask({1, 0, 1, 0, 0, 1})}, kOk, {1, 3}, {1, 3, 6}},
      {"mask of the wrong size", {1, 3}, {Mask({1, 0, 1, 1})}, kErrIncompSize33, {}, {}},
      {"beyond the array", {2, 3}, {Row({7})}, kErrIndexOutOfRange, {}, {}},
      {"zero index", {2, 3}, {Row({0})}, kErrIndexOutOfRange, {}, {}},
      {"non-integer index", {2, 3}, {Row({1.5})}, kErrNonIntegerIndex, {}, {}},
      {"trailing colon spans pages", {2, 3, 4}, {Row({2}), kColon}, kOk, {1, 3, 4},
       {4, 5, 6, 10, 11, 12, 16, 17, 18, 22, 23, 24}},
      // The last index counts through the folded trailing dimensions: (2, 12) is (2, 3, 4).
      {"last index folds pages", {2, 3, 4}, {Row({2}), Row({12})}, kOk, {1, 1}, {24}},
      {"folded index beyond", {2, 3, 4}, {Row({2}), Row({13})}, kErrIndexOutOfRange, {}, {}},
      {"three indices", {2, 3, 4}, {Row({1}), Row({2}), Row({3})}, kOk, {1, 1}, {14}},
      {"empty read with colon", {0, 0}, {kColon}, kOk, {0, 0}, {}},
  };
  for (const GatherCase& t : cases) {
    SCOPED_TRACE(t.name);
    ContextFixture f;
    EngineContext* c = f.ctx;
    const int32_t count = t.dims[0] * t.dims[1] * (t.dims.size() > 2 ? t.dims[2] : 1);
    // The smaller arrays take the first count elements of m; count is 0 for the 0 x 0 case, which
    // pushes an empty array.
    PushDoubles(c, t.dims, t.dims.size() > 2 ? a : std::vector<double>(m.begin(), m.begin() + count));
    int32_t n;
    uint32_t mask;
    PushIndices(c, t.idx, &n, &mask);
    const int32_t before = ValuesAbove(c, 0);
    int32_t k = 0;
    // k receives the number of index values on the stack, colons excluded, which is also the depth
    // of the source below them.
    int e = ConvertIndicesToInt32(c, n, mask, true, &k);
    NumericArray src;
    if (e == kOk) {
      ASSERT_TRUE(ReadNumericArrayAt(c, k, &src));
      e = GatherIndexedElements(c, src, n, mask, nullptr);
    }
    // e holds the error of whichever step failed first, so a case does not say whether the
    // conversion or the gather refused it.
    ASSERT_EQ(e, t.error);
    if (e != kOk) {
      EXPECT_EQ(ValuesAbove(c, 0), before);  // the indices stay for the caller
      continue;
    }
    // The k index values are gone and one result is added; the source is still below it.
    EXPECT_EQ(ValuesAbove(c, 0), before - k + 1);
    std::vector<int32_t> dims;
    EXPECT_EQ(TopValues(c, &dims), t.out);
    EXPECT_EQ(dims, t.out_dims);
  }
}

struct StoreCase {
  const char* name;
  std::vector<int32_t> dims;  // empty: missing target
  std::vector<double> target;
  std::vector<Idx> idx;
  std::vector<double> v;
  int error;
  // True when the store had to build a new array, false when it wrote into the target's own data.
  bool made;
  std::vector<int32_t> out_dims;
  std::vector<double> out;
};

TEST(StoreIndexedElements, CaseTable) {
  // Gaps opened by growth are filled with zero: storing {7, 8} at {5, 3} into {1, 2} gives {1, 2,
  // 8, 0, 7}. One index can lengthen a row but not a matrix, which has no single direction to grow
  // in. Two indices can grow it: (3, 1) on a 2 x 2 adds a row whose other element is 0. A scalar
  // spreads over the selected elements; any other count must match.
  const std::vector<StoreCase> cases = {
      {"in place", {2, 2}, {0, 0, 0, 0}, {Row({2}), Row({2})}, {5}, kOk, false, {2, 2}, {0, 0, 0, 5}},
      {"grow a row", {1, 2}, {1, 2}, {Row({5})}, {7}, kOk, true, {1, 5}, {1, 2, 0, 0, 7}},
      {"grow through a list", {1, 2}, {1, 2}, {Row({5, 3})}, {7, 8}, kOk, true, {1, 5}, {1, 2, 8, 0, 7}},
      {"matrix cannot grow through one index", {2, 2}, {1, 1, 1, 1}, {Row({5})}, {1},
       kErrIndexOutOfRange, false, {}, {}},
      {"matrix grows a row", {2, 2}, {1, 1, 1, 1}, {Row({3}), Row({1})}, {1}, kOk, true, {3, 2},
       {1, 1, 1, 1, 1, 0}},
      {"scalar to all selected", {1, 4}, {1, 2, 3, 4}, {Row({1, 3})}, {9}, kOk, false, {1, 4},
       {9, 2, 9, 4}},
      {"wrong count", {1, 4}, {1, 2, 3, 4}, {Row({1, 3})}, {9, 8, 7}, kErrIncompAsgnSize, false, {}, {}},
      {"mask store", {1, 3}, {1, 2, 3}, {Mask({1, 0, 1})}, {7, 8}, kOk, false, {1, 3}, {7, 2, 8}},
      {"missing target", {}, {}, {Row({3})}, {4}, kOk, true, {1, 3}, {0, 0, 4}},
      {"missing target, two indices", {}, {}, {Row({2}), Row({2})}, {4}, kOk, true, {2, 2},
       {0, 0, 0, 4}},
      {"colon into empty takes the count", {}, {}, {kColon}, {1, 2, 3}, kOk, true, {1, 3}, {1, 2, 3}},
      {"last write wins", {1, 2}, {0, 0}, {Row({1, 1})}, {5, 6}, kOk, false, {1, 2}, {6, 0}},
  };
  for (const StoreCase& t : cases) {
    SCOPED_TRACE(t.name);
    ContextFixture f;
    EngineContext* c = f.ctx;
    // The order on the stack matters: the value to store lies at the bottom, then the target, then
    // the indices.
    PushDoubles(c, {1, static_cast<int32_t>(t.v.size())}, t.v);
    if (t.dims.empty()) {
      // A missing target still takes its place on the stack as an empty value; the null pointer
      // passed to the store is what marks it as missing.
      ASSERT_EQ(PushEmpty(c), kOk);
    } else {
      PushDoubles(c, t.dims, t.target);
    }
    int32_t n;
    uint32_t mask;
    PushIndices(c, t.idx, &n, &mask);
    int32_t k = 0;
    // Indices past the end pass this step, since a store may grow the array; the range is judged
    // later against the target.
    ASSERT_EQ(ConvertIndicesToInt32(c, n, mask, false, &k), kOk);
    NumericArray target;
    ASSERT_TRUE(ReadNumericArrayAt(c, k, &target));
    bool made = false;
    const int e = StoreIndexedElements(c, t.dims.empty() ? nullptr : &target, n, mask, &made,
                                       nullptr);
    ASSERT_EQ(e, t.error);
    if (e != kOk) continue;
    EXPECT_EQ(made, t.made);
    if (!made) {
      // The target's own data changed; look at it where it was.
      std::vector<double> got(static_cast<size_t>(target.count));
      std::memcpy(got.data(), target.re, got.size() * 8);
      EXPECT_EQ(got, t.out);
      // A store in place leaves nothing behind: value, target and indices are popped. The data
      // read above is still intact because nothing was pushed since.
      EXPECT_EQ(ValuesAbove(c, 0), 0);
      continue;
    }
    // The new array replaces the value, the target and the indices.
    EXPECT_EQ(ValuesAbove(c, 0), 1);
    std::vector<int32_t> dims;
    EXPECT_EQ(TopValues(c, &dims), t.out);
    EXPECT_EQ(dims, t.out_dims);
  }
}

TEST(StoreIndexedElements, ComplexIntoRealMakesTheArrayComplex) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  // The value is 0 + 1i. Stored at index 2 of {1, 2, 3}, it gives real parts {1, 0, 3} and
  // imaginary parts {0, 1, 0}.
  ASSERT_EQ(PushComplex(c, 0, 1), kOk);
  PushDoubles(c, {1, 3}, {1, 2, 3});
  PushDoubles(c, {1, 1}, {2});
  int32_t k = 0;
  ASSERT_EQ(ConvertIndicesToInt32(c, 1, 0, false, &k), kOk);
  NumericArray target;
  ASSERT_TRUE(ReadNumericArrayAt(c, 1, &target));
  bool made = false;
  ASSERT_EQ(StoreIndexedElements(c, &target, 1, 0, &made, nullptr), kOk);
  // A real array has no room for imaginary parts, so even an index within range forces a new
  // array.
  ASSERT_TRUE(made);
  NumericArray a;
  ASSERT_TRUE(ReadNumericArrayAt(c, 0, &a));
  ASSERT_NE(a.im, nullptr);
  double re[3], im[3];
  std::memcpy(re, a.re, sizeof re);
  std::memcpy(im, a.im, sizeof im);
  EXPECT_EQ(std::vector<double>(re, re + 3), (std::vector<double>{1, 0, 3}));
  EXPECT_EQ(std::vector<double>(im, im + 3), (std::vector<double>{0, 1, 0}));
}

TEST(StoreIndexedElements, LogicalTargetStoresNormalisedTruth) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  // The stored value is 2, so the 1 expected below shows that any nonzero number becomes 1, not a
  // copied byte.
  PushDoubles(c, {1, 1}, {2});
  uint8_t* d = nullptr;
  const int32_t dims[2] = {1, 2};
  ASSERT_EQ(PushLogicalArray(c, 2, dims, &d), kOk);
  d[0] = d[1] = 0;
  PushDoubles(c, {1, 1}, {1});
  int32_t k = 0;
  ASSERT_EQ(ConvertIndicesToInt32(c, 1, 0, false, &k), kOk);
  NumericArray target;
  ASSERT_TRUE(ReadNumericArrayAt(c, 1, &target));
  bool made = false;
  ASSERT_EQ(StoreIndexedElements(c, &target, 1, 0, &made, nullptr), kOk);
  EXPECT_FALSE(made);
  // A logical array has one byte per element, so indexing the byte pointer reaches elements
  // directly.
  EXPECT_EQ(target.re[0], 1);
  EXPECT_EQ(target.re[1], 0);
}

struct PlanCase {
  const char* name;
  std::vector<int32_t> dims;
  std::vector<Idx> idx;
  int error;
  bool active;
  std::vector<int32_t> new_dims;
  // The array is seen as outer blocks of length steps with stride elements each, so outer * length
  // * stride is the element count. Deleting row 1 of a 2 x 3 matrix gives 1 * 2 * 3 = 6, and
  // deleting a column gives 2 * 3 * 1. deleted is the number of distinct steps removed.
  int64_t outer, deleted, length, stride;
};

TEST(PlanElementDeletion, CaseTable) {
  // The extent that shrinks loses deleted steps: {4, 2, 4} names two different elements, so 5
  // becomes 3. One index on a 2 x 2 matrix treats it as 4 elements and leaves a 1 x 3 row.
  // Removing every column gives 0 x 0 rather than 2 x 0, and removing one of two pages drops the
  // third dimension.
  const std::vector<PlanCase> cases = {
      {"range of a row", {1, 5}, {Row({2, 3})}, kOk, true, {1, 3}, 1, 2, 5, 1},
      {"column of a matrix", {2, 3}, {kColon, Row({2})}, kOk, true, {2, 2}, 2, 1, 3, 1},
      {"row of a matrix", {2, 3}, {Row({1}), kColon}, kOk, true, {1, 3}, 1, 1, 2, 3},
      {"two indexed dimensions", {2, 3}, {Row({1}), Row({2})}, kErrDelMultipleDim, false, {}, 0, 0,
       0, 0},
      {"nothing selected", {1, 5}, {{{0, 0}, {}}}, kOk, false, {}, 0, 0, 0, 0},
      {"every column", {2, 3}, {kColon, Row({1, 2, 3})}, kOk, true, {0, 0}, 2, 3, 3, 1},
      {"duplicates count once", {1, 5}, {Row({4, 2, 4})}, kOk, true, {1, 3}, 1, 2, 5, 1},
      {"matrix by one index becomes a row", {2, 2}, {Row({1})}, kOk, true, {1, 3}, 1, 1, 4, 1},
      {"column vector stays a column", {3, 1}, {Row({1})}, kOk, true, {2, 1}, 1, 1, 3, 1},
      {"beyond the array", {1, 3}, {Row({4})}, kErrIndexOutOfRange, false, {}, 0, 0, 0, 0},
      {"page of a 3-D array", {2, 2, 2}, {kColon, kColon, Row({1})}, kOk, true, {2, 2}, 1, 1, 2, 4},
  };
  for (const PlanCase& t : cases) {
    SCOPED_TRACE(t.name);
    ContextFixture f;
    EngineContext* c = f.ctx;
    // Stands for the v below the target, which the plan must leave on the stack.
    ASSERT_EQ(PushEmpty(c), kOk);
    std::vector<double> zeros(static_cast<size_t>(t.dims[0] * t.dims[1] * (t.dims.size() > 2 ? t.dims[2] : 1)));
    // The plan depends on the shape and the indices, so zeros serve as data.
    PushDoubles(c, t.dims, zeros);
    int32_t n;
    uint32_t mask;
    PushIndices(c, t.idx, &n, &mask);
    int32_t k = 0;
    ASSERT_EQ(ConvertIndicesToInt32(c, n, mask, false, &k), kOk);
    int32_t nd = static_cast<int32_t>(t.dims.size());
    // Goes in as the old shape and comes back as the new one together with nd, so it has room for
    // the largest number of dimensions.
    int32_t dims[kMaxIndices] = {};
    std::copy(t.dims.begin(), t.dims.end(), dims);
    DeletionPlan p;
    ASSERT_EQ(PlanElementDeletion(c, &nd, dims, n, mask, &p, nullptr), t.error);
    EXPECT_EQ(p.active, t.active);
    // A plan is inactive after an error and also when nothing is selected, which is a success with
    // no work to do; the other fields are not checked then.
    if (!p.active) continue;
    EXPECT_EQ(std::vector<int32_t>(dims, dims + nd), t.new_dims);
    // The target and the indices have been popped.
    EXPECT_EQ(ValuesAbove(c, 0), 1);  // v stays
    EXPECT_EQ(p.outer, t.outer);
    EXPECT_EQ(p.deleted, t.deleted);
    EXPECT_EQ(p.length, t.length);
    EXPECT_EQ(p.stride, t.stride);
  }
}

}  // namespace
}  // namespace kvx
