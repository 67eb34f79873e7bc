/*
 * Lists the engine's debugging, profiling and help commands in one constant table. The first row
 * names the library, the following rows tie a command name to the function that runs it, and an
 * empty entry closes the list. The accessor returns only a pointer, with no length, so a reader
 * has to stop at that empty entry.
 */
#include "engine/api/developer_library.h"

#include "engine/interp/debugger_commands.h"
#include "engine/interp/help.h"
#include "engine/interp/profiler.h"

namespace kvx {
namespace {

// Add new commands between the library row and the empty entry.
const LibraryEntry kDeveloperTable[] = {
    LibraryRow(RowKind::kLibrary, "kvxdev"),
    LibraryRow(RowKind::kBuiltin, "dbstack", {0, 1, 0, 1}, &DebugStackCommand),
    LibraryRow(RowKind::kBuiltin, "keyboard", {}, &DebugSuspendCommand),
    LibraryRow(RowKind::kBuiltin, "dbstop", {0, 2, 0, 0}, &DebugStopCommand),
    LibraryRow(RowKind::kBuiltin, "dbclear", {0, 2, 0, 0}, &DebugClearCommand),
    LibraryRow(RowKind::kBuiltin, "dbstatus", {0, 1, 0, 0}, &DebugStatusCommand),
    LibraryRow(RowKind::kBuiltin, "dbcont", {}, &DebugContinueCommand),
    LibraryRow(RowKind::kBuiltin, "dbstep", {0, 1, 0, 0}, &DebugStepCommand),
    LibraryRow(RowKind::kBuiltin, "dbquit", {}, &DebugQuitCommand),
    LibraryRow(RowKind::kBuiltin, "dbtype", {0, kAnyNamedCount, 0, 1}, &DebugTypeCommand),
    LibraryRow(RowKind::kBuiltin, "dbtrace", {1, 3, 0, 0}, &DebugTraceCommand),
    LibraryRow(RowKind::kBuiltin, "profile", {0, 2, 0, 1}, &ProfileCommand),
    LibraryRow(RowKind::kBuiltin, "help", {0, kAnyNamedCount, 0, 1}, &BuiltinHelp),
    LibraryRow(RowKind::kBuiltin, "lookfor", {1, kAnyNamedCount, 0, 0}, &BuiltinLookfor),
    LibraryEntry{},
};

}  // namespace

// The table has static lifetime: the pointer stays valid and must not be freed.
const LibraryEntry* DeveloperLibraryTable() { return kDeveloperTable; }

}  // namespace kvx
