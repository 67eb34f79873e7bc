// What the handler runs keep beside the block so that thousands of
// variables cost no walk per run: the index of make records, the invalid
// marks set and the allocations' search start. After every change of what
// each one summarises, the runs answer as they do without it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/handlers/host_access.h"
#include "app/handlers/make_handlers.h"
#include "app/language/application_loading.h"
#include "app/session/stored_image.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/memory_expansion.h"
#include "tests/support/handler_fixture.h"

namespace kvx {
namespace {

using testing::HandlerFixture;

// An instance whose make record computes b from a, with a handler that
// stores a and one that stores b; each case sets b, runs the store of a
// and tells whether b lost its value, that is, whether the make record was
// seen.
struct MakeApp {
  HandlerFixture& f;
  int32_t id = -1;
  int32_t make_record = -1;  // absolute offset
  int32_t store_a = -1;
  explicit MakeApp(HandlerFixture& fixture) : f(fixture) {
    f.NewInstance({"a", "b", "d", "x"}, "function b = f(a)\nb = a + 1;\n");
    id = f.instance;
    store_a = f.AddHandler(kRecordMouseDown, "", {"a"}, {"d"});
    make_record = Header() + f.AddHandler(kRecordMake, "f", {"b"}, {"a"}) - 2;
  }
  int32_t Header() {
    int32_t header = 0;
    EXPECT_EQ(FindInstanceHeader(f.block(), id, &header), kOk);
    return header;
  }
  bool StoreOfAUnsetsB() {
    f.instance = id;
    f.Set("b", "5");
    f.Set("d", "1");
    EXPECT_EQ(ExecuteHandler(f.block_ref(), id, store_a, HandlerRun{}), kOk) << f.Err();
    return f.Value("b") == "<unset>";
  }
};

TEST(HandlerCaches, MakeRecordsFollowRecordsInstancesAndLanguages) {
  HandlerFixture f;
  MakeApp first(f);
  EXPECT_TRUE(first.StoreOfAUnsetsB());
  // The make record turned into another kind in place, and back: the
  // record list's generation changes, its fill and the header do not.
  uint32_t* words = BlockRecordList(f.block());
  words[first.make_record] = kRecordMouseUp;
  NoteRecordListChange(f.block());
  EXPECT_FALSE(first.StoreOfAUnsetsB());
  words[first.make_record] = kRecordMake;
  NoteRecordListChange(f.block());
  EXPECT_TRUE(first.StoreOfAUnsetsB());

  // A second instance with a make record of its own, and one without: runs
  // of each see their own records, however they alternate.
  MakeApp second(f);
  f.NewInstance({"a", "b", "d"});
  const int32_t plain = f.instance;
  const int32_t plain_store_a = f.AddHandler(kRecordMouseDown, "", {"a"}, {"d"});
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(first.StoreOfAUnsetsB());
    EXPECT_TRUE(second.StoreOfAUnsetsB());
    f.instance = plain;
    f.Set("b", "5");
    f.Set("d", "1");
    ASSERT_EQ(ExecuteHandler(f.block_ref(), plain, plain_store_a, HandlerRun{}), kOk);
    EXPECT_EQ(f.Value("b"), "5");
  }
  // The first instance's records removed: the later ones move down.
  RemoveInstanceRecords(f.block(), first.id);
  EXPECT_TRUE(second.StoreOfAUnsetsB());

  // Make records in language sections: the current language's count.
  HandlerFixture g;
  MakeApp lang(g);
  const int32_t header = lang.Header();
  auto add_language = [&](const char* name) {
    RecordWriter w(g.block(), kRecordLanguage);
    w.PutString(name, -1);
    int32_t at = -1;
    EXPECT_EQ(w.Finish(&at), kOk);
    return at - header;
  };
  const int32_t english = add_language("English;en");
  (void)g.AddHandler(kRecordMake, "f", {"b"}, {"a"});
  const int32_t french = add_language("Francais;fr");
  // Records before the first language are common: the make record there
  // becomes another kind, so that only the English one computes b.
  BlockRecordList(g.block())[lang.make_record] = kRecordMouseUp;
  NoteRecordListChange(g.block());
  ASSERT_EQ(SetCurrentLanguage(g.block(), lang.id, english), kOk);
  EXPECT_TRUE(lang.StoreOfAUnsetsB());
  ASSERT_EQ(SetCurrentLanguage(g.block(), lang.id, french), kOk);
  EXPECT_FALSE(lang.StoreOfAUnsetsB());
  ASSERT_EQ(SetCurrentLanguage(g.block(), lang.id, english), kOk);
  EXPECT_TRUE(lang.StoreOfAUnsetsB());
}

// An invalid mark the make handlers did not set, in a store read back (or
// a value put back as invalid), is cleared by the next run that clears
// marks, as the pass over every variable clears it.
TEST(HandlerCaches, InvalidMarksFromOutsideTheRunsAreCleared) {
  HandlerFixture f;
  MakeApp app(f);
  f.NewInstance({"e"});
  const int32_t other = f.instance;
  EXPECT_TRUE(app.StoreOfAUnsetsB());  // the runs know every mark now
  uint8_t* store = BlockVarStore(f.block());
  struct Case {
    const char* what;
    int32_t instance;
    const char* variable;
  } cases[] = {{"the running instance", app.id, "x"}, {"another instance", other, "e"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(MarkVariableUnset(store, c.instance, 0, f.Id(c.variable), true), kOk);
    NoteLookupTablesReplaced(f.block());  // what a store read back is followed by
    EXPECT_TRUE(app.StoreOfAUnsetsB());
    if (c.instance == app.id) {
      EXPECT_FALSE(IsVariableInvalid(store, c.instance, 0, f.Id(c.variable)));
    } else {
      // Left as it was: no run of that instance cleared its level.
      EXPECT_TRUE(IsVariableInvalid(store, c.instance, 0, f.Id(c.variable)));
      ASSERT_EQ(ClearInvalidMarks(store, c.instance, 0), kOk);
    }
  }
  // Marks the caller is left with, and one more: the next run clears them.
  f.instance = app.id;
  ASSERT_EQ(ExecuteHandler(f.block_ref(), app.id, app.store_a, HandlerRun{}), kOk);
  ASSERT_TRUE(MarkMissingMakeInputs(f.block(), app.id, -1, false));
  ASSERT_EQ(MarkVariableUnset(store, app.id, 0, f.Id("x"), true), kOk);
  EXPECT_TRUE(app.StoreOfAUnsetsB());
  EXPECT_FALSE(IsVariableInvalid(store, app.id, 0, f.Id("x")));
}

// Allocations with the search start take the cells that the walk from the
// first cell takes: after undo levels pushed, dropped, merged and undone,
// a store compacted by a save and a block grown, the variable store holds
// the same bytes as in a block without host state.
TEST(HandlerCaches, AllocationsTakeTheCellsOfTheWalkFromTheFirstCell) {
  const char* source =
      "title \"Cells\"\n"
      "variable a = 1\nvariable b = [1 2 3]\nvariable c = 'three'\nvariable d = 4\n";
  struct App {
    HandlerFixture f{size_t{1} << 20, size_t{64} << 20};
    int32_t id = -1;
    explicit App(const char* text, bool host_state) {
      ZvParseRequest request;
      request.name = "cells.zv";
      request.text = text;
      request.text_length = static_cast<int32_t>(std::strlen(text));
      EXPECT_EQ(LoadApplicationWithRetry(f.block_ref(), &id, request), kOk);
      EXPECT_EQ(InitializeInstance(f.block_ref(), id), kOk);
      host = f.block()->host_state;
      if (!host_state) f.block()->host_state = nullptr;
      f.instance = id;
    }
    ~App() { f.block()->host_state = host; }
    void* host = nullptr;
    std::vector<uint8_t> Store() {
      const uint8_t* store = BlockVarStore(f.block());
      return std::vector<uint8_t>(store, store + VarStoreSize(store));
    }
  };
  App with(source, true), without(source, false);
  ASSERT_NE(with.f.block()->host_state, nullptr);
  using Step = void (*)(App&);
  struct Case {
    const char* what;
    Step step;
  } cases[] = {
      {"values set", [](App& x) { x.f.Set("a", "[1 2 3 4 5]"); x.f.Set("d", "'d'"); }},
      {"saved with the levels collapsed", [](App& x) {
         const StateWriteCallback discard = [](const void*, size_t, void*) { return true; };
         ASSERT_EQ(DumpState(x.f.block_ref(), 0, "", 0, true, discard, nullptr, nullptr), kOk);
       }},
      {"a level pushed", [](App& x) {
         ASSERT_EQ(PushHostUndoLevel(x.f.block(), x.id), kOk);
         x.f.Set("a", "7"); x.f.Set("b", "zeros(1, 9)");
       }},
      {"undone and pushed over the redo level", [](App& x) {
         ASSERT_EQ(UndoVariables(BlockVarStore(x.f.block()), x.id), kOk);
         ASSERT_EQ(PushHostUndoLevel(x.f.block(), x.id), kOk);
         x.f.Set("c", "1:4");
       }},
      {"levels merged", [](App& x) {
         ASSERT_EQ(PushHostUndoLevel(x.f.block(), x.id), kOk);
         x.f.Set("a", "'merged'");
         ASSERT_EQ(MergeHostUndoLevel(x.f.block_ref(), x.id), kOk);
         x.f.Set("d", "[4 4]");
       }},
      {"seventeen levels pushed", [](App& x) {
         for (int k = 0; k < 17; ++k) {
           ASSERT_EQ(PushHostUndoLevel(x.f.block(), x.id), kOk);
           x.f.Set("b", "ones(1, " + std::to_string(k + 1) + ")");
         }
         x.f.Set("a", "2");
       }},
      {"the block grown", [](App& x) {
         ASSERT_TRUE(ExpandZvMemory(x.f.block_ref(), kZvVarTooLargeForUndo));
         x.f.Set("b", "zeros(1, 5000)");
         x.f.Set("d", "3");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.step(with);
    c.step(without);
    ASSERT_EQ(with.Store(), without.Store());
  }
}

}  // namespace
}  // namespace kvx
