// Help on functions from the comment lines under their headers and from help
// files (".hlp" beside the libraries). No engine table holds the built-in;
// a host offers it.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// help [name]: the two usage lines without a name; the help comment of a
// user function, or the entry of a help file (the function's library's,
// then "KVX", then "other"); "Sorry, no help about " name otherwise.
[[nodiscard]] int BuiltinHelp(EngineContext* ctx, int nargin, int nargout, uintptr_t);

// lookfor key: every function whose name or short description (its second
// help line) holds the key, ignoring case, as formatted entry lines on
// channel 4 unless fd is given.
[[nodiscard]] int BuiltinLookfor(EngineContext* ctx, int nargin, int nargout, uintptr_t);
// Searches the libraries of the function table, the help files of the
// registered libraries, "KVX" and "other"; true when an entry matched.
bool LookforAll(EngineContext* ctx, int32_t fd, const char* key, int32_t key_length);

// The position just past a function's header line and its "..." continuation
// lines and the line ends after them.
int32_t SkipHeaderLines(const char* text, int32_t length);

// Writes the help comment at pos (lines starting with "%" or "//", or a "/*"
// block) on fd without their markers; false when there is none.
bool WriteHelpComment(EngineContext* ctx, int32_t fd, const char* text, int32_t length,
                      int32_t pos);

// An entry of a help file: its name, optional class and where the name ends.
struct HelpEntryName {
  const char* name = nullptr;
  int32_t name_length = 0;
  const char* class_name = nullptr;
  int32_t class_length = 0;
  int32_t end = 0;
};
// The next entry after the one at *pos (-1: from the start); false at the end.
bool NextHelpEntry(const char* text, int32_t length, int32_t* pos, HelpEntryName* out);
// Position of the first "%", "//" or "/*" at or after pos, -1 when none.
int32_t SkipToComment(const char* text, int32_t length, int32_t pos);

// In a help-file text, the position of the comment of the entry named name
// (an entry starts at column 1 of a line that is not the first; an entry
// "class::name" serves the class's constructor), -1 when none.
int32_t FindHelpEntry(const char* text, int32_t length, const char* name);

}  // namespace kvx
