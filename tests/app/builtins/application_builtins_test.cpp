/*
 * Runs the application builtins from inside real handlers and checks what they leave in the
 * instance and what they ask of the host. AddCaller wraps a piece of script in a handler function,
 * f.Run executes it, and the outcome is read back from the variable r, the instance record or a
 * recording callback. The window and dialog tests replace the host's callbacks with WindowLog and
 * ScriptedPrompt, which note each request and give prepared answers. Most tests are tables of
 * cases, usually with a new fixture per case so that no state carries over.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/builtins/application_builtins.h"
#include "app/menus/dialog_builtins.h"
#include "app/store/framework_errors.h"
#include "app/handlers/host_interface.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "engine/core/error_codes.h"
#include "tests/support/handler_fixture.h"

namespace kvx {
namespace {

using testing::HandlerFixture;

// A publichandler record named `name` calling `function` with the declared
// outputs and inputs.
void AddPublicHandler(HandlerFixture& f, const char* name, int32_t function_id,
                      std::initializer_list<const char*> outputs,
                      std::initializer_list<const char*> inputs) {
  // Variable names are turned into ids first, because the record stores ids. The order changes on
  // the way: this helper takes outputs before inputs, while PutHandlerBlock takes inputs before
  // outputs.
  std::vector<int32_t> out, in;
  for (const char* o : outputs) out.push_back(f.Id(o));
  for (const char* i : inputs) in.push_back(f.Id(i));
  RecordWriter w(f.block(), kRecordPublicHandler);
  w.PutString(name, -1);
  w.PutHandlerBlock(function_id, static_cast<int32_t>(in.size()), in.data(),
                    static_cast<int32_t>(out.size()), out.data());
  // The macro returns from this helper only, which is why the helper has to be void; the calling
  // test goes on after a failure here.
  ASSERT_EQ(w.Finish(), kOk);
}

// A handler running `body` as function r = f(x), with x = [1 2].
int32_t AddCaller(HandlerFixture& f, std::initializer_list<const char*> variables,
                  const std::string& functions, const std::string& body) {
  // x and r come first in each instance, followed by the variables the test asks for. A test must
  // not list these two again.
  std::vector<const char*> names = {"x", "r"};
  names.insert(names.end(), variables.begin(), variables.end());
  // The body becomes f, and the other functions follow it in the same library text, so the body
  // can refer to them through public handlers.
  f.NewInstance(names, "function r = f(x)\n" + body + "\n" + functions);
  f.Set("x", "[1 2]");
  // r is the handler's only declared output. If the run fails before storing, r keeps its earlier
  // value, which the tests use to detect a handler that was cut short.
  return f.AddHandler(kRecordMouseDown, "f", {"r"}, {"x"});
}

// zvcall runs a public handler's function with its declared inputs first;
// the first results go to its declared outputs, the others to the caller.
TEST(Zvcall, DeclaredOutputsTakeTheFirstResults) {
  HandlerFixture f;
  // With total = 1, n = 2 and the extra argument 3, s is 1 + 2 * 3 = 7 and a is 30. s goes to
  // total, so the caller's p and q receive a and b.
  const char* three =
      "function (s, a, b) = three(t, k, m)\ns = t + k * m;\na = 10 * m;\nb = 'second';\n";
  const int32_t h = AddCaller(f, {"total", "n"}, three,
                              "[p, q] = zvcall(zvcurrentinstance, 'three', 3);\nr = {p, q};");
  f.Set("total", "1");
  f.Set("n", "2");
  AddPublicHandler(f, "three", f.Name("three"), {"total"}, {"total", "n"});
  // Cleared so that the redraw bit checked at the end can only come from this run.
  uint32_t* flags = InstanceFlags(f.block(), f.instance);
  *flags = 0;
  ASSERT_EQ(f.Run(h), kOk) << f.Err();
  EXPECT_EQ(f.Value("total"), "7");
  EXPECT_EQ(f.Value("r"), "{30, 'second'}");
  EXPECT_NE(*InstanceFlags(f.block(), f.instance) & kInstanceRedrawRequested, 0u);
}

// As a statement zvcall still stores the declared outputs; a handler
// without declared outputs leaves the flags alone.
TEST(Zvcall, StatementsAndHandlersWithoutOutputs) {
  HandlerFixture f;
  const char* fns =
      "function s = inc(t)\ns = t + 1;\nfunction v = echo(u)\nv = u;\n";
  // The two statements take total from 5 to 7, which shows that the second call already reads the
  // value stored by the first. echo has no declared inputs, so 'back' is its first argument, and
  // no declared outputs, so its result goes straight to the caller.
  const int32_t h = AddCaller(f, {"total"}, fns,
                              "id = zvcurrentinstance;\nzvcall(id, 'inc');\nzvcall(id, 'inc');\n"
                              "r = zvcall(id, 'echo', 'back');");
  f.Set("total", "5");
  AddPublicHandler(f, "inc", f.Name("inc"), {"total"}, {"total"});
  AddPublicHandler(f, "echo", f.Name("echo"), {}, {});
  ASSERT_EQ(f.Run(h), kOk) << f.Err();
  EXPECT_EQ(f.Value("total"), "7");
  EXPECT_EQ(f.Value("r"), "'back'");
}

TEST(Zvcall, Errors) {
  struct Case {
    const char* call;
    int rc;
  } cases[] = {
      {"r = zvcall(zvcurrentinstance, 'missing');", kZvUndefElement},
      {"r = zvcall(zvcurrentinstance + 9, 'echo');", kZvNonexistentInstance},
      {"r = zvcall(zvcurrentinstance, 'Echo');", kZvUndefElement},  // names compare exactly
      {"r = zvcall(zvcurrentinstance, 'inline');", kErrIllegal},     // no named function
      {"r = zvcall(zvcurrentinstance, 7);", kErrWrongType46},
      {"r = zvcall('0', 'echo');", kErrWrongType46},
  };
  for (const Case& c : cases) {
    // A new fixture per case, so that "<unset>" below proves that this call stored nothing.
    HandlerFixture f;
    const int32_t h = AddCaller(f, {}, "function v = echo(u)\nv = u;\n", c.call);
    AddPublicHandler(f, "echo", f.Name("echo"), {}, {});
    // kHandlerInline takes the place of a function name, which gives the case of a handler that
    // exists but cannot be called by name.
    AddPublicHandler(f, "inline", kHandlerInline, {}, {});
    EXPECT_EQ(f.Run(h), c.rc) << c.call;
    EXPECT_EQ(f.Value("r"), "<unset>") << c.call;
  }
}

// zvselect takes 1-based subplot numbers of the grid and flags the figure
// as changed; numbers outside the grid change nothing.
TEST(Zvselect, SelectionMaskAndFigureFlag) {
  HandlerFixture f;
  // The handler sets the selection and reads it back in one run. When the first statement fails,
  // the second is not reached and r keeps 'before'.
  const int32_t h = AddCaller(f, {"s"}, "", "zvselect(x);\nr = zvselect;");
  InstanceRecord* record = FindInstance(f.block(), f.instance);
  // A grid of 2 by 2 makes 1 to 4 the valid numbers.
  record->rows = 2;
  record->columns = 2;
  // Subplot n is bit n - 1 of the mask: [1 4] sets bits 0 and 3, which is 0x9, and [4 4 2] sets
  // bits 3 and 1, which is 0xa. Reading back gives each number once, in ascending order. The order
  // of the cases matters, because they share one fixture and the failing ones expect the 0xa left
  // by the second. 'a' fails by range and not by type, as a character counts with its code.
  struct Case {
    const char* selection;
    int rc;
    uint32_t mask;
    const char* result;
  } cases[] = {
      {"[1 4]", kOk, 0x9, "[1,4]"},
      {"[4 4 2]", kOk, 0xa, "[2,4]"},
      {"[1 5]", kErrOutOfRangeArg, 0xa, nullptr},
      {"0", kErrOutOfRangeArg, 0xa, nullptr},
      {"1.5", kErrNonIntArg, 0xa, nullptr},
      {"'a'", kErrOutOfRangeArg, 0xa, nullptr},
      {"{1}", kErrWrongType46, 0xa, nullptr},
      {"[]", kOk, 0, "[]"},
  };
  for (const Case& c : cases) {
    f.Set("x", c.selection);
    f.Set("r", "'before'");
    // Reset before each case, or the changed bit of an earlier success would satisfy the check
    // below.
    StoreInstanceFlags(FindInstance(f.block(), f.instance), 0);
    EXPECT_EQ(f.Run(h), c.rc) << c.selection;
    // The record is looked up again after the run instead of reusing the pointer from before it.
    record = FindInstance(f.block(), f.instance);
    EXPECT_EQ(record->selection, c.mask) << c.selection;
    EXPECT_EQ(f.Value("r"), c.result != nullptr ? c.result : "'before'") << c.selection;
    if (c.rc == kOk) {
      EXPECT_NE(LoadInstanceFlags(record) & kInstanceFigureChanged, 0u) << c.selection;
    }
  }
}

// The window requests zvwindowsize makes: 'S' to resize (unless the next
// resize is to be skipped), 's' to read the size.
struct WindowLog {
  std::vector<std::string> requests;
  // Returned for both kinds of request, so false stands for a host that refuses to resize and also
  // to report a size.
  bool answer = true;
  static bool Request(ZvMemoryBlock*, int32_t, int request, const char*, int32_t* integers, void*,
                      void* argument) {
    // The callback is static and reaches its log through the argument registered with it.
    auto* log = static_cast<WindowLog*>(argument);
    // Written down before the answer is filled in, so the log shows the integers as they arrived:
    // "S 300 200" for a resize, "s 0 0" for a read.
    log->requests.push_back(std::string(1, static_cast<char>(request)) + " " +
                            std::to_string(integers[0]) + " " + std::to_string(integers[1]));
    if (request == 's') {
      integers[0] = 640;
      integers[1] = 480;
    }
    return log->answer;
  }
};

TEST(Zvwindowsize, ResizeAndReadRequests) {
  // 300.7 reaches the host as 300, so the fraction is dropped. An empty size sends no resize
  // request. A refused resize is no error, but a refused read gives []. A wrong count or type
  // fails before the host is asked, so the request list stays empty.
  struct Case {
    const char* size;
    bool skip, answer;
    int rc;
    std::vector<std::string> requests;
    const char* result;
  } cases[] = {
      {"[300 200]", false, true, kOk, {"S 300 200", "s 0 0"}, "[640,480]"},
      {"[300.7 200]", false, true, kOk, {"S 300 200", "s 0 0"}, "[640,480]"},
      {"[300 200]", true, true, kOk, {"s 0 0"}, "[640,480]"},
      {"[]", false, true, kOk, {"s 0 0"}, "[640,480]"},
      {"[300 200]", false, false, kOk, {"S 300 200", "s 0 0"}, "[]"},
      {"[1 2 3]", false, true, kErrBadSize, {}, "<unset>"},
      {"{1, 2}", false, true, kErrWrongType46, {}, "<unset>"},
  };
  for (const Case& c : cases) {
    HandlerFixture f;
    const int32_t h = AddCaller(f, {}, "", "zvwindowsize(x);\nr = zvwindowsize;");
    WindowLog log;
    log.answer = c.answer;
    f.block()->window_request = &WindowLog::Request;
    f.block()->window_argument = &log;
    f.Set("x", c.size);
    FindInstance(f.block(), f.instance)->skip_window_resize = c.skip ? 1 : 0;
    EXPECT_EQ(f.Run(h), c.rc) << c.size;
    EXPECT_EQ(log.requests, c.requests) << c.size;
    EXPECT_EQ(f.Value("r"), c.result) << c.size;
    if (c.rc == kOk) {
      // The skip holds for one call only: a run that skipped the resize must have cleared it.
      EXPECT_EQ(FindInstance(f.block(), f.instance)->skip_window_resize, 0) << c.size;
    }
  }
}

TEST(FrameworkHelp, WritesTheDocumentationLine) {
  HandlerFixture f;
  EXPECT_EQ(BuiltinFrameworkHelp(f.ctx(), 0, 0, 0), kOk);
  EXPECT_EQ(f.captured.out[1], "Please read the online documentation.\n");
}

// A host whose prompts take scripted answers (nullopt: Cancel) and keep
// what they were shown.
struct ScriptedPrompt {
  // Holds copies of the texts, so a test can look at them after the dialog and the fixture are
  // gone.
  struct Shown {
    std::string title, prompt;
    std::optional<std::string> value;  // the editable text, none for a message
    int cancel = 0, ok_is_default = 0;
    int32_t idle_state = -1;  // of the instance while the prompt is shown
  };
  // One entry per prompt, in order. A prompt beyond the last entry counts as a Cancel, which also
  // ends a dialog that would otherwise keep coming back.
  std::vector<std::optional<std::string>> answers;
  std::vector<Shown> shown;
  // Needed with the instance number only to look up the idle state from within the callback.
  ZvMemoryBlock* block = nullptr;
  int32_t instance = -1;

  static bool Prompt(const char* title, int32_t title_length, const char* prompt,
                     int32_t prompt_length, char* buffer, int32_t buffer_size, int32_t* length,
                     uint8_t show_cancel, uint8_t ok_is_default, void* argument) {
    auto* s = static_cast<ScriptedPrompt*>(argument);
    Shown seen;
    seen.title.assign(title, static_cast<size_t>(title_length));
    seen.prompt.assign(prompt, static_cast<size_t>(prompt_length));
    // A message has no edit buffer. For an edit dialog, *length holds the size of the initial text
    // on entry and the size of the answer on return.
    if (buffer != nullptr) seen.value = std::string(buffer, static_cast<size_t>(*length));
    seen.cancel = show_cancel;
    seen.ok_is_default = ok_is_default;
    if (const InstanceRecord* r = FindInstance(s->block, s->instance)) seen.idle_state = r->idle_state;
    s->shown.push_back(seen);
    // The prompt was recorded just above, so its own answer is at size - 1. An empty string is an
    // OK; only a missing answer is a Cancel.
    if (s->shown.size() > s->answers.size() || !s->answers[s->shown.size() - 1]) return false;
    const std::string& answer = *s->answers[s->shown.size() - 1];
    if (buffer != nullptr) {
      EXPECT_LE(static_cast<int32_t>(answer.size()), buffer_size);
      // Copied without a terminator; the length stored next tells the dialog where the text ends.
      answer.copy(buffer, answer.size());
      *length = static_cast<int32_t>(answer.size());
    }
    return true;
  }
};

struct DialogRun {
  int rc = -1;
  std::string result;
  std::vector<ScriptedPrompt::Shown> shown;
};

// Runs `body` (setting r) in a handler with x = [1 2], the prompts answered
// by the script.
DialogRun RunDialog(const std::string& body, std::vector<std::optional<std::string>> answers,
                    int32_t idle_state = kIdleOff) {
  HandlerFixture f;
  const int32_t h = AddCaller(f, {}, "", body);
  ScriptedPrompt script;
  script.answers = std::move(answers);
  script.block = f.block();
  script.instance = f.instance;
  // The callback keeps a pointer to the local script, so the handler has to run before this
  // function returns.
  SetDialogCallback(f.block(), &ScriptedPrompt::Prompt, &script);
  // Set after the handler has been added and right before the run, so that the prompt sees the
  // state the test asked for.
  FindInstance(f.block(), f.instance)->idle_state = idle_state;
  DialogRun run;
  run.rc = f.Run(h);
  run.result = f.Value("r");
  run.shown = script.shown;
  // Checked for every dialog test: whatever happens during the prompt, the instance gets its
  // former idle state back, after errors and Cancel as well.
  EXPECT_EQ(FindInstance(f.block(), f.instance)->idle_state, idle_state) << body;
  return run;
}

TEST(Dialog, MessagesWithAndWithoutCancel) {
  // The use of the result decides about the Cancel button: as a statement the message has only OK,
  // with an output it has both and returns true or false.
  struct Case {
    const char* body;
    std::vector<std::optional<std::string>> answers;
    const char* result;
    int cancel;
  } cases[] = {
      {"dialog('Hello');\nr = 1;", {""}, "1", 0},
      {"r = dialog('Sure?');", {""}, "true", 1},
      {"r = dialog('Sure?');", {std::nullopt}, "false", 1},
      {"r = dialog(dialogset('Title', 'T', 'Prompt', 'P'));", {""}, "true", 1},
  };
  for (const Case& c : cases) {
    const DialogRun run = RunDialog(c.body, c.answers);
    EXPECT_EQ(run.rc, kOk) << c.body;
    EXPECT_EQ(run.result, c.result) << c.body;
    ASSERT_EQ(run.shown.size(), 1u) << c.body;
    EXPECT_EQ(run.shown[0].cancel, c.cancel) << c.body;
    // No value means that the callback got a null buffer, which tells a message from an edit
    // dialog.
    EXPECT_FALSE(run.shown[0].value.has_value()) << c.body;
  }
  const DialogRun titled = RunDialog("r = dialog(dialogset('Title', 'T', 'Prompt', 'P'));", {""});
  EXPECT_EQ(titled.shown[0].title, "T");
  EXPECT_EQ(titled.shown[0].prompt, "P");
}

TEST(Dialog, EditedValuesOkAndCancel) {
  // With n values, n outputs receive the values and one more receives the OK flag. The answers are
  // compared as text for NoChangeIsCancel: "[1,2]" equals what was shown and cancels, while "[1,2]
  // " with a trailing blank is a change and is evaluated to the same value.
  struct Case {
    const char* body;
    std::vector<std::optional<std::string>> answers;
    int rc;
    const char* result;
    const char* shown;
  } cases[] = {
      {"r = dialog('Edit', x);", {"[3 4]"}, kOk, "[3,4]", "[1,2]"},
      {"[r, ok] = dialog('Edit', x);\nr = {r, ok};", {"5"}, kOk, "{5, true}", "[1,2]"},
      {"[p, q] = dialog('Two', x, 'ab');\nr = {p, q};", {"[1:3], 'xy'"}, kOk, "{[1:3], 'xy'}",
       "[1,2],'ab'"},
      // Cancelled: only the values asked for end the handler, n + 1 outputs
      // give empty values and false.
      {"[p, q] = dialog('Two', x, 2);\nr = 1;", {std::nullopt}, kHandlerAlreadyRunning, "<unset>",
       "[1,2],2"},
      {"[p, q, ok] = dialog('Two', x, 2);\nr = {p, q, ok};", {std::nullopt}, kOk, "{[], [], false}",
       "[1,2],2"},
      // Unchanged text counts as a Cancel with NoChangeIsCancel.
      {"r = dialog(struct('NoChangeIsCancel', true), x);", {"[1,2]"}, kHandlerAlreadyRunning,
       "<unset>", "[1,2]"},
      {"[v, ok] = dialog(struct('NoChangeIsCancel', true), x);\nr = {v, ok};", {"[1,2]"}, kOk,
       "{[], false}", "[1,2]"},
      {"r = dialog(struct('NoChangeIsCancel', true), x);", {"[1,2] "}, kOk, "[1,2]", "[1,2]"},
      {"r = dialog(struct('NoChangeIsCancel', false), x);", {"[1,2]"}, kOk, "[1,2]", "[1,2]"},
      // One value is shown on several lines unless SingleLine is set.
      {"r = dialog('M', [1 2; 3 4]);", {"0"}, kOk, "0", "[1,2\n3,4]"},
      {"r = dialog(struct('SingleLine', 1), [1 2; 3 4]);", {"0"}, kOk, "0", "[1,2; 3,4]"},
      {"r = dialog(x, Title = 'N');", {"'t'"}, kOk, "'t'", "[1,2]"},
  };
  for (const Case& c : cases) {
    const DialogRun run = RunDialog(c.body, c.answers);
    EXPECT_EQ(run.rc, c.rc) << c.body;
    EXPECT_EQ(run.result, c.result) << c.body;
    ASSERT_EQ(run.shown.size(), 1u) << c.body;
    // The initial text joins the values with a comma and no blank, so x and 'ab' appear as
    // [1,2],'ab'.
    EXPECT_EQ(run.shown[0].value.value_or("<none>"), c.shown) << c.body;
    EXPECT_EQ(run.shown[0].cancel, 1) << c.body;
  }
}

// Text that does not compile to the right number of data values brings the
// dialog back with the edited text; the frames of failed runs do not stay.
TEST(Dialog, ComesBackUntilTheTextGivesTheValues) {
  // The first seven texts are turned down: a division, a function call, a variable, rows of
  // unequal length, three values for two outputs, an open bracket, and one value for two outputs.
  // Only the eighth gives two data values.
  const std::vector<std::optional<std::string>> answers = {
      "1/2, 3", "sin(1), 2", "x, 2", "[1 2; 3], 4", "1, 2, 3", "[1 2", "{1}", "{1}, 'two'"};
  // k is read after the dialog in the handler's own frame.
  const DialogRun run = RunDialog("k = 5;\n[p, q] = dialog('Two', x, 2);\nr = {p, q, k};", answers);
  EXPECT_EQ(run.rc, kOk);
  EXPECT_EQ(run.result, "{{1}, 'two', 5}");
  ASSERT_EQ(run.shown.size(), answers.size());
  EXPECT_EQ(run.shown[0].value.value_or(""), "[1,2],2");
  // Each new prompt starts with the rejected text exactly as typed, not with the original values.
  for (size_t i = 1; i < answers.size(); ++i)
    EXPECT_EQ(run.shown[i].value.value_or(""), *answers[i - 1]) << i;
  // Cancelled after a failed text: the handler ends as on a first Cancel.
  const DialogRun cancelled =
      RunDialog("[p, q, ok] = dialog('Two', x, 2);\nr = {p, q, ok};", {"1/2, 3", std::nullopt});
  EXPECT_EQ(cancelled.rc, kOk);
  EXPECT_EQ(cancelled.result, "{[], [], false}");
  // One prompt for the rejected text and one for the Cancel.
  EXPECT_EQ(cancelled.shown.size(), 2u);
}

TEST(Dialog, OptionsAndArgumentCounts) {
  const DialogRun options = RunDialog(
      "r = dialog(struct('Title', 'T', 'Prompt', 'P', 'OKIsDefault', false), 3);", {"4"});
  EXPECT_EQ(options.result, "4");
  ASSERT_EQ(options.shown.size(), 1u);
  EXPECT_EQ(options.shown[0].title, "T");
  EXPECT_EQ(options.shown[0].prompt, "P");
  EXPECT_EQ(options.shown[0].ok_is_default, 0);
  // Three values need at least three outputs, two values allow at most three with the flag, and a
  // message allows one. An edit dialog used as a statement has too few.
  struct Case {
    const char* body;
    int rc;
  } cases[] = {
      {"[p, q] = dialog('p', 1, 2, 3);\nr = 1;", kErrTooFewArgout},
      {"[a, b, c, d] = dialog('p', 1, 2);\nr = 1;", kErrTooManyArgout},
      {"[a, b] = dialog('p');\nr = 1;", kErrTooManyArgout},
      {"dialog('p', 1, 2);\nr = 1;", kErrTooFewArgout},
  };
  for (const Case& c : cases) {
    const DialogRun run = RunDialog(c.body, {"0"});
    EXPECT_EQ(run.rc, c.rc) << c.body;
    // The counts are checked before the host is asked, so the user is not made to type a text that
    // cannot be returned.
    EXPECT_TRUE(run.shown.empty()) << c.body;
  }
}

// While the prompt is shown, idle processing that was on is off; any other
// idle state stays as it was.
TEST(Dialog, IdleProcessingPausesDuringThePrompt) {
  struct Case {
    int32_t before, during;
  } cases[] = {{kIdleOn, kIdleOff}, {kIdleOff, kIdleOff}, {kIdleInitialising, kIdleInitialising}};
  for (const Case& c : cases) {
    const DialogRun message = RunDialog("r = dialog('Sure?');", {""}, c.before);
    ASSERT_EQ(message.shown.size(), 1u);
    EXPECT_EQ(message.shown[0].idle_state, c.during) << c.before;
    // "1/2" is turned down, so the dialog appears twice. Both prompts must see the paused state,
    // not just the first.
    const DialogRun edit = RunDialog("r = dialog('Edit', x);", {"1/2", "3"}, c.before);
    ASSERT_EQ(edit.shown.size(), 2u);
    for (const auto& shown : edit.shown) EXPECT_EQ(shown.idle_state, c.during) << c.before;
  }
}

// Without a prompt callback, and with the default host prompt (always a
// Cancel), dialogs end as cancelled.
TEST(Dialog, HostsWithoutDialogs) {
  struct Case {
    const char* body;
    int rc;
    const char* result;
  } cases[] = {
      {"r = dialog('Edit', x);", kHandlerAlreadyRunning, "<unset>"},
      {"[v, ok] = dialog('Edit', x);\nr = {v, ok};", kOk, "{[], false}"},
      {"r = dialog('Sure?');", kOk, "false"},
      {"dialog('Sure?');\nr = 2;", kOk, "2"},
  };
  // In the second round the callback that the fixture installed stays in place; both rounds must
  // give the same results.
  for (const bool callback : {false, true}) {
    for (const Case& c : cases) {
      HandlerFixture f;
      const int32_t h = AddCaller(f, {}, "", c.body);
      // Clears the callback, so the dialog has to do without any prompt function.
      if (!callback) SetDialogCallback(f.block(), nullptr, nullptr);
      EXPECT_EQ(f.Run(h), c.rc) << c.body;
      EXPECT_EQ(f.Value("r"), c.result) << c.body;
    }
  }
}

TEST(Dialogset, DefaultsAndPairs) {
  // NPrec, Prompt and Title are present from the start with their defaults. A name = value
  // argument counts as a pair, an options struct passed first supplies the starting values, and
  // SingleLine appears only when it is given.
  struct Case {
    const char* expression;
    const char* text;
  } cases[] = {
      {"dialogset", "struct('NPrec',15, 'Prompt','', 'Title','')"},
      {"dialogset('Title', 'T', NPrec = 4)", "struct('NPrec',4, 'Prompt','', 'Title','T')"},
      {"dialogset(dialogset('Prompt', 'p'), 'SingleLine', true)",
       "struct('NPrec',15, 'Prompt','p', 'Title','', 'SingleLine',true)"},
  };
  HandlerFixture f;
  f.NewInstance({});
  for (const Case& c : cases) {
    ASSERT_EQ(f.Evaluate(c.expression), kOk) << c.expression;
    EXPECT_EQ(f.DumpTop(), c.text) << c.expression;
  }
  // An unknown option name is an error and does not become a new field.
  EXPECT_EQ(f.Evaluate("dialogset('Bogus', 1)"), kErrUnknownOpt);
}

}  // namespace
}  // namespace kvx
