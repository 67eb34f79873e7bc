// getfile, putfile and launchurl over a desktop whose file dialog and URL
// opener are scripted: the requests the dialog gets from the argument forms,
// Cancel, the path coming back as text, and the schemes the opener may see.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/workspace.h"
#include "host/host_builtins.h"
#include "host/host_library.h"

namespace kvx {
namespace {

// Runs the built-ins through their rows of a host library table, with a recording desktop behind
// the table's hooks. DesktopFixture creates an engine in its own memory, gives the hooks the
// address of its desktop's services and builds the table from them. A call pushes the inputs as
// UTF-8 texts, invokes the row's function with the row's selector and leaves the result on the
// engine's stack for the test to pop. The tests check both ends: the values that come back, and
// the requests and URLs the desktop has noted down.
struct ScriptedDesktop {
  std::vector<FileDialogRequest> requests;
  std::optional<std::string> answer;  // nullopt: Cancel
  std::vector<std::string> opened;
  bool open_result = true;
  // The callback argument is this object's own address, so a copied or moved ScriptedDesktop would
  // go on reporting to the one it came from.
  DesktopServices services{&Choose, &Open, this};

  static bool Choose(const FileDialogRequest& request, std::string* out_path, void* argument) {
    auto* d = static_cast<ScriptedDesktop*>(argument);
    // Recorded before the answer is looked at, so a cancelled dialog counts as a request too.
    d->requests.push_back(request);
    if (!d->answer) return false;
    *out_path = *d->answer;
    return true;
  }
  static bool Open(const char* url, void* argument) {
    auto* d = static_cast<ScriptedDesktop*>(argument);
    d->opened.emplace_back(url);
    return d->open_result;
  }
};

// Positions in the built table, not names: a row inserted ahead of these moves them.
constexpr int kGetFileRow = 13;
constexpr int kPutFileRow = 14;
constexpr int kLaunchUrlRow = 41;

struct DesktopFixture {
  // Counted in 8-byte words, which also aligns the block: kMinContextBlockSize / 8 * 4 words are
  // four times the minimum in bytes.
  std::vector<uint64_t> memory = std::vector<uint64_t>(kMinContextBlockSize / 8 * 4);
  EngineContext* ctx = nullptr;
  ScriptedDesktop desktop;
  HostLibraryTable table;

  explicit DesktopFixture(bool with_desktop = true) {
    EXPECT_EQ(CreateEngineContext(memory.data(), 8 * memory.size(), &ctx), kOk);
    ResetWorkspace(ctx);
    HostHooks hooks;
    // hooks goes away with the constructor, but the services it points to are a member declared
    // before the table and so outlive it.
    if (with_desktop) hooks.desktop = &desktop.services;
    BuildHostLibraryTable(&table, hooks);
  }
  // Calls the row's built-in with the texts as inputs (the first deepest).
  int Call(int row, const std::vector<std::string>& inputs, int nargout = 1) {
    // A failing push returns its code at once and leaves the texts pushed before it on the stack.
    for (const std::string& s : inputs)
      if (const int rc = PushUtf8Text(ctx, static_cast<int>(s.size()), s.data()); rc != kOk) return rc;
    const LibraryEntry& e = table.rows[row];
    return e.function(ctx, static_cast<int>(inputs.size()), nargout, e.selector);
  }
  // The text on top (as UTF-16 code units), removed.
  std::u16string PopText() {
    std::u16string text;
    // An empty or unreadable value leaves the text empty and skips the copy. Each element is one
    // 2-byte unit: the 17 UTF-8 bytes of "/home/u/caf\xc3\xa9.txt" come back as 16 units, 32
    // bytes.
    if (ArrayBlockView v; ReadArrayBlock(ctx, 0, &v) && v.count > 0) {
      text.resize(static_cast<size_t>(v.count));
      std::memcpy(text.data(), v.elements, 2 * text.size());
    }
    EXPECT_TRUE(IsChar(ctx, 0));
    PopValue(ctx);
    return text;
  }
  int32_t Depth() { return ValuesAbove(ctx, 0); }
};

// A filter is the extensions joined by "/", their patterns joined by ";" and a closing pair for
// all files. Blank entries between separators are skipped, and types match by exact case.
TEST(DesktopBuiltins, FilterFromMimeTypes) {
  struct Case {
    std::string types;
    std::string filter;
  } cases[] = {
      {"image/gif\nimage/jpeg", "gif/jpeg|*.gif;*.jpeg|All files|*.*||"},
      {"text/plain\ttext/html", "txt/html|*.txt;*.html|All files|*.*||"},
      {"\n\napplication/pdf\n", "pdf|*.pdf|All files|*.*||"},
      {"image/png\nunknown", ""},
      {"Text/Plain", ""},
      {"text/plain text/html", ""},  // a space does not separate types
      {"", ""},
      {"application/x-morvalen", "zv|*.zv|All files|*.*||"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileDialogFilter(c.types.data(), static_cast<int>(c.types.size())), c.filter) << c.types;
  // Extensions are collected while the list is shorter than 100 characters.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "application/x-simulink-mdl\n";
  const std::string filter = FileDialogFilter(many.data(), static_cast<int>(many.size()));
  const std::string list = filter.substr(0, filter.find('|'));
  // Repeated types are not merged. n extensions take 4n - 1 characters: 25 take 99, still below
  // 100, so one more is added and the list ends at 4 * 26 - 1 = 103.
  EXPECT_EQ(list.size(), 103u);  // 25 extensions of 3 characters joined by "/"
}

TEST(DesktopBuiltins, FileDialogsFromTheirArgumentForms) {
  DesktopFixture f;
  const int32_t depth = f.Depth();
  f.desktop.answer = "/home/u/caf\xc3\xa9.txt";
  ASSERT_EQ(f.Call(kGetFileRow, {}), kOk);
  EXPECT_EQ(f.PopText(), u"/home/u/caf\u00e9.txt");
  ASSERT_EQ(f.Call(kGetFileRow, {"Pick"}), kOk);
  f.PopText();
  ASSERT_EQ(f.Call(kGetFileRow, {"Pick", "image/gif\nimage/jpeg"}), kOk);
  f.PopText();
  // The second input means different things to the two rows: a list of MIME types for getfile, the
  // proposed file name for putfile.
  ASSERT_EQ(f.Call(kPutFileRow, {"Save as", "out.txt"}), kOk);
  f.PopText();
  ASSERT_EQ(f.Call(kPutFileRow, {}), kOk);
  f.PopText();
  ASSERT_EQ(f.desktop.requests.size(), 5u);
  const FileDialogRequest& bare = f.desktop.requests[0];
  EXPECT_FALSE(bare.save);
  EXPECT_EQ(bare.title, "");
  EXPECT_EQ(bare.filter, "");
  EXPECT_EQ(f.desktop.requests[1].title, "Pick");
  EXPECT_EQ(f.desktop.requests[1].filter, "");
  EXPECT_EQ(f.desktop.requests[2].filter, "gif/jpeg|*.gif;*.jpeg|All files|*.*||");
  const FileDialogRequest& save = f.desktop.requests[3];
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.title, "Save as");
  EXPECT_EQ(save.default_name, "out.txt");
  EXPECT_EQ(save.filter, "");
  EXPECT_TRUE(f.desktop.requests[4].save);
  EXPECT_EQ(f.desktop.requests[4].default_name, "");

  // Cancel gives an empty text.
  f.desktop.answer.reset();
  // Both calls still reach the dialog, which raises the request count from 5 to 7.
  for (int row : {kGetFileRow, kPutFileRow}) {
    ASSERT_EQ(f.Call(row, {"T", "x"}), kOk);
    EXPECT_EQ(f.PopText(), u"");
  }
  EXPECT_EQ(f.Depth(), depth);

  // Inputs that are not text fail without a dialog.
  ASSERT_EQ(PushReal(f.ctx, 3), kOk);
  // Called through the row itself, because Call can push nothing but texts.
  const LibraryEntry& get = f.table.rows[kGetFileRow];
  EXPECT_EQ(get.function(f.ctx, 1, 1, get.selector), kErrWrongType);
  EXPECT_EQ(f.desktop.requests.size(), 7u);
}

TEST(DesktopBuiltins, OnlyAcceptedSchemesReachTheOpener) {
  // Schemes are matched in lower case, so "http:" passes and "Http:" does not. The last URL is 10
  // bytes long with a NUL inside and is refused despite its accepted scheme.
  struct Case {
    std::string url;
    bool opened;
  } cases[] = {
      {"mailto:someone@example.org", true},
      {"http://example.org/a?b=c", true},
      {"ftp://example.org/pub", true},
      {"file:///tmp/notes.txt", true},
      {"news:comp.lang", true},
      {"gopher://example.org", true},
      {"nntp://example.org/group", true},
      {"MAILTO:someone@example.org", false},
      {"Http://example.org", false},
      {"https://example.org", false},
      {"C:\\Windows\\notepad.exe", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"mailto", false},
      {"", false},
      {std::string("http://a\0b", 10), false},
  };
  DesktopFixture f;
  std::vector<std::string> expected_opened;
  for (const Case& c : cases) {
    ASSERT_EQ(f.Call(kLaunchUrlRow, {c.url}), kOk) << c.url;
    EXPECT_TRUE(IsLogical(f.ctx, 0)) << c.url;
    // Starts as neither 0 nor 1, so a pop that writes nothing would fail the comparison.
    uint8_t opened = 2;
    ASSERT_EQ(PopBool(f.ctx, &opened), kOk);
    EXPECT_EQ(opened, c.opened ? 1 : 0) << c.url;
    if (c.opened) expected_opened.push_back(c.url);
  }
  // One fixture serves all cases, so this list shows that accepted URLs arrive unchanged and in
  // order, and that no refused one got through.
  EXPECT_EQ(f.desktop.opened, expected_opened);

  // The opener's failure is a false result, no error; without an output
  // nothing is pushed, a statement pushes the void marker.
  const int32_t depth = f.Depth();
  f.desktop.open_result = false;
  ASSERT_EQ(f.Call(kLaunchUrlRow, {"http://example.org"}), kOk);
  uint8_t opened = 2;
  ASSERT_EQ(PopBool(f.ctx, &opened), kOk);
  EXPECT_EQ(opened, 0);
  // Call pushed one input, so an unchanged depth also shows that the input was consumed.
  ASSERT_EQ(f.Call(kLaunchUrlRow, {"http://example.org"}, 0), kOk);
  EXPECT_EQ(f.Depth(), depth);
  ASSERT_EQ(f.Call(kLaunchUrlRow, {"http://example.org"}, -1), kOk);
  EXPECT_EQ(f.Depth(), depth + 1);
  PopValue(f.ctx);
  ASSERT_EQ(PushReal(f.ctx, 3), kOk);
  const LibraryEntry& launch = f.table.rows[kLaunchUrlRow];
  // The same wrong input gives getfile a different code, kErrWrongType.
  EXPECT_EQ(launch.function(f.ctx, 1, 1, launch.selector), kErrWrongType46);
}

TEST(DesktopBuiltins, WithoutADesktopTheyAreNotSupported) {
  DesktopFixture f(false);
  // The rows exist without a desktop too; calling one gives an error whose text names the reason.
  for (int row : {kGetFileRow, kPutFileRow, kLaunchUrlRow}) {
    const int rc = f.Call(row, {"http://example.org"});
    EXPECT_NE(rc, kOk) << row;
    char text[256];
    size_t length = 0;
    GetErrorText(f.ctx, rc, true, text, sizeof text, &length);
    EXPECT_NE(std::string(text, length).find("is not available without the desktop host"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace kvx
