/*
 * Tests operations that rearrange values on a stack kept in two parts: descriptors of three words
 * each, and a data area holding the values' 64-bit words. Depth 0 is the top value. The tests push
 * values whose contents identify them, run one operation, and read descriptors and data back, so a
 * descriptor that no longer matches its data is noticed. Mixed sizes make the data blocks move by
 * different distances, and the standard library's rotate and reverse on a plain list give the
 * expected order. Further tests cover overflow, scratch space at the end of the data area, and
 * transposition of the top value.
 */
#include "engine/core/stack_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/value_access.h"
#include "tests/engine/core/core_test_fixture.h"

namespace kvx {
namespace stack_ops_test {
namespace {

using W = std::vector<uint32_t>;

// Pushes values tagged by letter: 'a' is a real scalar, 'b' a 1 x 2 row,
// 'c' a void marker, 'd' a 1 x 3 row, so data sizes differ.
void PushTagged(EngineContext* c, const std::string& tags) {
  // The assertions return from this helper only, so after a failed push the calling test goes on
  // with a shorter stack.
  for (char t : tags) {
    double* re = nullptr;
    switch (t) {
      case 'a': ASSERT_EQ(PushReal(c, 'a'), kOk); break;
      case 'b':
        ASSERT_EQ(PushMatrix(c, 1, 2, &re, nullptr), kOk);
        re[0] = re[1] = 'b';
        break;
      case 'c': ASSERT_EQ(PushVoid(c), kOk); break;
      case 'd':
        ASSERT_EQ(PushMatrix(c, 1, 3, &re, nullptr), kOk);
        re[0] = re[1] = re[2] = 'd';
        break;
    }
  }
}

// Reads the tags back from the deepest value to the top, checking that every
// value's data still holds its tag.
std::string Tags(EngineContext* c) {
  std::string s;
  // Each value takes three descriptor words, so descriptor_top / 3 is the number of values and one
  // less is the greatest depth.
  for (int32_t depth = c->descriptor_top / 3 - 1; depth >= 0; --depth) {
    const ValueDescriptor d = ReadDescriptor(c, depth);
    // Void markers are handled before the data is read, since they carry no tag there.
    if (IsVoidValue(d)) {
      s += 'c';
      continue;
    }
    const auto* re = reinterpret_cast<const double*>(ValueData(c, depth));
    char tag = static_cast<char>(re[0]);
    for (uint32_t i = 0; i < d.size; ++i) {
      // Once set to '?', the tag no longer matches the letters in the following words and stays
      // '?'. Its expected size is then 0, so a damaged value is reported as '?' whatever its size.
      if (re[i] != tag) tag = '?';
    }
    const uint32_t expected = tag == 'a' ? 1 : tag == 'b' ? 2 : tag == 'd' ? 3 : 0;
    s += d.size == expected ? tag : '?';
  }
  return s;
}

// Strings list values from the deepest to the top. Dropping (1, 2) from "dbac" skips the top value
// c and removes a and b, leaving "dc". Rotating (3, 1) on "abd" brings the deepest of the three to
// the top, giving "bda"; a second argument of 0 or of the full count changes nothing. Copying (1,
// 2) on "dab" takes d and a, the two values from depth 1 downwards, and pushes them in their old
// order, giving "dabda".
TEST(StackOps, DropRotateReverseCopy) {
  struct Case {
    const char* name;
    std::string start;
    void (*op)(EngineContext*);
    std::string result;
  } cases[] = {
      {"drop 0,1", "abd", [](EngineContext* c) { DropValues(c, 0, 1); }, "ab"},
      {"drop 2,1", "abd", [](EngineContext* c) { DropValues(c, 2, 1); }, "bd"},
      {"drop 1,2", "dbac", [](EngineContext* c) { DropValues(c, 1, 2); }, "dc"},
      {"drop n<1", "ab", [](EngineContext* c) { DropValues(c, 1, 0); }, "ab"},
      {"rotate 3,1", "abd", [](EngineContext* c) { RotateValues(c, 3, 1); }, "bda"},
      {"rotate 3,2", "abd", [](EngineContext* c) { RotateValues(c, 3, 2); }, "dab"},
      {"rotate 3,3", "abd", [](EngineContext* c) { RotateValues(c, 3, 3); }, "abd"},
      {"rotate 3,0", "abd", [](EngineContext* c) { RotateValues(c, 3, 0); }, "abd"},
      {"rotate 4,2 void", "acbd", [](EngineContext* c) { RotateValues(c, 4, 2); }, "bdac"},
      {"reverse 3", "abd", [](EngineContext* c) { ReverseValues(c, 3); }, "dba"},
      {"reverse 4", "dcba", [](EngineContext* c) { ReverseValues(c, 4); }, "abcd"},
      {"copy 0,2", "ab", [](EngineContext* c) { ASSERT_EQ(CopyValues(c, 0, 2), kOk); }, "abab"},
      {"copy 1,2", "dab", [](EngineContext* c) { ASSERT_EQ(CopyValues(c, 1, 2), kOk); }, "dabda"},
  };
  for (const Case& k : cases) {
    ContextFixture f;
    PushTagged(f.ctx, k.start);
    k.op(f.ctx);
    EXPECT_EQ(Tags(f.ctx), k.result) << k.name;
  }
}

// Rotations where the part that moves is small (under and over the local
// buffer's 64 words) or both parts are large: every value keeps its words
// and lands where std::rotate of the value list puts it.
TEST(StackOps, RotateValuesOfMixedSizes) {
  // The sizes lie around the 64-word limit: 64 just fits, 65 is one over, and 0 gives a value with
  // a descriptor but no data words.
  const int32_t sizes[] = {1, 200, 64, 3, 65, 0, 130};
  const int32_t count = static_cast<int32_t>(std::size(sizes));
  for (int32_t n = 2; n <= count; ++n) {
    for (int32_t k = 1; k < n; ++k) {
      ContextFixture f{256 * 1024};
      EngineContext* c = f.ctx;
      std::vector<int32_t> order;
      for (int32_t v = 0; v < count; ++v) {
        double* re = nullptr;
        ASSERT_EQ(PushMatrix(c, sizes[v] > 0 ? 1 : 0, sizes[v], &re, nullptr), kOk);
        // The index stays below 200, so 1000 * v + i is different for each word of the stack and
        // tells both the value and the position it came from.
        for (int32_t i = 0; i < sizes[v]; ++i) re[i] = 1000.0 * v + i;
        order.push_back(v);
      }
      RotateValues(c, n, k);
      // The list runs from deepest to top, so the last n entries are the ones rotated. For n = 3
      // and k = 1 they go from 4, 5, 6 to 5, 6, 4.
      std::rotate(order.end() - n, order.end() - n + k, order.end());
      // The check runs over the whole stack, so values below the n rotated ones are also shown to
      // be untouched.
      for (int32_t depth = 0; depth < count; ++depth) {
        const int32_t v = order[static_cast<size_t>(count - 1 - depth)];
        ASSERT_EQ(ReadDescriptor(c, depth).size, static_cast<uint32_t>(sizes[v]))
            << n << "," << k << " depth " << depth;
        const auto* re = reinterpret_cast<const double*>(ValueData(c, depth));
        for (int32_t i = 0; i < sizes[v]; ++i)
          ASSERT_EQ(re[i], 1000.0 * v + i) << n << "," << k << " depth " << depth;
      }
    }
  }
}

// Reversal of values of different sizes, in one pass: every value keeps its
// words in order and the value below the n reversed ones stays.
TEST(StackOps, ReverseValuesOfMixedSizes) {
  const int32_t sizes[] = {1, 200, 64, 3, 65, 0, 130};
  const int32_t count = static_cast<int32_t>(std::size(sizes));
  // Stops below count so that at least one value lies under the reversed ones; 0 and 1 are the
  // cases where nothing may change.
  for (int32_t n = 0; n < count; ++n) {
    ContextFixture f{256 * 1024};
    EngineContext* c = f.ctx;
    std::vector<int32_t> order;
    for (int32_t v = 0; v < count; ++v) {
      double* re = nullptr;
      ASSERT_EQ(PushMatrix(c, sizes[v] > 0 ? 1 : 0, sizes[v], &re, nullptr), kOk);
      for (int32_t i = 0; i < sizes[v]; ++i) re[i] = 1000.0 * v + i;
      order.push_back(v);
    }
    ReverseValues(c, n);
    // For n = 3 the top values 4, 5, 6 become 6, 5, 4, so their data sizes go from 65, 0, 130 to
    // 130, 0, 65 and the outer blocks can't simply trade places.
    std::reverse(order.end() - n, order.end());
    for (int32_t depth = 0; depth < count; ++depth) {
      const int32_t v = order[static_cast<size_t>(count - 1 - depth)];
      ASSERT_EQ(ReadDescriptor(c, depth).size, static_cast<uint32_t>(sizes[v])) << n;
      const auto* re = reinterpret_cast<const double*>(ValueData(c, depth));
      for (int32_t i = 0; i < sizes[v]; ++i) ASSERT_EQ(re[i], 1000.0 * v + i) << n;
    }
  }
}

// The count of 3 includes the buffer, which therefore ends up below two values. Data words start
// as a at 0, b at 1, d at 3 and the 16-byte buffer at 6. Afterwards the buffer's two words start
// at 1, b and d have moved up by two, and a stays where it was.
TEST(StackOps, SinkTopBuffer) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  PushTagged(c, "abd");
  uint8_t* buf = nullptr;
  ASSERT_EQ(PushBlock(c, kBlockRaw, 16, &buf), kOk);
  SinkTopBuffer(c, 3);
  EXPECT_EQ(DescOf(c, 2), (W{2, 2, 0}));
  EXPECT_EQ(ValueDataIndex(c, 2), 1);
  EXPECT_EQ(DescOf(c, 0), (W{0, 3, 3}));
  EXPECT_EQ(DescOf(c, 1), (W{0, 2, 2}));
  EXPECT_EQ(reinterpret_cast<double*>(ValueData(c, 0))[2], 'd');
  EXPECT_EQ(reinterpret_cast<double*>(ValueData(c, 1))[0], 'b');
  EXPECT_EQ(reinterpret_cast<double*>(ValueData(c, 3))[0], 'a');
}

TEST(StackOps, RestorePoppedValue) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  PushTagged(c, "ab");
  int32_t rows = 0;
  ASSERT_EQ(PopMatrix(c, &rows, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(Tags(c), "a");
  // The call is given no copy of the value, so it depends on what the pop left in the stacks.
  // Nothing may be pushed between the two.
  RestorePoppedValue(c);
  EXPECT_EQ(Tags(c), "ab");
}

TEST(StackOps, CopyValuesOverflowLeavesStacks) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  double* re = nullptr;
  // One word more than half the capacity fits once but not twice: with a capacity of 100, the
  // value takes 51 words and a copy would need 102.
  ASSERT_EQ(PushMatrix(c, 1, c->data_capacity / 2 + 1, &re, nullptr), kOk);
  StackSnapshot snap(c);
  EXPECT_EQ(CopyValues(c, 0, 1), kErrDataOverflow);
  EXPECT_TRUE(snap.Unchanged());
  // Frees the data space first, so that the next failure comes from the descriptors. The loop then
  // stops with room for one more descriptor, which makes a copy of two values fail and a copy of
  // one succeed.
  PopValue(c);
  while (c->descriptor_top + 3 < c->descriptor_capacity) ASSERT_EQ(PushVoid(c), kOk);
  StackSnapshot full(c);
  EXPECT_EQ(CopyValues(c, 0, 2), kErrStackOverflow);
  EXPECT_TRUE(full.Unchanged());
  EXPECT_EQ(CopyValues(c, 0, 1), kOk);  // reaching the capacity is allowed
}

TEST(StackOps, Scratch) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  ASSERT_EQ(PushReal(c, 1), kOk);
  const int32_t free_words = c->data_capacity - c->data_top;
  uint64_t* p = nullptr;
  ASSERT_EQ(ReserveScratch(c, free_words, &p), kOk);
  // Scratch is taken from the end of the data area, at capacity minus the requested words. A
  // request for all the free words therefore starts exactly at data_top.
  EXPECT_EQ(p, DataStackBase(c) + c->data_top);
  EXPECT_EQ(ReserveScratch(c, free_words + 1, &p), kErrDataOverflow);
  // Succeeds although the first request took all the free space: a reservation does not move
  // data_top, so a later one may overlap it.
  ASSERT_EQ(ReserveScratch(c, 2, &p), kOk);
  EXPECT_EQ(p, DataStackBase(c) + c->data_capacity - 2);
  int64_t bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(c, &bytes, &top);
  EXPECT_EQ(bytes, 8 * free_words);
  EXPECT_EQ(top, DataStackBase(c) + c->data_top);
}

TEST(TransposeTop, PlainMatrices) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(PushMatrix(c, 1, 4, &re, nullptr), kOk);
  for (int i = 0; i < 4; ++i) re[i] = i;
  ASSERT_EQ(TransposeTop(c), kOk);
  // Descriptor words here are 0 for real or 1 for complex, then the data size in words, then the
  // columns. A 1 x 4 row turns into a 4 x 1 column with its data in the same order.
  EXPECT_EQ(DescOf(c, 0), (W{0, 4, 1}));
  EXPECT_EQ(reinterpret_cast<double*>(ValueData(c, 0))[3], 3);
  PopValue(c);
  ASSERT_EQ(PushMatrix(c, 2, 3, &re, &im), kOk);
  for (int i = 0; i < 6; ++i) {
    re[i] = i + 1;      // [1 2 3; 4 5 6]
    im[i] = -(i + 1);
  }
  ASSERT_EQ(TransposeTop(c), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{1, 12, 2}));
  EXPECT_EQ(ValueDataIndex(c, 0), 0);
  const double* t = reinterpret_cast<const double*>(ValueData(c, 0));
  // Values are stored row by row, so 1 2 3 4 5 6 as 2 x 3 becomes 1 4 2 5 3 6 as 3 x 2. The
  // imaginary parts follow the six real ones and keep their signs: the transposition does not
  // conjugate.
  const double expected[12] = {1, 4, 2, 5, 3, 6, -1, -4, -2, -5, -3, -6};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(t[i], expected[i]) << i;
  ASSERT_EQ(PushEmpty(c), kOk);
  ASSERT_EQ(TransposeTop(c), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{0, 0, 0}));
}

TEST(TransposeTop, BlocksAndErrors) {
  ContextFixture f;
  EngineContext* c = f.ctx;
  const int32_t d23[] = {2, 3};
  uint8_t* data = nullptr;
  ASSERT_EQ(PushIntArray(c, 2, d23, 2, false, &data), kOk);
  const int16_t v[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(data, v, sizeof v);
  ASSERT_EQ(TransposeTop(c), kOk);
  EXPECT_EQ(DescOf(c, 0), (W{2, 4, 3}));
  // The second word is the number of dimensions, followed by 3 and 2. Each later word packs two
  // 16-bit elements, the first in the low half, so 1 and 4 read as 0x00040001. Six elements fill
  // 12 bytes, and the final zero word pads them to a multiple of 8.
  EXPECT_EQ(Data32Of(c, 0), (W{2, 2, 3, 2, 0x00040001u, 0x00050002u, 0x00060003u, 0}));
  char16_t* text = nullptr;
  ASSERT_EQ(PushCharRow(c, 3, &text), kOk);
  ASSERT_EQ(TransposeTop(c), kOk);
  EXPECT_EQ(Head(Data32Of(c, 0), 4), (W{130, 2, 3, 1}));
  EXPECT_TRUE(IsChar(c, 0));
  float *fre = nullptr, *fim = nullptr;
  ASSERT_EQ(PushSingleArray(c, 2, d23, &fre, &fim), kOk);
  for (int i = 0; i < 6; ++i) {
    fre[i] = static_cast<float>(i + 1);
    fim[i] = static_cast<float>(-(i + 1));
  }
  ASSERT_EQ(TransposeTop(c), kOk);
  ASSERT_EQ(GetSingleArray(c, 0, DimsOut{}, &fre, &fim), kOk);
  EXPECT_EQ(fre[1], 4.0f);
  EXPECT_EQ(fim[1], -4.0f);
  const int32_t d3[] = {2, 2, 2};
  // Three dimensions give an error of their own, distinct from the one for a value, such as a void
  // marker, that is no array at all.
  ASSERT_EQ(PushLogicalArray(c, 3, d3, &data), kOk);
  EXPECT_EQ(TransposeTop(c), kErrNonMatrix);
  ASSERT_EQ(PushVoid(c), kOk);
  EXPECT_EQ(TransposeTop(c), kErrWrongType);
}

}  // namespace
}  // namespace stack_ops_test
}  // namespace kvx
