#include "engine/api/developer_library.h"

#include "engine/interp/debugger_commands.h"
#include "engine/interp/help.h"
#include "engine/interp/profiler.h"

namespace kvx {
namespace {

constexpr LibraryEntry Entry(BuiltinFunction fn, const char* name, int8_t min_in, int8_t max_in,
                             int8_t min_out, int8_t max_out) {
  return MakeLibraryEntry(fn, name, min_in, max_in, min_out, max_out);
}

const LibraryEntry kDeveloperTable[] = {
    Entry(nullptr, "!kvxdev", 0, 0, 0, 0),
    Entry(&DebugStackCommand, "dbstack", 0, 1, 0, 1),
    Entry(&DebugSuspendCommand, "keyboard", 0, 0, 0, 0),
    Entry(&DebugStopCommand, "dbstop", 0, 2, 0, 0),
    Entry(&DebugClearCommand, "dbclear", 0, 2, 0, 0),
    Entry(&DebugStatusCommand, "dbstatus", 0, 1, 0, 0),
    Entry(&DebugContinueCommand, "dbcont", 0, 0, 0, 0),
    Entry(&DebugStepCommand, "dbstep", 0, 1, 0, 0),
    Entry(&DebugQuitCommand, "dbquit", 0, 0, 0, 0),
    Entry(&DebugTypeCommand, "dbtype", 0, kAnyNamedCount, 0, 1),
    Entry(&DebugTraceCommand, "dbtrace", 1, 3, 0, 0),
    Entry(&ProfileCommand, "profile", 0, 2, 0, 1),
    Entry(&BuiltinHelp, "help", 0, kAnyNamedCount, 0, 1),
    Entry(&BuiltinLookfor, "lookfor", 1, kAnyNamedCount, 0, 0),
    LibraryEntry{},
};

}  // namespace

const LibraryEntry* DeveloperLibraryTable() { return kDeveloperTable; }

}  // namespace kvx
