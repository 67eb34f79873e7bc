/*
 * Finds, reads and removes marker/value pairs among a built-in's inputs on the value stack. Depth
 * 0 is the top, so the first input lies at n - 1 and a marker at depth d has its value at d - 1.
 * Taking a pair shifts the deeper inputs, so depths found earlier must be looked up again and the
 * caller must lower its input count by 2.
 */
#include "engine/core/named_args.h"

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {

int PushNamedArgMarker(EngineContext* ctx, int32_t name_id) {
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, true)) return rc;
  AppendValue(ctx, kFlagNamedArg, 0, static_cast<uint32_t>(name_id));
  return kOk;
}

bool IsNamedArgMarker(EngineContext* ctx, int depth) {
  return IsNamedArgValue(ReadDescriptor(ctx, depth));
}

bool HasNamedArgs(EngineContext* ctx, int n) {
  for (int d = n - 1; d >= 1; --d) {
    if (IsNamedArgMarker(ctx, d)) return true;
  }
  return false;
}

int FindNamedArg(EngineContext* ctx, int n, int32_t name_id) {
  if (name_id == 0) return -1;
  // Stops at depth 1 because a marker at 0 would have no value above it.
  for (int d = n - 1; d >= 1; --d) {
    const ValueDescriptor v = ReadDescriptor(ctx, d);
    if (IsNamedArgValue(v) && static_cast<int32_t>(v.aux) == name_id) return d - 1;
  }
  return -1;
}

namespace {

// Finds the named argument, reads it with `read` and removes the pair.
template <typename Read>
int TakeNamedArg(EngineContext* ctx, int n, int32_t name_id, Read read) {
  const int depth = FindNamedArg(ctx, n, name_id);
  if (depth < 0) return kErrUnknownNamedArg;
  // The value is read while the pair still stands, since depth is valid only until the drop.
  const int err = read(depth);
  if (err != kOk) return err;
  DropValues(ctx, depth, 2);
  return kOk;
}

}  // namespace

int TakeNamedArgReal(EngineContext* ctx, int n, int32_t name_id, double* out) {
  return TakeNamedArg(ctx, n, name_id, [&](int d) { return GetRealScalar(ctx, d, out); });
}

int TakeNamedArgInt(EngineContext* ctx, int n, int32_t name_id, bool unsigned_range,
                    int32_t* out) {
  return TakeNamedArg(ctx, n, name_id,
                      [&](int d) { return GetIntScalar(ctx, d, unsigned_range, out); });
}

int TakeNamedArgBool(EngineContext* ctx, int n, int32_t name_id, uint8_t* out) {
  return TakeNamedArg(ctx, n, name_id, [&](int d) { return GetBool(ctx, d, out); });
}

void MoveNamedArgsToTop(EngineContext* ctx, int n) {
  int gathered = 0;
  int d = n - 1;
  for (;;) {
    while (d > gathered && !IsNamedArgMarker(ctx, d)) --d;
    if (d <= gathered) return;
    int p = 2;
    while (d - p > gathered && IsNamedArgMarker(ctx, d - p)) p += 2;
    // Brings the run of p values to the top; for a, marker, v, b the result is a, b, marker, v.
    // The inputs above the run sink by p, so the scan resumes at the same d.
    RotateValues(ctx, d + 1, p);
    gathered += p;
  }
}

int TakeFdArgument(EngineContext* ctx, int* nargin, int32_t* fd) {
  if (!HasNamedArgs(ctx, *nargin)) return kOk;
  const int32_t fd_id = ctx->standard_name_ids[kStdNameFd];
  if (FindNamedArg(ctx, *nargin, fd_id) >= 0) {
    if (const int rc = TakeNamedArgInt(ctx, *nargin, fd_id, true, fd); rc != kOk) return rc;
    *nargin -= 2;
  }
  // A second "fd" pair also ends here as unknown, because only the first was taken.
  return HasNamedArgs(ctx, *nargin) ? kErrUnknownNamedArg : kOk;
}

}  // namespace kvx
