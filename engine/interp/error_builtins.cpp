/*
 * Raises, reports and reads back errors through the value stack, where depth 0 is the last
 * argument and depth n - 1 the first. Failure travels as an int code, with 0 for success, while
 * the message text goes into the error record kept in ctx. BuiltinError does the formatting and
 * recording; BuiltinAssert and BuiltinRethrow rearrange the stack into its arguments and finish by
 * calling it. BuiltinLastError goes the other way, turning the stored state into text or a struct.
 */
#include "engine/interp/error_builtins.h"

#include <cstring>

#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/textio/printf_engine.h"

namespace kvx {

namespace {

constexpr size_t kIdentifierTextMax = 66;

// The colon is what tells an identifier from a message: "a:b" passes, while "failed" (no colon)
// and "a: b" (a space) do not.
bool IsIdentifierText(const char* t, size_t n) {
  if (n == 0 || n > kIdentifierTextMax) return false;
  bool colon = false;
  for (size_t i = 0; i < n; ++i) {
    char c = t[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == ':';
    if (!ok) return false;
    colon |= c == ':';
  }
  return colon;
}

// Checks the three-word descriptor in place, so the value is neither copied nor converted.
bool IsCharValue(EngineContext* ctx, int depth) {
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - 3 - 3 * depth;
  return IsBlockValue(d[kFlagsWord]) && d[kAuxWord] == kBlockCharArray;
}

// Takes the named argument throwAsCaller; any other named argument is 130.
int TakeThrowAsCaller(EngineContext* ctx, int* n, uint8_t* flag) {
  *flag = 0;
  int32_t id = ctx->standard_name_ids[kStdNameThrowAsCaller];
  if (FindNamedArg(ctx, *n, id) >= 0) {
    // The count then falls by two, since a named argument takes two stack values, its marker and
    // its value.
    int err = TakeNamedArgBool(ctx, *n, id, flag);
    if (err != 0) return err;
    *n -= 2;
  }
  if (HasNamedArgs(ctx, *n)) return kErrUnknownNamedArg;
  return 0;
}

}  // namespace

int BuiltinError(EngineContext* ctx, int nargin, int warning) {
  int n = nargin;
  uint8_t as_caller = 0;
  int err = TakeThrowAsCaller(ctx, &n, &as_caller);
  if (err != 0) return err;
  if (n < 1) return kErrTooFewArgin;
  int code = warning ? 0 : kErrUser;
  // A leading identifier ("a:b") selects the code.
  if (IsCharValue(ctx, n - 1)) {
    char id[kIdentifierTextMax + 2];
    int32_t len = 0;
    // Text too long for the buffer fails the copy and stays in place as the format.
    if (CopyTextToBuffer(ctx, n - 1, id, sizeof id, &len) == 0 &&
        IsIdentifierText(id, static_cast<size_t>(len))) {
      code = ErrorCodeFromId(ctx, id, static_cast<size_t>(len));
      // An identifier without a code of its own is interned, and its name id then serves as the
      // code.
      if (code == 0) {
        int32_t name_id = 0;
        err = InternName(ctx, id, len, kErrorIdentifierMax, &name_id);
        if (err != 0) {
          DropValues(ctx, 0, n);
          return err;  // the name table is full: report that, not a silent code
        }
        code = name_id;
      }
      // For ("a:b", "x %d", 3) the identifier is at depth 2; dropping it leaves n = 2 with the
      // format as first argument.
      DropValues(ctx, n - 1, 1);
      --n;
      if (n == 0) {
        if (!warning) {
          // No message: no record, and none of an earlier error is left.
          FreeVariableBlock(ctx, ctx->current_error_record);
          ctx->current_error_record = -1;
          ctx->throw_as_caller = as_caller;
          SetErrorLocation(ctx, code, 0);
          return code;
        }
        return 0;
      }
    }
  }
  // The formatted text is pushed as a char row above the arguments.
  err = FormatEngine(ctx, n, 0, nullptr, nullptr);
  // On failure n covers just the arguments; the formatted text is counted by the ++n further down.
  if (err != 0) {
    DropValues(ctx, 0, n);
    return err;
  }
  char* text = nullptr;
  int length = 0;
  err = GetText(ctx, 0, &text, &length);
  ++n;
  if (err != 0) {
    DropValues(ctx, 0, n);
    return err;
  }
  int result = 0;
  // An empty message raises nothing: the result stays 0, even after an identifier.
  if (length > 0) {
    if (warning) {
      (void)StreamWrite(ctx, 2, text, length);
      (void)StreamWriteEol(ctx, 2);
    } else {
      ctx->throw_as_caller = as_caller;
      RecordError(ctx, code, text, length, false);
      result = code;
    }
  }
  DropValues(ctx, 0, n);
  return result;
}

int BuiltinAssert(EngineContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  uint8_t cond = 0;
  int err = GetCondition(ctx, nargin - 1, &cond);
  if (err != 0) return err;
  if (cond) {
    DropValues(ctx, 0, nargin);
    return 0;
  }
  if (nargin == 1) {
    DropValues(ctx, 0, 1);
    return kErrAssert;
  }
  // With (cond, "x %d", 3) the condition at depth 2 is removed, and BuiltinError sees the other
  // two as its own arguments.
  DropValues(ctx, nargin - 1, 1);
  return BuiltinError(ctx, nargin - 1, 0);
}

int BuiltinLastError(EngineContext* ctx, int nargout, char selector) {
  char text[kPrintErrorBufferBytes];
  size_t len = 0;
  GetErrorText(ctx, ctx->error_code, false, text, sizeof text, &len);
  if (selector == 'l') {
    if (nargout > 2) return kErrTooManyArgout;
    // The identifier is pushed first so that the text, the first output, ends on top.
    if (nargout == 2) {
      int err = ErrorIdentifier(ctx, ctx->error_code);
      if (err != 0) return err;
    }
    return PushText(ctx, static_cast<int32_t>(len), text);
  }
  int code = ctx->error_code;
  // The record starts with its code stored as a double; without a record the current error code
  // supplies the identifier.
  if (ctx->last_error_record > 0) {
    double stored;
    std::memcpy(&stored, HeapBase(ctx) + ctx->last_error_record, 8);
    code = static_cast<int>(stored);
  }
  int32_t message_id = 0;
  int32_t identifier_id = 0;
  int err = InternName(ctx, "message", -1, 32, &message_id);
  if (err == 0) err = InternName(ctx, "identifier", -1, 32, &identifier_id);
  // Each value is pushed above the struct and then appended to it under its name id; after a
  // failure the remaining steps are skipped.
  if (err == 0) err = PushEmptyStruct(ctx);
  if (err == 0) err = PushText(ctx, static_cast<int32_t>(len), text);
  if (err == 0) err = AppendListElement(ctx, message_id);
  if (err == 0) err = ErrorIdentifier(ctx, code);
  if (err == 0) err = AppendListElement(ctx, identifier_id);
  return err;
}

int BuiltinRethrow(EngineContext* ctx, int nargin) {
  int n = nargin;
  uint8_t as_caller = 0;
  int err = TakeThrowAsCaller(ctx, &n, &as_caller);
  if (err != 0) return err;
  if (n < 1) return kErrTooFewArgin;
  if (n > 1) return kErrTooManyArgin;
  int32_t identifier_id = FindName(ctx, "identifier", -1);
  int32_t message_id = FindName(ctx, "message", -1);
  int pushed = 0;
  bool have_message = false;
  if (identifier_id != 0 && PushStructField(ctx, 0, identifier_id) == 0) {
    // An empty identifier is left out, so the message is not taken for one.
    char probe[8];
    int id_len = 0;
    // Only emptiness matters here, so an identifier too long for probe, such as "pkg:failure",
    // counts as present.
    int rc = IsCharValue(ctx, 0) ? CopyTextToBuffer(ctx, 0, probe, sizeof probe, &id_len) : kErrWrongType;
    if ((rc == 0 && id_len > 0) || rc == kErrObjTooLarge)
      ++pushed;
    else
      DropValues(ctx, 0, 1);
  }
  if (message_id != 0) {
    // The stored message is passed through "%s", so "%" and "\" survive.
    err = PushText(ctx, 2, "%s");
    if (err != 0) return err;
    // The struct lies below "%s" and the identifier, if pushed: depth 2 with one, 1 without.
    if (PushStructField(ctx, pushed + 1, message_id) == 0) {
      pushed += 2;
      have_message = true;
    } else {
      DropValues(ctx, 0, 1);
    }
  }
  if (pushed == 0 && !have_message) {
    DropValues(ctx, 0, 1);
    return kErrUndefField;
  }
  // TakeThrowAsCaller has consumed the option, so it is pushed again for BuiltinError to parse.
  if (as_caller) {
    err = PushNamedArgMarker(ctx, ctx->standard_name_ids[kStdNameThrowAsCaller]);
    if (err == 0) err = PushLogical(ctx, true);
    if (err != 0) return err;
    pushed += 2;
  }
  DropValues(ctx, pushed, 1);  // the struct
  return BuiltinError(ctx, pushed, 0);
}

}  // namespace kvx
