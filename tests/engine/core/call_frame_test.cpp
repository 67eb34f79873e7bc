/*
 * Checks how call frames are entered, filled, left and unwound on the descriptor stack, data stack
 * and heap of an engine context. A test writes a function block, pushes values, with a name marker
 * before a named one, and calls PushCallFrame. It then reads frame words and variables directly,
 * or leaves through ReturnFromFunction, UnwindFrames or FindCatchFrame and inspects what remains.
 * Arguments have to be on the stack before the frame is pushed, and outputs stored before the
 * return. One test repeats its calls in two contexts, fast paths on and off, and compares their
 * state word for word.
 */
#include "tests/support/frames_test_support.h"
#include "engine/core/text_value.h"
#include "engine/core/variables.h"

namespace kvx {
namespace {

class CallFrameTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  // Must stay below fx: members are initialized in declaration order, and this one copies the
  // pointer that fx holds.
  EngineContext* ctx = fx.ctx;
  void SetUp() override { ResetWorkspace(ctx); }
};

// Names in a function block list the outputs first and then the inputs, so a and b are variables 0
// and 1, and x and y are 2 and 3.
TEST_F(CallFrameTest, BindingErrors) {
  // [a, b] = f(x, y)
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 2, 2, {"a", "b", "x", "y"});
  int32_t x_id = 0, z_id = 0;
  ASSERT_EQ(InternName(ctx, "x", 1, 32, &x_id), kOk);
  ASSERT_EQ(InternName(ctx, "z", 1, 32, &z_id), kOk);
  // A nonzero marker is the interned id of a name; it adds one named argument after the positional
  // ones. Zero means positional values only, which is why the ids below start at 0 and are filled
  // in by InternName.
  struct Case { const char* what; int nargout; int values; int marker; int expect; };
  const Case cases[] = {
      {"three positional", 1, 3, 0, kErrTooManyArgin},
      {"three results", 3, 1, 0, kErrTooManyArgout},
      {"unknown name", 1, 1, z_id, kErrUnknownNamedArg},
      {"positional and named x", 1, 1, x_id, kErrNamedArgReassign},
  };
  for (const Case& c : cases) {
    // Each case starts from empty stacks, because a rejected call may leave its arguments behind.
    // The block f and the interned ids are made once before the loop, so the test relies on them
    // surviving the reset.
    ResetWorkspace(ctx);
    for (int i = 0; i < c.values; ++i) ASSERT_EQ(PushReal(ctx, i + 1), kOk);
    int n = c.values;
    if (c.marker != 0) {
      PushMarker(ctx, c.marker);
      ASSERT_EQ(PushReal(ctx, 9), kOk);
      // A named argument counts as two entries, the marker and its value. For "positional and
      // named x", one value plus this pair gives n = 3: the value 1 binds to x first, so naming x
      // again is the error.
      n += 2;
    }
    EXPECT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, c.nargout, n), c.expect)
        << c.what;
  }
}

// The only argument is named y, the second input. With r in variable 0 and x in 1, the value 5 has
// to arrive in variable 2, even though it is the first value passed.
TEST_F(CallFrameTest, NamedArgumentBindsByName) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 2, 1, {"r", "x", "y"});
  int32_t y_id = 0;
  ASSERT_EQ(InternName(ctx, "y", 1, 32, &y_id), kOk);
  PushMarker(ctx, y_id);
  ASSERT_EQ(PushReal(ctx, 5), kOk);
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 1, 2), kOk);
  ASSERT_EQ(LoadVariable(ctx, 2), kOk);
  EXPECT_EQ(TopReal(ctx), 5);
  EXPECT_EQ(FrameAt(ctx, ctx->current_frame)[22 + 1], -1);  // x unbound
  // The argument count in the frame covers positional values only, so one named argument leaves it
  // at 0 although two stack entries were passed.
  EXPECT_EQ(FrameAt(ctx, ctx->current_frame)[kFrameNargin], 0);
}

TEST_F(CallFrameTest, TwoResultsFirstOnTop) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 2, {"a", "b"});
  // Taken before the call, because the frame keeps this top in its link word and the return drops
  // the stack back to it before leaving the results.
  int32_t base_top = ctx->descriptor_top;
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 2, 0), kOk);
  EXPECT_EQ(FrameAt(ctx, ctx->current_frame)[kFrameLink], base_top);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  ASSERT_EQ(StoreVariable(ctx, 1), kOk);
  ASSERT_EQ(ReturnFromFunction(ctx), kOk);
  EXPECT_EQ(ctx->current_frame, 0);
  // A value takes three descriptor words, so two results raise the top by 6. The frame itself and
  // its variables are gone by then.
  EXPECT_EQ(ctx->descriptor_top, base_top + 6);
  // Results are left in reverse order: output a (1) is on top and b (2) lies below it, so a caller
  // can store them from left to right by popping.
  EXPECT_EQ(TopReal(ctx, 0), 1);
  EXPECT_EQ(TopReal(ctx, 1), 2);
}

TEST_F(CallFrameTest, StatementCallWithoutAssignedOutputGivesVoid) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 1, {"a"});
  // An asked count of -1 marks a call made as a statement. With it, an output that was never
  // stored is not an error: the return leaves one void value, whose flag word is the first of its
  // three descriptor words.
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, -1, 0), kOk);
  EXPECT_EQ(FrameAt(ctx, ctx->current_frame)[kFrameNargout], -1);
  ASSERT_EQ(ReturnFromFunction(ctx), kOk);
  EXPECT_EQ(DescriptorBase(ctx)[ctx->descriptor_top - 3], kFlagVoid);
}

TEST_F(CallFrameTest, UndefinedOutputRaises120) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 1, {"a"});
  // Same block as in the statement call, but one result is asked for, so the unset output a has to
  // fail at the return and not at the call.
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 1, 0), kOk);
  EXPECT_EQ(ReturnFromFunction(ctx), kErrUndefVar);
}

TEST_F(CallFrameTest, UnwindStopsAtBaseFrame) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 1, 0, {"x"});
  // Nests two frames of the same function, each with its own heap copy of x, so the unwinding has
  // to release variables at more than one level.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(PushReal(ctx, 3), kOk);
    ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 0, 1), kOk);
  }
  ASSERT_EQ(PushReal(ctx, 4), kOk);  // a working value
  UnwindFrames(ctx, 0);
  EXPECT_EQ(ctx->current_frame, 0);
  EXPECT_EQ(ctx->descriptor_top, kBaseFrameTop);
  EXPECT_EQ(ctx->data_top, 0);
  // An empty heap shows that both x blocks were freed; resetting only the stack tops would leave
  // them allocated.
  EXPECT_EQ(CountHeapUsed(ctx), 0);
}

// The plain call path (ordinary function, positional values) and the
// return of fixed results leave every word of the stacks and of the heap as the
// general binding and return leave them (the fast paths off), errors and
// full heaps included; the cases they take are counted.
TEST(PlainCallPathTest, MatchesTheGeneralPaths) {
  struct Case {
    const char* what;
    uint16_t flags;
    int nargin, nargout;
    std::vector<std::string> names;
    int args;          // values pushed: 7, a 1 x 3 row, 'ab', 2+3i, 7, ...
    int nargout_asked;
    bool store_outputs;
    bool discard_first_input;  // its input has no variable
    bool caller;               // a caller position (the sandbox word is inherited)
    int heap_left;             // > 0: free heap words left before the call
    bool plain_frame;          // the plain path pushes the frame
    bool plain_return;         // and returns the result
  };
  const Case cases[] = {
      {"one result", 0, 1, 1, {"r", "n"}, 1, 1, true, false, true, 0, true, true},
      {"statement call", 0, 1, 1, {"r", "n"}, 1, -1, true, false, true, 0, true, true},
      {"statement call, output unset", 0, 1, 1, {"r", "n"},
       1, -1, false, false, true, 0, true, false},
      {"output unset raises", 0, 1, 1, {"r", "n"}, 1, 1, false, false, false, 0, true, false},
      {"no result asked", 0, 2, 1, {"r", "a", "b"}, 2, 0, true, false, true, 0, true, false},
      {"two results", 0, 2, 2, {"r", "s", "a", "b"}, 2, 2, true, false, true, 0, true, true},
      {"four kinds of values", 0, 4, 1, {"r", "a", "b", "c", "d", "t"},
       4, 1, true, false, true, 0, true, true},
      {"one variable", 0, 1, 0, {"a"}, 1, 0, true, false, true, 0, true, false},
      {"five variables", 0, 3, 1, {"r", "a", "b", "c", "t"},
       3, 1, true, false, true, 0, true, true},
      {"fewer values than inputs", 0, 3, 1, {"r", "a", "b", "c"},
       1, 1, true, false, false, 0, true, true},
      {"an input without variable", 0, 2, 1, {"r", "a", "b"},
       2, 1, true, true, true, 0, true, true},
      {"too many values", 0, 1, 1, {"r", "a"}, 2, 1, true, false, true, 0, false, false},
      {"too many results", 0, 1, 1, {"r", "a"}, 1, 2, true, false, true, 0, false, false},
      {"varargout", kBlockVarargout, 1, 2, {"r", "varargout", "a"},
       1, 1, true, false, true, 0, true, true},
      {"trusted block", kBlockTrusted, 1, 1, {"r", "a"}, 1, 1, true, false, true, 0, true, true},
      {"sandboxed block", kBlockSandboxed, 1, 1, {"r", "a"},
       1, 1, true, false, false, 0, true, true},
      {"heap fits the last value only", 0, 2, 1, {"r", "a", "b"},
       2, 1, true, false, true, 6, false, true},
      {"heap fits no value", 0, 2, 1, {"r", "a", "b"}, 2, 1, true, false, true, 2, false, true},
  };
  // One complete execution of a case. Each Run owns a separate context, so the two executions
  // cannot influence each other, and the members hold the last state captured.
  struct Run {
    ContextFixture fx{65536};
    EngineContext* ctx = fx.ctx;
    int push = 0;
    int ret = 0;
    // Everything a call may change: both stacks up to their tops, the whole heap.
    std::vector<uint32_t> desc;
    std::vector<uint64_t> data, heap;
    std::vector<int32_t> tops;
    void Capture() {
      // Only words below the current tops are compared. What lies above them is leftover data and
      // may differ between the two paths.
      desc.assign(DescriptorBase(ctx), DescriptorBase(ctx) + ctx->descriptor_top);
      data.assign(DataStackBase(ctx), DataStackBase(ctx) + ctx->data_top);
      // The heap is compared over its whole capacity, so free blocks, block placement and even
      // leftover contents have to agree, not just the live variables.
      heap.assign(HeapBase(ctx), HeapBase(ctx) + ctx->heap_capacity);
      tops = {ctx->current_frame, ctx->descriptor_top, ctx->data_top, ctx->heap_search_start,
              static_cast<int32_t>(ctx->code_position.region),
              static_cast<int32_t>(ctx->code_position.offset)};
    }
  };
  for (const Case& c : cases) {
    // runs[0] has the fast paths on and runs[1] has them off. Both go through identical
    // preparation, since any difference in allocation order would show up in the heap comparison.
    Run runs[2];
    for (int general = 0; general < 2; ++general) {
      Run& run = runs[general];
      EngineContext* ctx = run.ctx;
      ResetWorkspace(ctx);
      // A nonzero sandbox word in the base frame makes inheritance visible: a call with a caller
      // position has to carry it over, while one without has nothing to show.
      FrameAt(ctx, 0)[kFrameSandbox] = 1;
      uint16_t* block = const_cast<uint16_t*>(
          WriteFunctionBlock(ctx, c.flags, c.nargin, c.nargout, c.names));
      // The words after the block header map each input to its variable. 0xFFFF in the first one
      // means that the first value passed is dropped instead of bound.
      if (c.discard_first_input) block[kBlockHeaderWords] = 0xFFFF;
      // Free blocks of several sizes below the top of the heap.
      int32_t held[6] = {};
      // Requests blocks of 2, 5, 8, 11, 14 and 17 words, then frees those of 2, 8 and 14. The kept
      // blocks separate the holes, so both paths have to choose the same hole for each variable.
      for (int i = 0; i < 6; ++i) ASSERT_EQ(AllocHeapBlock(ctx, 2 + 3 * i, &held[i]), kOk);
      for (int i = 0; i < 6; i += 2) FreeHeapBlock(ctx, held[i]);
      if (c.heap_left > 0) {
        // For the cases with a nearly full heap, one filler takes the free tail except for
        // heap_left words. The three freed sizes are then allocated again, so that the holes do
        // not offer room beyond what the case intends.
        const int32_t tail = MergeFreeHeapBlocks(ctx);
        int32_t filler = 0;
        ASSERT_EQ(AllocHeapBlock(ctx, ctx->heap_capacity - tail - 1 - c.heap_left, &filler), kOk);
        for (int i = 0; i < 6; i += 2) ASSERT_EQ(AllocHeapBlock(ctx, 2 + 3 * i, &held[i]), kOk);
      }
      for (int i = 0; i < c.args; ++i) {
        double* re = nullptr;
        switch (i % 4) {
          case 0: ASSERT_EQ(PushReal(ctx, 7 + i), kOk); break;
          case 1:
            ASSERT_EQ(PushMatrix(ctx, 1, 3, &re, nullptr), kOk);
            // The negative zero matters because the data is compared as 64-bit integers: a path
            // that lost the sign would be caught here, while a comparison of doubles would treat
            // both zeros as equal.
            re[0] = 1, re[1] = -0.0, re[2] = i;
            break;
          case 2: ASSERT_EQ(PushText(ctx, 2, "ab"), kOk); break;
          default: ASSERT_EQ(PushComplex(ctx, 2, 3), kOk); break;
        }
      }
      const CodePosition at{kCodeRegionCodeArea, 0, {0, 0, 0}, 40};
      const CodePosition* caller = c.caller ? &at : nullptr;
      SetFastPaths(ctx, general == 0);
      // Clears the counters after the preparation, so that the expected 1 or 0 refers to this call
      // and its return alone.
      ResetPathCounts(ctx);
      run.push = PushCallFrame(ctx, caller, block, 3, 0, c.nargout_asked, c.args);
      // Captured before the result is looked at, so a failed call is compared too: both paths have
      // to leave the same stacks and heap behind an error.
      run.Capture();
      EXPECT_EQ(ctx->path_counts[kPathPlainFrame], general == 0 && c.plain_frame ? 1u : 0u)
          << c.what;
      // A rejected call has no frame to return from. The plain_return column is therefore not
      // consulted for such a case, and ret stays 0 in both runs.
      if (run.push != kOk) continue;
      if (c.store_outputs) {
        // With varargout the declared output count includes the varargout variable itself. Only
        // the fixed output r is stored here, and the one result asked for does not need the list.
        const int outs = (c.flags & kBlockVarargout) ? 1 : c.nargout;
        for (int out = 0; out < outs; ++out) {
          ASSERT_EQ(PushReal(ctx, 40 + out), kOk);
          ASSERT_EQ(StoreVariable(ctx, out), kOk);
        }
      }
      // Leaves an extra value above the frame, which the return has to discard before it places
      // the results.
      ASSERT_EQ(PushReal(ctx, 99), kOk);  // a working value
      run.ret = ReturnFromFunction(ctx);
      EXPECT_EQ(ctx->path_counts[kPathPlainReturn], general == 0 && c.plain_return ? 1u : 0u)
          << c.what;
    }
    // The vectors still hold the state from just after the call, so these checks cover the
    // binding. They have to come before the second capture, which overwrites them.
    EXPECT_EQ(runs[0].push, runs[1].push) << c.what;
    EXPECT_EQ(runs[0].tops, runs[1].tops) << c.what;
    EXPECT_EQ(runs[0].desc, runs[1].desc) << c.what;
    EXPECT_EQ(runs[0].data, runs[1].data) << c.what;
    EXPECT_EQ(runs[0].heap, runs[1].heap) << c.what;
    EXPECT_EQ(runs[0].ret, runs[1].ret) << c.what;
    // Captures again for the state after the return. For a call that failed, this repeats the
    // state already compared.
    for (Run& run : runs) run.Capture();
    EXPECT_EQ(runs[0].tops, runs[1].tops) << c.what << ", returned";
    EXPECT_EQ(runs[0].desc, runs[1].desc) << c.what << ", returned";
    EXPECT_EQ(runs[0].data, runs[1].data) << c.what << ", returned";
    EXPECT_EQ(runs[0].heap, runs[1].heap) << c.what << ", returned";
  }
}

TEST_F(CallFrameTest, ArgCountWithoutFramePushesZero) {
  // An index of -1 means that there is no frame at all, not even the base frame; the count has to
  // come out as 0 without reading frame words.
  ctx->current_frame = -1;
  ASSERT_EQ(PushFrameArgCount(ctx, true), kOk);
  EXPECT_EQ(TopReal(ctx), 0);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Number of elements of the container in variable slot s of the current frame.
int32_t ListCount(EngineContext* ctx, int s) {
  // A bound variable slot holds the positive heap index of its block, while an unbound one holds
  // -1.
  int32_t b = FrameAt(ctx, ctx->current_frame)[kFrameHeaderWords + s];
  EXPECT_GT(b, 0);
  const uint32_t* w = HeapBlockWords(ctx, b);
  EXPECT_EQ(w[0], kFlagContainer);
  int32_t count = 0;
  // w[1] is the length of the contents in 64-bit heap words. They start after the two-word block
  // header, and an element takes two header words plus h.size. Two elements of size 1 give w[1] =
  // 6, so pos goes 0, 3, 6 and the count is 2.
  for (uint32_t pos = 0; pos < w[1];) {
    ElementHeader h;
    std::memcpy(&h, HeapBase(ctx) + b + 2 + pos, sizeof h);
    pos += 2 + h.size;
    ++count;
  }
  return count;
}

class VarargTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  void SetUp() override { ResetWorkspace(ctx); }
};

TEST_F(VarargTest, VararginGetsTheExtraArguments) {
  // f(x, varargin)
  const uint16_t* f = WriteFunctionBlock(ctx, kBlockVarargin, 2, 0, {"x", "varargin"});
  // One value goes to x and the rest to the list: with three arguments, x is 10 and varargin holds
  // 11 and 12. With one argument the list is still created, but empty.
  const struct { int args; int list; } cases[] = {{1, 0}, {2, 1}, {3, 2}};
  for (const auto& c : cases) {
    ResetWorkspace(ctx);
    for (int i = 0; i < c.args; ++i) ASSERT_EQ(PushReal(ctx, 10 + i), kOk);
    ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 0, c.args), kOk);
    EXPECT_EQ(ListCount(ctx, 1), c.list) << c.args;
    ASSERT_EQ(LoadVariable(ctx, 0), kOk);
    EXPECT_EQ(TopReal(ctx), 10);
    // The one value is the x just loaded, so no argument was left on the stack by the binding.
    EXPECT_EQ(CountFrameValues(ctx), 1);
  }
}

TEST_F(VarargTest, NamedarginCollectsEveryNamedArgument) {
  // f(x, namedargin)
  const uint16_t* f = WriteFunctionBlock(ctx, kBlockNamedargin, 2, 0, {"x", "opts"});
  int32_t a_id = 0, b_id = 0;
  ASSERT_EQ(InternName(ctx, "a", 1, 32, &a_id), kOk);
  ASSERT_EQ(InternName(ctx, "b", 1, 32, &b_id), kOk);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  PushMarker(ctx, a_id);
  ASSERT_EQ(PushReal(ctx, 2), kOk);
  PushMarker(ctx, b_id);
  ASSERT_EQ(PushReal(ctx, 3), kOk);
  // Five entries are passed: one positional value and two pairs of marker and value. Neither a nor
  // b is an input of f, but the block's flag makes them fields of the last input instead of
  // unknown names.
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 0, 5), kOk);
  EXPECT_EQ(ListCount(ctx, 1), 2);
  EXPECT_EQ(HeapBlockWords(ctx, FrameAt(ctx, ctx->current_frame)[kFrameHeaderWords + 1])[2],
            kContainerStruct);
  EXPECT_EQ(FrameAt(ctx, ctx->current_frame)[kFrameNargin], 1);
  // Without named arguments the struct is empty.
  ResetWorkspace(ctx);
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, 0, 1), kOk);
  EXPECT_EQ(ListCount(ctx, 1), 0);
}

TEST_F(VarargTest, VarargoutSuppliesTheFurtherResults) {
  // [a, varargout] = f()
  const uint16_t* f = WriteFunctionBlock(ctx, kBlockVarargout, 0, 2, {"a", "varargout"});
  // The list holds two values, so three results can be supplied: a = 1, then 2 and 3 from
  // varargout. Asking for four needs three list elements and fails.
  for (int asked : {3, 4}) {
    ResetWorkspace(ctx);
    ASSERT_EQ(PushCallFrame(ctx, nullptr, f, 0, 0, asked, 0), kOk);
    ASSERT_EQ(PushReal(ctx, 1), kOk);
    ASSERT_EQ(StoreVariable(ctx, 0), kOk);
    ASSERT_EQ(PushReal(ctx, 2), kOk);
    ASSERT_EQ(PushReal(ctx, 3), kOk);
    ASSERT_EQ(PackList(ctx, 2, false, nullptr, 0), kOk);
    ASSERT_EQ(StoreVariable(ctx, 1), kOk);
    if (asked == 4) {
      EXPECT_EQ(ReturnFromFunction(ctx), kErrNotEnoughVarargoutEl);
      continue;
    }
    ASSERT_EQ(ReturnFromFunction(ctx), kOk);
    EXPECT_EQ(TopReal(ctx, 0), 1);
    EXPECT_EQ(TopReal(ctx, 1), 2);
    EXPECT_EQ(TopReal(ctx, 2), 3);
    // The results have been copied out to the stack and the frame's variables, the list included,
    // released.
    EXPECT_EQ(CountHeapUsed(ctx), 0);
  }
}

TEST_F(VarargTest, WorkspaceFrameTakesTheStructFields) {
  ASSERT_EQ(PushReal(ctx, 5), kOk);
  ASSERT_EQ(PushReal(ctx, 6), kOk);
  ASSERT_EQ(PackList(ctx, 2, false, "", 0), kOk);  // struct with unnamed fields
  // Position of the struct's own descriptor, three words below the top. The new frame is expected
  // to start exactly there, replacing the struct.
  int32_t top = ctx->descriptor_top - 3;
  ASSERT_EQ(PushCallFrame(ctx, nullptr, nullptr, 0, 0, 0, 0, FrameEntry::kWorkspace), kOk);
  const int32_t* fr = FrameAt(ctx, ctx->current_frame);
  EXPECT_EQ(ctx->current_frame, top);
  // The two fields become variables 0 and 1 in their order, without a function block or a name
  // table. The data stack is empty because the values now live in the heap.
  EXPECT_EQ(fr[kFrameCapacity], 2);
  EXPECT_EQ(fr[kFrameNames], 0);
  EXPECT_EQ(ctx->data_top, 0);
  ASSERT_EQ(LoadVariable(ctx, 1), kOk);
  EXPECT_EQ(TopReal(ctx), 6);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

class CatchAndInlineTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  void SetUp() override { ResetWorkspace(ctx); }
  // Enters f from a fixed caller position and returns the index of the new frame, so that a test
  // can still reach that frame after deeper calls.
  int32_t Enter(const uint16_t* f, int nargs) {
    CodePosition caller{kCodeRegionCodeArea, 0, {0, 0, 0}, 40};
    EXPECT_EQ(PushCallFrame(ctx, &caller, f, 0, 0, 0, nargs), kOk);
    return ctx->current_frame;
  }
};

TEST_F(CatchAndInlineTest, CatchUnwindsToTheHandlerFrame) {
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 1, 0, {"x"});
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  int32_t outer = Enter(f, 1);
  ASSERT_EQ(PushReal(ctx, 2), kOk);  // kept by the handler (try depth 1)
  ASSERT_EQ(PushReal(ctx, 3), kOk);  // dropped
  FrameAt(ctx, outer)[kFrameTryRegion] = kCodeRegionCodeArea;
  FrameAt(ctx, outer)[kFrameTryOffset] = 88;
  // Depth 1 keeps the lowest working value of the frame when the handler takes over: 2 stays and 3
  // goes.
  FrameAt(ctx, outer)[kFrameTryDepth] = 1;
  ASSERT_EQ(PushReal(ctx, 4), kOk);
  Enter(f, 1);
  ASSERT_EQ(PushReal(ctx, 5), kOk);
  // Without a target the search only answers whether a handler exists. The frames have to stay as
  // they are, since the same handler is searched for twice more below.
  EXPECT_TRUE(FindCatchFrame(ctx, false, nullptr));
  FrameAt(ctx, outer)[kFrameSandbox] = 1;
  EXPECT_FALSE(FindCatchFrame(ctx, true, nullptr));  // security violations pass sandboxes
  CodePosition target{};
  ASSERT_TRUE(FindCatchFrame(ctx, false, &target));
  EXPECT_EQ(ctx->current_frame, outer);
  EXPECT_EQ(target.offset, 88u);
  EXPECT_EQ(CountFrameValues(ctx), 1);
  EXPECT_EQ(TopReal(ctx), 2);
  // One data word is left, that of the value 2. The argument x of the outer frame does not count,
  // as it lives in the heap.
  EXPECT_EQ(ctx->data_top, 1);
}

TEST_F(CatchAndInlineTest, NoHandlerLeavesTheBaseFrameAlone) {
  ASSERT_EQ(PushReal(ctx, 1), kOk);
  ASSERT_EQ(StoreVariable(ctx, 0), kOk);
  const uint16_t* f = WriteFunctionBlock(ctx, 0, 0, 0, {"x"});
  Enter(f, 0);
  CodePosition target{};
  EXPECT_FALSE(FindCatchFrame(ctx, false, &target));
  // The failed search must not clear the base frame: variable 0, stored before the call, is still
  // bound to a heap block.
  EXPECT_GT(FrameAt(ctx, 0)[kFrameHeaderWords], 0);
}

TEST_F(CatchAndInlineTest, CapturedValueBecomesTheFirstArgument) {
  // Inline function @(x, y) with a captured value 7, called with 9.
  uint16_t fn[5 + 2 + 32] = {};
  fn[kBlockFlagsWord] = 0;
  fn[kBlockVariablesWord] = 2;
  fn[kBlockNarginWord] = 2;
  fn[kBlockNargoutWord] = 0;
  fn[kBlockHeaderWords] = 0;
  fn[kBlockHeaderWords + 1] = 1;
  std::memcpy(reinterpret_cast<char*>(fn + 7), "x", 1);
  std::memcpy(reinterpret_cast<char*>(fn + 7 + 16), "y", 1);
  const int16_t c = sizeof fn / 2;
  const int16_t text_len = 3;
  // Layout of the value: a 2-byte word count (39), 78 bytes of block, a 2-byte text length and 3
  // bytes of text, 85 in all. Rounding up to a multiple of 8 gives 88, where the captured element
  // starts with 16 header bytes and 8 data bytes, so the total is 112.
  size_t head = (2 + sizeof fn + 2 + text_len + 7) / 8 * 8;
  std::vector<uint8_t> data(head + 24, 0);
  std::memcpy(data.data(), &c, 2);
  std::memcpy(data.data() + 2, fn, sizeof fn);
  std::memcpy(data.data() + 2 + sizeof fn, &text_len, 2);
  std::memcpy(data.data() + 4 + sizeof fn, "x+y", 3);
  ElementHeader h{0, 1, 1, 0};
  double seven = 7;
  std::memcpy(data.data() + head, &h, sizeof h);
  std::memcpy(data.data() + head + 16, &seven, 8);
  uint8_t* out = nullptr;
  // The inline function has to lie below its arguments, so it is pushed before the 9.
  ASSERT_EQ(PushBlock(ctx, kBlockInlineFunction, data.size(), &out), kOk);
  std::memcpy(out, data.data(), data.size());
  ASSERT_EQ(PushReal(ctx, 9), kOk);
  ASSERT_EQ(PushCallFrame(ctx, nullptr, nullptr, 0, 0, 0, 1, FrameEntry::kInline), kOk);
  const int32_t* fr = FrameAt(ctx, ctx->current_frame);
  EXPECT_EQ(fr[kFrameFunction], -2);
  EXPECT_EQ(fr[kFrameOwnValues], 1);
  // The captured 7 counts as an argument: it comes first and binds to x, and the 9 passed by the
  // call moves on to y.
  EXPECT_EQ(fr[kFrameNargin], 2);
  EXPECT_EQ(CountFrameValues(ctx), 1);  // the inline function value stays
  EXPECT_LT(fr[kFrameNames], -1);
  const char* name = nullptr;
  size_t len = 0;
  ASSERT_EQ(GetVariableName(ctx, 1, &name, &len), kOk);
  EXPECT_EQ(std::string(name, len), "y");
  ASSERT_EQ(LoadVariable(ctx, 0), kOk);
  EXPECT_EQ(TopReal(ctx), 7);
  ASSERT_EQ(LoadVariable(ctx, 1), kOk);
  EXPECT_EQ(TopReal(ctx), 9);
}

}  // namespace
}  // namespace kvx
