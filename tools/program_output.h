// The programs' output: a write that fails (a full disk, a file-size limit,
// a device that refuses) is an error the program reports, never the end of
// the program nor an exit status of success.
#pragma once

namespace kvx {

// Called first in main. A write past the file-size limit fails (EFBIG) as
// any other failed write, instead of ending the program (SIGXFSZ ignored),
// so the file it replaces is kept and the failure reported. At exit, after
// everything else that may still write, standard output is flushed and
// closed; when any of its writes failed, "PROGRAM: standard output could
// not be written: REASON" goes to standard error and the exit status
// becomes 1.
void SetUpProgramOutput(const char* program);

}  // namespace kvx
