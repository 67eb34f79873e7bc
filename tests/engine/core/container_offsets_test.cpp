// Element offset arrays of containers, the gather that rebuilds containers
// from them, and the reordering of struct fields.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_test_fixture.h"
#include "container_test_values.h"
#include "engine/core/containers.h"
#include "engine/core/name_table.h"
#include "engine/core/value_access.h"

namespace kvx {
namespace {

using namespace testvalues;

class ContainerOffsets : public ::testing::Test {
 protected:
  ContainerOffsets() : f_(1 << 16) {}
  EngineContext* ctx() { return f_.ctx; }
  // EXPECT is used here because gtest's ASSERT macros return without a value and so cannot stand
  // in a function that returns one.
  int32_t Id(const char* name) {
    int32_t id = 0;
    EXPECT_EQ(InternName(ctx(), name, -1, kMaxIdentifierLength, &id), kOk);
    return id;
  }
  // Copies the elements out, four bytes each, so the result stays valid when later pushes change
  // the stack.
  std::vector<int32_t> Ints(int depth) {
    int64_t n = 0;
    int32_t es = 0;
    bool u = false;
    uint8_t* p = nullptr;
    EXPECT_EQ(GetIntArray(ctx(), depth, DimsOut{nullptr, nullptr, 0, &n}, &es, &u, &p), kOk);
    std::vector<int32_t> v(static_cast<size_t>(n));
    std::memcpy(v.data(), p, 4 * v.size());
    return v;
  }

 private:
  ContextFixture f_;
};

TEST_F(ContainerOffsets, ListOffsetsGatherReversedIntoCellArray) {
  PushScalar(ctx(), 1);
  PushText(ctx(), u"ab");
  PushScalar(ctx(), 3);
  ASSERT_EQ(PackList(ctx(), 3, false, nullptr, 0), kOk);
  ASSERT_EQ(BuildElementOffsetArray(ctx(), 0, false), kOk);
  // The first scalar takes 2 header words and 1 data word, so the text starts at 3. The text takes
  // 2 + 3 words, so the last scalar starts at 8.
  EXPECT_EQ(Ints(0), (std::vector<int32_t>{0, 3, 8}));
  // Reverse the offsets in place and rebuild.
  int32_t* p = reinterpret_cast<int32_t*>(Data(ctx(), 0) + 2);
  // The array's class, dim count and two dims fill its first two data words, hence the + 2 above.
  // The swap turns {0, 3, 8} into {8, 3, 0}.
  std::swap(p[0], p[2]);
  int32_t fields = -1;
  ASSERT_EQ(GatherContainerElements(ctx(), 1, 0, &fields), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerCell);
  int32_t nd = 0, dims[kMaxContainerDims + 1], count = 0;
  ASSERT_EQ(GetContainerDims(ctx(), 0, 0, &nd, dims, &count, nullptr, nullptr), kOk);
  EXPECT_EQ(nd, 2);
  EXPECT_EQ(dims[0], 1);
  EXPECT_EQ(dims[1], 3);
  ASSERT_EQ(PushListElement(ctx(), 0, 1), kOk);
  double x = 0;
  ASSERT_EQ(GetRealScalar(ctx(), 0, &x), kOk);
  EXPECT_EQ(x, 3);
}

TEST_F(ContainerOffsets, EmptyOffsetsGiveEmptyListOrStruct) {
  ASSERT_EQ(PushEmptyList(ctx()), kOk);
  ASSERT_EQ(BuildElementOffsetArray(ctx(), 0, false), kOk);
  int32_t fields = -1;
  ASSERT_EQ(GatherContainerElements(ctx(), 1, 0, &fields), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerList);
  EXPECT_EQ(Desc(ctx(), 0).size, 0u);
  fields = 2;
  // The first result now lies on top, so the same offsets are found at depth 1. The source depth
  // is -1 here, and with a field count of 2 instead of -1 the empty result is a struct.
  ASSERT_EQ(GatherContainerElements(ctx(), -1, 1, &fields), kOk);
  EXPECT_EQ(Desc(ctx(), 0).aux, kContainerStruct);
}

TEST_F(ContainerOffsets, OffsetsOutsideTheSourceAreRefused) {
  PushScalar(ctx(), 1);
  ASSERT_EQ(PackList(ctx(), 1, false, nullptr, 0), kOk);
  ASSERT_EQ(BuildElementOffsetArray(ctx(), 0, false), kOk);
  // The source is only 3 words long, so an element start of 40 lies past its end.
  reinterpret_cast<int32_t*>(Data(ctx(), 0) + 2)[0] = 40;
  int32_t fields = -1;
  EXPECT_EQ(GatherContainerElements(ctx(), 1, 0, &fields), kErrIndexOutOfRange);
  // The refusal pushes nothing and leaves both the source and the offsets in place.
  EXPECT_EQ(Count(ctx()), 2);
}

TEST_F(ContainerOffsets, ReorderStructFieldsAddsEmptiesAndDropsOthers) {
  const int32_t ids[2] = {Id("b"), Id("c")};
  ASSERT_EQ(PushEmptyStruct(ctx()), kOk);
  PushScalar(ctx(), 1);
  ASSERT_EQ(AppendListElement(ctx(), Id("a")), kOk);
  PushScalar(ctx(), 2);
  ASSERT_EQ(AppendListElement(ctx(), Id("b")), kOk);
  ASSERT_EQ(ReorderStructFields(ctx(), ids, 2), kOk);
  EXPECT_EQ(Count(ctx()), 1);
  // Field a is dropped, b keeps its value, and c, which the struct lacked, becomes a bare header
  // of size 0.
  EXPECT_EQ(Words(ctx(), 0), Cat({Header(0, 1, 1, Id("b")), {Bits(2)}, Header(0, 0, 0, Id("c"))}));
  PushScalar(ctx(), 1);
  EXPECT_EQ(ReorderStructFields(ctx(), ids, 2), kErrWrongType);
}

}  // namespace
}  // namespace kvx
