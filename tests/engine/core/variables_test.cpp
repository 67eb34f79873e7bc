#include "tests/support/frames_test_support.h"
#include "engine/core/element_positions.h"
#include "engine/core/variables.h"
#include "tests/engine/core/container_test_values.h"

namespace kvx {
namespace {

class VariablesTest : public ::testing::Test {
 public:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  void SetUp() override { ResetWorkspace(ctx); }
  int32_t Slot(int i) { return FrameAt(ctx, 0)[kFrameHeaderWords + i]; }
  void PushRow(std::initializer_list<double> xs) {
    double* re = nullptr;
    ASSERT_EQ(PushMatrix(ctx, 1, static_cast<int32_t>(xs.size()), &re, nullptr), kOk);
    for (double x : xs) *re++ = x;
  }
  double Element(int slot, int i) {
    double x;
    std::memcpy(&x, HeapBase(ctx) + Slot(slot) + 2 + i, 8);
    return x;
  }
};

TEST_F(VariablesTest, StoreReusesEqualSizeBlockAndLoadCopies) {
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  int32_t first = Slot(0);
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  EXPECT_EQ(Slot(0), first);
  PushRow({1, 2, 3});
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  EXPECT_NE(Slot(0), first);
  EXPECT_FALSE(HeapHeaderInUse(ReadHeapHeader(HeapBase(ctx), first - 1)));
  ASSERT_EQ(LoadVariable(ctx, 0), kOk);
  EXPECT_EQ(DescriptorBase(ctx)[ctx->descriptor_top - 2], 3u);
  ASSERT_EQ(PushVoid(ctx), kOk);
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);  // the void marker stores nothing
  EXPECT_EQ(Element(0, 2), 3);
}

TEST_F(VariablesTest, FailedStoreKeepsTheOldValue) {
  PushRow({4, 5});
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  int32_t old = Slot(0);
  // Take all the rest of the heap.
  int32_t rest = 0;
  for (int32_t n = ctx->heap_capacity; n > 0; --n)
    if (AllocHeapBlock(ctx, n, &rest) == kOk) break;
  PushRow({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(StoreVariable(ctx, 0), kErrVarOverflow);
  EXPECT_EQ(Slot(0), old);
  EXPECT_EQ(Element(0, 1), 5);
}

TEST_F(VariablesTest, UndefinedAndWrongTypeErrorsNameTheVariable) {
  char* names = const_cast<char*>(GetVariableNamePtr(ctx, 0));
  std::memcpy(names + 32, "x", 2);
  EXPECT_EQ(LoadVariable(ctx, 1), kErrUndefVar);
  EXPECT_EQ(ctx->error_code, kErrUndefVar);
  char16_t* u = nullptr;
  ASSERT_EQ(PushCharRow(ctx, 2, &u), kOk);
  ASSERT_EQ(StoreVariable(ctx, 1), kOk);
  EXPECT_EQ(IncrementVariable(ctx, 1, 1.0), kErrWrongVarType);
  PushRow({1, 2, 3});
  ASSERT_EQ(StoreVariable(ctx, 1), kOk);
  ASSERT_EQ(IncrementVariable(ctx, 1, -1.0), kOk);
  EXPECT_EQ(Element(1, 0), 0);
  EXPECT_EQ(Element(1, 2), 2);
}

TEST_F(VariablesTest, ClearingABoundVariableEmptiesTheGlobal) {
  // Global definition 1 with a value, bound in slot 0 and slot 1.
  ASSERT_EQ(PushReal(ctx, 8), kOk);
  ASSERT_EQ(StoreVariable(ctx, 2), kOk);
  int32_t value = Slot(2);
  FrameAt(ctx, 0)[kFrameHeaderWords + 2] = -1;
  int32_t entry[4] = {1, 0, value, -1};
  std::memcpy(reinterpret_cast<uint8_t*>(CodeBase(ctx)) + 16, entry, 16);
  ctx->definition_count = 2;
  for (int s = 0; s < 2; ++s) {
    int32_t b = 0;
    ASSERT_EQ(AllocHeapBlock(ctx, 6, &b), kOk);
    uint32_t* w = HeapBlockWords(ctx, b);
    std::memset(w, 0, 48);
    w[0] = kFlagVarRef;
    w[1] = 4;
    w[5] = kRefKindGlobalBinding;
    w[kBindingDefinition] = 1;
    w[kBindingSlotNumber] = static_cast<uint32_t>(s);
    FrameAt(ctx, 0)[kFrameHeaderWords + s] = b;
  }
  ASSERT_EQ(LoadVariable(ctx, 1), kOk);
  EXPECT_EQ(TopReal(ctx), 8);
  ClearVariable(ctx, 0);
  EXPECT_EQ(Slot(0), -1);
  EXPECT_EQ(LoadVariable(ctx, 1), kErrUndefVar);
}

TEST_F(VariablesTest, AssignThroughReferenceResizesInPlaceOrMoves) {
  // x = {1, [2 3], 4} as a list; the reference designates the second element.
  {
    // Elements {0,1,1,0} 1, {0,2,2,0} 2 3, {0,1,1,0} 4, laid by hand.
    uint64_t* p = DataStackBase(ctx) + ctx->data_top;
    auto put = [&](std::initializer_list<double> xs) {
      ElementHeader h{0, static_cast<uint32_t>(xs.size()), static_cast<uint32_t>(xs.size()), 0};
      std::memcpy(p, &h, sizeof h);
      p += 2;
      for (double x : xs) std::memcpy(p++, &x, 8);
    };
    put({1});
    put({2, 3});
    put({4});
    uint32_t words = static_cast<uint32_t>(p - (DataStackBase(ctx) + ctx->data_top));
    ctx->data_top += static_cast<int32_t>(words);
    uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
    d[0] = kFlagContainer;
    d[1] = words;
    d[2] = kContainerList;
    ctx->descriptor_top += 3;
  }
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  // Growing takes in free room right after the block; a block in use there
  // makes the value move.
  struct Case { std::initializer_list<double> value; bool block_after; bool moves; };
  const Case cases[] = {{{7, 8}, false, false},
                        {{9}, false, false},
                        {{1, 2, 3, 4}, false, false},
                        {{5, 6, 7, 8, 9}, true, true}};
  for (const Case& c : cases) {
    int32_t before = Slot(0);
    if (c.block_after) {
      int32_t after = 0;
      ASSERT_EQ(AllocHeapBlock(ctx, 1, &after), kOk);
      ASSERT_EQ(after, before + HeapBlockSize(ctx, before) + 1);
    }
    uint32_t old_size = HeapBlockWords(ctx, before)[1];
    PushRow(c.value);
    ASSERT_EQ(PushVariableRef(ctx, 0, 1), kOk);
    uint32_t* ref = reinterpret_cast<uint32_t*>(DataStackBase(ctx) + ctx->data_top - 4);
    ref[kRefOffset] = 5;  // header of the second element: 2 + 2 + 1
    int32_t elem_size = 0;
    {
      ElementHeader h;
      std::memcpy(&h, HeapBase(ctx) + before + 5, sizeof h);
      elem_size = static_cast<int32_t>(h.size);
    }
    ASSERT_EQ(AssignThroughRef(ctx), kOk);
    EXPECT_EQ(Slot(0) != before, c.moves);
    int32_t d = static_cast<int32_t>(c.value.size()) - elem_size;
    EXPECT_EQ(static_cast<int32_t>(HeapBlockWords(ctx, Slot(0))[1]), static_cast<int32_t>(old_size) + d);
    ElementHeader h;
    std::memcpy(&h, HeapBase(ctx) + Slot(0) + 5, sizeof h);
    EXPECT_EQ(h.size, c.value.size());
    double x;
    std::memcpy(&x, HeapBase(ctx) + Slot(0) + 7, 8);
    EXPECT_EQ(x, *c.value.begin());
    // The third element follows unchanged.
    std::memcpy(&x, HeapBase(ctx) + Slot(0) + 9 + h.size, 8);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
  }
}

// x = [1 2 3] with a block in use right after it: growing x by one word
// moves it. With room in the heap the move leaves half as much again free
// after the block, so the next growth stays in place; without that room
// (`tight`) the move still fits exactly. Either way the block holds the
// value only.
void CheckGrowthPastABlock(VariablesTest* t, bool tight) {
  EngineContext* ctx = t->ctx;
  t->PushRow({1, 2, 3});
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  int32_t blocker = 0;
  ASSERT_EQ(AllocHeapBlock(ctx, 1, &blocker), kOk);
  if (tight) {
    // Leave one free block of 7 data words: 6 fit, 6 + 3 do not.
    const int32_t tail = MergeFreeHeapBlocks(ctx);
    int32_t filler = 0;
    ASSERT_EQ(AllocHeapBlock(ctx, ctx->heap_capacity - tail - 9, &filler), kOk);
  }
  int32_t* slot = LocateVariableSlot(ctx, 0);
  const int32_t before = *slot;
  uint32_t gap = 0;
  ASSERT_EQ(GrowVariableBlock(ctx, slot, 0, 1, &gap), kOk);
  EXPECT_NE(*slot, before);
  EXPECT_EQ(gap, 5u);
  EXPECT_EQ(HeapBlockSize(ctx, *slot), 6);
  EXPECT_EQ(HeapBlockWords(ctx, *slot)[1], 4u);
  EXPECT_EQ(t->Element(0, 2), 3);
  EXPECT_EQ(t->Element(0, 3), 0);
  const uint32_t next = ReadHeapHeader(HeapBase(ctx), *slot + 6);
  EXPECT_FALSE(HeapHeaderInUse(next));
  if (tight) {
    EXPECT_EQ(HeapHeaderSize(next), 0u);
    return;
  }
  EXPECT_GE(HeapHeaderSize(next), 2u);
  const int32_t moved = *slot;
  ASSERT_EQ(GrowVariableBlock(ctx, slot, 0, 1, &gap), kOk);
  EXPECT_EQ(*slot, moved);
  EXPECT_EQ(HeapBlockSize(ctx, *slot), 7);
}

TEST_F(VariablesTest, AGrownValueThatMovesKeepsAnExactBlock) {
  CheckGrowthPastABlock(this, false);
}

TEST_F(VariablesTest, AGrownValueMovesExactlyWhenTheHeapIsTight) {
  CheckGrowthPastABlock(this, true);
}

// w = {7, {[], [], []}, {5}, 9} with its second list's middle element grown
// to the scalar 4, as c{k} = 4 grows an empty cell. Found first (`found`),
// the element grows in place through the cursor's positions
// (GrowFoundElement), the list after it the other position known; otherwise
// GrowVariableBlock grows it through the walks from the start.
// Both leave the same words; through the positions, the empty element after
// the grown one stays where it is, known to be empty.
struct GrownNested {
  std::vector<uint64_t> words;
  uint32_t gap = 0;
  uint32_t moved = 0;
};
GrownNested GrowNestedElement(VariablesTest* t, bool found) {
  using namespace testvalues;
  EngineContext* ctx = t->ctx;
  GrownNested r;
  const std::vector<uint64_t> empty = Header(0, 0, 0, 0);
  PushRaw(ctx, kFlagContainer, kContainerList,
          Cat({Header(0, 1, 1, 0), {Bits(7)},
               Header(kFlagContainer, 6, kContainerList, 0), empty, empty, empty,
               Header(kFlagContainer, 3, kContainerList, 0), Header(0, 1, 1, 0), {Bits(5)},
               Header(0, 1, 1, 0), {Bits(9)}}));
  EXPECT_EQ(StoreVariable(ctx, 0), kOk);
  int32_t* slot = LocateVariableSlot(ctx, 0);
  // Elements of the block: the outer list at 0, its elements from 2; the
  // second list at 5 (elements 7, 9, 11), the third at 13 (its 5 at 15).
  ForgetElementPositions(ctx);
  if (found) {
    EXPECT_EQ(FindStoredElement(ctx, *slot, 13, 15, 1, 1) - (HeapBase(ctx) + *slot), 18);
    EXPECT_EQ(FindStoredElement(ctx, *slot, 5, 7, 1, 3) - (HeapBase(ctx) + *slot), 9);
  }
  ctx->work.moved_words = 0;
  if (found) {
    r.gap = GrowFoundElement(ctx, *slot, 9, 1);
  } else {
    EXPECT_EQ(GrowFoundElement(ctx, *slot, 9, 1), 0u);  // not known: nothing done
    EXPECT_EQ(GrowVariableBlock(ctx, slot, 9, 1, &r.gap), kOk);
  }
  r.moved = ctx->work.moved_words;
  uint64_t* b = HeapBase(ctx) + *slot;
  ElementHeader h = ReadHeader(b + 9);
  h.aux = 1;
  std::memcpy(b + 9, &h, sizeof h);
  b[r.gap] = Bits(4);
  r.words.assign(b, b + HeapBlockWords(ctx, *slot)[1] + 2);
  if (found) {
    // The positions known follow: the second list grew, the third moved up.
    const ElementFinger& f = ctx->element_finger;
    EXPECT_EQ(f.block, *slot);
    EXPECT_EQ(f.size, 7u);
    EXPECT_EQ(f.at, 9u);
    const ElementPlace& spare = ctx->element_spare;
    EXPECT_EQ(spare.block, *slot);
    EXPECT_EQ(spare.container, 14u);
    EXPECT_EQ(spare.first, 16u);
  }
  ClearVariable(ctx, 0);
  return r;
}

TEST_F(VariablesTest, AFoundElementGrowsAsTheWalksGrowIt) {
  using namespace testvalues;
  const GrownNested walked = GrowNestedElement(this, false);
  const GrownNested found = GrowNestedElement(this, true);
  EXPECT_EQ(found.words, walked.words);
  EXPECT_EQ(found.gap, walked.gap);
  EXPECT_EQ(walked.moved, 10u);
  EXPECT_EQ(found.moved, 8u);
  ASSERT_EQ(found.words.size(), 22u);
  EXPECT_EQ(found.gap, 11u);
  EXPECT_EQ(ReadHeader(found.words.data()).size, 20u);
  EXPECT_EQ(ReadHeader(found.words.data() + 5).size, 7u);
  EXPECT_EQ(ReadHeader(found.words.data() + 9).size, 1u);
  EXPECT_EQ(found.words[11], Bits(4));
  EXPECT_EQ(ReadHeader(found.words.data() + 14).size, 3u);
  EXPECT_EQ(found.words[16 + 2], Bits(5));
  EXPECT_EQ(found.words[19 + 2], Bits(9));
}

}  // namespace
}  // namespace kvx
