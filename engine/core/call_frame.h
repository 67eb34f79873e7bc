// Call frames: the record of each running function (or workspace) laid
// inline on the descriptor stack, argument binding on entry, results on
// exit, unwinding after errors and the search for a catching try handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/function_block.h"

namespace kvx {

// Header words of a CallFrame (32-bit, signed unless noted).
enum FrameWord : int {
  kFrameCallerRegion = 0,   // code region to return to; 0 native entry; 6 base frame
  kFrameCallerOffset = 1,
  kFrameLink = 2,           // this index minus the previous frame's index
  kFrameTryRegion = 3,      // 0 when no try handler is active
  kFrameTryOffset = 4,
  kFrameTryDepth = 5,       // values above the frame's own values kept on catch
  kFrameOwnValues = 6,      // 1 for an inline function whose value stays on the stack
  kFrameSuspRegion = 7,     // suspended position for debugging; 0 none
  kFrameSuspOffset = 8,
  kFrameLibrary = 9,        // library of the running function; -1 base
  kFrameClass = 10,         // class name id of a running method; 0 otherwise
  kFrameVariables = 11,     // variable slots in use
  kFrameNargout = 12,       // results asked for; -1 unassigned with outputs, -2 without
  kFrameNargin = 13,        // arguments passed, named ones not counted
  kFrameOutputs = 14,       // varargout slot, or number of results to return
  kFrameCapacity = 15,      // 0 function frame; slots of a workspace frame
  kFrameResume = 16,        // low byte: re-enter the library built-in on leaving;
                            // the bits above: the frame's call depth
  kFrameSandbox = 17,
  kFrameLine = 18,          // current source line, -1 before the first
  kFrameFunction = 19,      // function-table index; -1 unknown; -2 inline
  kFrameDebug = 20,         // 0 running, 2 stop at next line, 3 stepping
  kFrameNames = 21,         // where the variable names are (see FrameNamesPointer)
};

inline constexpr int kFrameHeaderWords = 22;
inline constexpr int kFrameNameBytes = 32;
inline constexpr int kFrameNameWords = kFrameNameBytes / 4;
inline constexpr int32_t kBaseFrameRegion = 6;
inline constexpr int32_t kUnboundSlot = -1;
inline constexpr int kWorkspaceGrowSlots = 16;

// The line instruction (OpLine of the opcode table), first operand the function index.
inline constexpr int16_t kOpLine = 347;

// Words of the frame at index `frame` of the descriptor stack.
inline int32_t* FrameAt(EngineContext* ctx, int32_t frame) {
  return reinterpret_cast<int32_t*>(DescriptorBase(ctx)) + frame;
}
inline int32_t* CurrentFrame(EngineContext* ctx) {
  return ctx->current_frame < 0 ? nullptr : FrameAt(ctx, ctx->current_frame);
}

// Word 17 of a frame: 0 unsandboxed, nonzero sandboxed. The sandbox's own
// frame holds minus the heap block where the caller's last error and random
// streams wait (EnterSandboxFrame) until the frame is left
// (LeaveSandboxFrame); frames it calls inherit 1.
// Call depth of a frame (0 for none and the base frame), kept above the
// resume byte of word 16; a frame called from it has one more.
inline constexpr int kFrameDepthShift = 8;
inline int32_t FrameCallDepth(const int32_t* f) {
  return f == nullptr ? 0 : static_cast<int32_t>(static_cast<uint32_t>(f[kFrameResume]) >> kFrameDepthShift);
}
// Word 16 of a new frame called from `caller`.
inline int32_t NewFrameResumeWord(const int32_t* caller, bool resume) {
  return static_cast<int32_t>(static_cast<uint32_t>(FrameCallDepth(caller) + 1) << kFrameDepthShift) |
         (resume ? 1 : 0);
}

inline int32_t InheritedSandboxWord(const int32_t* caller) {
  return caller != nullptr && caller[kFrameSandbox] != 0 ? 1 : 0;
}

// The sandbox word a new frame of a function block whose flags word is
// `block_flags` gets: 0 for a trusted block, 1 for a sandboxed one (also an
// inline function made inside a sandbox), wherever it is called from; else
// the inherited word.
inline int32_t BlockSandboxWord(uint16_t block_flags, int32_t inherited) {
  if (block_flags & kBlockTrusted) return 0;
  if (block_flags & kBlockSandboxed) return 1;
  return inherited;
}

// Makes the current frame the sandbox's own: sandboxed, starting with a
// clear last error, and with the caller's last error and random streams kept
// aside for LeaveSandboxFrame.
[[nodiscard]] int EnterSandboxFrame(EngineContext* ctx);

// Gives the caller of the sandbox frame at index `frame` its random streams
// back, and when the frame returns its last error too; an error leaving the
// frame becomes the caller's last error instead.
void LeaveSandboxFrame(EngineContext* ctx, int32_t frame, bool returning);

// True when the running frame is sandboxed.
inline bool RunningSandboxed(EngineContext* ctx) {
  const int32_t* f = CurrentFrame(ctx);
  return f != nullptr && f[kFrameSandbox] != 0;
}

// 403 when the running frame is sandboxed, else 0. Every built-in that
// opens, writes, redirects or closes files or streams, or changes the
// function table, calls it first.
[[nodiscard]] inline int CheckNotSandboxed(EngineContext* ctx) {
  return RunningSandboxed(ctx) ? kErrSecViolation : kOk;
}

// Descriptor index just past the frame's variable area (and names).
int32_t FrameValuesStart(EngineContext* ctx, int32_t frame);

// Pointer to the 32-byte names of a frame's slots, or null.
const char* FrameNamesPointer(EngineContext* ctx, int32_t frame);

// How a frame is entered; the kinds combine with |.
enum class FrameEntry : uint8_t {
  kPlain = 0,
  kInline = 1,     // an inline function, whose value stays on the stack under its frame
  kWorkspace = 2,  // command text that runs over the caller's variables
  kResume = 4,     // re-enter the calling library built-in when the frame is left
};
constexpr FrameEntry operator|(FrameEntry a, FrameEntry b) {
  return static_cast<FrameEntry>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool HasEntry(FrameEntry set, FrameEntry kind) {
  return (static_cast<uint8_t>(set) & static_cast<uint8_t>(kind)) != 0;
}

// Enters a function: binds the `nargs` argument values on the stack (named
// markers and their values counted) and makes the new frame current.
[[nodiscard]] int PushCallFrame(EngineContext* ctx, const CodePosition* caller,
                                const uint16_t* block, int32_t library,
                                int32_t class_id, int nargout, int nargs,
                                FrameEntry entry = FrameEntry::kPlain);

// PushCallFrame's plain path: an ordinary function (no varargin,
// namedargin or defined constant) called with n positional values. False,
// with nothing changed, when the call needs the general path.
[[nodiscard]] bool PushPlainCallFrame(EngineContext* ctx, const CodePosition* caller,
                                      const uint16_t* block, int32_t library, int32_t class_id,
                                      int r, int n, bool resume);

// PushCallFrame without its plain path for ordinary functions called with
// positional values; it takes every case, and gives the same results.
[[nodiscard]] int PushCallFrameGeneral(EngineContext* ctx, const CodePosition* caller,
                                       const uint16_t* block, int32_t library,
                                       int32_t class_id, int nargout, int nargs,
                                       FrameEntry entry = FrameEntry::kPlain);

// The 16-bit words of the function block of an inline-function value's
// data, and the captured value's serialised form (null when absent).
const uint16_t* InlineBlockOf(const uint8_t* data, uint32_t data_words, const uint8_t** captured);

// Leaves the current function frame with its results, first on top. When
// the frame was pushed to re-enter a library built-in on leaving and
// resume_results is given, the number of results goes there (else -1) and
// the caller enters the built-in (ResumeLibraryCall).
[[nodiscard]] int ReturnFromFunction(EngineContext* ctx, int32_t* resume_results = nullptr);

// ReturnFromFunction without its path for frames asked for fixed results
// (ReturnResults, plain_calls.h).
[[nodiscard]] int ReturnFromFunctionGeneral(EngineContext* ctx, int32_t* resume_results = nullptr);

// Leaves the current frame keeping the top word-12 values as its results;
// resume_results as for ReturnFromFunction.
[[nodiscard]] int PopCallFrame(EngineContext* ctx, int32_t* resume_results = nullptr);

// Pops frames without results: limit 0 all but the base frame (and clears
// the code region), -1 up to a suspended frame, > 0 frames at or above it.
void UnwindFrames(EngineContext* ctx, int32_t limit);

// True when a frame with an active try handler may catch the current error;
// with a target, unwinds to it and gives the handler's position.
bool FindCatchFrame(EngineContext* ctx, bool security_violation,
                    CodePosition* target);

int CountFrameValues(EngineContext* ctx);
void GetStackTop(EngineContext* ctx, int32_t* out);
void SaveCodePosition(EngineContext* ctx, uint32_t record[2]);
uint32_t RestoreCodePosition(EngineContext* ctx, const uint32_t record[2]);
bool IsInFunction(EngineContext* ctx);
bool IsInHiddenImplementation(EngineContext* ctx);
void SetSandboxFlag(EngineContext* ctx);

// Pushes word 12 (nargout flag) or word 13 of the current frame.
[[nodiscard]] int PushFrameArgCount(EngineContext* ctx, bool nargout);

// 32-byte name of slot i of the nearest frame with variables, or null.
const char* GetVariableNamePtr(EngineContext* ctx, int slot);
[[nodiscard]] int GetVariableName(EngineContext* ctx, int slot,
                                  const char** text, size_t* len);
[[nodiscard]] int PushFrameVariable(EngineContext* ctx, int slot);

// Index of the nearest frame that has variables, runs a known function or
// an inline function; -1 without one.
int32_t NearestFunctionFrame(EngineContext* ctx);

}  // namespace kvx
