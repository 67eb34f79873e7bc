// The extension loader with real shared objects: the test modules (built
// beside this program) are copied into a temporary "ZVRuntimeExt" folder,
// loaded by name, called from KVX code and unloaded again.
#include "host/extension_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/language/application_loading.h"
#include "app/handlers/host_interface.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "host/extension_callbacks.h"
#include "tests/support/handler_fixture.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// Checks the loader from both sides: the records and rows that appear in the engine, and the state
// that the modules report through symbols of their own. ExtensionHost is the state shared by
// loading, calling and unloading; it holds the rows that the engine reads and the counts of loaded
// modules. Module functions are reached by three routes: from compiled KVX code, by running a
// function directly on a stack laid out by the test, and by handle numbers from the handle
// built-ins. Tests that change the stack compare its top with the value noted at the start,
// because leftovers would shift the inputs of later calls.
fs::path ModulePath(const char* name) {
  return fs::path(KVX_TEST_MODULE_DIR) / (std::string(name) + ".so");
}

// A symbol of a module already loaded from that path.
void* LoadedSymbol(const fs::path& path, const char* name) {
  // RTLD_NOLOAD finds a module only if it is already in the process, so a null result shows that
  // the path is not loaded.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* symbol = dlsym(handle, name);
  // Gives back the reference that the dlopen above took. The symbol then stays valid only as long
  // as something else keeps the module loaded.
  dlclose(handle);
  return symbol;
}

int32_t LibraryCount(EngineContext* ctx) { return ctx->library_count; }

struct ExtensionFixture {
  fs::path root;
  fs::path folder;
  std::vector<std::string> reported;
  ExtensionHost host;  // outlives the engine, which holds its rows
  testing::HandlerFixture f;

  ExtensionFixture() {
    // The process id separates test programs running side by side, and the counter separates
    // fixtures within one: the second fixture of process 4321 gets "kvx_ext_4321_2".
    static int serial = 0;
    root = fs::temp_directory_path() /
           ("kvx_ext_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
    folder = root / "ZVRuntimeExt";
    fs::create_directories(folder);
  }
  // Runs before the members are destroyed, so modules may still be mapped here; on Linux a mapped
  // file can be unlinked all the same. The error_code form keeps a failed removal from throwing
  // out of the destructor.
  ~ExtensionFixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The module is named without its extension, the copy with it. Copies of one module are separate
  // files, so dlopen gives each its own static variables, and counters such as the number of
  // shutdowns do not mix.
  void Install(const char* module, const std::string& as) {
    fs::copy_file(ModulePath(module), folder / as, fs::copy_options::overwrite_existing);
  }
  static void Report(const char* path, void* argument) {
    static_cast<ExtensionFixture*>(argument)->reported.push_back(path);
  }
  // Scans the folder for the name (all modules when null).
  int Load(const char* name) {
    // The false says that the path is a folder to scan; with true it is the path of one module
    // file. A null name goes with length 0.
    return LoadExtensionFolder(&host, f.ctx(), 'a', folder.c_str(), false, name,
                               name != nullptr ? static_cast<int32_t>(std::strlen(name)) : 0,
                               &Report, this);
  }
  // The value of a KVX expression that runs without an error, as source
  // text.
  std::string Eval(const std::string& expression) {
    const int rc = f.Evaluate(expression);
    if (rc != kOk) return "<error " + std::to_string(rc) + ">";
    return f.DumpTop();  // which removes the value
  }
  // An instance whose function fK sets r to the k-th expression (compiled
  // after the modules were loaded).
  void Compile(const std::vector<std::string>& expressions) {
    // Expression k becomes a function of its own, so an expression that fails at run time does not
    // stop the others. Expression 2, "oldsum([1 2], 5)", turns into "function r = f2()", then "r =
    // oldsum([1 2], 5);".
    std::string source;
    for (size_t k = 0; k < expressions.size(); ++k)
      source += "function r = f" + std::to_string(k) + "()\nr = " + expressions[k] + ";\n";
    f.NewInstance({"r"}, source);
  }
  // Runs fK as a handler: r's value, or "<error N>".
  std::string Run(size_t k) {
    const std::string name = "f" + std::to_string(k);
    // Each run adds one more handler to the instance. r is read only after success, so a value
    // left by an earlier run cannot pass for the result of a failed one.
    const int rc = f.Run(f.AddHandler(kRecordMouseDown, name.c_str(), {"r"}, {}));
    return rc != kOk ? "<error " + std::to_string(rc) + ">" : f.Value("r");
  }
};

// Case is ignored on both sides, and the stem must agree as a whole: "plotx", "plo" and "xplot"
// all miss "plot". A requested name may carry the extension itself.
TEST(ExtensionLoader, FileNamesMatchTheRequestedNameUpToTheirFirstDot) {
  const struct {
    const char* file;
    const char* name;
    bool match;
  } cases[] = {
      {"Plot.so", "plot", true},   {"PLOT.SO", "plot", true},   {"plot.v2.so", "plot", true},
      {"plot", "plot", true},      {"plotx.so", "plot", false}, {"plo.so", "plot", false},
      {"xplot.so", "plot", false}, {"plot.so", "PLOT", true},   {"plot.so", "plot.so", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtensionNameMatches(c.file, c.name, static_cast<int32_t>(std::strlen(c.name))),
              c.match)
        << c.file << " / " << c.name;
}

TEST(ExtensionLoader, EachNameLoadsOnlyItsModule) {
  ExtensionFixture x;
  x.Install("newmod", "newmod.so");
  // Begins with the requested name, so a loader that compared prefixes would take this file as
  // well.
  x.Install("newmod", "newmodx.so");
  // The mixed case has to be found by the request for "oldmod" below.
  x.Install("oldmod", "OldMod.so");
  const fs::path cwd = fs::current_path();
  // Each module that brings rows adds one library record, so the two loads below raise this count
  // by 2.
  const int32_t before = LibraryCount(x.f.ctx());

  EXPECT_EQ(x.Load("newmod"), kOk);
  EXPECT_EQ(x.host.new_count, 1);
  EXPECT_EQ(x.host.old_count, 0);
  ASSERT_EQ(x.reported.size(), 1u);
  EXPECT_EQ(x.reported[0], (x.folder / "newmod.so").string());
  EXPECT_EQ(x.Load("oldmod"), kOk);
  EXPECT_EQ(x.host.new_count, 1);
  EXPECT_EQ(x.host.old_count, 1);
  EXPECT_EQ(x.reported.size(), 2u);
  EXPECT_EQ(LibraryCount(x.f.ctx()), before + 2);
  EXPECT_EQ(fs::current_path(), cwd);

  // Both tables lie in front of the others and are callable.
  EXPECT_EQ(x.Eval("newtwice(21)"), x.Eval("42"));
  EXPECT_EQ(x.Eval("newtwiceplus(1)"), x.Eval("102"));  // the row's selector reaches the call
  EXPECT_EQ(x.Eval("newmode()"), x.Eval("97"));         // the mode letter 'a'
  EXPECT_EQ(x.Eval("oldsum([1 2; 3 4])"), x.Eval("10"));
}

TEST(ExtensionLoader, OldStyleDescriptorsBecomeRowsBehindAMarker) {
  ExtensionFixture x;
  x.Install("oldmod", "oldmod.so");
  ASSERT_EQ(x.Load("oldmod"), kOk);
  const auto& e = x.host.entries;
  EXPECT_STREQ(e[0].name, "@oldmod");
  EXPECT_EQ(e[0].function, nullptr);
  EXPECT_EQ(e[0].selector, 0u);
  EXPECT_STREQ(e[1].name, "olddisp");
  EXPECT_EQ(e[1].aux, 1);
  EXPECT_EQ(e[1].min_inputs, 1);
  EXPECT_EQ(e[1].max_inputs, 1);
  EXPECT_STREQ(e[2].name, "oldsum");
  EXPECT_EQ(e[2].aux, -1);
  // The row points at a shared adapter, not at the module's own function, and unlike the marker
  // row it carries a selector that is not zero.
  EXPECT_EQ(e[2].function, &CallOldStyleExtension);
  EXPECT_NE(e[2].selector, 0u);
  EXPECT_EQ(e[2].max_inputs, 2);
  EXPECT_EQ(e[2].max_outputs, 1);
  // The unnamed descriptor and the one without a function get no row.
  EXPECT_STREQ(e[18].name, "oldintoinput");
  // Row 0 is the marker, rows 1 to 31 are functions, and row 32 with its empty name ends the table
  // and is counted too.
  ASSERT_EQ(x.host.entry_count, 33);
  EXPECT_STREQ(e[31].name, "oldlast");
  EXPECT_STREQ(e[32].name, "");
  // The newest table is record 0, and the engine refers to the host's rows in place instead of
  // copying them.
  EXPECT_EQ(GetLibraryRecords(x.f.ctx())[0].table, reinterpret_cast<uintptr_t>(&e[0]));
  int32_t install_version = 0, shutdown_version = 0;
  // dlsym gives an untyped address, so this signature must agree with the one the module exports.
  // The function returns the number of shutdowns so far, 0 here, and fills in the versions it was
  // given.
  auto state = reinterpret_cast<int32_t (*)(int32_t*, int32_t*)>(
      LoadedSymbol(x.folder / "oldmod.so", "KvxTestOldStyleState"));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state(&install_version, &shutdown_version), 0);
  EXPECT_EQ(install_version, 61);  // a filled table with its engine
}

// Calls of old-style functions from KVX code against the expected value.
TEST(ExtensionCallbacks, ArgumentsResultsAndErrorsFromKvxCode) {
  ExtensionFixture x;
  x.Install("oldmod", "oldmod.so");
  ASSERT_EQ(x.Load("oldmod"), kOk);
  // oldarray answers rank, first dimension, last dimension, bytes per component and a class code:
  // zeros(2, 1, 4) gives [3 2 4 8 2]. The codes are 0 signed, 1 unsigned, 2 real, 3 complex, 4
  // char and 5 logical. oldmake takes such a code and a byte size, so (1, 2) makes uint16, while
  // (1, 8) and (2, 2) are refused with 12.
  const struct {
    const char* call;
    // Text that starts with "<" is compared as it stands; anything else is a KVX expression whose
    // value is compared.
    const char* expected;
  } cases[] = {
      {"oldsum([1 2; 3 4])", "10"},
      {"oldsum([1 2], 5)", "8"},  // argument 2 read after the result was pushed
      {"oldsum('ab')", "<error 45>"},
      {"oldupper('abc x')", "'ABC X'"},
      {"oldupper(3)", "<error 45>"},
      {"oldscalar(uint32(4000000000))", "4e9"},
      {"oldscalar(int64(-5000000000))", "-5e9"},
      {"oldscalar(single(2.5))", "2.5"},
      {"oldscalar(int8(-7))", "-7"},
      {"oldscalar(3 + 4i)", "3"},  // the first output, though both were pushed
      {"oldscalar({1})", "<error 46>"},
      {"oldscalar('a')", "97"},  // the engine converts the char and calls again
      {"oldscalar([1 2])", "<error 104>"},
      {"oldarg(2, 7)", "7"},
      {"oldarg(3, 7, 8)", "8"},
      {"oldarg(4, 7, 8)", "<error 125>"},
      {"oldarg(0, 7)", "<error 125>"},
      {"oldthree()", "1"},  // only the first of three outputs stays
      {"oldnothing()", "<error 11>"},
      {"oldscratch()", "[7 3 1]"},
      {"oldfill()", "3"},
      {"oldopts(0)", "struct('alpha', 1, 'beta', 'b', 'gamma', [])"},
      {"oldopts(0, 'beta', 7)", "struct('alpha', 1, 'beta', 7, 'gamma', [])"},
      {"oldopts(0, struct('gamma', 2), 'alpha', 5)", "struct('alpha', 5, 'beta', 'b', 'gamma', 2)"},
      {"oldopts(0, struct('alpha', 3), 'alpha', 5)", "struct('alpha', 5, 'beta', 'b', 'gamma', [])"},
      {"oldopts(0, 'alpha', 2, 'alpha', 9)", "struct('alpha', 9, 'beta', 'b', 'gamma', [])"},
      {"getfield(oldopts('beta', 'gamma', {4}), 'gamma')", "{4}"},
      {"oldopts(0, 'delta', 1)", "<error 108>"},
      {"oldopts(0, 'Alpha', 1)", "<error 108>"},
      {"oldopts(0, struct('delta', 1))", "<error 108>"},
      {"oldopts(0, 3)", "<error 45>"},
      {"oldopts(0, 5, 6)", "<error 45>"},
      {"oldunbox(oldbox(4))", "[4 10]"},
      {"oldunbox(oldbox(0))", "[0 0]"},
      {"oldunbox([1 2])", "<error 45>"},
      {"oldunbox('abcd')", "<error 45>"},
      {"oldpair()", "{struct('x', 1)}"},
      {"oldintoinput(1)", "<error 12>"},
      {"oldasasked()", "true"},
      {"oldarray(zeros(2, 3))", "[2 2 3 8 2]"},
      {"oldarray(zeros(2, 1, 4))", "[3 2 4 8 2]"},
      {"oldarray(int16([1 2 3]))", "[2 1 3 2 0]"},
      {"oldarray(uint8(5))", "[2 1 1 1 1]"},
      {"oldarray('abc')", "[2 1 3 2 4]"},
      {"oldarray(true(2, 2))", "[2 2 2 1 5]"},
      {"oldarray(single(1i))", "[2 1 1 4 3]"},
      {"oldarray([1i 2])", "[2 1 2 8 3]"},
      {"oldarray({1})", "<error 45>"},
      {"oldmake(2, 8)", "[1 2 3]"},
      {"oldmake(2, 4)", "single([1 2 3])"},
      {"oldmake(3, 8)", "complex([1 2 3], 0)"},
      {"oldmake(0, 1)", "int8([1 2 3])"},
      {"oldmake(1, 2)", "uint16([1 2 3])"},
      {"oldmake(1, 4)", "uint32([1 2 3])"},
      {"oldmake(4, 2)", "'abc'"},
      {"oldmake(5, 1)", "true(1, 3)"},
      {"oldmake(1, 8)", "<error 12>"},
      {"oldmake(2, 2)", "<error 12>"},
      {"numel(oldfits(0)) > 1000", "true"},  // as many as fit do fit
      {"oldfits(100)", "3"},                 // many more do not
      {"oldfits(-1)", "21"},                 // two free dimensions
      {"oldhandle([1 2])", "1"},
      {"oldhandle(int8(1))", "1"},
      {"oldhandle({1, 2})", "2"},
      {"oldhandle(struct('a', 1))", "3"},
      {"oldhandle([struct('a', 1), struct('a', 2)])", "4"},
      {"oldhandle(@sin)", "0"},
      {"oldcount({1, 2})", "2"},
      {"oldcount(struct('a', 1, 'b', 2))", "2"},
      {"oldcount([struct('x', 5), struct('x', 6), struct('x', 7)])", "3"},
      {"oldcount([1 2])", "<error 45>"},
      {"oldlistsum({1, 2, [3 4], 'a'})", "6"},
      {"oldlistsum({1, 2}, 1)", "<error 29>"},
      {"oldlistsum(struct('a', 1))", "<error 45>"},
      {"oldfieldname(struct('alpha', 1, 'b', 2), 1)", "'alpha'"},
      {"oldfieldname(struct('alpha', 1, 'b', 2), 2)", "'b'"},
      {"oldfieldname(struct('alpha', 1, 'b', 2), 3)", "<error 29>"},
      {"oldfieldname({1}, 1)", "<error 45>"},
      {"oldfield(struct('x', 7, 'y', 8), 'y')", "8"},
      {"oldfield(struct('x', 7), 'z')", "<error 39>"},
      {"oldrecord([struct('x', 5, 'y', 7), struct('x', 6, 'y', 8)], 2, 'y')", "8"},
      {"oldrecord([struct('x', 5), struct('x', 6)], 3, 'x')", "<error 29>"},
      {"oldrecord([struct('x', 5), struct('x', 6)], 1, 'z')", "<error 39>"},
      {"oldrecord(struct('x', 5), 1, 'x')", "<error 45>"},
      {"oldrecords(0)", "[struct('x', 1); struct('x', 2)]"},  // stacked
      {"oldrecords(1)", "[struct('x', 1), struct('x', 2)]"},  // then reshaped
      {"olddefer(@sin)", "0"},
      {"olddefer(@max, 1, 2)", "2"},
      {"olddeferbad(@sin, 0)", "<error 125>"},
      {"olddeferbad(@sin, 2)", "1"},  // no arguments after the last input
  };
  // Each case takes two functions, the call at 2k and its expected value at 2k + 1. Error cases
  // put "0" in the second place to keep the numbering: case 1 runs f2 and is compared with f3.
  std::vector<std::string> expressions;
  for (const auto& c : cases) {
    expressions.push_back(c.call);
    expressions.push_back(c.expected[0] == '<' ? "0" : c.expected);
  }
  expressions.push_back("oldfail()");
  x.Compile(expressions);
  for (size_t k = 0; k < std::size(cases); ++k) {
    // The expected expression goes through the same handler and dump as the call, so the way
    // numbers are printed cannot cause a difference.
    const std::string want = cases[k].expected[0] == '<' ? cases[k].expected : x.Run(2 * k + 1);
    EXPECT_EQ(x.Run(2 * k), want) << cases[k].call;
  }
  // The code is left open here; what counts is that the module's own message reaches the error
  // output.
  EXPECT_EQ(x.Run(expressions.size() - 1).rfind("<error", 0), 0u);
  EXPECT_NE(x.f.Err().find("bad thing happened"), std::string::npos) << x.f.Err();
}

TEST(ExtensionCallbacks, TextOutputAndOutputsInCallOrder) {
  ExtensionFixture x;
  x.Install("oldmod", "oldmod.so");
  ASSERT_EQ(x.Load("oldmod"), kOk);
  testing::HandlerFixture& f = x.f;
  f.NewInstance({"t", "s", "p", "re", "im"},
                "function [t, s, p] = textpush()\n[t, s, p] = oldtextpush();\n"
                "function [re, im] = parts()\n[re, im] = oldscalar(3 + 4i);\n"
                "function shown()\noldprint('hi');\noldasasked();\n");
  // The matrix pushed while the text was open failed with 12 and left only
  // the text pushed.
  ASSERT_EQ(f.Run(f.AddHandler(kRecordMouseDown, "textpush", {"t", "s", "p"}, {})), kOk) << f.Err();
  EXPECT_EQ(f.Value("t"), x.Eval("'abc'"));
  EXPECT_EQ(f.Value("s"), "12");
  EXPECT_EQ(f.Value("p"), "1");
  ASSERT_EQ(f.Run(f.AddHandler(kRecordMouseDown, "parts", {"re", "im"}, {})), kOk) << f.Err();
  EXPECT_EQ(f.Value("re"), "3");
  EXPECT_EQ(f.Value("im"), "4");
  // Cleared so that output of the two handlers run before cannot mix with that of the statements.
  f.captured.out[1].clear();
  ASSERT_EQ(f.Run(f.AddHandler(kRecordMouseDown, "shown", {}, {})), kOk) << f.Err();
  EXPECT_EQ(f.captured.out[1], "hi\na\nb\nc");
}

// Extension functions run directly: what a call leaves on the stack.
int32_t PushThree(KvxExtensionCallbacks* cb, int32_t, int32_t) {
  // Stops at the first push that fails and returns 0. When all three succeed the result is 1, the
  // status for a finished call.
  return cb->PushExtensionComplex(cb, 1, 0) && cb->PushExtensionComplex(cb, 2, 0) &&
         cb->PushExtensionComplex(cb, 3, 0);
}
// Claims success without leaving an output, which is accepted or refused depending on how many
// outputs the caller wants.
int32_t PushNothing(KvxExtensionCallbacks*, int32_t, int32_t) { return 1; }
int32_t FreeDims(KvxExtensionCallbacks* cb, int32_t, int32_t) {
  // A -1 leaves a dimension free. With two of them the size cannot be settled, and the push fails.
  int32_t dims[2] = {-1, -1};
  void* data = nullptr;
  return cb->PushExtensionArray(cb, 2, dims, 8, KVX_EXT_REAL, &data);
}

TEST(ExtensionCallbacks, OutputsLeftInPlaceOfTheInputs) {
  testing::HandlerFixture f;
  EngineContext* ctx = f.ctx();
  const int32_t top = ctx->descriptor_top;
  ASSERT_EQ(PushReal(ctx, 10), kOk);
  ASSERT_EQ(PushReal(ctx, 20), kOk);
  ASSERT_EQ(CallExtensionFunction(ctx, &PushThree, 2, 2), kOk);  // inputs gone, 1 and 2 stay
  double v = 0;
  ASSERT_EQ(PopRealScalar(ctx, &v), kOk);
  // The last output kept lies on top, so the outputs are popped in reverse order; the third value
  // was dropped.
  EXPECT_EQ(v, 2);
  ASSERT_EQ(PopRealScalar(ctx, &v), kOk);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(ctx->descriptor_top, top);

  ASSERT_EQ(CallExtensionFunction(ctx, &PushNothing, 0, -1), kOk);  // a bare statement
  // A value takes three descriptor entries, so a bare statement leaves exactly one value although
  // the function pushed none.
  EXPECT_EQ(ctx->descriptor_top, top + 3);
  PopValue(ctx);
  // With one output wanted, a success status that comes without a pushed value turns into an
  // error.
  EXPECT_EQ(CallExtensionFunction(ctx, &PushNothing, 0, 1), kErrTooManyArgout);
  EXPECT_EQ(CallExtensionFunction(ctx, &FreeDims, 0, 1), kErrBadSize);  // two free dims
  EXPECT_EQ(ctx->descriptor_top, top);
}

// Channel 0 of a test engine: a pending line, or "wait" while none is.
struct PendingLine {
  std::string line;
  bool ready = false;
  static int Read(EngineContext*, int32_t fd, char* buffer, int32_t capacity, int32_t* count,
                  uintptr_t selector) {
    // The selector is the address of the PendingLine, put there when the table is filled in. This
    // lets a static function reach the state of one test.
    auto* p = reinterpret_cast<PendingLine*>(selector);
    if (fd != 0) return kErrBadFileID;
    // Tells the caller to come back later; the pending state is left as it is.
    if (!p->ready) return kErrWait;
    *count = std::min<int32_t>(capacity, static_cast<int32_t>(p->line.size()));
    std::memcpy(buffer, p->line.data(), static_cast<size_t>(*count));
    // A line is handed out once. Whatever did not fit into the capacity is dropped, not kept for
    // the next read.
    p->ready = false;
    return kOk;
  }
};

// Asks for a line, then answers the line's length and the inputs it got.
int32_t AskForLine(KvxExtensionCallbacks* cb, int32_t nargin, int32_t) {
  // Status 2 asks the host for a line. The function then runs again from the start with the line
  // added as its last input, so nargin tells the two runs apart.
  if (nargin == 0) return 2;
  char* text = nullptr;
  int32_t length = 0;
  // Arguments are numbered from 1, so nargin selects the line. "hello" as the one input gives 5 *
  // 10 + 1 = 51.
  return cb->GetExtensionArgText(cb, nargin, &text, &length) &&
         cb->PushExtensionComplex(cb, length * 10 + nargin, 0);
}

TEST(ExtensionCallbacks, StatusTwoReadsALineAndCallsAgain) {
  testing::HandlerFixture f;
  PendingLine pending;
  // Zeroed, so the third row has an empty name and ends the table.
  LibraryEntry table[3] = {};
  std::strcpy(table[0].name, "!testread");
  std::strcpy(table[1].name, "+read");
  // Read has another signature than BuiltinFunction, hence the detour through a plain function
  // pointer. It may be called only after a cast back to its real type.
  table[1].function =
      reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&PendingLine::Read));
  table[1].selector = reinterpret_cast<uintptr_t>(&pending);
  table[1].min_inputs = 1;  // whole lines per call
  ASSERT_EQ(RegisterFunctionTable(f.block(), table), kOk);
  EngineContext* ctx = f.ctx();
  const int32_t top = ctx->descriptor_top;

  // No line yet: the call waits, leaving its marker for the call again.
  EXPECT_EQ(CallExtensionFunction(ctx, &AskForLine, 0, 1), kErrWait);
  uint32_t marker = 0;
  EXPECT_TRUE(GetPayloadMarker(ctx, 0, &marker));
  EXPECT_EQ(marker, kExtensionResumeMarker);
  pending = {"hello", true};
  // The call is repeated with the same counts as before; the marker left on the stack makes it go
  // on from where it waited.
  ASSERT_EQ(CallExtensionFunction(ctx, &AskForLine, 0, 1), kOk);
  double v = 0;
  ASSERT_EQ(PopRealScalar(ctx, &v), kOk);
  EXPECT_EQ(v, 51);  // five characters, one input more than the call had
  // The marker and the line are gone as well, not just the result.
  EXPECT_EQ(ctx->descriptor_top, top);
}

TEST(ExtensionCallbacks, TableLayoutIsFixed) {
  KvxExtensionCallbacks t;
  testing::HandlerFixture f;
  FillExtensionCallbacks(f.ctx(), &t);
  // Modules are built against this layout, so a changed size or order would make them call the
  // wrong callback.
  EXPECT_EQ(sizeof t, kExtensionCallbacksSize);
  EXPECT_EQ(t.version[0], 61);
  EXPECT_EQ(t.version[1], 61);
  EXPECT_EQ(t.engine, f.ctx());
  EXPECT_EQ(t.text_length, -1);
  EXPECT_EQ(t.nargin, 0);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.scratch, nullptr);
  // The callbacks follow the two version words in their fixed order.
  const auto* slots = reinterpret_cast<const uintptr_t*>(reinterpret_cast<const char*>(&t) + 8);
  // The slots start after two 4-byte version words. With 8-byte pointers slot k lies at byte 8 +
  // 8k, so the engine pointer in slot 33 lies at byte 272, right behind the 33 callbacks.
  EXPECT_EQ(slots[0], reinterpret_cast<uintptr_t>(t.GetExtensionArgMatrix));
  EXPECT_EQ(slots[22], reinterpret_cast<uintptr_t>(t.RaiseExtensionError));
  EXPECT_EQ(slots[32], reinterpret_cast<uintptr_t>(t.FinishExtensionOutputs));
  EXPECT_EQ(slots[33], reinterpret_cast<uintptr_t>(t.engine));
  for (int k = 0; k < 33; ++k) EXPECT_NE(slots[k], 0u) << k;
}

TEST(ExtensionLoader, WrongVersionLoadsAsOldStyle) {
  ExtensionFixture x;
  x.Install("oldver", "oldver.so");
  ASSERT_EQ(x.Load("oldver"), kOk);
  // The module counts as old style alone; its rows come from its descriptors, behind the usual
  // marker.
  EXPECT_EQ(x.host.new_count, 0);
  EXPECT_EQ(x.host.old_count, 1);
  EXPECT_STREQ(x.host.entries[0].name, "@oldver");
  EXPECT_STREQ(x.host.entries[1].name, "verold");
  EXPECT_EQ(x.Eval("verold()"), x.Eval("59999"));
}

TEST(ExtensionLoader, ModulesWithoutEntryPointsOrNotModulesAreRefused) {
  ExtensionFixture x;
  x.Install("noexport", "noexport.so");
  std::ofstream(x.folder / "text.so") << "not a shared object\n";
  const int32_t before = LibraryCount(x.f.ctx());
  for (const char* name : {"noexport.so", "text.so", "absent.so"}) {
    const std::string path = (x.folder / name).string();
    // Given the path of a single file, the loader returns the failure itself. A folder scan passes
    // over the same files and still succeeds.
    EXPECT_EQ(LoadExtensionFolder(&x.host, x.f.ctx(), 'a', path.c_str(), true, nullptr, 0, nullptr,
                                  nullptr),
              kErrInit)
        << name;
  }
  EXPECT_EQ(x.Load(nullptr), kOk);  // the scan ignores the failures
  EXPECT_EQ(x.host.new_count + x.host.old_count, 0);
  EXPECT_TRUE(x.reported.empty());
  // A refused module leaves no record behind in the engine.
  EXPECT_EQ(LibraryCount(x.f.ctx()), before);
}

TEST(ExtensionLoader, NamesThatLeaveTheFolderAreRefused) {
  ExtensionFixture x;
  x.Install("newmod", "newmod.so");
  fs::create_directories(x.folder / "sub");
  // A loadable module really lies at this path, so the refusal of "sub/newmod" is due to the name
  // and not to an absent file.
  x.Install("newmod", "sub/newmod.so");
  // The backslash is refused as well, although Linux allows it in a file name. The empty name is
  // refused too, unlike a null name, which loads every module in the folder.
  for (const char* name : {"../ZVRuntimeExt/newmod", "sub/newmod", "..", "sub\\newmod", ""}) {
    EXPECT_EQ(x.Load(name), kErrInit) << name;
  }
  EXPECT_EQ(x.host.new_count, 0);
  // The refusals leave the host usable: the plain name loads as usual afterwards.
  EXPECT_EQ(x.Load("newmod"), kOk);
  EXPECT_EQ(x.host.new_count, 1);
}

TEST(ExtensionLoader, AtMost64NewStyleModulesAreLoaded) {
  ExtensionFixture x;
  // Starting at 100 gives all names three digits, so name order equals numeric order and the 64th
  // file is m163.
  for (int k = 0; k < 65; ++k) x.Install("newmod", "m" + std::to_string(100 + k) + ".so");
  const int32_t before = LibraryCount(x.f.ctx());
  EXPECT_EQ(x.Load(nullptr), kOk);
  EXPECT_EQ(x.host.new_count, kMaxExtensionModules);
  EXPECT_EQ(LibraryCount(x.f.ctx()), before + 64);
  EXPECT_EQ(x.reported.size(), 64u);
  EXPECT_EQ(x.reported.back(), (x.folder / "m163.so").string());  // in name order
  UnloadAllExtensions(&x.host, x.f.ctx());
  EXPECT_EQ(LibraryCount(x.f.ctx()), before);
  for (const char* m : {"m100.so", "m163.so"}) {
    // Looked up after unloading and still expected to be found: the modules are shut down but stay
    // mapped in the process.
    auto shutdowns =
        reinterpret_cast<int32_t (*)(void**)>(LoadedSymbol(x.folder / m, "KvxTestShutdowns"));
    ASSERT_NE(shutdowns, nullptr);
    void* engine = nullptr;
    // One call for each module, made with the engine it was installed in.
    EXPECT_EQ(shutdowns(&engine), 1) << m;
    EXPECT_EQ(engine, x.f.ctx());
  }
  EXPECT_EQ(LoadedSymbol(x.folder / "m164.so", "KvxTestShutdowns"), nullptr);  // never loaded
}

// Sets the generated descriptor count of the old-style module for a scope.
struct DescriptorCount {
  explicit DescriptorCount(int n) { setenv("KVX_TEST_DESCRIPTORS", std::to_string(n).c_str(), 1); }
  // Removes the variable instead of putting an earlier value back, so two of these must not be
  // nested.
  ~DescriptorCount() { unsetenv("KVX_TEST_DESCRIPTORS"); }
};

TEST(ExtensionLoader, OldStyleRowsStopAtTheTableEnd) {
  ExtensionFixture x;
  // Must come before the loads. Each of the three modules then offers 200 functions, which with
  // its marker makes 201 rows.
  DescriptorCount count(200);
  x.Install("oldmod", "bulk1.so");
  x.Install("oldmod", "bulk2.so");
  x.Install("oldmod", "bulk3.so");
  EXPECT_EQ(x.Load(nullptr), kOk);
  EXPECT_EQ(x.host.entry_count, kExtensionEntryRows);
  EXPECT_EQ(x.host.old_count, 3);  // the third got no row, not even its marker
  // The first module fills rows 0 to 200 and the second starts at 201 with its marker. Its
  // functions bulk000 to bulk052 take rows 202 to 254, so 53 of its 200 fit, and row 255 stays
  // empty as the end of the table.
  EXPECT_STREQ(x.host.entries[0].name, "@bulk1");
  EXPECT_STREQ(x.host.entries[200].name, "bulk199");
  EXPECT_STREQ(x.host.entries[201].name, "@bulk2");
  EXPECT_STREQ(x.host.entries[254].name, "bulk052");
  EXPECT_STREQ(x.host.entries[255].name, "");
  EXPECT_EQ(x.Eval("bulk052()"), x.Eval("1"));
}

TEST(ExtensionLoader, AtMost64OldStyleModulesAreRecorded) {
  ExtensionFixture x;
  // Without descriptors a module gets no marker either, so the limit on recorded modules is
  // reached while the row table is still empty.
  DescriptorCount count(0);
  for (int k = 0; k < 65; ++k) x.Install("oldmod", "o" + std::to_string(100 + k) + ".so");
  const int32_t before = LibraryCount(x.f.ctx());
  EXPECT_EQ(x.Load(nullptr), kOk);
  EXPECT_EQ(x.host.old_count, kMaxExtensionModules);
  EXPECT_EQ(x.host.entry_count, 0);
  EXPECT_EQ(LibraryCount(x.f.ctx()), before);  // no rows, nothing registered
}

TEST(ExtensionLoader, UnloadingRemovesTheTablesAndShutsTheModulesDown) {
  ExtensionFixture x;
  x.Install("newmod", "newmod.so");
  x.Install("oldmod", "oldmod.so");
  const int32_t before = LibraryCount(x.f.ctx());
  // Through the framework, as the stored-image loader asks for each name.
  for (const char* name : {"oldmod", "newmod"})
    EXPECT_EQ(LoadExtensionsForEngine(x.f.block(), &LoadFrameworkExtensions, &x.host, 'a',
                                      x.folder.c_str(), false, name,
                                      static_cast<int32_t>(std::strlen(name))),
              kOk);
  EXPECT_EQ(LibraryCount(x.f.ctx()), before + 2);
  const int32_t rows = x.host.entry_count;
  UnloadExtensionsForEngine(x.f.block(), &UnloadFrameworkExtensions, &x.host);
  EXPECT_EQ(LibraryCount(x.f.ctx()), before);
  EXPECT_EQ(x.host.new_count, 0);
  EXPECT_EQ(x.host.old_count, 0);
  EXPECT_EQ(x.host.entry_count, rows);  // the rows stay
  // The row is still in the host, but its library record is gone, so the name no longer resolves
  // to a callable function.
  EXPECT_EQ(x.Eval("newtwice(1)").rfind("<error", 0), 0u);

  auto shutdowns = reinterpret_cast<int32_t (*)(void**)>(
      LoadedSymbol(x.folder / "newmod.so", "KvxTestShutdowns"));
  // Found even though the module was unloaded, so unloading must leave it mapped; the calls below
  // would otherwise jump into unmapped memory.
  ASSERT_NE(shutdowns, nullptr);
  void* engine = nullptr;
  EXPECT_EQ(shutdowns(&engine), 1);
  EXPECT_EQ(engine, x.f.ctx());
  auto state = reinterpret_cast<int32_t (*)(int32_t*, int32_t*)>(
      LoadedSymbol(x.folder / "oldmod.so", "KvxTestOldStyleState"));
  ASSERT_NE(state, nullptr);
  int32_t install_version = 0, shutdown_version = 0;
  // The return value has gone from 0 while the module was loaded to 1, its single shutdown.
  EXPECT_EQ(state(&install_version, &shutdown_version), 1);
  EXPECT_EQ(shutdown_version, 61);
}

// The handle built-ins run directly on inputs pushed from KVX
// expressions: the result code, and the value left on top.
struct HandleCalls {
  ExtensionFixture x;
  // The handle built-ins find their host through this selector. It points into this object, so a
  // HandleCalls must not be copied.
  uintptr_t selector = reinterpret_cast<uintptr_t>(&x.host);

  HandleCalls() {
    // Handles load from a folder named in the host, unlike Load, which passes the folder with each
    // call.
    x.host.handle_folder = x.folder.string();
    x.Install("oldmod", "oldmod.so");
    x.Install("newmod", "newmod.so");
  }
  int Call(BuiltinFunction fn, const std::vector<std::string>& inputs, int nargout = 1) {
    const int32_t top = x.f.ctx()->descriptor_top;
    // Inputs are KVX expressions, so a text needs quotes of its own: "'oldmod'" is a text, "1" a
    // number.
    for (const std::string& e : inputs) EXPECT_EQ(x.f.Evaluate(e), kOk) << e;
    const int rc = fn(x.f.ctx(), static_cast<int>(inputs.size()), nargout, selector);
    // A failed call may leave inputs behind, so everything above the noted top is dropped. Nine
    // extra entries are 9 / 3 = 3 values. After success the output stays for Top.
    if (rc != kOk) DropValues(x.f.ctx(), 0, (x.f.ctx()->descriptor_top - top) / 3);
    return rc;
  }
  std::string Top() { return x.f.DumpTop(); }
};

TEST(ExtensionHandles, LoadCallAndUnloadByHandle) {
  HandleCalls h;
  ASSERT_EQ(h.Call(&BuiltinLoadExtensionHandle, {"'oldmod'"}), kOk);
  EXPECT_EQ(h.Top(), "0");
  const int32_t top = h.x.f.ctx()->descriptor_top;
  // The same file loaded again gets a handle of its own, and the extension in the name makes no
  // difference.
  ASSERT_EQ(h.Call(&BuiltinLoadExtensionHandle, {"'oldmod.so'"}), kOk);
  EXPECT_EQ(h.Top(), "1");
  // Only the inputs after the handle and the name go to the module's function: 1 + 2 + 3 + 4 + 5 =
  // 15.
  ASSERT_EQ(h.Call(&BuiltinCallExtensionHandle, {"1", "'oldsum'", "[1 2; 3 4]", "5"}), kOk);
  EXPECT_EQ(h.Top(), "15");
  EXPECT_EQ(h.x.f.ctx()->descriptor_top, top);

  // oldsum takes one or two inputs and gives one output, so none, three inputs or two outputs are
  // refused. Handle 7 is a free slot and 16 lies past the last one; both give kErrBadArg.
  const struct {
    BuiltinFunction fn;
    std::vector<std::string> inputs;
    int nargout;
    int rc;
  } failures[] = {
      {&BuiltinCallExtensionHandle, {"0", "'oldSum'", "1"}, 1, kErrUndefFun},  // case counts
      {&BuiltinCallExtensionHandle, {"0", "'oldsum'"}, 1, kErrIncorrectNargin},
      {&BuiltinCallExtensionHandle, {"0", "'oldsum'", "1", "2", "3"}, 1, kErrIncorrectNargin},
      {&BuiltinCallExtensionHandle, {"0", "'oldsum'", "1"}, 2, kErrIncorrectNargout},
      {&BuiltinCallExtensionHandle, {"7", "'oldsum'", "1"}, 1, kErrBadArg},
      {&BuiltinCallExtensionHandle, {"16", "'oldsum'", "1"}, 1, kErrBadArg},
      {&BuiltinCallExtensionHandle, {"'x'", "'oldsum'", "1"}, 1, kErrWrongType46},
      {&BuiltinLoadExtensionHandle, {"'newmod'"}, 1, kErrIoErr},  // no InstallFn
      {&BuiltinLoadExtensionHandle, {"'absent'"}, 1, kErrIoErr},
      {&BuiltinLoadExtensionHandle, {"'../ZVRuntimeExt/oldmod'"}, 1, kErrIoErr},
      {&BuiltinLoadExtensionHandle, {"''"}, 1, kErrBadArg},
      {&BuiltinLoadExtensionHandle, {"5"}, 1, kErrWrongType46},
      {&BuiltinUnloadExtensionHandle, {"3"}, 0, kErrBadArg},
      {&BuiltinUnloadExtensionHandle, {"'x'"}, 0, kErrWrongType46},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(h.Call(c.fn, c.inputs, c.nargout), c.rc) << c.inputs[0] << " " << c.inputs.size();
    EXPECT_EQ(h.x.f.ctx()->descriptor_top, top);
  }

  // Fetched while the module is in use and called again after the unload below.
  auto state = reinterpret_cast<int32_t (*)(int32_t*, int32_t*)>(
      LoadedSymbol(h.x.folder / "oldmod.so", "KvxTestOldStyleState"));
  ASSERT_NE(state, nullptr);
  int32_t install_version = 0, shutdown_version = 0;
  EXPECT_EQ(h.Call(&BuiltinUnloadExtensionHandle, {"0.9"}, 0), kOk);  // truncated to slot 0
  // The shutdown runs as soon as slot 0 is given up, although slot 1 still holds the same file.
  EXPECT_EQ(state(&install_version, &shutdown_version), 1);
  EXPECT_EQ(h.Call(&BuiltinUnloadExtensionHandle, {"0"}, 0), kErrBadArg);  // no longer in use
  EXPECT_EQ(h.Call(&BuiltinCallExtensionHandle, {"0", "'oldsum'", "1"}), kErrBadArg);
  // The freed slot is the first taken again.
  ASSERT_EQ(h.Call(&BuiltinLoadExtensionHandle, {"'oldmod'"}), kOk);
  EXPECT_EQ(h.Top(), "0");
  EXPECT_EQ(h.x.f.ctx()->descriptor_top, top);
}

TEST(ExtensionHandles, SixteenSlots) {
  HandleCalls h;
  // One module fills all the slots, since each load takes the lowest free one and the handle is
  // its number.
  for (int k = 0; k < kExtensionHandleSlots; ++k) {
    ASSERT_EQ(h.Call(&BuiltinLoadExtensionHandle, {"'oldmod'"}), kOk);
    EXPECT_EQ(h.Top(), std::to_string(k));
  }
  // No slot: refused before the input is looked at.
  EXPECT_EQ(h.Call(&BuiltinLoadExtensionHandle, {"5"}), kErrTooManyOpenFiles);
}

// A module's typed blocks carry its own type id, whether its function is
// reached through its library row or through a handle, and a block typed
// by another module is not read as one of its own.
TEST(ExtensionHandles, TypedBlocksCarryTheModulesTypeId) {
  HandleCalls h;
  EngineContext* ctx = h.x.f.ctx();
  ASSERT_EQ(h.x.Load("oldmod"), kOk);
  const LibraryEntry* unbox = FindBuiltin(ctx, "oldunbox", nullptr, 0, nullptr);
  ASSERT_NE(unbox, nullptr);
  // The type id comes from the position of the row's library record together with the row's aux
  // value.
  const int32_t table_type = LibraryTypeId(GetEntryRecordIndex(ctx, unbox), unbox->aux);
  ASSERT_EQ(h.Call(&BuiltinLoadExtensionHandle, {"'oldmod'"}), kOk);  // slot 0
  ASSERT_EQ(h.Call(&BuiltinLoadExtensionHandle, {"'oldmod'"}), kOk);  // slot 1
  // Drops the two handle numbers; the slots themselves stay in use.
  DropValues(ctx, 0, 2);
  const int32_t top = ctx->descriptor_top;
  // Reads the kind of the block on top and removes the block.
  auto top_kind = [&] {
    uint32_t kind = 0;
    EXPECT_EQ(GetBlock(ctx, 0, &kind, nullptr, nullptr), kOk);
    DropValues(ctx, 0, 1);
    return kind;
  };

  ASSERT_EQ(h.x.f.Evaluate("oldbox(3)"), kOk);
  EXPECT_EQ(top_kind(), static_cast<uint32_t>(table_type));
  // The Call built-in runs with a type id of its own: the module's blocks
  // must not take it.
  ctx->running_library_type = table_type + 1;
  ASSERT_EQ(h.Call(&BuiltinCallExtensionHandle, {"1", "'oldbox'", "3"}), kOk);
  // A module loaded by handle has a type id fixed by its slot: kHandleModuleTypeIds plus the slot
  // number, here slot 1.
  EXPECT_EQ(top_kind(), static_cast<uint32_t>(kHandleModuleTypeIds + 1));
  EXPECT_EQ(ctx->descriptor_top, top);

  // Blocks of the bytes 1, 2, 3 with a given kind, unboxed by one module.
  auto push_block = [&](int32_t kind) {
    uint8_t* data = nullptr;
    // Seven bytes: a 4-byte count followed by the three data bytes. A failing assertion here
    // leaves the lambda, not the test.
    ASSERT_EQ(PushBlock(ctx, static_cast<uint32_t>(kind), 7, &data), kOk);
    const uint32_t count = 3;
    std::memcpy(data, &count, sizeof count);
    for (uint8_t k = 0; k < 3; ++k) data[4 + k] = static_cast<uint8_t>(k + 1);
  };
  // The same module code sits behind every case, so only the kind decides: a block is read when it
  // carries the id of the route used and refused with kErrWrongType when it carries that of
  // another.
  const struct {
    int slot;  // -1: through the library row
    int32_t kind;
    int rc;
  } cases[] = {
      {-1, table_type, kOk},
      {-1, kHandleModuleTypeIds, kErrWrongType},
      {0, kHandleModuleTypeIds, kOk},
      {1, kHandleModuleTypeIds + 1, kOk},
      {1, kHandleModuleTypeIds, kErrWrongType},
      {0, table_type, kErrWrongType},
  };
  for (const auto& c : cases) {
    int rc = kOk;
    if (c.slot < 0) {
      push_block(c.kind);
      ctx->running_library_type = table_type;  // as the engine sets it for the row
      rc = unbox->function(ctx, 1, 1, EntrySelector(ctx, *unbox));
    } else {
      // By handle the block is the third input, behind the slot number and the function's name;
      // through the row it is the only one.
      ASSERT_EQ(h.x.f.Evaluate(std::to_string(c.slot)), kOk);
      ASSERT_EQ(h.x.f.Evaluate("'oldunbox'"), kOk);
      push_block(c.kind);
      rc = BuiltinCallExtensionHandle(ctx, 3, 1, h.selector);
    }
    EXPECT_EQ(rc, c.rc) << c.slot << " " << c.kind;
    // The result is the count and the sum of the bytes: 3, and 1 + 2 + 3 = 6.
    if (rc == kOk) EXPECT_EQ(h.Top(), "[3,6]");
    else DropValues(ctx, 0, (ctx->descriptor_top - top) / 3);
    EXPECT_EQ(ctx->descriptor_top, top);
  }
}

}  // namespace
}  // namespace kvx
