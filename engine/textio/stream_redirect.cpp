// The redirect built-in: lists and sets the redirection of fd 1 and fd 2.
#include <cstdint>

#include "engine/core/arg_signature.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/stream.h"
#include "engine/core/call_frame.h"

namespace kvx {
namespace {

// Writes "stdout (fd=1) -> fd=2 copy" and an end of line on fd 1.
int ListRedirect(EngineContext* ctx, int32_t fd) {
  // The table is indexed from zero, so fd 1 uses entry 0 and fd 2 uses entry 1.
  const RedirectionTable& t = ctx->redirection;
  int r = StreamWrite(ctx, kFdStdout, fd == kFdStdout ? "stdout (fd=" : "stderr (fd=", -1);
  // Each later write runs only while r is kOk, so the first failure ends the line and is the code
  // returned.
  if (r == kOk) r = StreamWriteNumber(ctx, kFdStdout, fd);
  if (r == kOk) r = StreamWrite(ctx, kFdStdout, ") -> fd=", -1);
  if (r == kOk) r = StreamWriteNumber(ctx, kFdStdout, t.target[fd - 1]);
  if (r == kOk && t.copy[fd - 1]) r = StreamWrite(ctx, kFdStdout, " copy", -1);
  if (r == kOk) r = StreamWriteEol(ctx, kFdStdout);
  return r;
}

// Raises "KVX:redirectLoop"; returns its code.
int RaiseRedirectLoop(EngineContext* ctx) {
  return RaiseErrorById(ctx, "KVX:redirectLoop", -1, "stdout <-> stderr redirection loop", -1);
}

}  // namespace

int BuiltinRedirect(EngineContext* ctx, int nargin, int nargout, uintptr_t /*selector*/) {
  if (int rc = CheckNotSandboxed(ctx)) return rc;
  if (CheckArgs(ctx, nargin, "[ii*") != kOk) return kErrWrongType46;
  uint8_t copy = 0;
  int32_t target = 0;
  int32_t fd = 0;
  int r = kOk;
  // Arguments come off the stack last first: copy, then target, then fd. With two arguments copy
  // stays 0.
  if (nargin >= 3) {
    // Inputs beyond the third are accepted and dropped.
    DropValues(ctx, 0, nargin - 3);
    if ((r = PopBool(ctx, &copy)) != kOk) return r;
  }
  if (nargin >= 2 && (r = PopIntScalar(ctx, 0, &target)) != kOk) return r;
  if (nargin >= 1 && (r = PopIntScalar(ctx, 0, &fd)) != kOk) return r;

  if (nargin >= 1 && fd != kFdStdout && fd != kFdStderr) return kErrBadFileID;
  if (nargin >= 2) {
    // fd is already known to be 1 or 2, so a sum of 3 means target is the other one and target - 1
    // is a valid index. For fd 1 and target 2, the loop exists if entry 1 already holds 1.
    if (fd + target == 3 && ctx->redirection.target[target - 1] == fd) {
      return RaiseRedirectLoop(ctx);
    }
    if ((r = StreamSetRedirect(ctx, fd, target, copy)) != kOk) return r;
  }

  // Without arguments both descriptors are reported, otherwise just fd, read after any change made
  // above.
  int32_t first = nargin >= 1 ? fd : kFdStdout;
  int32_t last = nargin >= 1 ? fd : kFdStderr;
  if (nargout >= 1) {
    double* re = nullptr;
    if ((r = PushMatrix(ctx, last - first + 1, 2, &re, nullptr)) != kOk) return r;
    for (int32_t d = first; d <= last; ++d) {
      // Each descriptor fills two adjacent elements, target then copy flag; when both are
      // reported, fd 2 lands in elements 2 and 3.
      re[2 * (d - first)] = ctx->redirection.target[d - 1];
      re[2 * (d - first) + 1] = ctx->redirection.copy[d - 1];
    }
    return kOk;
  }
  // A call that sets a redirection prints no listing.
  if (nargin < 2) {
    for (int32_t d = first; d <= last; ++d) {
      if ((r = ListRedirect(ctx, d)) != kOk) return r;
    }
  }
  return nargout == -1 ? PushVoid(ctx) : kOk;
}

}  // namespace kvx
