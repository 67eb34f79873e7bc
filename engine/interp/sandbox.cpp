// The sandbox and its built-ins.
#include "engine/interp/sandbox.h"

#include <cstring>

#include "engine/compiler/command_text.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/name_table.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/function_values.h"
#include "engine/interp/name_resolution.h"

namespace kvx {

int BuiltinSandbox(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin < 1 || nargin > 2 || nargout > 1) return kErrBadArg;
  if (nargin == 2 && !IsStruct(ctx, 0)) return kErrWrongType46;
  if (int rc = CheckNotSandboxed(ctx)) return rc;
  const int32_t textDepth = nargin - 1;
  if (!IsChar(ctx, textDepth)) return kErrWrongType46;
  if (nargout < 0) {
    // The void marker goes below all the inputs.
    if (int rc = PushVoid(ctx)) return rc;
    RotateValues(ctx, nargin + 1, nargin);
  }
  const char* text = nullptr;
  int32_t length = 0, words = 0;
  int rc = StashTextAtDataEnd(ctx, textDepth, &text, &length, &words);
  if (rc != kOk) {
    if (nargout < 0) DropValues(ctx, nargin, 1);
    return rc;
  }
  CommandTextOptions o;
  o.outputs = nargout == 1 ? 1 : 0;
  o.workspace = nargin == 2;
  o.library = GetCurrentLibrary(ctx);
  o.new_frame = true;
  o.always_defer = true;
  o.save_caller = true;
  rc = CompileCommandText(ctx, text, length, o);
  ctx->data_capacity += words;
  if (rc != kOk) return KeepTextCompileError(ctx, rc);
  if ((rc = EnterSandboxFrame(ctx)) != kOk) return rc;
  int32_t* f = CurrentFrame(ctx);
  // A frame without variables lets names through to its caller's: the text's
  // frame always has one (unnamed, never bound), so that a name it does not
  // define is looked up nowhere else.
  if (f[kFrameVariables] == 0) {
    if (f[kFrameCapacity] < 1) return kErrStackOverflow;
    f[kFrameHeaderWords] = kUnboundSlot;
    f[kFrameVariables] = 1;
    NoteFrameNamesChanged(ctx);
  }
  return kOk;
}

// Sets the trusted flag of the function's block and clears its sandboxed
// one. Its frames then run unsandboxed wherever it is called from, also
// from sandboxed code or as a thread started there, and so does every
// function it calls that is not marked sandboxed itself: it has every right
// of unsandboxed code. Only function values made by sandboxed code stay
// sandboxed when it calls them. A trusted function must therefore check
// what it receives: a name it calls or evaluates (feval, builtin, str2fun,
// eval) runs with its rights; a function value the sandbox did not make
// (one from the sandbox's struct of variables, or made by another trusted
// function) runs unsandboxed; an object may be of any class with any
// fields (class(struct(...), name) works anywhere), and the methods it
// reaches run with the trusted function's rights.
int BuiltinSandboxtrust(EngineContext* ctx, int nargin, int nargout, uintptr_t) {
  if (nargin != 1) return kErrBadArg;
  if (int rc = CheckNotSandboxed(ctx)) return rc;
  char name[kMaxCalleeNameLength + 1];
  int32_t library = GetCurrentLibrary(ctx);
  const ValueDescriptor d = ReadDescriptor(ctx, 0);
  if (IsBlockValue(d) && d.aux == kBlockFunctionRef) {
    const char* text = nullptr;
    int32_t n = 0;
    GetFunctionReferenceName(ctx, ValueBytes(ctx, 0), &text, &n);
    if (n > kMaxCalleeNameLength) return kErrUndefFun;
    std::memcpy(name, text, static_cast<size_t>(n));
    name[n] = 0;
    int16_t lib = 0;
    std::memcpy(&lib, ValueBytes(ctx, 0) + 2, 2);
    library = lib;
  } else {
    int n = 0;
    int rc = CopyTextToBuffer(ctx, 0, name, kMaxCalleeNameLength, &n);
    if (rc == kErrObjTooLarge) return RaiseErrorCode(ctx, kErrUndefFun, -1, 0, -1, "");
    if (rc != kOk) return kErrWrongType46;
    if (int e = CheckNoNulInName(name, n)) return e;
    name[n] = 0;
  }
  if (library < 0) library = 0;
  const int32_t index =
      FindQualifiedFunction(ctx, name, static_cast<int32_t>(std::strlen(name)), library);
  if (index < 0) return RaiseErrorCode(ctx, kErrUndefFun, -1, 0, -1, name);
  PopValue(ctx);
  if (DefinitionTable(ctx)[index].code <= 0) {
    const int rc = CompileOnDemand(ctx, index, nullptr, 0, true, 0, false);
    if (rc != kOk) return rc;
    if (DefinitionTable(ctx)[index].code <= 0) return kErrUndefFun;
  }
  uint16_t* block = CodeBase(ctx) + DefinitionTable(ctx)[index].code;
  block[kBlockFlagsWord] = static_cast<uint16_t>(
      (block[kBlockFlagsWord] | kBlockTrusted) & ~static_cast<uint16_t>(kBlockSandboxed));
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kvx
