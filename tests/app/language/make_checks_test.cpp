/*
 * Runs the checks that follow parsing, on instances whose handler records are written directly and
 * not parsed from source. A test declares variables, appends records with Handler, calls
 * CheckMakeCycles or CheckApplication, and compares the text caught on the diagnostics channel. A
 * cycle is an error with its own code, whereas the application checks return kOk even when they
 * print warnings, so there the text is the real result. Table rows build a new fixture each,
 * because variables, records and captured text would otherwise pile up.
 */
#include "app/language/make_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/store/name_table.h"
#include "engine/compiler/library_text.h"
#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "tests/app/instance_fixture.h"
#include "tests/support/captured_output.h"

namespace kvx {
namespace {

// An instance as the parser leaves it before its final checks, with the
// diagnostics channel captured.
struct CheckFixture : testing::InstanceFixture {
  int32_t id = -1;
  testing::Captured captured;
  // Must stay below captured: members are initialised in the order they are declared, and this one
  // is built from captured. Being a member, the table also stays in place for the whole test after
  // its pointer is handed to RegisterLibrary.
  std::vector<LibraryEntry> hooks = captured.Table();

  CheckFixture() {
    EXPECT_EQ(CreateInstanceMemory(block, &id), kOk);
    // This name comes back in the heading of the warnings, so the expected text below depends on
    // it.
    EXPECT_EQ(AppendInstanceHeader(block, id, "app.zv", -1), kOk);
    EXPECT_EQ(RegisterLibrary(ctx(), hooks.data(), true), kOk);
  }
  int32_t Declare(const char* name) {
    int32_t nid = 0;
    EXPECT_EQ(AddNameAutoId(BlockNameTable(block), name, -1, &nid), kOk);
    EXPECT_EQ(AddVariable(BlockVarStore(block), id, nid, false), kOk);
    return nid;
  }
  // Takes the outputs before the inputs, while PutHandlerBlock wants the inputs first. Swapping
  // them compiles without complaint and turns every dependence round.
  void Handler(int32_t kind, int32_t function, std::vector<int32_t> outputs,
               std::vector<int32_t> inputs) {
    RecordWriter w(block, kind);
    w.PutHandlerBlock(function, static_cast<int32_t>(inputs.size()), inputs.data(),
                      static_cast<int32_t>(outputs.size()), outputs.data());
    EXPECT_EQ(w.Finish(), kOk);
  }
  // The fixture never clears this text, so it holds everything printed since construction.
  std::string Output() { return captured.out[2]; }
};

TEST(MakeChecks, Cycles) {
  struct Case {
    // make records over the variables a, b, c, d: {output, inputs...}
    std::vector<std::vector<int>> makes;
    int rc;
    std::string printed;
  };
  const std::string head = "Circular make dependence for the following variable(s):\n";
  // In the fifth row d reads c, but nothing in the cycle reads d, so only b and c are named. In
  // the row with two records for a, one reads b and the other reads c, and c reads a: the cycle is
  // a and c, and b, which no make sets, stays out. The row after it is a plain chain from b
  // through d and c to a.
  const Case cases[] = {
      {{{0, 1}, {1, 0}}, kZvCircularMakeDep, head + "a\nb\n"},
      {{{0, 1}, {1, 2}}, kOk, ""},
      {{{2, 2}}, kZvCircularMakeDep, head + "c\n"},
      {{{0, 1}, {1, 2}, {2, 3}, {3, 0}}, kZvCircularMakeDep, head + "a\nb\nc\nd\n"},
      {{{3, 2}, {2, 1}, {1, 2}}, kZvCircularMakeDep, head + "b\nc\n"},
      // Only variables make handlers set are closed over; the cycle is
      // still named in declaration order.
      {{{3, 0}, {0, 3}}, kZvCircularMakeDep, head + "a\nd\n"},
      {{{0, 1}, {2, 0}, {0, 2}}, kZvCircularMakeDep, head + "a\nc\n"},
      {{{3, 1}, {2, 3}, {0, 2}}, kOk, ""},
      {{}, kOk, ""},
  };
  for (const Case& c : cases) {
    CheckFixture f;
    // Braced initialisers are evaluated from left to right, so the variables are declared as a, b,
    // c, d. The printed order of a cycle relies on that.
    const int32_t v[] = {f.Declare("a"), f.Declare("b"), f.Declare("c"), f.Declare("d")};
    for (const auto& m : c.makes) {
      std::vector<int32_t> inputs;
      // Entry 0 of a row is the output, so the inputs start at 1.
      for (size_t i = 1; i < m.size(); ++i) inputs.push_back(v[m[i]]);
      inputs.push_back(kLiteralIdBase + 5);  // a numeric literal takes no part
      f.Handler(kRecordMake, kHandlerInline, {v[m[0]]}, inputs);
    }
    EXPECT_EQ(CheckMakeCycles(f.block, f.id), c.rc);
    EXPECT_EQ(f.Output(), c.printed);
  }
}

TEST(MakeChecks, ApplicationWarnings) {
  {
    // No user variables and no init: nothing about initialisation.
    CheckFixture f;
    EXPECT_EQ(CheckApplication(f.block, f.id), kOk);
    EXPECT_EQ(f.Output(), "");
  }
  {
    CheckFixture f;
    f.Declare("speed");
    EXPECT_EQ(CheckApplication(f.block, f.id), kOk);
    // One variable and no handlers at all: the counts show 1 var and zeros, and the hint about
    // init appears because there is a variable to initialise.
    EXPECT_EQ(f.Output(),
              "\n\nWARNING for ZV file app.zv: \n"
              "1 var, 0 init, 0 terminate, 0 keydown, 0 idle, 0 make,\n"
              "0 input, 0 output, 0 import, 0 export, 0 menu, 0 figure\n"
              "No init to initialize variables.\n\n");
  }
  {
    CheckFixture f;
    const int32_t a = f.Declare("a");
    const int32_t b = f.Declare("b");
    f.Declare("c");
    int32_t fn = 0;
    // Having an id in the name table does not define a function, which is what the undefined
    // warning below needs.
    ASSERT_EQ(AddNameAutoId(BlockNameTable(f.block), "missingFn", -1, &fn), kOk);
    f.Handler(kRecordInit, kHandlerInline, {a}, {b});
    f.Handler(kRecordMake, fn, {b}, {});
    EXPECT_EQ(CheckApplication(f.block, f.id), kOk);
    const std::string out = f.Output();
    // Init sets a and the make handler sets b, even though its function is undefined, so c is the
    // only name left.
    EXPECT_NE(out.find("Variables not initialized by init or make handlers: c \n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Init handler should not have input arguments.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Handler function missingFn is undefined.\n"), std::string::npos) << out;
    // The heading starts after two line breaks, hence index 2. The search from 3 then finds no
    // second heading, although three warnings were printed.
    EXPECT_EQ(out.find("WARNING"), 2u);
    EXPECT_EQ(out.find("WARNING", 3), std::string::npos);  // one heading
  }
  {
    // The plain fixture creates no instance, so the id cannot exist.
    testing::InstanceFixture f;
    EXPECT_EQ(CheckApplication(f.block, 12345), kZvNonexistentInstance);
  }
}

TEST(MakeChecks, HandlerArgumentNames) {
  // Handler blocks naming "swap" with the declared inputs and outputs; the
  // function's parameters by name.
  struct Case {
    std::vector<const char*> inputs, outputs;
    std::vector<std::string> warnings;
  };
  // The compiled function is (p, q) = swap(b, a). Inputs a, b are in the wrong places and both
  // names belong to the function, so both are reported. In the fourth row c stands where the
  // function has a and q, but the function does not know the name c, so nothing is said. The last
  // row differs in number, and the count is reported in place of the names.
  const Case cases[] = {
      {{"a", "b"}, {"p", "q"},
       {"In handler function swap, input arg a doesn't match the handler declaration.",
        "In handler function swap, input arg b doesn't match the handler declaration."}},
      {{"b", "a"}, {"q", "p"},
       {"In handler function swap, output arg q doesn't match the handler declaration.",
        "In handler function swap, output arg p doesn't match the handler declaration."}},
      {{"b", "a"}, {"p", "q"}, {}},
      {{"b", "c"}, {"p", "c"}, {}},  // names the function does not use elsewhere
      {{}, {}, {"Handler function swap has 2 input(s) but is declared with 0 input(s)."}},
  };
  for (const Case& c : cases) {
    CheckFixture f;
    int32_t library = 0;
    ASSERT_EQ(FindOrAddLibrary(f.ctx(), "_ZV_app", -1, true, &library), kOk);
    const std::string text = "function (p, q) = swap(b, a)\n p = a;\n q = b;\nendfunction\n";
    ASSERT_EQ(CompileLibraryText(f.ctx(), library, text.data(), static_cast<int32_t>(text.size()),
                                 nullptr, 1, false, true, false),
              kOk);
    int32_t header = 0;
    ASSERT_EQ(FindInstanceHeader(f.block, f.id, &header), kOk);
    BlockRecordList(f.block)[header + 3] = static_cast<uint32_t>(library);
    // The header word was written straight into the list, so the change has to be announced by
    // hand.
    NoteRecordListChange(f.block);
    auto ids = [&](const std::vector<const char*>& names) {
      std::vector<int32_t> out;
      for (const char* n : names) {
        int32_t nid = -1;
        if (FindNameId(BlockNameTable(f.block), n, -1, &nid) != kOk) nid = f.Declare(n);
        out.push_back(nid);
      }
      return out;
    };
    // Called for its effect: the five names exist before a record refers to them.
    for (const char* n : {"a", "b", "c", "p", "q"}) (void)ids({n});
    int32_t fn = 0;
    ASSERT_EQ(AddNameAutoId(BlockNameTable(f.block), "swap", -1, &fn), kOk);
    // Init sets all five variables and reads none, which keeps the warnings about initialisation
    // and init arguments out of the output that some rows expect to be empty.
    f.Handler(kRecordInit, kHandlerInline, {ids({"a"})[0], ids({"b"})[0], ids({"c"})[0],
                                           ids({"p"})[0], ids({"q"})[0]}, {});
    f.Handler(kRecordMake, fn, ids(c.outputs), ids(c.inputs));
    EXPECT_EQ(CheckApplication(f.block, f.id), kOk);
    const std::string out = f.Output();
    // Each search starts at the previous match, so the warnings must appear in the listed order.
    size_t at = 0;
    for (const std::string& w : c.warnings) {
      const size_t found = out.find(w + "\n", at);
      EXPECT_NE(found, std::string::npos) << w << "\n" << out;
      // After a miss the old position is kept; moving to npos would make the remaining searches
      // fail too.
      if (found != std::string::npos) at = found;
    }
    if (c.warnings.empty()) {
      EXPECT_EQ(out, "") << out;
    }
    // Also checks the reverse: a row that expects only the count warning must not print any name
    // mismatch.
    EXPECT_EQ(out.find("doesn't match") != std::string::npos,
              !c.warnings.empty() && c.warnings[0].find("doesn't match") != std::string::npos)
        << out;
  }
}

}  // namespace
}  // namespace kvx
