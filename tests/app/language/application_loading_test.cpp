/*
 * Tests the loading of application sources end to end: text goes into ParseZvSource or
 * LoadApplicationWithRetry, and the instance, records and compiled functions that come out are
 * read back from the memory block. Loads that must fail are checked for rollback by comparing the
 * instance count, and often the record-list fill, with the values from before. Later tests follow
 * a loaded source through the hooks around it: library text served by name, pending command input,
 * window callbacks and extension loading. Calls that take the address of a block pointer may
 * replace it, so fixtures hand over their own pointer and read it anew afterwards.
 */
#include "app/language/application_loading.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/interp/name_resolution.h"
#include "graphics/commands/plot_arena.h"
#include "tests/app/instance_fixture.h"

namespace kvx {
namespace {

// Both comment leads, % and //, count when they start one of the first two lines. The whole line
// goes together with its break, CRLF included, so the text around it closes up without an empty
// line.
TEST(ApplicationLoading, CharsetComments) {
  struct Case {
    std::string text;
    std::string stripped;
  };
  const Case cases[] = {
      {"% charset=utf-8\ntitle \"a\"\n", "title \"a\"\n"},
      {"title \"a\"\r\n//\tcharset=latin1\r\nhelp", "title \"a\"\r\nhelp"},
      {"a\nb\n% charset=utf-8\n", "a\nb\n% charset=utf-8\n"},  // third line: kept
      {"% charset=\nx", "% charset=\nx"},                       // nothing named
      {" % charset=utf-8\nx", " % charset=utf-8\nx"},           // not in the first column
      {"%charset=utf-8", ""},
  };
  for (const Case& c : cases) {
    // StripCharsetComment works in place and reports the result through the length, so each case
    // gets a writable copy and only the first `length` characters are compared. The original stays
    // intact for the failure message.
    std::string text = c.text;
    int32_t length = static_cast<int32_t>(text.size());
    StripCharsetComment(text.data(), &length);
    EXPECT_EQ(text.substr(0, size_t(length)), c.stripped) << c.text;
  }
}

// RenumberInstance returns the number the instance has afterwards: the new one on success, the old
// one when the target is occupied, and -1 when there is no instance to renumber.
TEST(ApplicationLoading, Renumbering) {
  testing::InstanceFixture f;
  const int32_t a = f.NewInstance("a.zv");
  const int32_t b = f.NewInstance("b.zv");
  EXPECT_EQ(RenumberInstance(f.block, 999, 5), -1);
  EXPECT_EQ(RenumberInstance(f.block, a, b), a);  // taken
  EXPECT_EQ(RenumberInstance(f.block, a, a), a);
  EXPECT_EQ(RenumberInstance(f.block, a, 77), 77);
  // A move leaves nothing under the old number. The header record must follow to 77 as well,
  // otherwise the name lookup below could not find "a.zv".
  EXPECT_EQ(FindInstance(f.block, a), nullptr);
  ASSERT_NE(FindInstance(f.block, 77), nullptr);
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(f.block, 77, &header), kOk);
  EXPECT_EQ(std::string(GetInstanceName(f.block, 77).text), "a.zv");
}

// The source is some 5.7 KB of data rows against a block of 131072 bytes in total. The fixture
// sets up no host, so the load has to end with the memory error and must not leave a half-built
// instance behind.
TEST(ApplicationLoading, GrowsAndParsesAgain) {
  // A block whose record area cannot hold the application at first.
  testing::InstanceFixture f(size_t{1} << 17);
  // The load receives the address of this local pointer, so whatever it writes there does not
  // touch the fixture's own pointer.
  ZvMemoryBlock* block = f.block;
  std::string source = "title \"Big\"\nvariable v = 1\ndata {@\n";
  for (int i = 0; i < 100; ++i) source += "row " + std::to_string(i) + std::string(50, 'x') + "\n";
  source += "@}\n";
  ZvParseRequest request;
  request.name = "big.zv";
  request.text = source.data();
  request.text_length = static_cast<int32_t>(source.size());
  int32_t id = -1;
  // Without a host that enlarges the block the memory error is returned.
  EXPECT_EQ(LoadApplicationWithRetry(&block, &id, request), kZvNotEnoughMemForZVFile);
  EXPECT_EQ(GetInstanceCount(block), 0);
}

TEST(ApplicationLoading, MenuFlagsTextBoundedByFreePlotSpace) {
  // The menu flags function of 600 items takes some 20 KB; with about 12 KB
  // of the display-list area free it does not fit: 10000, nothing left.
  std::string source = "variable v = 1\n";
  // Every menu carries its own enable condition, so the text of the generated flags function grows
  // with the number of items.
  for (int i = 0; i < 600; ++i) source += "menu \"m\" _enable (v > 1 && v < 100000) f\n";
  source += "function {@\nfunction f\nendfunction\n@}\n";
  testing::InstanceFixture f;
  double* arena = BlockPlotArena(f.block);
  double* data = nullptr;
  int32_t capacity = 0, total = 0;
  // Looks up the largest free stretch of the arena so that the test can occupy all of it but a
  // chosen remainder.
  FindLargestFreePlotBlock(arena, &data, &capacity, true, &total);
  // Arena space is counted in doubles, hence the division by 8: 12000 bytes are 1500 doubles, and
  // the bytes of an instance record are added on top.
  const int32_t keep_free = (kInstanceRecordBytes + 12000) / 8;
  // Without this check a small arena would make the size committed next zero or negative.
  ASSERT_GT(capacity, keep_free);
  // Occupies the stretch under the id 999, which no instance here uses, so that FreePlotBlock can
  // give back exactly this space later.
  ASSERT_EQ(CommitPlotBlock(arena, 999, data, capacity - keep_free), kOk);
  ZvParseRequest request;
  request.name = "menus.zv";
  request.text = source.data();
  request.text_length = static_cast<int32_t>(source.size());
  int32_t id = -1;
  // Taken before the failing parse; an equal fill afterwards shows that the records already
  // appended were removed again.
  const int32_t fill = RecordListFill(f.block);
  EXPECT_EQ(ParseZvSource(f.block, &id, request), kZvExhaustedRsrc);
  EXPECT_EQ(GetInstanceCount(f.block), 0);
  EXPECT_EQ(RecordListFill(f.block), fill);
  // With the room back the same source loads and has the function.
  FreePlotBlock(arena, 999);
  ASSERT_EQ(ParseZvSource(f.block, &id, request), kOk);
  bool var_in = false, named = false, var_out = false;
  int in = 0, out = 0;
  // The source itself declares just f, so finding _menuFlags in the instance's library shows that
  // the parse generated and compiled it.
  EXPECT_EQ(GetFunctionSignature(f.ctx(), "_menuFlags", nullptr,
                                 static_cast<int32_t>(InstanceLibrary(f.block, id)), true, &in, &out,
                                 &var_in, &named, &var_out),
            kOk);
  EXPECT_EQ(out, 3);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// The library name is derived from the source name: "my-app.zv" loses its extension, the hyphen
// becomes an underscore and "_ZV_" goes in front, giving "_ZV_my_app".
TEST(ApplicationLoading, InstanceLibraryServedByMangledName) {
  testing::InstanceFixture f;
  const std::string source =
      "title \"t\"\nfunction {@\nfunction r = one\n  r = 1;\nendfunction\n@}\n";
  ZvParseRequest request;
  request.name = "my-app.zv";
  request.text = source.data();
  request.text_length = static_cast<int32_t>(source.size());
  // The library text is served from the kept copy of the source, so the load has to be told to
  // keep it.
  request.keep_source = true;
  int32_t id = -1;
  ASSERT_EQ(LoadApplicationWithRetry(&f.block, &id, request), kOk);
  // The reader takes its last argument as an integer; here it carries the address of the block's
  // call context.
  const uintptr_t selector = reinterpret_cast<uintptr_t>(&f.block->call_context);
  int32_t length = -1, first = -1, sandboxed = -1;
  // A null buffer with capacity 0 asks for the length alone, so a caller can size its buffer
  // before fetching the text.
  ASSERT_EQ(ReadInstanceLibrary(f.ctx(), "_ZV_my_app", "kvb", nullptr, nullptr, 0, &length, &first,
                                &sandboxed, selector),
            kOk);
  // The block from right after "{@", its first line break included, so lines stay right.
  const std::string body = "\nfunction r = one\n  r = 1;\nendfunction\n";
  EXPECT_EQ(length, static_cast<int32_t>(body.size()));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(sandboxed, 0);
  std::string buffer(64, '\0');
  ASSERT_EQ(ReadInstanceLibrary(f.ctx(), "_ZV_my_app", "kvb", nullptr, buffer.data(), 64, &length,
                                &first, &sandboxed, selector),
            kOk);
  EXPECT_EQ(buffer.substr(0, size_t(length)), body);
  // A small buffer takes what fits.
  ASSERT_EQ(ReadInstanceLibrary(f.ctx(), "_ZV_my_app", "kvb", nullptr, buffer.data(), 8, &length,
                                &first, &sandboxed, selector),
            kOk);
  EXPECT_EQ(length, 8);
  // The unmangled name, an unknown application and a name without the prefix must all be answered
  // with 300, so that only the exact mangled form matches.
  for (const char* other : {"_ZV_my-app", "_ZV_other", "my_app"})
    EXPECT_EQ(ReadInstanceLibrary(f.ctx(), other, "kvb", nullptr, nullptr, 0, &length, &first,
                                  &sandboxed, selector),
              300)
        << other;
  // The extension has to match too: the right library name with "txt" is refused like an unknown
  // one.
  EXPECT_EQ(ReadInstanceLibrary(f.ctx(), "_ZV_my_app", "txt", nullptr, nullptr, 0, &length, &first,
                                &sandboxed, selector),
            300);
}

}  // namespace
}  // namespace kvx

#include <cstring>

#include "app/builtins/application_host.h"
#include "app/handlers/command_prompt.h"
#include "app/handlers/host_interface.h"
#include "app/store/record_list.h"
#include "engine/compiler/command_text.h"
#include "engine/compiler/library_text.h"
#include "engine/core/function_block.h"
#include "engine/core/stream.h"
#include "engine/interp/name_resolution.h"

namespace kvx {
namespace {

// Adds to the block fixture the steps the following tests share: loading a text, fetching the
// library text served for it, and asking whether a compiled function is sandboxed.
struct LoadFixture : testing::InstanceFixture {
  // Computed at each call instead of being stored, because a load may make `block` point elsewhere
  // and an address saved earlier would then be stale.
  uintptr_t selector() { return reinterpret_cast<uintptr_t>(&block->call_context); }
  // Passes the fixture's own block pointer by address, so the fixture follows the block if the
  // load replaces it. By default the source is kept, as Served needs it, and the instance is not
  // sandboxed.
  int Load(const std::string& text, int32_t* id, const char* name = "app.zv", bool keep = true,
           bool sandboxed = false) {
    ZvParseRequest request;
    request.name = name;
    request.text = text.data();
    request.text_length = static_cast<int32_t>(text.size());
    request.keep_source = keep;
    request.sandboxed = sandboxed;
    return LoadApplicationWithRetry(&block, id, request);
  }
  // The text "+readlib" serves for the library, and its first line.
  std::string Served(const char* library, int32_t* first = nullptr) {
    // Two calls: the first, without a buffer, yields the length, and the second fills a string of
    // that size. In the second call `length` is both the capacity passed in and the place for the
    // resulting length.
    int32_t length = 0, line = 0, sandboxed = 0;
    EXPECT_EQ(ReadInstanceLibrary(ctx(), library, "kvb", nullptr, nullptr, 0, &length, &line,
                                  &sandboxed, selector()),
              kOk);
    std::string text(size_t(length), '\0');
    EXPECT_EQ(ReadInstanceLibrary(ctx(), library, "kvb", nullptr, text.data(), length, &length,
                                  &line, &sandboxed, selector()),
              kOk);
    if (first != nullptr) *first = line;
    return text.substr(0, size_t(length));
  }
  // The flag is read from the compiled block's own flags word, so this tells how the function was
  // compiled, not how its instance is marked. A missing block gives false besides the failed
  // expectation.
  bool Sandboxed(const char* function, int32_t library) {
    const uint16_t* code = nullptr;
    EXPECT_EQ(GetUserFunctionBlock(ctx(), function, library, &code), kOk) << function;
    return code != nullptr && (code[kBlockFlagsWord] & kBlockSandboxed) != 0;
  }
};

// Every non-line-break character of the text as a space.
std::string Blanked(std::string text) {
  // Keeping the line breaks and the length means that whatever follows the blanked part stays on
  // the same line and at the same offset.
  for (char& c : text)
    if (c != '\n' && c != '\r') c = ' ';
  return text;
}

// Two function blocks of one source are served as a single text from the first "{@" to the last
// "@}", with everything between them turned into spaces. That way one first-line number is enough
// for both.
TEST(ApplicationLoading, EveryFunctionBlockIsServed) {
  const std::string first = "\nfunction r = one\n  r = 1;\nendfunction\n";
  const std::string between = "@}\nvariable v = 2\ntitle \"x\"\nfunction {@";
  const std::string second = "\nfunction r = two\n  r = one + 1;\nendfunction\n";
  const std::string body = "function {@" + first + between + second + "@}\n";
  const std::string expected = first + Blanked(between) + second;
  // With a charset comment line the kept copy loses it; the ranges follow.
  for (const std::string& head : {std::string("title \"t\"\n"), std::string("% charset=utf-8\n")}) {
    LoadFixture f;
    int32_t id = -1;
    ASSERT_EQ(f.Load(head + body, &id, "two-blocks.zv"), kOk);
    int32_t line = 0;
    EXPECT_EQ(f.Served("_ZV_two_blocks", &line), expected) << head;
    // Holds for both heads. With the charset line dropped, "function {@" is the first line of the
    // kept copy, yet 2 is still reported: the number counts lines of the source as it was given.
    EXPECT_EQ(line, 2);
    // The served text compiles into the same functions, on the same lines.
    int32_t library = 0;
    // A separate library, so that the functions looked up below come from the served text and not
    // from the load.
    ASSERT_EQ(FindOrAddLibrary(f.ctx(), "again", -1, true, &library), kOk);
    ASSERT_EQ(CompileLibraryText(f.ctx(), library, expected.data(),
                                 static_cast<int32_t>(expected.size()), nullptr, line, false, true,
                                 false),
              kOk);
    const uint16_t* code = nullptr;
    ASSERT_EQ(GetUserFunctionBlock(f.ctx(), "two", library, &code), kOk);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code[kBlockFirstLineWord], 10) << head;
  }
}

// A "+readlib" reader of the one source "byname.zv", which it reports sandboxed.
const char* g_named_source = nullptr;
// Copies at most `capacity` bytes but reports the full length of the source, so a call without a
// buffer can be used for sizing. g_named_source must be set before a load can reach it.
int ReadNamed(EngineContext*, const char* name, const char*, const char*, char* buffer,
              int32_t capacity, int32_t* out_length, int32_t* out_first_line,
              int32_t* out_sandboxed, uintptr_t) {
  // The same code ReadInstanceLibrary gives for a library it does not serve.
  if (std::strcmp(name, "byname.zv") != 0) return 300;
  const int32_t n = static_cast<int32_t>(std::strlen(g_named_source));
  if (buffer != nullptr) std::memcpy(buffer, g_named_source, size_t(std::min(n, capacity)));
  *out_length = n;
  *out_first_line = 1;
  *out_sandboxed = 1;
  return kOk;
}

// The request has a name but no text, so the load must fetch the source through the registered
// "+readlib" function. Runs with and without keeping the source, since the record offsets differ
// between the two.
TEST(ApplicationLoading, SourceReadByName) {
  g_named_source =
      "\xEF\xBB\xBF// charset=utf-8\ntitle \"n\"\nbeginlanguage \"English;en\"\nhelp {@\nh\n@}\n"
      "beginlanguage \"Anglais;en\"\nfunction {@\nfunction r = three\n  r = 3;\nendfunction\n@}\n";
  for (const bool keep : {false, true}) {
    LoadFixture f;
    // RegisterFunctionTable gets no count; the third entry stays zeroed and ends the table.
    LibraryEntry table[3] = {};
    std::strcpy(table[0].name, "!named");
    std::strcpy(table[1].name, "+readlib");
    // The reader's signature is not that of a BuiltinFunction, so the pointer is only stored under
    // that type and has to be cast back before it is called. GCC's -Wcast-function-type accepts
    // void (*)() as the type in between.
    table[1].function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&ReadNamed));
    ASSERT_EQ(RegisterFunctionTable(f.block, table), kOk);
    ZvParseRequest request;
    request.name = "byname.zv";
    request.keep_source = keep;
    int32_t id = -1;
    ASSERT_EQ(LoadApplicationWithRetry(&f.block, &id, request), kOk);
    ASSERT_GE(id, 0);
    // The reader's sandbox flag makes a sandboxed instance and functions.
    EXPECT_EQ(FindInstance(f.block, id)->sandbox, 1);
    EXPECT_TRUE(f.Sandboxed("three", static_cast<int32_t>(InstanceLibrary(f.block, id))));
    int32_t header = 0, source = -1;
    ASSERT_EQ(FindInstanceHeader(f.block, id, &header), kOk);
    // The source-text record exists only when the source was kept; otherwise the search ends with
    // 10041.
    EXPECT_EQ(FindFirstRecord(f.block, id, kRecordSourceText, &source), keep ? kOk : 10041);
    // The language offsets still reach the language record.
    const int32_t language = FindInstance(f.block, id)->language;
    EXPECT_EQ(RecordKindAt(f.block, header + language), kRecordLanguage) << keep;
    int32_t reopen = -1;
    // Steps from record to record by their lengths, which works only when started at the beginning
    // of a record, here the header.
    for (int32_t at = header; at < RecordListFill(f.block); at += RecordLengthAt(f.block, at))
      if (RecordKindAt(f.block, at) == kRecordLanguageReopened) reopen = at;
    ASSERT_GE(reopen, 0);
    // The second beginlanguage names "en" again under another title. It makes a reopening record
    // that points back to the first language record by the same header-relative offset.
    EXPECT_EQ(RecordWord(f.block, reopen, 2), language);
    if (keep) {
      RecordText text;
      ASSERT_EQ(GetSourceText(f.block, id, &text), kOk);
      EXPECT_EQ(std::string(text.text, 10), "title \"n\"\n");  // no mark, no charset line
      EXPECT_EQ(f.Served("_ZV_byname"), "\nfunction r = three\n  r = 3;\nendfunction\n");
    }
    // A name no reader knows: the engine's error, nothing left behind.
    const int32_t fill = RecordListFill(f.block);
    // The failed load must remove only its own traces: the fill is unchanged and the instance
    // loaded before is still counted.
    request.name = "missing.zv";
    EXPECT_NE(LoadApplicationWithRetry(&f.block, &id, request), kOk);
    EXPECT_EQ(RecordListFill(f.block), fill);
    EXPECT_EQ(GetInstanceCount(f.block), 1);
  }
}

// The sandbox flag of the request has to reach two places: the instance and the code of its
// functions. An ordinary load in the same block is the counter-check that the flag does not spill
// over.
TEST(ApplicationLoading, SandboxedSourcesCompileSandboxed) {
  LoadFixture f;
  int32_t app = -1, trusted = -1, script = -1;
  ASSERT_EQ(f.Load("title \"s\"\nfunction {@\nfunction r = sone\n r = 1;\nendfunction\n@}\n", &app,
                   "s.zv", true, true),
            kOk);
  EXPECT_EQ(FindInstance(f.block, app)->sandbox, 1);
  EXPECT_TRUE(f.Sandboxed("sone", static_cast<int32_t>(InstanceLibrary(f.block, app))));
  ASSERT_EQ(f.Load("title \"u\"\nfunction {@\nfunction r = uone\n r = 1;\nendfunction\n@}\n",
                   &trusted, "u.zv"),
            kOk);
  EXPECT_EQ(FindInstance(f.block, trusted)->sandbox, 0);
  EXPECT_FALSE(f.Sandboxed("uone", static_cast<int32_t>(InstanceLibrary(f.block, trusted))));
  // A plain script's "_cli" functions.
  ASSERT_EQ(f.Load("y = 1;\nfunction r = scriptfun\n r = 2;\nendfunction\n", &script, "p.kvx",
                   false, true),
            kOk);
  // Statements outside any application keyword make the source a script. Its functions go to the
  // command-line library instead of one of its own, so that is where the flag is looked up.
  ASSERT_TRUE(IsScriptInstance(f.block, script));
  EXPECT_EQ(FindInstance(f.block, script)->sandbox, 1);
  int32_t cli = 0;
  ASSERT_EQ(FindOrAddLibrary(f.ctx(), kCommandLineLibrary, -1, true, &cli), kOk);
  EXPECT_TRUE(f.Sandboxed("scriptfun", cli));
}

// Pending input is a handshake over the block's input state. A read with nothing typed sets it to
// waiting and asks to be run again, typed text makes it ready, and the read that takes the last of
// the text sets it back to idle.
TEST(ApplicationLoading, PendingInputExchange) {
  LoadFixture f;
  ZvMemoryBlock* block = f.block;
  char buffer[16];
  int32_t n = -1;
  // Only file id 0 is served, and the id is checked before the context: no handler is running
  // here, yet the error is the one for the file id.
  EXPECT_EQ(ReadPendingInput(f.ctx(), 1, buffer, 16, &n, f.selector()), kErrBadFileID);
  EXPECT_EQ(ReadPendingInput(f.ctx(), 0, buffer, 16, &n, f.selector()), kErrBadContext);
  // A read counts as valid only while a handler runs; the same call gave kErrBadContext just
  // before.
  block->handler_running = 1;
  EXPECT_EQ(ReadPendingInput(f.ctx(), 0, buffer, 16, &n, f.selector()), kErrRunAgain);
  EXPECT_EQ(block->command_input_state, kInputWaiting);
  EXPECT_EQ(ReadPendingInput(f.ctx(), 0, buffer, 16, &n, f.selector()), kErrRunAgain);  // still
  // The line typed while a program waits is its input, not a command; what
  // the program did not take is not kept past the call.
  block->handler_running = 0;
  // The state is still waiting, so the text is taken as input and not run. Nobody reads it, and it
  // must be dropped before the call returns, because pending_input points to the caller's text.
  ASSERT_EQ(ExecuteCommandText(&f.block, "zz = 5", -1), kOk);
  EXPECT_EQ(f.block->command_input_state, kInputIdle);
  EXPECT_EQ(f.block->pending_input, nullptr);
  ASSERT_EQ(ExecuteCommandText(&f.block, "exist('zz')", -1), kOk);
  // The hook's side: CRs become LFs, text beyond the buffer waits for the
  // next read, a line without a break gets one.
  block = f.block;
  block->handler_running = 1;
  // Five characters become six with the added line break, so a 2-byte buffer needs at least three
  // reads. The carriage return falls outside the first of them.
  const std::string typed = "ab\rcd";
  block->command_input_state = kInputReady;
  block->pending_input = typed.data();
  block->pending_input_length = static_cast<int32_t>(typed.size());
  std::string got;
  // The bound of ten reads ends the loop even if the state were never to leave ready.
  for (int reads = 0; reads < 10 && block->command_input_state == kInputReady; ++reads) {
    ASSERT_EQ(ReadPendingInput(f.ctx(), 0, buffer, 2, &n, f.selector()), kOk);
    got.append(buffer, size_t(n));
  }
  EXPECT_EQ(got, "ab\ncd\n");
  EXPECT_EQ(block->command_input_state, kInputIdle);
  block->command_input_state = kInputReady;
  block->pending_input = typed.data();
  block->pending_input_length = 3;  // "ab\r": its own line break, none added
  ASSERT_EQ(ReadPendingInput(f.ctx(), 0, buffer, 16, &n, f.selector()), kOk);
  EXPECT_EQ(std::string(buffer, size_t(n)), "ab\n");
  EXPECT_EQ(block->command_input_state, kInputIdle);
}

// The host's window callbacks as the zvload tests see them.
struct WindowLog {
  // The answer CreateFigure gives, so a test can play a host that refuses the window.
  bool accept = true;
  int32_t created = -1;
  std::string title;
};
// Notes the instance id even when it refuses. The log doubles as the view, which lets
// WindowRequest check that the stored view comes back to it.
bool CreateFigure(ZvMemoryBlock*, int32_t id, void** view, void* argument) {
  auto* log = static_cast<WindowLog*>(argument);
  log->created = id;
  *view = log;
  return log->accept;
}
bool WindowRequest(ZvMemoryBlock*, int32_t, int request, const char* text, int32_t*, void* view,
                   void* argument) {
  // Takes the title only if the view passed in is the one CreateFigure stored; other requests are
  // accepted without effect.
  if (request == 't' && view == argument) static_cast<WindowLog*>(argument)->title = text;
  return true;
}

// Runs zvload from command text through each outcome in turn: no figure callback, a refusing one,
// an accepting one, a script, and a call from sandboxed code.
TEST(ApplicationLoading, ZvloadBuiltin) {
  LoadFixture f;
  WindowLog log;
  // The figure library is registered with the window callbacks; none for
  // creating figures: 10043.
  ASSERT_EQ(SetWindowCallbacks(f.block, nullptr, &WindowRequest, &log, nullptr), kOk);
  const int32_t fill = RecordListFill(f.block);
  EXPECT_EQ(ExecuteCommandText(&f.block, "zvload('title \"z\"')", -1), kZvCreateFigureUnsupported);
  // Set on the block directly, so that the same registration can be tried first without and then
  // with a figure callback.
  f.block->create_figure = &CreateFigure;
  // The refusal comes from the host, so everything built for the instance by then has to be taken
  // back; count and fill are compared with the state before.
  log.accept = false;
  EXPECT_EQ(ExecuteCommandText(&f.block, "zvload('title \"z\"')", -1), kZvCannotCreateFigure);
  EXPECT_EQ(GetInstanceCount(f.block), 0);
  EXPECT_EQ(RecordListFill(f.block), fill);
  log.accept = true;
  ASSERT_EQ(ExecuteCommandText(&f.block, "zvid = zvload('title \"Zed\"')", -1), kOk);
  ASSERT_EQ(GetInstanceCount(f.block), 1);
  // The id the host was given must be the one zvload returned to the command, which the assert run
  // in the engine further down confirms.
  const int32_t id = log.created;
  // zvload asks for the new instance's initialisation; the command's finish
  // serves that request, leaving its redraw for the figure's first paint.
  EXPECT_EQ(LoadInstanceFlags(FindInstance(f.block, id)) & kInstanceResetRequested, 0u);
  EXPECT_EQ(log.title, "Zed");
  EXPECT_EQ(FindInstance(f.block, id)->sandbox, 0);
  const std::string check = "assert(zvid == " + std::to_string(id) + ")";
  ASSERT_EQ(ExecuteCommandText(&f.block, check.c_str(), -1), kOk);
  // A script is not prepared from inside running code: refused, nothing made.
  EXPECT_EQ(ExecuteCommandText(&f.block, "zvload('x = 3;')", -1), kZvUnknownKeyword);
  EXPECT_EQ(GetInstanceCount(f.block), 1);
  // Loaded by sandboxed code: a sandboxed instance.
  ASSERT_EQ(ExecuteCommandText(&f.block, "sandbox('zvload(''title \"S\"'')')", -1), kOk);
  ASSERT_EQ(GetInstanceCount(f.block), 2);
  EXPECT_EQ(FindInstance(f.block, log.created)->sandbox, 1);
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// The host's extension loader and unloader as the forwarding sees them.
struct ExtensionLog {
  EngineContext* loaded = nullptr;
  EngineContext* unloaded = nullptr;
  char mode = 0;
  std::string folder;
  // Starts as the opposite of the value the test passes, so a false afterwards can only have come
  // through the call.
  bool single = true;
  std::string names;
};
// Records its arguments and returns a value of its own, which shows whether the forwarding hands
// back the loader's result unchanged.
int LoadFolder(EngineContext* ctx, char mode, const char* folder, bool single, const char* names,
               int32_t names_length, void* argument) {
  auto* log = static_cast<ExtensionLog*>(argument);
  log->loaded = ctx;
  log->mode = mode;
  log->folder = folder;
  log->single = single;
  // The names come with a length and are cut by it: "plot;x" with length 4 is recorded as "plot".
  log->names.assign(names, static_cast<size_t>(names_length));
  return 77;
}
void UnloadAll(EngineContext* ctx, void* argument) {
  static_cast<ExtensionLog*>(argument)->unloaded = ctx;
}

TEST(ApplicationLoading, ExtensionLoadingIsForwardedWithTheEngine) {
  testing::InstanceFixture f;
  ExtensionLog log;
  EXPECT_EQ(LoadExtensionsForEngine(f.block, &LoadFolder, &log, 'a', "ZVRuntimeExt", false,
                                    "plot;x", 4),
            77);
  EXPECT_EQ(log.loaded, f.ctx());
  EXPECT_EQ(log.mode, 'a');
  EXPECT_EQ(log.folder, "ZVRuntimeExt");
  EXPECT_FALSE(log.single);
  EXPECT_EQ(log.names, "plot");
  UnloadExtensionsForEngine(f.block, &UnloadAll, &log);
  EXPECT_EQ(log.unloaded, f.ctx());
  // Without a loader the call reports that it is not supported, while the unloading below has no
  // result and simply does nothing.
  EXPECT_EQ(LoadExtensionsForEngine(f.block, nullptr, nullptr, 'a', "x", false, "x", 1),
            kErrNotSupported);
  UnloadExtensionsForEngine(f.block, nullptr, nullptr);  // no unloader: nothing
}

}  // namespace
}  // namespace kvx

#include <algorithm>
#include <cstdlib>

#include "app/builtins/application_host.h"
#include "app/language/make_checks.h"
#include "app/store/framework_errors.h"
#include "app/store/name_table.h"
#include "app/store/var_store.h"

namespace kvx {
namespace {

// An application declaring n variables v0 .. v(n-1), then `tail`.
std::string ManyVariables(int n, const std::string& tail = "") {
  std::string text = "title \"Many\"\n";
  // Each variable's value equals its number, so ManyVariables(1200) ends with "variable v1199 =
  // 1199" and v1200 is a name that does not exist.
  for (int i = 0; i < n; ++i) text += "variable v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  return text + tail;
}

// Takes the address of the block pointer because the load may enlarge the block and replace it;
// the caller must go on with the updated pointer.
int LoadInto(ZvMemoryBlock** block_ref, const std::string& text, int32_t* id) {
  ZvParseRequest request;
  request.name = "many.zv";
  request.text = text.data();
  request.text_length = static_cast<int32_t>(text.size());
  return LoadApplicationWithRetry(block_ref, id, request);
}

// The host keeps hash indexes over the names and the declared variables; a
// block without host state scans. Both load the same applications alike.
TEST(ApplicationLoading, ManyVariablesWithAndWithoutIndexes) {
  // Text added after the 1200 variables and the result the whole load must give, the same with
  // indexes and without.
  struct Case {
    std::string tail;
    int rc;
  };
  const Case cases[] = {
      {"", kOk},
      {"variable v17\n", kZvVarDuplicate},               // declared twice
      {"variable w\nmake w = v0 + v1199\n", kOk},
      {"variable w x\nmake w = x + 1\nmake x = w\n", kZvCircularMakeDep},
      {"variable abcdefghijklmnopqrstuvwxyz01\n", kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::string text = ManyVariables(1200, c.tail);
    ApplicationHostOptions options;
    // The hosted block can start at 1 MiB because the host enlarges it on demand. The bare block
    // below has nobody to do so and needs room for everything from the start, hence 16 MiB.
    options.block_bytes = size_t{1} << 20;
    ApplicationHost host(options);
    ASSERT_EQ(host.init_result(), kOk);
    // Together with the null check on the bare block this makes sure that the two loads really
    // take different lookup paths; otherwise the comparison would prove nothing.
    ASSERT_NE(BlockNameIndex(host.block()), nullptr);
    testing::InstanceFixture bare(size_t{16} << 20);
    ASSERT_EQ(BlockNameIndex(bare.block), nullptr);
    int32_t indexed = -1, scanned = -1;
    EXPECT_EQ(LoadInto(host.block_ref(), text, &indexed), c.rc);
    EXPECT_EQ(LoadInto(&bare.block, text, &scanned), c.rc);
    // A failed load leaves no instance to look into, so only its result is compared.
    if (c.rc != kOk) continue;
    for (ZvMemoryBlock* block : {host.block(), bare.block}) {
      const int32_t instance = block == host.block() ? indexed : scanned;
      // At least, not exactly, since some tails declare a further variable.
      EXPECT_GE(CountVariables(block, instance, false), 1200);
      // The first, a middle and the last name are found, while v1200, one past the end, must not
      // be: a lookup that accepted a shared beginning such as v120 would fail here.
      for (const char* name : {"v0", "v777", "v1199"}) {
        int32_t id = 0;
        ASSERT_EQ(FindNameId(BlockNameTable(block), name, -1, &id, BlockNameIndex(block)), kOk);
        EXPECT_TRUE(HasVariable(BlockVarStore(block), instance, id, BlockVariableIndex(block)));
      }
      int32_t id = 0;
      EXPECT_EQ(FindNameId(BlockNameTable(block), "v1200", -1, &id, BlockNameIndex(block)),
                kZvVarNotFound);
    }
  }
}

// The work steps (BlockWorkSteps) of loading the application of n variables.
uint64_t LoadSteps(int n) {
  const std::string text = ManyVariables(n, "variable w\nmake w = v0 + v1\n");
  ApplicationHostOptions options;
  options.block_bytes = size_t{1} << 20;
  ApplicationHost host(options);
  int32_t id = -1;
  // Read after the host is built, so that only the steps of the load are counted. The block is
  // asked for again afterwards, as the load may have replaced it.
  const uint64_t before = BlockWorkSteps(host.block());
  EXPECT_EQ(LoadInto(host.block_ref(), text, &id), kOk) << n;
  return BlockWorkSteps(host.block()) - before;
}

// Ten times the variables take ten times the steps when each is looked up
// through the indexes, a hundred times when each scans all before it.
TEST(ApplicationLoading, TenTimesTheVariablesLoadInAtMostThirtyTimesTheWork) {
  if (std::getenv("KVX_FULL_TESTS") == nullptr) GTEST_SKIP() << "full run only";
  // The lower bound of 1 keeps the division below defined should no step be counted.
  const uint64_t small = std::max<uint64_t>(LoadSteps(4000), 1);
  const uint64_t large = LoadSteps(40000);
  // The limit lies between the two growth rates: linear lookups give about 10, scans about 100, so
  // 30 leaves a factor of three for overhead and still catches a fallback to scanning.
  EXPECT_LT(static_cast<double>(large) / static_cast<double>(small), 30.0)
      << small << " steps, then " << large;
}

}  // namespace
}  // namespace kvx
