#include "engine/interp/str2obj.h"

#include <cstring>

#include "engine/compiler/command_text.h"
#include "engine/core/arg_signature.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/interpreter_loop.h"

namespace kvx {

namespace {

// 16-bit units of a text argument; the empty matrix counts as empty text.
bool ReadUnits(EngineContext* ctx, int32_t depth, const char16_t** units, int64_t* count) {
  *units = nullptr;
  *count = 0;
  if (!IsChar(ctx, depth)) {
    int64_t n = 0;
    return IsPlainMatrix(ctx, depth) && GetDims(ctx, depth, DimsOut{nullptr, nullptr, 0, &n}) == kOk &&
           n == 0;
  }
  int32_t size = 0;
  bool is_unsigned = false;
  uint8_t* data = nullptr;
  if (GetIntArray(ctx, depth, DimsOut{nullptr, nullptr, 0, count}, &size, &is_unsigned, &data) != kOk)
    return false;
  *units = reinterpret_cast<const char16_t*>(data);
  return true;
}

char16_t UnitAt(const char16_t* p, int64_t k) {
  char16_t c;
  std::memcpy(&c, p + k, sizeof c);
  return c;
}

bool SeparatorAt(const char16_t* text, int64_t at, const char16_t* sep, int64_t n) {
  for (int64_t k = 0; k < n; ++k)
    if (UnitAt(text, at + k) != UnitAt(sep, k)) return false;
  return true;
}

// Appends text[from, from + n) to the list on top as a char row.
int AppendPiece(EngineContext* ctx, int64_t from, int64_t n) {
  char16_t* out = nullptr;
  if (int e = PushCharRow(ctx, static_cast<int32_t>(n), &out)) return e;
  const char16_t* text = nullptr;
  int64_t count = 0;
  if (!ReadUnits(ctx, 3, &text, &count)) return kErrWrongType46;
  std::memcpy(out, text + from, static_cast<size_t>(n) * sizeof(char16_t));
  return AppendListElement(ctx, 0);
}

}  // namespace

int BuiltinStr2obj(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin != 1) return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  if (!IsChar(ctx, 0)) return kErrWrongType46;
  // The compiler reads text in the native encoding, as it reads files: a
  // text narrowed to 8 bits would lose every character beyond ASCII where
  // that encoding is UTF-8.
  char* text = nullptr;
  int length = 0;
  if (int e = GetNativeText(ctx, 0, false, &text, &length)) return e;
  const int wanted = nargout < 1 ? 1 : nargout;

  uint32_t saved[2];
  SaveCodePosition(ctx, saved);
  const int32_t caller_frame = ctx->current_frame;
  int values = 0;
  if (int e = CompileTextInCallerScope(ctx, text, length, &values)) {
    RestoreCodePosition(ctx, saved);
    return e;
  }
  int e = kOk;
  if (values > wanted) e = kErrTooFewArgout;
  else if (values < wanted) e = kErrTooManyArgout;
  else if (!IsDataOnlyCode(ctx)) e = kErrBadArg;
  if (e == kOk) {
    ctx->error_function = -1;
    ctx->error_line = 0;
    ctx->error_callee_name[0] = 0;
    e = ExecuteBytecode(ctx, 0);
  }
  // A refused text, or a run that failed part-way, leaves the text's frame
  // (and whatever the run pushed in it); none of it may outlive the call.
  if (e != kOk && ctx->current_frame > caller_frame) UnwindFrames(ctx, caller_frame + 1);
  RestoreCodePosition(ctx, saved);
  if (e != kOk) return e;
  DropValues(ctx, wanted, 1);
  ReverseValues(ctx, wanted);
  return kOk;
}

int BuiltinSplit(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin != 2) return nargin < 2 ? kErrTooFewArgin : kErrTooManyArgin;
  const char16_t* text = nullptr;
  const char16_t* sep = nullptr;
  int64_t length = 0, sep_length = 0;
  if (!ReadUnits(ctx, 1, &text, &length) || !ReadUnits(ctx, 0, &sep, &sep_length))
    return kErrWrongType46;
  if (int e = PushEmptyList(ctx)) return e;
  int64_t p = 0;
  while (p < length) {
    // The list on top grows with every piece: read the texts anew.
    if (!ReadUnits(ctx, 2, &text, &length) || !ReadUnits(ctx, 1, &sep, &sep_length))
      return kErrWrongType46;
    int64_t found = -1;
    if (sep_length > 0) {
      for (int64_t at = p; at + sep_length <= length; ++at) {
        if (SeparatorAt(text, at, sep, sep_length)) {
          found = at;
          break;
        }
      }
    }
    if (found < 0) {
      if (int e = AppendPiece(ctx, p, length - p)) return e;
      break;
    }
    if (found > p) {
      if (int e = AppendPiece(ctx, p, found - p)) return e;
    }
    p = found + sep_length;
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

}  // namespace kvx
