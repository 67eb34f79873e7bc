/*
 * Turns a typed event line into a call on the current figure's handlers. RunEventCommand splits
 * the line at its first space, parses the rest and passes one instance handle on to the keydown or
 * menu code, with the result coming back through rc. UnknownCommandText takes the same line
 * together with that result and parses the argument again, to tell a name nobody knows from a
 * command that ran and failed.
 */
#include "tools/zvrun_events.h"

#include <cstring>
#include <string>

#include "app/handlers/draw_dispatch.h"
#include "app/handlers/idle_handlers.h"
#include "app/handlers/special_variables.h"
#include "app/menus/keydown_handlers.h"
#include "app/menus/menu_commands.h"
#include "app/store/instance_handle.h"
#include "app/store/framework_errors.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "engine/core/number_format.h"

namespace kvx {

namespace {

// The key of ":keydown": a character, an arrow's name or a code.
bool ParseKey(std::string_view text, uint16_t* key) {
  static constexpr struct {
    std::string_view name;
    uint16_t code;
  } kArrows[] = {{"up", kKeyUp}, {"down", 0xF701}, {"left", 0xF702}, {"right", kKeyRight}};
  for (const auto& a : kArrows)
    if (text == a.name) {
      *key = a.code;
      return true;
    }
  // A single character is taken as itself before numbers are tried, so "7" is the character with
  // code 55, not code 7.
  if (text.size() == 1) {
    *key = static_cast<unsigned char>(text[0]);
    return true;
  }
  const std::string s(text);
  int position = 0;
  double v = 0;
  // The number must use up the whole text. The range test is negated so that NaN fails it too, and
  // a fraction is cut off: 65.5 gives 65.
  if (!ParseNumber(s.c_str(), static_cast<int>(s.size()), &position, &v) ||
      position != static_cast<int>(s.size()) || !(v >= 1 && v <= 0xFFFF))
    return false;
  *key = static_cast<uint16_t>(v);
  return true;
}

// Zero means no such command. Text that is wholly a number is never looked up as a name, so
// "100001" gives 0 at once, while "12x" goes to the name lookup.
int32_t CommandCode(std::string_view text) {
  const std::string s(text);
  int position = 0;
  double v = 0;
  if (ParseNumber(s.c_str(), static_cast<int>(s.size()), &position, &v) &&
      position == static_cast<int>(s.size()))
    return v >= 1 && v <= 100000 ? static_cast<int32_t>(v) : 0;
  return MenuCommandCode(s.data(), static_cast<int32_t>(s.size()));
}

std::string_view CommandArgument(std::string_view line) {
  const size_t space = line.find(' ');
  return space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
}

}  // namespace

std::string UnknownCommandText(std::string_view line, int rc) {
  if (line.substr(0, line.find(' ')) != ":command") return {};
  const std::string_view argument = CommandArgument(line);
  // kErrBadArg counts only when the argument has no code either; a known command that returns it
  // gets no text here.
  const bool unknown = (rc == kErrBadArg && CommandCode(argument) == 0) || rc == kMenuNoAction;
  if (!unknown) return {};
  if (argument.empty()) return "Missing command: zvrun --help (or :help) lists the command names";
  return "Unknown command '" + std::string(argument) +
         "': zvrun --help (or :help) lists the command names";
}

std::string MenuCommandNamesHelp() {
  std::string text = "Names of :command (ASCII case ignored), and layout/RxC for R and C 1 to 4:\n";
  size_t width = 0;
  for (int32_t i = 0; const char* name = MenuCommandNameAt(i); ++i) {
    // The 1 is the separating space: at width 70 an 8-letter name still fits (79), a 9-letter one
    // starts a new line. A line that is still empty takes its name whatever the length.
    if (width > 0 && width + 1 + std::strlen(name) > 79) {
      text.push_back('\n');
      width = 0;
    }
    text.append(width == 0 ? "  " : " ").append(name);
    width += (width == 0 ? 2 : 1) + std::strlen(name);
  }
  text.push_back('\n');
  return text;
}

bool RunEventCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc) {
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
  if (name != ":keydown" && name != ":command" && name != ":idle") return false;
  const int32_t instance = (*block_ref)->current_figure;
  // The instance is named once for the command and handed down.
  InstanceHandle h(block_ref, instance);
  // Checked before the argument is parsed, so a missing instance wins over a bad key or command.
  if (h.record() == nullptr) {
    *rc = kZvNonexistentInstance;
    return true;
  }
  if (name == ":keydown") {
    uint16_t key = 0;
    *rc = ParseKey(rest, &key) ? DispatchKeydown(h, key) : kErrBadArg;
  } else if (name == ":command") {
    const int32_t code = CommandCode(rest);
    *rc = code == 0 ? kErrBadArg : ExecMenuCommand(h, code);
    // As the desktop program does after a command: the framework's pending
    // requests, then the redraw the command asked for.
    if (*rc == kOk) *rc = ProcessPendingRequests(block_ref);
    // Looked up again after the command and the pending requests have run, and tested for null,
    // instead of relying on the check made before them.
    const InstanceRecord* record = h.record();
    if (*rc == kOk && record != nullptr && (record->flags & kInstanceRedrawRequested) != 0)
      *rc = DispatchDraw(h);
  } else {
    *rc = RunIdleTick(block_ref, instance);
  }
  return true;
}

}  // namespace kvx
