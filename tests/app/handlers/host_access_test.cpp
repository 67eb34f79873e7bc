// A host program reading and changing a loaded application through the
// host entry points: its user variables by position, undo steps it makes,
// redraw requests, public handler calls, and the variables of the function
// a running handler is in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/figures/figure_state.h"
#include "app/handlers/figure_changes.h"
#include "app/handlers/host_access.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/menus/keydown_handlers.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/var_store.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/textio/value_source.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

// The text of the application most tests here load. Its user variables a, b, c and s sit at
// positions 0 to 3, and those positions are what the tests count on. c has no value of its own:
// the make handler computes it as twice(b), so 4 while b is 2. peek sets a local before it opens a
// dialog, so its frame is already filled when the dialog callback runs.
const char kHostApp[] =
    "title \"Host\"\n"
    "variable a = 1\n"
    "variable b = 2\n"
    "variable c\n"
    "variable s = 'text'\n"
    "make c = twice(b)\n"
    "function {@\n"
    "function y = twice(x)\n"
    "  y = 2 * x;\n"
    "endfunction\n"
    "function (r, e, f) = pair(k, extra)\n"
    "  r = k + extra; e = 10 * k; f = -k;\n"
    "endfunction\n"
    "function peek(a)\n"
    "  local = a * 3;\n"
    "  dialog('look');\n"
    "endfunction\n"
    "@}\n"
    "publichandler \"pair\" pair\n"
    "keydown \"p\" peek(a)\n";

// Builds a host and takes one application through the order the calls need: host set up, source
// loaded, instance initialized. The checks are EXPECT because a fatal ASSERT returns from its
// function and cannot be used in a constructor, so after a failed load id may still be -1.
struct HostApp {
  ApplicationHost host{ApplicationHostOptions{}};
  int32_t id = -1;

  explicit HostApp(const char* source = kHostApp) {
    EXPECT_EQ(host.init_result(), kOk);
    const std::string text = source;
    ZvParseRequest request;
    request.name = "host.zv";
    // The request holds only a pointer and a length, so text has to outlive the load call below.
    request.text = text.data();
    request.text_length = static_cast<int32_t>(text.size());
    EXPECT_EQ(LoadApplicationWithRetry(host.block_ref(), &id, request), kOk);
    EXPECT_EQ(InitializeInstance(host.block_ref(), id), kOk);
  }
  // Asks the host each time instead of keeping a pointer, since calls given block_ref() may put
  // another block in its place.
  ZvMemoryBlock* block() { return host.block(); }
  EngineContext* ctx() { return GetEngineContext(block()); }
  // Gives -1 for a name that is not a user variable; the length is passed explicitly, so the
  // look-up can also take part of a longer string.
  int32_t Index(const char* name) {
    return FindUserVariableIndex(block(), id, name, static_cast<int32_t>(std::strlen(name)));
  }
  // The top value as source text (the dump removes it).
  std::string PopText() {
    std::vector<char16_t> buffer(4096);
    int32_t length = 0;
    const int rc = DumpValue(ctx(), buffer.data(), static_cast<int32_t>(buffer.size()), &length, -1,
                             nullptr, 0, true, 15);
    // The error becomes part of the text, so a failed dump shows its code in the comparison that
    // follows.
    if (rc != kOk) return "<error " + std::to_string(rc) + ">";
    // Each 16-bit unit is narrowed to one char, which is enough for the ASCII values used here.
    return std::string(buffer.begin(), buffer.begin() + length);
  }
  // The user variable's value as source text; "<unset>" without one.
  std::string Value(const char* name) {
    int32_t variable = 0;
    EXPECT_EQ(FindNthUserVariable(BlockVarStore(block()), id, Index(name), false, &variable), kOk);
    // Asked before pushing, because an unset variable pushes as an empty matrix and would read as
    // "[]".
    if (!HasVariableValue(BlockVarStore(block()), id, 0, variable)) return "<unset>";
    EXPECT_EQ(PushUserVariable(block(), id, Index(name)), kOk);
    return PopText();
  }
  // SetUserVariable takes the value from the top of the stack, so a successful Set leaves the
  // depth as it was. A failing ASSERT leaves only this helper, not the test that called it.
  void Set(const char* name, double x) {
    ASSERT_EQ(PushReal(ctx(), x), kOk);
    ASSERT_EQ(SetUserVariable(block(), id, Index(name)), kOk);
  }
};

TEST(HostAccess, UserVariablesAreListedByPositionWithoutTheStandardOnes) {
  HostApp app;
  std::vector<std::string> names;
  // There is no count to ask for: the loop runs until a position is refused, here at n = 4.
  for (int32_t n = 0;; ++n) {
    const char* name = nullptr;
    const int rc = GetUserVariableName(app.block(), app.id, n, &name);
    if (rc != kOk) {
      EXPECT_EQ(rc, kZvVarNotFound);
      break;
    }
    names.emplace_back(name);
    EXPECT_EQ(app.Index(name), n);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "s"}));
  int32_t variable = 0;
  EXPECT_EQ(FindNthUserVariable(BlockVarStore(app.block()), app.id, -1, false, &variable),
            kZvVarNotFound);
  // An unknown instance gets a different error from a position out of range.
  EXPECT_EQ(FindNthUserVariable(BlockVarStore(app.block()), app.id + 7, 0, false, &variable),
            kZvNonexistentInstance);
  // Standard variables, a longer name, the empty name and the wrong case must all miss.
  for (const char* other : {"_title", "_pl", "_x", "aa", "", "A"}) EXPECT_EQ(app.Index(other), -1) << other;
  // A prefix of a name is not the name.
  EXPECT_EQ(FindUserVariableIndex(app.block(), app.id, "ab", 1), 0);
  EXPECT_EQ(app.Value("a"), "1");
  EXPECT_EQ(app.Value("s"), "'text'");
  EXPECT_EQ(PushUserVariable(app.block(), app.id, 9), kZvVarNotFound);

  HostApp bare("title \"Bare\"\n");
  EXPECT_EQ(FindNthUserVariable(BlockVarStore(bare.block()), bare.id, 0, false, &variable),
            kZvVarNotFound);
}

// The listing in one walk gives what the by-position calls give: the same
// names in the same order, and the same values through its handles. A
// handle whose position no longer holds its id still finds the variable.
TEST(HostAccess, UserVariableListAgreesWithTheByPositionCalls) {
  HostApp app;
  std::vector<UserVariableEntry> list;
  ASSERT_EQ(ListUserVariables(app.block(), app.id, &list), kOk);
  ASSERT_EQ(list.size(), 4u);
  for (int32_t n = 0; n < 4; ++n) {
    const char* name = nullptr;
    ASSERT_EQ(GetUserVariableName(app.block(), app.id, n, &name), kOk);
    EXPECT_EQ(list[n].name, name) << n;
    ASSERT_EQ(PushVariableValue(app.block(), app.id, 0, list[n].variable), kOk) << name;
    const std::string value = app.PopText();
    // Value() reports an unset variable as "<unset>", while the push through the handle gives
    // "[]", so the two forms are matched up here.
    EXPECT_EQ(value, app.Value(name) == "<unset>" ? "[]" : app.Value(name)) << name;
  }
  // The id of s with the position of a: the id decides, so 'text' comes back and not 1.
  const VariableHandle moved{list[3].variable.id, list[0].variable.position};
  ASSERT_EQ(PushVariableValue(app.block(), app.id, 0, moved), kOk);
  EXPECT_EQ(app.PopText(), "'text'");
  // Position 1000 is far beyond the four variables, yet the result equals the look-up by id alone.
  EXPECT_EQ(GetVariableReference(BlockVarStore(app.block()), app.id, 0,
                                 VariableHandle{list[0].variable.id, 1000}),
            GetVariableReference(BlockVarStore(app.block()), app.id, 0, list[0].variable.id));
  // The list still holds four entries from above; the failing call must empty it.
  EXPECT_EQ(ListUserVariables(app.block(), app.id + 7, &list), kZvNonexistentInstance);
  EXPECT_TRUE(list.empty());
  HostApp bare("title \"Bare\"\n");
  EXPECT_EQ(ListUserVariables(bare.block(), bare.id, &list), kOk);
  EXPECT_TRUE(list.empty());
}

TEST(HostAccess, AHostEditMergedIntoTheLastUndoStepOrKeptAsItsOwn) {
  HostApp app;
  const int32_t depth = ValuesAbove(app.ctx(), 0);
  // With no level pushed by the host there is nothing to merge.
  ASSERT_EQ(MergeHostUndoLevel(app.host.block_ref(), app.id), kZvNonexistentUndoSet);
  ASSERT_EQ(PushHostUndoLevel(app.block(), app.id), kOk);
  EXPECT_EQ(GetUndoLevelTag(BlockVarStore(app.block()), app.id), uint32_t{kUndoTagHostPush});
  ASSERT_EQ(MergeHostUndoLevel(app.host.block_ref(), app.id), kOk);
  EXPECT_EQ(app.Value("c"), "4");
  EXPECT_FALSE(CanUndoInstance(testing::CallHandle(app.host.block_ref(), app.id)));

  // A changed input of a make handler takes its output's value away; the
  // merge computes it again and leaves no step to undo.
  ASSERT_EQ(PushHostUndoLevel(app.block(), app.id), kOk);
  // b = 5 invalidates c, and the merge then runs twice(5), giving 10.
  app.Set("b", 5);
  EXPECT_EQ(app.Value("b"), "5");
  EXPECT_EQ(app.Value("c"), "<unset>");
  EXPECT_EQ(ValuesAbove(app.ctx(), 0), depth);
  ASSERT_EQ(MergeHostUndoLevel(app.host.block_ref(), app.id), kOk);
  EXPECT_EQ(app.Value("c"), "10");
  EXPECT_FALSE(CanUndoInstance(testing::CallHandle(app.host.block_ref(), app.id)));

  // Without the merge the edit is an undo step of its own.
  ASSERT_EQ(PushHostUndoLevel(app.block(), app.id), kOk);
  app.Set("a", 7);
  ASSERT_TRUE(CanUndoInstance(testing::CallHandle(app.host.block_ref(), app.id)));
  // Undo takes a from 7 back to 1. b keeps its 5, since that edit was merged and left no step of
  // its own.
  ASSERT_EQ(UndoInstance(app.host.block_ref(), app.id), kOk);
  EXPECT_EQ(app.Value("a"), "1");
  EXPECT_EQ(app.Value("b"), "5");

  // The value stays on the stack when it cannot be stored.
  ASSERT_EQ(PushReal(app.ctx(), 1), kOk);
  // Position 4 is the first one past s.
  EXPECT_EQ(SetUserVariable(app.block(), app.id, 4), kZvVarNotFound);
  EXPECT_EQ(ValuesAbove(app.ctx(), 0), depth + 1);
  PopValue(app.ctx());
}

TEST(HostAccess, RedrawRequestOnLiveAndClosedInstances) {
  HostApp app;
  uint32_t* flags = InstanceFlags(app.block(), app.id);
  ASSERT_NE(flags, nullptr);
  *flags = kInstanceStateChanged;
  // The request adds its bit to the flags already set and returns the address of the instance's
  // flags.
  EXPECT_EQ(RequestInstanceRedraw(app.block(), app.id), flags);
  EXPECT_EQ(*flags, uint32_t{kInstanceStateChanged | kInstanceRedrawRequested});
  const int32_t closed = app.id;
  ASSERT_EQ(CloseInstance(app.host.block_ref(), closed), kOk);
  EXPECT_EQ(RequestInstanceRedraw(app.block(), closed), nullptr);
}

TEST(HostAccess, PublicHandlerCalledFromTheHost) {
  HostApp app;
  const int32_t depth = ValuesAbove(app.ctx(), 0);
  // extra goes in as the number of results wanted and comes back as the number delivered; -1 asks
  // for all. With k = 100 and extra = 2, pair gives r = 102, e = 1000 and f = -100.
  struct Case {
    int32_t extra;        // asked for
    int32_t extra_after;  // as the call leaves it
    std::vector<const char*> results;  // from the top
  } cases[] = {
      {-1, 3, {"102", "1000", "-100"}},
      {0, 0, {}},
      {1, 1, {"102"}},
  };
  for (const Case& c : cases) {
    const int32_t depth = ValuesAbove(app.ctx(), 0);
    // Arguments are pushed in declared order, k first.
    ASSERT_EQ(PushReal(app.ctx(), 100), kOk);
    ASSERT_EQ(PushReal(app.ctx(), 2), kOk);
    int32_t extra = c.extra;
    ASSERT_EQ(CallPublicHandlerFromHost(app.host.block_ref(), app.id, "pair", 2, &extra), kOk)
        << c.extra;
    EXPECT_EQ(extra, c.extra_after);
    ASSERT_EQ(ValuesAbove(app.ctx(), 0) - depth, static_cast<int32_t>(c.results.size())) << c.extra;
    // The first output lies on top, so popping yields r, e, f.
    for (const char* r : c.results) EXPECT_EQ(app.PopText(), r) << c.extra;
    EXPECT_EQ(ValuesAbove(app.ctx(), 0), depth);
  }
  // Failures leave the stack as it was below the arguments.
  ASSERT_EQ(PushReal(app.ctx(), 1), kOk);
  ASSERT_EQ(PushReal(app.ctx(), 2), kOk);
  int32_t extra = -1;
  // Handler names are case-sensitive. The one argument announced is removed even though the call
  // fails, leaving one of the two pushed values.
  EXPECT_EQ(CallPublicHandlerFromHost(app.host.block_ref(), app.id, "Pair", 1, &extra), kZvUndefElement);
  EXPECT_EQ(ValuesAbove(app.ctx(), 0) - depth, 1);
  extra = 0;
  ASSERT_EQ(PushReal(app.ctx(), 2), kOk);
  // pair reads two inputs and gets one; the test accepts any error code but still requires the
  // argument to be gone.
  EXPECT_NE(CallPublicHandlerFromHost(app.host.block_ref(), app.id, "pair", 1, &extra), kOk);
  EXPECT_EQ(ValuesAbove(app.ctx(), 0) - depth, 1);
  extra = -1;
  EXPECT_EQ(CallPublicHandlerFromHost(app.host.block_ref(), app.id + 3, "pair", 0, &extra),
            kZvNonexistentInstance);
  EXPECT_EQ(ValuesAbove(app.ctx(), 0) - depth, 1);
  PopValue(app.ctx());
}

// The prompt of a running handler looks at the frame of the function it
// was called from.
struct FramePeek {
  ZvMemoryBlock* block = nullptr;
  std::vector<std::string> seen;
  // Static so that it fits a plain callback pointer; the FramePeek itself arrives through
  // argument.
  static bool Prompt(const char*, int32_t, const char*, int32_t, char*, int32_t, int32_t* out_length,
                     uint8_t, uint8_t, void* argument) {
    auto* peek = static_cast<FramePeek*>(argument);
    for (int slot = 0; slot < 8; ++slot) {
      const char* name = nullptr;
      size_t length = 0;
      // The first slot that fails or has no name ends the walk; eight is only an upper bound.
      if (GetFrameVariableName(peek->block, slot, &name, &length) != kOk || name == nullptr) break;
      std::string text(name, length);
      // A variable without a value is recorded by name alone, as is one that is not a 1 x 1
      // matrix.
      if (PushFrameVariableValue(peek->block, slot) == kOk) {
        int32_t m = 0, n = 0;
        double* re = nullptr;
        if (GetMatrix(GetEngineContext(peek->block), 0, &m, &n, &re, nullptr) == kOk && m * n == 1)
          text += "=" + std::to_string(static_cast<int>(re[0]));
        // Each successful push is undone here, so the running handler finds its stack unchanged.
        PopValue(GetEngineContext(peek->block));
      }
      peek->seen.push_back(text);
    }
    // Answers the dialog with an empty text; the length pointer may be null.
    if (out_length != nullptr) *out_length = 0;
    return true;
  }
};

TEST(HostAccess, FrameVariablesOfTheFunctionARunningHandlerIsIn) {
  HostApp app;
  FramePeek peek;
  peek.block = app.block();
  // Must be set before the key is sent, as the dialog opens during the dispatch.
  SetDialogCallback(app.block(), &FramePeek::Prompt, &peek);
  ASSERT_EQ(DispatchKeydown(app.host.block_ref(), app.id, 'p'), kOk);
  // peek is called with a = 1, so local is 3; the frame lists the parameter before the local.
  EXPECT_EQ(peek.seen, (std::vector<std::string>{"a=1", "local=3"}));
}

}  // namespace
}  // namespace kvx
