// zvrun: the application framework's headless driver. It owns a memory
// block through an ApplicationHost and runs each line of -e TEXT, or of
// standard input, as a command line of the framework's prompt. Lines
// starting with ":" are driver commands:
//   :mem   the five area sizes and the record words in use, space-separated
//   :load APP   loads the ZV application APP and makes it the current figure
//   :records    kind and length of each record of the current figure, one a line
//   :check      prints the application checker's warnings for the current figure
//   :dump FILE  writes the block's state as a stored image (tools/zvrun_image.cpp)
//   :zvd, :zvapp  the current figure saved as data, or as application, on stdout;
//               these and the menu commands first draw an application not yet
//               initialised, as the desktop program does when it opens one
//   :dl [all]   the current figure's display list, one element a line
//   :paint W H  the current figure laid out in W x H pixels and painted as a window
//               paints it (the draw handlers run at a new size); the drawing calls
//   :png FILE W H [S], :svg FILE W H [S], :pdf FILE   the current figure drawn through the
//               Qt device offscreen into a picture file (an A4 page for PDF)
//   :draw, :watch, :rect, :grid, :select, :choose, :undo, :redo, :flags:
//               the figure commands of tools/zvrun_layout.h
//   :answer TEXT, :cancel   the answer to a later prompt (tools/driver_block.h)
//   :press, :drag, :release, :hover, :wheel, :mode, :cursor, :key, :hit, :levels, :limits:
//               the mouse commands of tools/zvrun_mouse.h; a figure without a rectangle
//               is laid out and painted at 640 x 480 before a command at a position,
//               one with controls never painted is painted as it stands
//   :vars, :setvar NAME VALUE   the user variables (tools/zvrun_vars.h)
//   :keydown K, :command C, :idle   a key, a menu command, an idle tick as the desktop
//               program delivers them (tools/zvrun_events.h)
//   :help       the list of driver commands (also zvrun --help)
// An APP argument is loaded before the first line runs; a failed load prints "rc N".
// Without APP, the image of --image FILE is restored, or else an image
// appended to this program's own file when there is one.
// A failing driver command prints "rc N" and the code's text. Channel 1 goes to stdout, channels
// 2 and 3 to stderr; Ctrl+C stops running code. The exit status is 1 after
// an uncaught error, 2 for bad options.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/builtins/application_host.h"
#include "app/handlers/command_prompt.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/host_interface.h"
#include "app/language/application_loading.h"
#include "app/language/make_checks.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "app/store/record_list.h"
#include "app/store/zv_memory.h"
#include "engine/compiler/search_path.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "plotting/interaction/interaction_modes.h"
#include "tools/driver_block.h"
#include "tools/path_counts.h"
#include "tools/program_options.h"
#include "tools/program_output.h"
#include "tools/zvrun_events.h"
#include "tools/zvrun_export.h"
#include "tools/zvrun_graphics.h"
#include "tools/zvrun_image.h"
#include "tools/zvrun_layout.h"
#include "tools/zvrun_menus.h"
#include "tools/zvrun_mouse.h"
#include "tools/zvrun_paint.h"
#include "tools/zvrun_vars.h"

namespace {

using namespace kvx;

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// The abort test: true once after each Ctrl+C.
bool StopRequested(uintptr_t) {
  if (g_interrupted == 0) return false;
  g_interrupted = 0;
  return true;
}

// Loads APP; a failure's text (with its line) goes to stderr, its code is
// returned.
int LoadAndReport(DriverHost* host, const std::string& path) {
  const size_t before = host->error_bytes;
  const int rc = LoadDriverApplication(host, path);
  // A source error has already gone out with its file and line.
  if (rc != kOk && host->error_bytes == before) {
    char text[kFrameworkErrorTextBytes];
    std::fflush(stdout);  // what the load printed comes first
    std::fprintf(stderr, "%s\n", FrameworkErrorText(host->app->block(), rc, text, sizeof text));
    std::fflush(stderr);
  }
  return rc;
}

// ":records": kind and length of each record of the current figure.
int CommandRecords(ZvMemoryBlock* block) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, block->current_figure, &header); rc != kOk)
    return rc;
  const int32_t fill = RecordListFill(block);
  for (int32_t at = header; at < fill;) {
    const int32_t length = RecordLengthAt(block, at);
    if (length < 2 || (at != header && RecordKindAt(block, at) == kRecordInstanceHeader)) break;
    std::printf("%d %d\n", RecordKindAt(block, at), length);
    at += length;
  }
  return kOk;
}

// ":mem": the area sizes and the record words in use.
int CommandMem(ZvMemoryBlock* block) {
  std::printf("%u %u %u %u %u %d\n", block->area_size[0], block->area_size[1],
              block->area_size[2], block->area_size[3], block->area_size[4],
              block->record_words_used);
  return kOk;
}

// ":work": the work steps counted so far (BlockWorkSteps), which tests
// compare at two sizes to tell linear work from quadratic.
int CommandWork(ZvMemoryBlock* block) {
  std::printf("work %llu\n", static_cast<unsigned long long>(BlockWorkSteps(block)));
  return kOk;
}

constexpr char kHelpText[] =
    "usage: zvrun [--block-bytes N] [--max-bytes N] [--max-depth N] [--no-fast-paths]\n"
    "             [--path-counts] [--image FILE | APP] [-e TEXT]\n"
    "  --block-bytes N      a smaller first block, grown on overflow, the command or\n"
    "                       handler that ran out run again unless it printed or\n"
    "                       wrote to a file (by default the block has its full size\n"
    "                       at once, its memory taken as used)\n"
    "  --max-bytes N        the most the block takes (by default the machine's memory,\n"
    "                       at most 4 GiB)\n"
    "  --max-depth N        the most calls open at once (10000 by default): deeper\n"
    "                       recursion fails with \"Maximum call depth exceeded\"\n"
    "  --no-fast-paths      every statement through the engine's general steps, as\n"
    "                       KVX_NO_FAST_PATHS=1 in the environment asks: slower,\n"
    "                       with the same results, errors and messages\n"
    "  --path-counts        at exit, how often each of the engine's fast paths was\n"
    "                       taken, on stderr: one line \"name count\" for each taken\n"
    "Each line of -e TEXT (given more than once, the texts run in order) or of\n"
    "standard input is a command line, or a driver command:\n"
    "  :load APP            load the ZV application APP as the current figure\n"
    "  :mem                 the memory block's area sizes and record words in use\n"
    "  :work                the steps of the engine's and framework's searches and\n"
    "                       walks so far (a count of work, for tests)\n"
    "  :records             kind and length of the current figure's records\n"
    "  :check               the application checker's warnings\n"
    "  :dump FILE           the block's state as a stored image\n"
    "  :zvd, :zvapp         the figure saved as data, or as application; these and\n"
    "                       the menu commands first draw (and so initialise) an\n"
    "                       application that has not been drawn\n"
    "  :dl [all]            the figure's display list, one element a line\n"
    "  :paint W H           the figure painted in W x H pixels as a window paints it\n"
    "                       (its draw handlers run at a new size): the drawing calls\n"
    "  :png FILE W H [S]    the figure laid out in W x H pixels, drawn into a PNG\n"
    "                       file scaled by S (default 1: 96 dpi)\n"
    "  :svg FILE W H [S]    ... into an SVG file\n"
    "  :pdf FILE            ... on an A4 page of a PDF file\n"
    "  :draw, :watch        run the draw, or the watch, handlers\n"
    "  :rect X0 X1 Y0 Y1    the figure rectangle\n"
    "  :grid R C            the subplot layout grid\n"
    "  :select K...         the selected subplots\n"
    "  :choose [TITLE]      the plot choice of the selected subplots\n"
    "  :subplots            grid and mode; each subplot's figure, scale type, grid, lock\n"
    "  :undo, :redo, :flags undo, redo, the instance's flags word\n"
    "  :menus [T], :menu TITLE, :import TITLE TEXT, :export TITLE   the application's menus;\n"
    "                       T: m menu items (default), f figures, i titled imports,\n"
    "                       I every import, e exports\n"
    "  :vars                the user variables and their values\n"
    "  :setvar NAME VALUE   sets a user variable\n"
    "  :press X Y [shift], :drag X Y, :release, :hover X Y, :wheel X Y D   the mouse;\n"
    "                       a figure without a rectangle is first painted at 640 x 480\n"
    "  :mode M, :cursor X Y, :key CODE, :hit, :levels, :limits K   interaction state\n"
    "  :keydown K           a key as the window delivers it (a character, up, down,\n"
    "                       left, right or a code)\n"
    "  :command C           a standard menu command by code or name (names below)\n"
    "  :idle                one tick of the idle timer\n"
    "  :answer TEXT, :cancel   the answer to a later prompt\n"
    "  :help                this list\n"
    "A failing driver command prints rc, the code and its text.\n";

// The help text, with the names of the standard menu commands.
void PrintHelp() {
  std::fputs(kHelpText, stdout);
  std::fputs(MenuCommandNamesHelp().c_str(), stdout);
}

// The answers of the mouse and event entries that are no errors, which
// have no text of their own; 10201 is told apart below, and the mouse
// commands word their 10200.
struct AnswerText {
  int code;
  const char* text;
};
constexpr AnswerText kAnswerTexts[] = {
    {kNotHandled, "Not handled"},
    {kNothingToDo, "Nothing to do"},
};

// What 10201 means for the command that got it. The idle tick ran nothing:
// a handler is running, idle processing is off (the application's switch or
// the user's), or else the idle handler is not due yet; its refusal changed
// nothing, so the state tells which. For the mouse entries a text field is
// being edited.
const char* BusyText(ZvMemoryBlock* block, std::string_view command) {
  if (command != ":idle") return "Busy: a text field is being edited";
  if (block->handler_running != 0) return "Busy: a handler is running";
  const InstanceRecord* record = RunningInstanceRecord(block, block->current_figure);
  if (record != nullptr && record->idle_enabled == 0)
    return "Nothing done: the application switched idle processing off";
  if (record != nullptr && record->idle_state != kIdleOn)
    return "Nothing done: idle processing is off";
  return "Nothing done: the idle handler is not due yet";
}

// "rc N TEXT": the result code of a command line and its text (answer_text,
// when given, for 10200).
void PrintCode(ZvMemoryBlock* block, int rc, std::string_view line = {},
               const char* answer_text = nullptr) {
  const std::string_view command = line.substr(0, line.find(' '));
  if (const std::string unknown = UnknownCommandText(line, rc); !unknown.empty()) {
    std::printf("rc %d %s\n", rc, unknown.c_str());
    return;
  }
  if (rc == kBusy) {
    std::printf("rc %d %s\n", rc, BusyText(block, command));
    return;
  }
  if (rc == kNotHandled && answer_text != nullptr) {
    std::printf("rc %d %s\n", rc, answer_text);
    return;
  }
  for (const AnswerText& a : kAnswerTexts)
    if (a.code == rc) {
      std::printf("rc %d %s\n", rc, a.text);
      return;
    }
  char text[kFrameworkErrorTextBytes];
  const char* message = FrameworkErrorText(block, rc, text, sizeof text);
  // A code without a text of its own (10200: the event started nothing).
  const std::string bare = "Error " + std::to_string(rc);
  if (message != nullptr && message[0] != 0 && bare != message)
    std::printf("rc %d %s\n", rc, message);
  else
    std::printf("rc %d\n", rc);
}

// The commands that read or run the application's menus or save its data.
// The desktop program initialises and draws an application as it opens it,
// before any of these can be chosen; here they find the instance as that
// first draw leaves it.
constexpr std::string_view kAfterFirstDraw[] = {":menus", ":menu", ":import", ":export",
                                                ":zvd", ":zvapp"};

// The first draw of an instance not initialised yet. Only a failed
// initialisation is an error; a draw handler's error has been reported.
int EnsureInitialised(ZvMemoryBlock** block_ref, int32_t instance) {
  InstanceHandle h(block_ref, instance);
  const InstanceRecord* record = h.record();
  if (record == nullptr || record->initialised != 0) return kOk;
  const int rc = DispatchDraw(h);
  record = h.record();
  return record == nullptr || record->initialised != 0 ? kOk : rc;
}

int RunDriverCommand(DriverHost* host, std::string_view line) {
  const std::string_view name = line.substr(0, line.find(' '));
  if (std::find(std::begin(kAfterFirstDraw), std::end(kAfterFirstDraw), name) !=
      std::end(kAfterFirstDraw))
    if (const int rc = EnsureInitialised(host->app->block_ref(), host->app->block()->current_figure);
        rc != kOk)
      return rc;
  if (int rc = kOk; RunLayoutCommand(host->app->block_ref(), line, &rc)) return rc;
  if (int rc = kOk; RunMouseCommand(host->app->block_ref(), &host->last_paint, line, &rc,
                                    &host->answer_text))
    return rc;
  if (int rc = kOk; RunMenuCommand(host->app->block_ref(), line, &rc)) return rc;
  if (int rc = kOk; RunVariableCommand(host->app->block_ref(), line, &rc)) return rc;
  if (int rc = kOk; RunExportCommand(host->app->block_ref(), line, &rc)) return rc;
  if (int rc = kOk; RunEventCommand(host->app->block_ref(), line, &rc)) return rc;
  if (name == ":help") {
    PrintHelp();
    return kOk;
  }
  if (name == ":mem") return CommandMem(host->app->block());
  if (name == ":work") return CommandWork(host->app->block());
  if (name == ":load") {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return kZvBlockExpected;
    return LoadAndReport(host, std::string(line.substr(space + 1)));
  }
  if (name == ":answer" || name == ":cancel") return QueueDriverAnswer(host, line);
  if (name == ":records") return CommandRecords(host->app->block());
  if (name == ":dl")
    return CommandDisplayList(host->app->block(), line.substr(std::min(line.size(), name.size() + 1)));
  if (name == ":paint")
    return CommandPaint(host->app->block_ref(), &host->last_paint, line.substr(name.size()));
  if (name == ":check") {
    const int rc = CheckApplication(host->app->block(), host->app->block()->current_figure);
    return rc == 1 ? kOk : rc;
  }
  bool handled = false;
  if (const int rc = RunImageCommand(host, name, line, &handled); handled) return rc;
  return kErrNotSupported;
}

// One line: a driver command or a command line. 0 or the error code.
int RunLine(DriverHost* host, const std::string& line) {
  g_interrupted = 0;  // a Ctrl+C typed at the prompt does not stop the next line
  int rc;
  if (!line.empty() && line[0] == ':') {
    host->answer_text = nullptr;
    rc = RunDriverCommand(host, line);
    if (rc != kOk) PrintCode(host->app->block(), rc, line, host->answer_text);
  } else {
    rc = ExecuteCommandText(host->app->block_ref(), line.data(), static_cast<int32_t>(line.size()));
  }
  std::fflush(stdout);
  return rc;
}

// Loads APP (or restores the image) and runs the -e text or the lines of
// standard input; the exit status.
int RunDriver(DriverHost* host, const ApplicationHostOptions& options, const char* app,
              const char* image, const std::string& text, bool has_text);

int Usage() {
  std::fprintf(stderr,
               "usage: zvrun [--block-bytes N] [--max-bytes N] [--max-depth N] [--no-fast-paths]\n"
               "             [--path-counts] [--image FILE | APP] [-e TEXT]\n"
               "zvrun --help lists the driver commands\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpProgramOutput("zvrun");
  ApplicationHostOptions options = DriverHostOptions();
  std::string text;
  bool has_text = false;
  const char* image = nullptr;
  std::vector<const char*> apps;
  ProgramOptions arguments;
  arguments.Size("--block-bytes", &options.block_bytes, kZvMinBlockBytes, size_t{1} << 40);
  arguments.Size("--max-bytes", &options.max_bytes, kZvMinBlockBytes, size_t{1} << 40);
  size_t max_depth = kDefaultMaxCallDepth;
  arguments.Size("--max-depth", &max_depth, 1, kMaxCallDepthLimit);
  arguments.Text("--image", &image);
  arguments.Lines("-e", &text, &has_text);
  bool help = false;
  arguments.Flag("--help", &help);
  bool no_fast_paths = false, path_counts = false;
  arguments.Flag("--no-fast-paths", &no_fast_paths);
  arguments.Flag("--path-counts", &path_counts);
  arguments.Operands(&apps, 1);
  if (!arguments.Parse(argc, argv)) return Usage();
  if (help) {
    PrintHelp();
    return 0;
  }
  options.max_call_depth = static_cast<int32_t>(max_depth);
  if (no_fast_paths) TurnFastPathsOff();
  const char* app = apps.empty() ? nullptr : apps[0];
  if (options.max_bytes != 0 && options.max_bytes < options.block_bytes)
    options.max_bytes = options.block_bytes;
  DriverHost host;
  if (const int rc = SetUpDriverHost(&host, options); rc != kOk) {
    std::fprintf(stderr, "zvrun: the memory block could not be set up (%d)\n", rc);
    return 1;
  }
  const int status = RunDriver(&host, options, app, image, text, has_text);
  if (path_counts) PrintPathCounts(BlockEngine(host.app->block()), stderr);
  return status;
}

namespace {

int RunDriver(DriverHost* host_ref, const ApplicationHostOptions& options, const char* app,
              const char* image, const std::string& text, bool has_text) {
  DriverHost& host = *host_ref;
  bool failed = false;
  if (app != nullptr) {
    if (const int rc = LoadAndReport(&host, app); rc != kOk) {
      PrintCode(host.app->block(), rc);
      std::fflush(stdout);
      failed = true;
    }
  } else if (const int rc = StartFromImage(&host, options, image); rc != kOk) {
    PrintCode(host.app->block(), rc);
    std::fflush(stdout);
    return 1;
  }
  SetAbortTestCallback(host.app->block(), &StopRequested, 0);
  std::signal(SIGINT, &OnInterrupt);
  if (has_text) {
    const std::string& all = text;
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      if (end == all.size() && start == end && start > 0) break;  // after a final line end
      if (RunLine(&host, all.substr(start, end - start)) != kOk) failed = true;
      start = end + 1;
    }
    return failed ? 1 : 0;
  }
  const bool tty = isatty(0) != 0;
  std::string line;
  for (;;) {
    if (tty) {
      ShowPrompt(host.app->block());
      std::fflush(stderr);
    }
    if (!std::getline(std::cin, line)) break;
    if (RunLine(&host, line) != kOk) failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace
