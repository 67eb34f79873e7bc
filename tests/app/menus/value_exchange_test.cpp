// Values of every kind (the table of tests/kvx/value_kinds.kvb) copied out of
// an application and pasted back as typed exchange data, and shown in value
// dialogs that the user leaves with OK, come back as they come back from
// dumpvar through str2obj (tests/kvx/value_round_trip.out): both paths read
// the text through the data-only test.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/menus/menus.h"
#include "app/store/instance_values.h"
#include "app/store/name_table.h"
#include "engine/core/text_value.h"
#include "engine/core/values.h"
#include "tests/support/captured_output.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

std::string SourceFile(const char* path) {
  std::ifstream in(std::string(KVX_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The application: the kinds in a variable, an export and an import of
// them, and menu items that compare what came back and that send each kind
// through a dialog of one value (several lines) and of two (one line).
std::string KindsApplication() {
  return R"(title "Kinds"
variable kinds = 0
variable back = 0
variable report = ''
menu "Fill" kinds = value_kinds()
menu "Compare" report = compare(kinds, back)
menu "Dialog" report = through_dialogs(kinds, false)
menu "Two values" report = through_dialogs(kinds, true)
export "Copy" (_xdata, _xdatatype) = deal(kinds, 'kinds')
import "Paste" _enable (strcmp(_xdatatype, 'kinds')) back = _xdata
function {@
)" + SourceFile("tests/kvx/value_kinds.kvb") +
         R"(
function r = compare(k, back)
  r = '';
  for i = 1:2:numel(k)
    r = [r, sprintf('%s: %s\n', k{i}, value_difference(k{i}, k{i + 1}, back{i + 1}))];
  end
endfunction

function r = through_dialogs(k, two)
  r = '';
  for i = 1:2:numel(k)
    v = k{i + 1};
    % An object given to a built-in calls its class's method of that name:
    % an object goes into the dialog inside a list.
    if isobject(v), v = {v}; end
    if two
      [w, u, ok] = dialog(k{i}, v, v);
    else
      [w, ok] = dialog(k{i}, v);
      u = w;
    end
    d = value_difference(k{i}, v, w);
    if ~ok
      d = 'cancelled';
    elseif ~strcmp(d, value_difference(k{i}, v, u))
      d = [d, ' and ', value_difference(k{i}, v, u)];
    end
    r = [r, sprintf('%s: %s\n', k{i}, d)];
  end
endfunction
@}
)";
}

struct KindsApp {
  ApplicationHost host{ApplicationHostOptions{}};
  testing::Captured captured;  // channel 2 names what failed
  std::vector<LibraryEntry> table = captured.Table();
  int32_t id = -1;

  KindsApp() {
    EXPECT_EQ(host.init_result(), kOk);
    EXPECT_EQ(RegisterFunctionTable(host.block(), table.data()), kOk);
    const std::string source = KindsApplication();
    ZvParseRequest request;
    request.name = "kinds.zv";
    request.text = source.data();
    request.text_length = static_cast<int32_t>(source.size());
    EXPECT_EQ(LoadApplicationWithRetry(host.block_ref(), &id, request), kOk);
    EXPECT_EQ(InitializeInstance(host.block_ref(), id), kOk);
  }
  int32_t Entry(char type, const char* title) {
    int32_t cursor = -1;
    EXPECT_EQ(FindMenuEntryByTitle(testing::CallHandle(host.block_ref(), id), type, title,
                                   static_cast<int32_t>(std::strlen(title)), &cursor),
              kOk)
        << title;
    return cursor;
  }
  int Menu(const char* title) { return RunMenuEntry(host.block_ref(), id, Entry('m', title)); }
  std::string Err() const { return captured.out[2]; }
  // The text of the variable report.
  std::string Report() {
    int32_t variable = 0;
    EXPECT_EQ(FindNameId(BlockNameTable(host.block()), "report", -1, &variable), kOk);
    EngineContext* ctx = BlockEngine(host.block());
    EXPECT_EQ(PushVariableValue(host.block(), id, 0, variable), kOk);
    char* text = nullptr;
    int length = 0;
    std::string out;
    if (GetNativeText(ctx, 0, false, &text, &length) == kOk) out.assign(text, size_t(length));
    PopValue(ctx);
    return out;
  }
};

TEST(ValueExchange, EveryKindComesBackFromCopyAndPaste) {
  KindsApp app;
  ASSERT_EQ(app.Menu("Fill"), kOk) << app.Err();
  const char* text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(RunExport(app.host.block_ref(), app.id, app.Entry('e', "Copy"), -1, &text, &length), kOk);
  const std::string copied(text, size_t(length));
  ASSERT_EQ(RunImport(app.host.block_ref(), app.id, app.Entry('i', "Paste"), copied.data(),
                      static_cast<int32_t>(copied.size())),
            kOk)
      << copied << app.Err();
  ASSERT_EQ(app.Menu("Compare"), kOk) << app.Err();
  EXPECT_EQ(app.Report(), SourceFile("tests/kvx/value_round_trip.out"));
}

// The user leaves each dialog with OK and the text as shown. Each dialog has
// a prompt of its own: one shown twice in a row refused its text, and is
// cancelled.
struct OkAsShown {
  std::string last;
  static bool Prompt(const char*, int32_t, const char* prompt, int32_t prompt_length, char* buffer,
                     int32_t, int32_t* length, uint8_t, uint8_t, void* argument) {
    auto* self = static_cast<OkAsShown*>(argument);
    const std::string shown(prompt, size_t(prompt_length));
    const bool again = shown == self->last;
    self->last = shown;
    return buffer != nullptr && length != nullptr && !again;
  }
};

TEST(ValueExchange, EveryKindComesBackFromDialogsLeftWithOk) {
  for (const char* menu : {"Dialog", "Two values"}) {
    KindsApp app;
    OkAsShown user;
    SetDialogCallback(app.host.block(), &OkAsShown::Prompt, &user);
    ASSERT_EQ(app.Menu("Fill"), kOk) << app.Err();
    ASSERT_EQ(app.Menu(menu), kOk) << menu << app.Err();
    EXPECT_EQ(app.Report(), SourceFile("tests/kvx/value_round_trip.out")) << menu;
  }
}

}  // namespace
}  // namespace kvx
