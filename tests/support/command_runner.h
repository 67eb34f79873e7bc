// Runs command text as the drivers do: compiled, then run again while it
// suspends or asks to be run again; after an uncaught error the frames of
// the run are unwound to the base workspace. It needs the interpreter, so it
// is inline here rather than in the support library.
#pragma once

#include <cstdint>
#include <string>

#include "engine/compiler/command_text.h"
#include "engine/core/call_frame.h"
#include "engine/core/error_codes.h"
#include "engine/interp/interpreter_loop.h"

namespace kvx::testing {

inline int RunCommandLine(EngineContext* ctx, const std::string& text) {
  int rc = ExecuteCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()), true);
  if (rc == kErrSuspended) {
    do rc = ExecuteBytecode(ctx, 0);
    while (rc == kErrSuspended || rc == kErrRunAgain);
  }
  if (rc != kOk) UnwindFrames(ctx, 0);
  return rc;
}

}  // namespace kvx::testing
