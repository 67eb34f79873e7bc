// The programs' standard output at exit: flushed and closed, and a write
// that failed on the way (a full disk, a closed pipe, a device that refuses)
// reported, never an exit status of success.
#pragma once

namespace kvx {

// Called first in main: at exit, after everything else that may still write,
// standard output is flushed and closed; when any of its writes failed,
// "PROGRAM: standard output could not be written: REASON" goes to standard
// error and the exit status becomes 1.
void CheckStandardOutputAtExit(const char* program);

}  // namespace kvx
