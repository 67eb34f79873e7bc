// The application's menus seen from a user interface: the entries of each
// type with their menu and submenu structure, their states from the
// _enable and _checkmark expressions, and running menu items, imports and
// exports over loaded applications.
#include "app/handlers/figure_changes.h"
#include "app/menus/menus.h"
#include "app/store/ui_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/builtins/application_host.h"
#include "app/figures/figure_state.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/store/embedded_files.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/core/error_codes.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "tests/support/call_handle.h"

namespace kvx {
namespace {

struct MenuApp {
  ApplicationHost host{ApplicationHostOptions{}};
  int32_t id = -1;
  int load_result = -1;

  explicit MenuApp(const std::string& source) {
    EXPECT_EQ(host.init_result(), kOk);
    ZvParseRequest request;
    request.name = "menus.zv";
    request.text = source.data();
    request.text_length = static_cast<int32_t>(source.size());
    load_result = LoadApplicationWithRetry(host.block_ref(), &id, request);
    EXPECT_EQ(load_result, kOk);
    if (load_result == kOk) {
      EXPECT_EQ(InitializeInstance(host.block_ref(), id), kOk);
    }
  }
  ZvMemoryBlock* block() { return host.block(); }
  ZvMemoryBlock** ref() { return host.block_ref(); }
  double Value(const char* name) {
    int32_t variable = 0;
    EXPECT_EQ(FindNameId(BlockNameTable(block()), name, -1, &variable), kOk);
    EXPECT_EQ(PushVariableValue(block(), id, 0, variable), kOk);
    int32_t m = 0, n = 0;
    double* re = nullptr;
    double v = -1e300;
    if (GetMatrix(BlockEngine(block()), 0, &m, &n, &re, nullptr) == kOk && m * n == 1) v = re[0];
    PopValue(BlockEngine(block()));
    return v;
  }
  // The entries of a scan, one per line: "<menu T>", "<sub T>", "</sub>",
  // "--" for a separator, else the title.
  std::string List(char type, bool submenus, bool menus) {
    std::string out;
    bool sub = false, menu = false;
    for (int32_t cursor = -1;;) {
      const char* text = nullptr;
      int32_t n = 0;
      const int rc = NextMenuEntry(testing::CallHandle(ref(), id), type, &cursor, &text, &n, submenus ? &sub : nullptr,
                                   menus ? &menu : nullptr);
      if (rc != kOk) {
        EXPECT_EQ(rc, kZvUndefElement);
        break;
      }
      const std::string title = text == nullptr ? "" : std::string(text, size_t(n));
      if (menu) out += "<menu " + title + ">";
      else if (sub && text != nullptr) out += "<sub " + title + ">";
      else if (sub) out += "</sub>";
      else if (text == nullptr) out += "--";
      else out += title;
      out += "\n";
    }
    return out;
  }
  int32_t Entry(char type, const char* title) {
    int32_t cursor = -1;
    EXPECT_EQ(FindMenuEntryByTitle(testing::CallHandle(ref(), id), type, title, static_cast<int32_t>(std::strlen(title)),
                                   &cursor),
              kOk)
        << title;
    return cursor;
  }
  uint8_t State(char type, const char* title, uint32_t token = 1, const char* data = nullptr) {
    return GetMenuEntryState(testing::CallHandle(ref(), id), Entry(type, title), token, data,
                             data == nullptr ? 0 : static_cast<int32_t>(std::strlen(data)));
  }
};

TEST(Menus, EntriesWithTheirMenusAndSubmenus) {
  const struct Case {
    const char* source;
    char type;
    bool submenus, menus;
    const char* expected;
  } cases[] = {
      // Items outside any menu come in "Settings"; without menu starts asked
      // for, they come alone.
      {"menu \"a\" x = 1\nmenu \"b\" x = 2\n", 'm', true, true, "<menu Settings>\na\nb\n"},
      {"menu \"a\" x = 1\nmenu \"b\" x = 2\n", 'm', false, false, "a\nb\n"},
      // Separators at the start and end of a menu and in a row are dropped.
      {"beginmenu \"M\"\nseparator\nmenu \"a\" x = 1\nseparator\nseparator\nmenu \"b\" x = 2\n"
       "separator\nendmenu\nbeginmenu \"N\"\nmenu \"c\" x = 3\nendmenu\n",
       'm', true, true, "<menu M>\na\n--\nb\n<menu N>\nc\n"},
      // Without menu starts, a menu start parts the menus like a separator.
      {"beginmenu \"M\"\nmenu \"a\" x = 1\nendmenu\nbeginmenu \"N\"\nmenu \"c\" x = 3\nendmenu\n",
       'm', false, false, "a\n--\nc\n"},
      // A submenu without items is passed over; one with items is reported.
      {"beginmenu \"M\"\nbeginsubmenu \"E\"\nendsubmenu\nmenu \"a\" x = 1\nbeginsubmenu \"S\"\n"
       "menu \"b\" x = 2\nendsubmenu\nendmenu\n",
       'm', true, true, "<menu M>\na\n<sub S>\nb\n</sub>\n"},
      {"beginmenu \"M\"\nmenu \"a\" x = 1\nbeginsubmenu \"S\"\nmenu \"b\" x = 2\nendsubmenu\nendmenu\n",
       'm', false, false, "a\n--\nb\n"},
      // A separator before a submenu stays; one at the end of a submenu goes.
      {"beginmenu \"M\"\nmenu \"a\" x = 1\nseparator\nbeginsubmenu \"S\"\nmenu \"b\" x = 2\n"
       "separator\nendsubmenu\nendmenu\n",
       'm', true, true, "<menu M>\na\n--\n<sub S>\nb\n</sub>\n"},
      // A submenu as the first thing of the items outside menus.
      {"beginsubmenu \"S\"\nmenu \"b\" x = 2\nendsubmenu\n", 'm', true, true,
       "<menu Settings>\n<sub S>\nb\n</sub>\n"},
      // Figures, grouped by submenus, for the plot choice.
      {"figure \"F1\"\ndraw plot(1)\nbeginsubmenu \"G\"\nfigure \"F2\"\ndraw plot(2)\nendsubmenu\n",
       'f', true, false, "F1\n<sub G>\nF2\n</sub>\n"},
      // Titled imports only, or every import; exports.
      {"import \"P\" x = 1\nimport \"\" x = 2\nimport \"Q\" x = 3\n", 'i', false, false, "P\nQ\n"},
      {"import \"P\" x = 1\nimport \"\" x = 2\nimport \"Q\" x = 3\n", 'I', false, false, "P\n--\nQ\n"},
      {"export \"E\" _xdata = x\nexport \"F\" _xdata = x\n", 'e', false, false, "E\nF\n"},
      // A header declaration ends the scan.
      {"menu \"a\" x = 1\nheader \"h\"\n", 'm', false, false, "a\n"},
  };
  for (const Case& c : cases) {
    MenuApp app(std::string("title \"t\"\nvariables x\n") + c.source);
    EXPECT_EQ(app.List(c.type, c.submenus, c.menus), c.expected) << c.source;
  }
}

TEST(Menus, OnlyTheCurrentLanguagesItems) {
  MenuApp app(
      "title \"t\"\nvariables x\nbeginlanguage \"English;en\"\nmenu \"Open\" x = 1\nendlanguage\n"
      "beginlanguage \"Deutsch;de\"\nmenu \"Offnen\" x = 2\nendlanguage\n");
  EXPECT_EQ(app.List('m', false, false), "Open\n");
  ASSERT_EQ(SelectLanguageByName(app.block(), app.id, "de", 2), kOk);
  EXPECT_EQ(app.List('m', false, false), "Offnen\n");
}

TEST(Menus, NoInstanceHeader) {
  MenuApp app("title \"t\"\nvariables x\nmenu \"a\" x = 1\n");
  int32_t cursor = -1;
  EXPECT_EQ(NextMenuEntry(testing::CallHandle(app.ref(), app.id + 7), 'm', &cursor, nullptr, nullptr, nullptr, nullptr),
            kZvNonexistentInstance);
  EXPECT_EQ(GetMenuEntryState(testing::CallHandle(app.ref(), app.id + 7), 0, 0, nullptr, 0), 0);
  EXPECT_EQ(RunMenuEntry(app.ref(), app.id + 7, 0), kZvNonexistentInstance);
  cursor = 0;
  EXPECT_EQ(FindMenuEntryByTitle(testing::CallHandle(app.ref(), app.id), 'm', "b", 1, &cursor), kZvUndefElement);
}

const char kStates[] =
    "title \"t\"\n"
    "variable a = 1\n"
    "variable b = 0\n"
    "beginmenu \"M\"\n"
    "menu \"on\" _enable (a > 0) _checkmark (b == 1) b = 1\n"
    "menu \"off\" _enable (a > 5) a = 0\n"
    "menu \"param\" _param = 3\n"
    "endmenu\n"
    "import \"Data\" _enable (strcmp(_xdatatype, 'num')) a = 2\n"
    "export \"Out\" _enable (b == 1) _xdata = a\n";

TEST(Menus, StatesFromTheEnableAndCheckmarkExpressions) {
  MenuApp app(kStates);
  EXPECT_EQ(app.State('m', "on"), kEntryEnabled);
  EXPECT_EQ(app.State('m', "off"), 0);
  // A 1 x 1 grid makes its subplot current, so a _param handler is enabled.
  EXPECT_EQ(app.State('m', "param"), kEntryEnabled);
  EXPECT_EQ(app.State('e', "Out"), 0);
  EXPECT_EQ(app.State('i', "Data", 2, "%ZV xdata \"num\"\n3"), kEntryEnabled);
  EXPECT_EQ(app.State('i', "Data", 3, "plain"), 0);
  // Running "on" sets b: the changed state recomputes the cache.
  ASSERT_EQ(RunMenuEntry(app.ref(), app.id, app.Entry('m', "on")), kOk);
  EXPECT_EQ(app.Value("b"), 1);
  EXPECT_EQ(app.State('m', "on", 3), kEntryEnabled | kEntryChecked);
  EXPECT_EQ(app.State('e', "Out", 3), kEntryEnabled);
  // The same token with an unchanged state keeps the cached bytes.
  FindInstance(app.block(), app.id)->menu_state[0] = 0;
  EXPECT_EQ(app.State('m', "on", 3), 0);
  EXPECT_EQ(app.State('m', "on", 4), kEntryEnabled | kEntryChecked);
  // Without a single current subplot the _param item is disabled.
  InstanceRecord* r = FindInstance(app.block(), app.id);
  r->rows = 2;
  r->columns = 2;
  r->selection = 0;
  EXPECT_EQ(app.State('m', "param", 5), 0);
  EXPECT_TRUE(HandlerUsesParam(app.block(), app.id, 'm', app.Entry('m', "param")));
  EXPECT_FALSE(HandlerUsesParam(app.block(), app.id, 'm', app.Entry('m', "on")));
  // The titled items in turn, then the end.
  int32_t cursor = -1;
  std::string uses;
  for (int k = 0; k < 4; ++k) uses += EntryUsesParam(testing::CallHandle(app.ref(), app.id), 'm', &cursor) ? '1' : '0';
  EXPECT_EQ(uses, "0010");
}

TEST(Menus, EverythingEnabledWithoutMenuFlags) {
  MenuApp app("title \"t\"\nvariables x\nmenu \"a\" x = 1\n");
  EXPECT_EQ(RunMenuFlags(testing::CallHandle(app.ref(), app.id), nullptr, 0), kErrUndefFun);
  EXPECT_EQ(app.State('m', "a"), kEntryEnabled);
}

TEST(Menus, LanguageEntriesAreCheckedWhenCurrent) {
  MenuApp app(
      "title \"t\"\nvariables x\nbeginlanguage \"English;en\"\nendlanguage\n"
      "beginlanguage \"Deutsch;de\"\nendlanguage\n");
  int32_t en = -1, de = -1;
  RecordText d, c;
  ASSERT_EQ(NextLanguage(app.block(), app.id, &en, &d, &c), kOk);
  de = en;
  ASSERT_EQ(NextLanguage(app.block(), app.id, &de, &d, &c), kOk);
  EXPECT_EQ(GetMenuEntryState(testing::CallHandle(app.ref(), app.id), en, 0, nullptr, 0), 3);
  EXPECT_EQ(GetMenuEntryState(testing::CallHandle(app.ref(), app.id), de, 0, nullptr, 0), 1);
}

TEST(Menus, MenuItemsRunInTheirOwnUndoLevel) {
  MenuApp app(
      "title \"t\"\nvariable a = 1\nfunction {@\nfunction y = fail(y)\n  error('no');\n"
      "endfunction\n@}\nmenu \"up\" a = a + 1\nmenu \"bad\" a = fail(a)\nmenu \"reset\" zvguicmd('file/reset')\n");
  ASSERT_EQ(RunMenuEntry(app.ref(), app.id, app.Entry('m', "up")), kOk);
  EXPECT_EQ(app.Value("a"), 2);
  EXPECT_EQ(GetUndoLevelTag(BlockVarStore(app.block()), app.id), 6u);
  EXPECT_EQ(UndoInstance(app.ref(), app.id), kOk);
  EXPECT_EQ(app.Value("a"), 1);
  ASSERT_EQ(RunMenuEntry(app.ref(), app.id, app.Entry('m', "up")), kOk);
  int32_t levels = 0, current = 0, after = 0;
  ASSERT_TRUE(GetUndoLevels(BlockVarStore(app.block()), app.id, &levels, &current));
  EXPECT_NE(RunMenuEntry(app.ref(), app.id, app.Entry('m', "bad")), kOk);
  ASSERT_TRUE(GetUndoLevels(BlockVarStore(app.block()), app.id, &after, &current));
  EXPECT_EQ(after, levels);
  EXPECT_EQ(app.Value("a"), 2);
  // A requested reset initialises the instance again.
  ASSERT_EQ(RunMenuEntry(app.ref(), app.id, app.Entry('m', "reset")), kOk);
  EXPECT_EQ(app.Value("a"), 1);
}

// A menu item run through a handle: the record is searched for once while
// the block stays where it is (the run, its redraw and its watch handlers
// included), and again after a handler's output grew the block.
TEST(Menus, MenuRunCarriesOneHandle) {
  MenuApp app(
      "title \"t\"\nvariables a b\nfunction {@\nfunction drawA(a)\n  plot(1:a);\nendfunction\n"
      "function showA(a)\nendfunction\n@}\ninit a = 1\ninit b = 0\nfigure \"f\"\n"
      "draw drawA(a)\nwatch {a} showA(a)\nmenu \"up\" a = a + 1\n"
      "menu \"big\" b = zeros(1000, 1000)\n");
  InstanceHandle h(app.ref(), app.id);
  ASSERT_EQ(RunMenuEntry(h, app.Entry('m', "up")), kOk);
  EXPECT_EQ(app.Value("a"), 2);
  EXPECT_EQ(h.record_searches(), 1);
  const uint32_t store = app.block()->area_size[kAreaVarStore];
  ASSERT_EQ(RunMenuEntry(h, app.Entry('m', "big")), kOk);
  ASSERT_GT(app.block()->area_size[kAreaVarStore], store);
  // Once after each growth step the run went on from.
  const int32_t grown = h.record_searches();
  EXPECT_GT(grown, 1);
  EXPECT_EQ(h.record(), FindInstance(app.block(), app.id));
  ASSERT_EQ(RunMenuEntry(h, app.Entry('m', "up")), kOk);
  EXPECT_EQ(app.Value("a"), 3);
  EXPECT_EQ(h.record_searches(), grown);
}

const char kExchange[] =
    "title \"t\"\n"
    "variable a = 0\n"
        "import \"Paste\" _enable (strcmp(_xdatatype, 'one')) a = 1\n"
    "import \"\" _enable (strcmp(_xdatatype, 'two')) a = 2\n"
    "import \"\" _enable (strcmp(_xdatatype, 'three')) a = 3\n"
    "export \"Copy\" (_xdata, _xdatatype) = deal(a, 'num')\n";

TEST(Menus, ImportRunsTheFirstEnabledEntryAndKeepsTheLink) {
  MenuApp app(kExchange);
  const int32_t paste = app.Entry('i', "Paste");
  const struct Case {
    const char* text;
    double a;
    int32_t source, link;  // the link words of the entry that ran
  } cases[] = {
      {"%ZV xdata \"two\"\n%ZV link 03 12\n5", 2, 3, 12},
      {"%ZV xdata \"one\"\n1", 1, -1, -1},          // a second line that is no link line
      {"%ZV xdata \"one\"", 1, -1, -1},             // no second line at all
      {"%ZV xdata \"three\"\r\n%ZV link 07", 3, 7, -1},    // the text ends in the link line
      {"%ZV xdata \"two\"\n%ZV link 0x 12\n5", 2, 3, 12},   // a letter in a field: kept
  };
  int32_t header = 0;
  ASSERT_EQ(FindInstanceHeader(app.block(), app.id, &header), kOk);
  for (const Case& c : cases) {
    ASSERT_EQ(RunImport(app.ref(), app.id, paste, c.text, -1), kOk) << c.text;
    EXPECT_EQ(app.Value("a"), c.a) << c.text;
    int32_t ran = -1;
    for (int32_t at = -1; FindNextRecord(app.block(), app.id, &at, kRecordImport) == kOk;)
      if (++ran == static_cast<int32_t>(c.a) - 1) {
        EXPECT_EQ(RecordWord(app.block(), at, 2), c.source) << c.text;
        EXPECT_EQ(RecordWord(app.block(), at, 3), c.link) << c.text;
      }
  }
  // A differing character keeps the link words as they were.
  ASSERT_EQ(RunImport(app.ref(), app.id, paste, "%ZV xdata \"two\"\n%ZV lonk 04 05\n", -1), kOk);
  // No enabled import: nothing runs.
  EXPECT_EQ(RunImport(app.ref(), app.id, paste, "%ZV xdata \"four\"\n", -1), kZvUndefElement);
  EXPECT_EQ(ResolveImportEntry(testing::CallHandle(app.ref(), app.id), paste, "%ZV xdata \"four\"", 16), -2);
  EXPECT_EQ(app.Value("a"), 2);
}

TEST(Menus, ExportWritesTheExchangeHeader) {
  MenuApp app(kExchange);
  ASSERT_EQ(RunImport(app.ref(), app.id, app.Entry('i', "Paste"), "%ZV xdata \"two\"\n", -1), kOk);
  const char* text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(RunExport(app.ref(), app.id, app.Entry('e', "Copy"), -1, &text, &length), kOk);
  const std::string out(text, size_t(length));
  EXPECT_EQ(out.rfind("%ZV xdata \"num\"", 0), 0u) << out;
  EXPECT_NE(out.find('2'), std::string::npos) << out;
  EXPECT_EQ(out.find("%ZV link"), std::string::npos) << out;
  ASSERT_EQ(RunExport(app.ref(), app.id, app.Entry('e', "Copy"), 5, &text, &length), kOk);
  EXPECT_NE(std::string(text, size_t(length)).find("%ZV link"), std::string::npos);
  EXPECT_EQ(RunExport(app.ref(), app.id, app.Entry('i', "Paste"), -1, &text, &length),
            kZvUndefElement);
}

TEST(Menus, DefaultDataType) {
  MenuApp app("title \"t\"\nvariables x\n");
  EXPECT_STREQ(GetXdataType(app.block()), "");
  const struct Case {
    const char* text;
    const char* type;  // after the call, starting from ""
  } cases[] = {
      {"plain", "text"},
      {"%ZV xdata \"num\"\n1", ""},
      {"%ZV xdata num", "text"},
      {"%ZV xdata \"", ""},
      {"%ZV xdata ", "text"},
      {"", "text"},
  };
  for (const Case& c : cases) {
    std::memset(static_cast<HostSideState*>(app.block()->host_state)->xdata_type, 0, 32);
    SetDefaultXdataType(app.block(), c.text, static_cast<int32_t>(std::strlen(c.text)));
    EXPECT_STREQ(GetXdataType(app.block()), c.type) << c.text;
  }
}

TEST(Menus, UserInterfaceElements) {
  const struct Case {
    const char* options;
    const char* enabled;  // elements 1 to 12, '1' enabled
  } cases[] = {
      {"", "111111111111"},
      {"noappmenus", "000000111111"},
      {"noplotchoice", "111011011111"},
      {"nofigoptions", "111111101111"},
      {"nofigoptions noplotchoice", "111011000111"},
      {"noselectall notoolbar noresize", "111111111000"},
  };
  for (const Case& c : cases) {
    MenuApp app(std::string("title \"t\"\nvariables x\n") +
                (*c.options != 0 ? std::string("userinterface ") + c.options + "\n" : ""));
    std::string got;
    for (int32_t e = 1; e <= 12; ++e) got += IsUIElementEnabled(app.block(), app.id, e) ? '1' : '0';
    EXPECT_EQ(got, c.enabled) << c.options;
    EXPECT_FALSE(IsUIElementEnabled(app.block(), app.id, 13));
    EXPECT_FALSE(IsUIElementEnabled(app.block(), app.id, 0));
  }
}

TEST(Menus, PlotChoiceStates) {
  MenuApp app("title \"t\"\nfigure \"A\"\ndraw plot(1)\nfigure \"B\"\ndraw plot(2)\n");
  const int32_t a = app.Entry('f', "A"), b = app.Entry('f', "B");
  // The first figure is shown in the one subplot of a 1 x 1 grid.
  EXPECT_EQ(GetPlotChoiceState(testing::CallHandle(app.ref(), app.id), a), kEntryEnabled | kEntryChecked);
  EXPECT_EQ(GetPlotChoiceState(testing::CallHandle(app.ref(), app.id), b), kEntryEnabled);
  EXPECT_EQ(GetPlotChoiceState(testing::CallHandle(app.ref(), app.id), -3), kEntryEnabled);
  InstanceRecord* r = FindInstance(app.block(), app.id);
  r->rows = 2;
  r->columns = 1;
  r->selection = 0;
  EXPECT_EQ(GetPlotChoiceState(testing::CallHandle(app.ref(), app.id), a), 0);
  r->selection = 2;
  r->subplots[1].figure = b;
  EXPECT_EQ(GetPlotChoiceState(testing::CallHandle(app.ref(), app.id), b), kEntryEnabled | kEntryChecked);
  EXPECT_EQ(GetPlotChoiceState(testing::CallHandle(app.ref(), app.id + 9), a), 0);
}

// Every kind's row of flags read together: converting one of them must not
// shift the others under the reader.
TEST(Menus, StatesOfEveryKindFromOneCall) {
  MenuApp app(
      "title \"t\"\nvariable a = 1\nvariable b = 0\nbeginmenu \"M\"\nmenu \"one\" a = 2\n"
      "separator\nmenu \"two\" _checkmark (b == 0) b = 1\nmenu \"three\" _enable (a > 5) a = 0\n"
      "endmenu\nimport \"in\" _enable (a > 5) a = 3\nimport \"in2\" a = 4\n"
      "export \"out\" _enable (b == 0) _xdata = a\nexport \"out2\" _enable (a > 5) _xdata = a\n");
  const struct Case {
    char type;
    const char* title;
    uint8_t state;
  } cases[] = {
      {'m', "one", 1}, {'m', "two", 3},  {'m', "three", 0}, {'i', "in", 0},
      {'i', "in2", 1}, {'e', "out", 1}, {'e', "out2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(app.State(c.type, c.title), c.state) << c.title;
}

}  // namespace
}  // namespace kvx
