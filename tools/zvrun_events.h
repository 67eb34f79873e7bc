// zvrun's commands for the events the desktop program delivers besides the
// mouse: a key as the figure view hands it to the framework (":keydown"),
// a standard menu command by its code or name (":command") and one step of
// the view's idle timer (":idle").
#pragma once

#include <string>
#include <string_view>

#include "app/store/zv_memory.h"

namespace kvx {

// ":keydown K": K is one character, "up", "down", "left", "right" or a
// code (a number); the key goes through the keydown dispatch.
// ":command C": C is a command code or name ("scale/zoom-in"); the command
// runs, then the redraw it asked for.
// ":idle": one tick of the idle timer.
// False when the line is none of them, else true with its code.
bool RunEventCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc);

// The text for code rc of a ":command" line whose C is no standard menu
// command (an unknown name, or a code without action); empty otherwise.
std::string UnknownCommandText(std::string_view line, int rc);

// The names ":command" takes, as lines of the help text.
std::string MenuCommandNamesHelp();

}  // namespace kvx
