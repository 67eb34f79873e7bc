// The "!threads" library table.
#include "engine/interp/threads.h"

namespace kvx {

namespace {

// Callable from sandboxed code too: the entries follow a "!" marker.
const LibraryEntry kThreadTable[] = {
    LibraryRow(RowKind::kLibrary, "threads"),
    LibraryRow(RowKind::kBuiltin, "threadnew", {1, kAnyNamedCount, 0, 1}, &BuiltinStartThread),
    LibraryRow(RowKind::kBuiltin, "threadkill", {1, 1, 0, 0}, &BuiltinKillThread),
    LibraryRow(RowKind::kBuiltin, "threadsleep", {1, 2, 0, 0}, &BuiltinSleepThread),
    LibraryRow(RowKind::kBuiltin, "threadset", {0, kAnyNamedCount, 0, 1},
               &BuiltinMakeThreadOptions),
    LibraryRow(RowKind::kBuiltin, "semaphorenew", {0, 0, 0, 1}, &BuiltinNewSemaphore),
    LibraryRow(RowKind::kBuiltin, "semaphoredelete", {1, 1, 0, 0}, &BuiltinDeleteSemaphore),
    LibraryRow(RowKind::kBuiltin, "semaphorelock", {1, 1, 0, 1}, &BuiltinLockSemaphore),
    LibraryRow(RowKind::kBuiltin, "semaphoreunlock", {1, 1, 0, 0}, &BuiltinUnlockSemaphore),
    LibraryEntry{},
};

}  // namespace

// The array has static storage, so the pointer stays valid while the program runs and the caller
// frees nothing. No count goes with it: the empty entry closes the table, so new rows belong
// before it. The input limits agree with the built-ins' own checks, as threadsleep's 1 and 2 do.
const LibraryEntry* ThreadLibraryTable() { return kThreadTable; }

}  // namespace kvx
