// The bytecode interpreter's loop. ExecuteBytecode fetches the instruction
// at the code position and dispatches it: the commonest opcodes go straight
// to their steps (kDispatchIndex, kDispatchTargets), every other through the
// switch, to a step here or to its general routine (scope_variables,
// control_flow, calls, core_dispatch, ...). The loop head (loop_head) polls
// the host, runs deferred calls and resets the per-instruction error state;
// while it would only count the pass (lean_limit) a step goes on to the next
// instruction at once. Entry points (interpreter_loop.h): ExecuteBytecode,
// Get/SetCodePointer, RunPendingCallbacks, YieldThread; callers: the function
// vector (engine/api), CallFunctionByName (calls.cpp), str2obj, the tools'
// engine session and the framework's handlers and menus (app/).
// The paths that take a sequence of instructions in one step live beside it,
// by concern: load_var_paths, text_compare_paths, stored_element_paths,
// for_loop_paths (what they share: loop_paths.h) and scalar_calls.
#include "engine/interp/interpreter_loop.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/compiler/opcodes.h"
#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/engine_services.h"
#include "engine/core/errors.h"
#include "engine/core/interruption.h"
#include "engine/core/named_args.h"
#include "engine/core/plain_calls.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"
#include "engine/corelib/elementwise_kernels.h"
#include "engine/interp/calls.h"
#include "engine/interp/control_flow.h"
#include "engine/interp/core_dispatch.h"
#include "engine/interp/error_builtins.h"
#include "engine/interp/for_loop_paths.h"
#include "engine/interp/function_source.h"
#include "engine/interp/load_var_paths.h"
#include "engine/interp/loop_paths.h"
#include "engine/interp/profiler.h"
#include "engine/interp/run_errors.h"
#include "engine/interp/scalar_calls.h"
#include "engine/interp/scalar_operands.h"
#include "engine/interp/scope_variables.h"
#include "engine/interp/stored_element_paths.h"
#include "engine/interp/text_compare_paths.h"
#include "engine/interp/threads.h"

namespace kvx {

namespace {

// The anchor of region 5; precompiled code is addressed relative to it.
alignas(8) constexpr int16_t kConstantAnchor[4] = {OpReturn, OpReturn, OpReturn, OpReturn};

inline constexpr int kFevalOpcode = 317;
inline constexpr int kMaxLineNameChars = 32;

using DeferredNativeCallback = void (*)(EngineContext* ctx, uintptr_t data);

// How the run found the running flag; a data-only run leaves it as it was.
struct RunState {
  bool data_only;
  uint8_t prev_running;
};

int EndRun(EngineContext* ctx, const RunState& st, int e) {
  ctx->running = st.data_only ? st.prev_running : 0;
  return e;
}

uintptr_t RegionBase(EngineContext* ctx, uint32_t region) {
  // Compiled functions run from the code area: tested first, without the
  // switch's table.
  if (region == kCodeRegionCodeArea) [[likely]]
    return reinterpret_cast<uintptr_t>(CodeBase(ctx));
  switch (region) {
    case kCodeRegionCodeArea: return reinterpret_cast<uintptr_t>(CodeBase(ctx));
    case kCodeRegionDataStack: return reinterpret_cast<uintptr_t>(DataStackBase(ctx));
    case kCodeRegionHeap: return reinterpret_cast<uintptr_t>(HeapBase(ctx));
    case kCodeRegionConstant: return reinterpret_cast<uintptr_t>(kConstantAnchor);
    default: return 0;
  }
}

// GetCodePointer and SetCodePointer, inlined into the loop's call and
// return steps.
[[gnu::always_inline]] inline const int16_t* CodePointerOf(EngineContext* ctx) {
  const uintptr_t base = RegionBase(ctx, ctx->code_position.region);
  if (base == 0) return nullptr;
  if (ctx->code_position.region == kCodeRegionConstant) {
    const int32_t off = static_cast<int32_t>(ctx->code_position.offset);
    return reinterpret_cast<const int16_t*>(base + static_cast<uintptr_t>(static_cast<intptr_t>(off)));
  }
  return reinterpret_cast<const int16_t*>(base + ctx->code_position.offset);
}

[[gnu::always_inline]] inline void StoreCodePointer(EngineContext* ctx, const int16_t* address) {
  const uintptr_t base = RegionBase(ctx, ctx->code_position.region);
  if (base == 0) return;
  ctx->code_position.offset =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - base);
}

uint64_t ReadWordsLowFirst(const int16_t* p, int words) {
  uint64_t v = 0;
  for (int i = words - 1; i >= 0; --i) v = (v << 16) | static_cast<uint16_t>(p[i]);
  return v;
}

// Pushes a 1 x 1 integer array of `bytes` bytes holding the low bytes of v.
int PushLiteralInteger(EngineContext* ctx, int bytes, bool is_unsigned, uint64_t v) {
  static constexpr int32_t kDims[2] = {1, 1};
  uint8_t* data = nullptr;
  const int e = PushIntArray(ctx, 2, kDims, bytes, is_unsigned, &data);
  if (e != 0) return e;
  switch (bytes) {
    case 1: { const uint8_t x = static_cast<uint8_t>(v); std::memcpy(data, &x, 1); break; }
    case 2: { const uint16_t x = static_cast<uint16_t>(v); std::memcpy(data, &x, 2); break; }
    case 4: { const uint32_t x = static_cast<uint32_t>(v); std::memcpy(data, &x, 4); break; }
    default: std::memcpy(data, &v, 8); break;
  }
  return 0;
}

uint64_t SignExtendWord(int16_t w) { return static_cast<uint64_t>(static_cast<int64_t>(w)); }

// The double row start:step:end of three small integers.
int PushLiteralRange(EngineContext* ctx, double start, double step, double end) {
  int32_t n = 0;
  if (step != 0 && !((step > 0 && start > end) || (step < 0 && start < end)))
    n = static_cast<int32_t>(std::floor((end - start) / step)) + 1;
  double* re = nullptr;
  const int e = PushMatrix(ctx, 1, n, &re, nullptr);
  if (e != 0) return e;
  for (int32_t k = 0; k < n; ++k) re[k] = start + k * step;
  return 0;
}

// The n x 1 uint8 array of the bytes (0 x 0 for none).
int PushByteColumn(EngineContext* ctx, uint32_t n, const uint8_t* bytes) {
  if (n > static_cast<uint32_t>(kMaxIntArrayElements)) return kErrDataOverflow;
  const int32_t dims[2] = {static_cast<int32_t>(n), n == 0 ? 0 : 1};
  uint8_t* data = nullptr;
  const int e = PushIntArray(ctx, 2, dims, 1, true, &data);
  if (e != 0) return e;
  if (n != 0) std::memcpy(data, bytes, n);
  return 0;
}

// The top n items become a list, or a struct when they are all named pairs
// (a marker with its value above it); 193 for a marker out of place.
int PackItemsToListOrStruct(EngineContext* ctx, int32_t n) {
  int32_t markers = 0;
  for (int32_t d = 0; d < n; ++d)
    if ((ReadDescriptor(ctx, d).flags & kFlagNamedArg) != 0) ++markers;
  if (markers == 0) return PackList(ctx, n, false, nullptr, 0);
  // Pairs from the deepest: marker at odd depth from the top, value above it.
  if (2 * markers != n) return kErrNamedArg;
  for (int32_t d = 0; d < n; ++d) {
    const bool is_marker = (ReadDescriptor(ctx, d).flags & kFlagNamedArg) != 0;
    if (is_marker != (d % 2 == 1)) return kErrNamedArg;
  }
  int e = PushEmptyStruct(ctx);
  if (e != 0) return e;
  RotateValues(ctx, n + 1, n);  // the struct goes below the pairs
  for (int32_t left = n; left > 0; left -= 2) {
    RotateValues(ctx, left, 2);  // the deepest pair to the top
    const int32_t name_id = static_cast<int32_t>(ReadDescriptor(ctx, 1).aux);
    DropValues(ctx, 1, 1);                   // the marker
    RotateValues(ctx, left, 1);              // the struct above the others
    RotateValues(ctx, 2, 1);                 // ... and just below the value
    e = AppendListElement(ctx, name_id);
    if (e != 0) return e;
    RotateValues(ctx, left - 1, left - 2);   // the struct back below the rest
  }
  return 0;
}

// OpMakeList: free lists among the n items give their elements, then the
// counted items are packed into one list (or struct).
int MakeList(EngineContext* ctx, int n) {
  int count = 0;
  if (const int e = ExpandFreeLists(ctx, n, &count); e != 0) return e;
  return PackItemsToListOrStruct(ctx, count);
}

// A debug line: "<name:line> " or "<line> ", then the source line when readable.
void WriteDebugLinePrefix(EngineContext* ctx, int32_t function, int32_t line) {
  char buf[kMaxLineNameChars + 24];
  size_t n = 0;
  buf[n++] = '<';
  if (function >= 0) {
    const char* name = nullptr;
    size_t len = 0;
    if (GetFunctionName(ctx, function, &name, &len) == 0) {
      if (len > kMaxLineNameChars) len = kMaxLineNameChars;
      std::memcpy(buf + n, name, len);
      n += len;
    }
    buf[n++] = ':';
  }
  n += static_cast<size_t>(std::snprintf(buf + n, sizeof buf - n, "%d> ", line));
  (void)StreamWrite(ctx, 2, buf, static_cast<int32_t>(n));
  const char* text = nullptr;
  int32_t length = 0;
  if (GetSourceLine(ctx, function, line, &text, &length)) (void)StreamWrite(ctx, 2, text, length);
  (void)StreamWrite(ctx, 2, "\n", 1);
}

bool HitsBreakpoint(EngineContext* ctx, int32_t function, int32_t line) {
  if (ctx->breakpoint_count <= 0 || ctx->breakpoint_list <= 0) return false;
  const uint32_t* pairs = reinterpret_cast<const uint32_t*>(HeapBase(ctx) + ctx->breakpoint_list);
  for (int32_t i = 0; i < ctx->breakpoint_count; ++i) {
    if (static_cast<int32_t>(pairs[2 * i]) == function &&
        static_cast<int32_t>(pairs[2 * i + 1]) == line)
      return true;
  }
  return false;
}

// OpLine after the frame words are stored: tracing, breakpoints and the
// debugger stop. Answers 505 when the run must suspend here.
int LineRecordChecks(EngineContext* ctx, int32_t* frame, int32_t function, int32_t line,
                     const int16_t* next) {
  if (ctx->profiler.function >= 0) ProfileLineRecord(ctx, function, line);
  if (ctx->trace_function == -2 || (ctx->trace_function >= 0 && ctx->trace_function == function))
    TraceLine(ctx, function, line);
  if (frame == nullptr) return 0;
  if (frame[kFrameDebug] == 0 && HitsBreakpoint(ctx, function, line)) frame[kFrameDebug] = 2;
  if (frame[kFrameDebug] <= 0) return 0;
  WriteDebugLinePrefix(ctx, function, line);
  if (frame[kFrameDebug] > 1) {
    SetCodePointer(ctx, next);
    frame[kFrameSuspRegion] = static_cast<int32_t>(ctx->code_position.region);
    frame[kFrameSuspOffset] = static_cast<int32_t>(ctx->code_position.offset);
    if (ctx->current_thread != 0) SwitchThread(ctx, 0);
    ctx->error_code = kErrDebugging;
    return kErrDebugging;
  }
  if (ctx->yield_callback == nullptr) ctx->yield_arg = 1;
  return 0;
}

// ---- Scalar steps of the loop ------------------------------------------------
// The arithmetic, comparison and store instructions on real double scalars
// run here without the general routines; each gives exactly what the general
// routine gives (tests/kvx/scalar_paths.kvx, scalar_store_paths.kvx compare
// the two) and leaves every other case to it.

// True when the top two values are real double 1 x 1 matrices with no other
// flags (descriptor {0, 1, 1} each); the six words are read as three
// little-endian pairs.
static_assert(std::endian::native == std::endian::little);
inline bool TopTwoAreRealScalars(EngineContext* ctx) {
  if (ctx->descriptor_top < 2 * kDescriptorWords) return false;
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - 2 * kDescriptorWords;
  // Word by word, as the pushes write them: a wider read of words that were
  // just stored one by one waits until the stores have drained.
  return d[0] == 0 && d[1] == 1 && d[2] == 1 && d[3] == 0 && d[4] == 1 && d[5] == 1;
}

// Arithmetic of two real double scalars: the result replaces x and y is
// popped, as the scalar shortcut of the arithmetic built-ins does.
inline bool TryScalarArithmetic(EngineContext* ctx, int sel) {
  if (!TopTwoAreRealScalars(ctx)) return false;
  uint64_t* top = DataStackBase(ctx) + ctx->data_top;
  double r;
  if (!ScalarArithmetic(sel, LoadWord(top - 2), LoadWord(top - 1), &r)) return false;
  StoreWord(top - 2, r);
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= 1;
  return true;
}

// The same with both operands popped and the result in *r, not pushed.
inline bool TryScalarArithmeticValue(EngineContext* ctx, int sel, double* r) {
  if (!TopTwoAreRealScalars(ctx)) return false;
  const uint64_t* top = DataStackBase(ctx) + ctx->data_top;
  if (!ScalarArithmetic(sel, LoadWord(top - 2), LoadWord(top - 1), r)) return false;
  ctx->descriptor_top -= 2 * kDescriptorWords;
  ctx->data_top -= 2;
  return true;
}

// Comparison of two real double scalars (the top two values, when they are).
inline bool ScalarCompareTruth(EngineContext* ctx, int op, uint8_t* truth) {
  if (!TopTwoAreRealScalars(ctx)) return false;
  const uint64_t* top = DataStackBase(ctx) + ctx->data_top;
  *truth = CompareScalars(op, LoadWord(top - 2), LoadWord(top - 1));
  return true;
}

// The result of a scalar comparison as the comparison built-in leaves it: a
// 1 x 1 logical array pushed above the operands, which are then removed. A
// push that finds no room is left to the built-in.
inline bool PushScalarCompareResult(EngineContext* ctx, uint8_t truth) {
  static constexpr int32_t kDims[2] = {1, 1};
  uint8_t* out = nullptr;
  if (PushLogicalArray(ctx, 2, kDims, &out) != 0) return false;
  *out = truth;
  DropValues(ctx, 1, 2);
  return true;
}

// The slot of variable `slot` ready for a real double scalar: its block of
// that size rewritten in place, or a new block for an unbound variable (a
// full heap is left to the general routine); its header words written with
// aux word `aux`. Null when the general routine must store.
[[gnu::always_inline]] inline int32_t* ScalarStoreSlot(EngineContext* ctx, int32_t** vars,
                                                      int slot, uint32_t aux) {
  int32_t* s = FindVariableSlot(ctx, vars, slot);
  if (s == nullptr) return nullptr;
  if (*s == kUnboundSlot) {
    if (AllocHeapBlock(ctx, 1 + kVarBlockHeaderWords, s) != 0) {
      *s = kUnboundSlot;
      return nullptr;
    }
  } else if (*s <= 0 || BlockDataWords(ctx, *s) != 1 + kVarBlockHeaderWords) {
    return nullptr;
  }
  uint32_t* w = HeapBlockWords(ctx, *s);
  w[0] = 0;
  w[1] = 1;
  w[2] = aux;
  w[3] = 0;
  return s;
}

// OpStoreVar of a real double scalar on the stack (ScalarStoreSlot), popped.
[[gnu::always_inline]] inline bool TryStoreScalarVar(EngineContext* ctx, int32_t** vars,
                                                   int slot) {
  if (ctx->descriptor_top < kDescriptorWords) return false;
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (d[0] != 0 || d[1] != 1) return false;
  const int32_t* s = ScalarStoreSlot(ctx, vars, slot, d[2]);
  if (s == nullptr) return false;
  HeapBase(ctx)[*s + kVarBlockHeaderWords] = DataStackBase(ctx)[ctx->data_top - 1];
  ctx->data_top -= 1;
  ctx->descriptor_top -= kDescriptorWords;
  return true;
}

// A real double scalar r stored into variable slot i as TryStoreScalarVar
// stores one from the stack, without its push and pop.
[[gnu::always_inline]] inline bool StoreScalarValue(EngineContext* ctx, int32_t** vars, int slot,
                                                    double r) {
  const int32_t* s = ScalarStoreSlot(ctx, vars, slot, 1);
  if (s == nullptr) return false;
  StoreWord(HeapBase(ctx) + *s + kVarBlockHeaderWords, r);
  return true;
}

}  // namespace

const int16_t* ConstantCodeAnchor() { return kConstantAnchor; }

const int16_t* GetCodePointer(EngineContext* ctx) { return CodePointerOf(ctx); }

void SetCodePointer(EngineContext* ctx, const int16_t* address) { StoreCodePointer(ctx, address); }

void RunPendingCallbacks(EngineContext* ctx, const int16_t** pc) {
  if (ctx->deferred_call_count <= 0) return;
  const DeferredCallEntry entry = ctx->deferred_calls[0];
  ctx->deferred_call_count -= 1;
  std::memmove(&ctx->deferred_calls[0], &ctx->deferred_calls[1],
               sizeof(DeferredCallEntry) * static_cast<size_t>(ctx->deferred_call_count));
  if (entry.callback != 0) {
    if (pc != nullptr) SetCodePointer(ctx, *pc);
    reinterpret_cast<DeferredNativeCallback>(entry.callback)(ctx, entry.argument);
    if (pc != nullptr) *pc = GetCodePointer(ctx);
    return;
  }
  // A serialised call: the argument count k, then the function value and its
  // k arguments, run as feval with k + 1 inputs and no results.
  const uint8_t* packed = reinterpret_cast<const uint8_t*>(entry.argument);
  if (packed == nullptr) return;
  uint32_t k = 0;
  std::memcpy(&k, packed, sizeof k);
  int32_t top = 0;
  GetStackTop(ctx, &top);
  const uint8_t* p = packed + kPackedCallHeaderBytes;
  int e = k < 0x7FFF ? 0 : kErrIllegal;
  for (uint32_t i = 0; e == 0 && i <= k; ++i) {
    e = PushSerializedValue(ctx, p);
    int32_t words = 0;
    if (e == 0) e = GetSerializedSize(ctx, 0, &words);
    p += 8 * static_cast<size_t>(words);
  }
  if (e == 0) {
    if (pc != nullptr) SetCodePointer(ctx, *pc);
    const int16_t operands[2] = {static_cast<int16_t>(k + 1), 0};
    e = DispatchCoreFunction(ctx, kFevalOpcode, operands);
    if (pc != nullptr) *pc = GetCodePointer(ctx);
  }
  if (e != 0) {
    // Frames set up by the call go, and so do values pushed before it failed.
    UnwindFrames(ctx, top);
    while (ctx->descriptor_top > top) PopValue(ctx);
  }
}

bool YieldThread(EngineContext* ctx, const int16_t** pc) {
  SetCodePointer(ctx, *pc);
  SwitchThread(ctx, -1);
  if (ctx->code_position.region != kCodeRegionNone) {
    *pc = GetCodePointer(ctx);
    if (ctx->yield_callback == nullptr) ctx->yield_arg = 0;
    return false;
  }
  if (ctx->current_thread != 0) SwitchThread(ctx, 0);
  return true;
}

// The loop's direct step of each opcode (kDirectSteps), 0 for the
// switch; the last entry stands for the library call opcodes.
constexpr std::array<uint8_t, kOpcodeTableSize + 1> kDispatchIndex = [] {
  std::array<uint8_t, kOpcodeTableSize + 1> t{};
  const int hot[] = {OpLoadVar, OpStoreVar, OpJump, OpJumpIfFalse, OpLine, OpReturn,
                     OpCallFunction, kOpPlus, kOpMinus, OpPushOne, OpPushSmallInt};
  for (uint8_t i = 0; i < std::size(hot); ++i) t[hot[i]] = static_cast<uint8_t>(i + 1);
  return t;
}();

// The slot words and line frame (see the loop's vars and line_frame) of
// `frame`, the current one (null for none), as the next instructions'
// first use would find them.
[[gnu::always_inline]] inline void TakeFrameStateOf(EngineContext* ctx, int32_t* frame,
                                                    int32_t** vars, int32_t** line_frame) {
  *vars = nullptr;
  *line_frame = nullptr;
  if (frame != nullptr) {
    if (frame[kFrameVariables] >= 1) *vars = frame + kFrameHeaderWords;
    if (ctx->line_watched == 0 && frame[kFrameDebug] == 0) *line_frame = frame;
  }
}

// TakeFrameStateOf the frame that a plain call or return has made current,
// found at once.
[[gnu::always_inline]] inline void TakeFrameState(EngineContext* ctx, int32_t** vars,
                                                  int32_t** line_frame) {
  TakeFrameStateOf(ctx, CurrentFrame(ctx), vars, line_frame);
}

// The line record at *pc (a function's first instruction, or a branch's),
// written into line_frame as the loop's OpLine step writes it, when the
// loop goes on to the next instruction without its head (`lean`).
[[gnu::always_inline]] inline void TakeLineRecord(int32_t* line_frame, bool lean,
                                                  const int16_t** pc) {
  const int16_t* p = *pc;
  if (line_frame == nullptr || !lean || static_cast<uint16_t>(p[0]) != OpLine) return;
  line_frame[kFrameFunction] = p[1];
  line_frame[kFrameLine] = p[2];
  *pc = p + 3;
}

int ExecuteBytecode(EngineContext* ctx, int flags) {
  if (ctx->running != 0 && ctx->code_position.data_only == 0) return 0;
  if (ctx->error_code == kErrDebugging) return kErrDebugging;
  RunPendingCallbacks(ctx, nullptr);
  if (ctx->code_position.region == kCodeRegionNone) {
    if (ctx->thread_list == 0) return 0;
    SwitchThread(ctx, -1);
  }
  if (ctx->thread_list != 0 && ctx->time_source != nullptr)
    (void)ctx->time_source(CurrentTimeState(ctx), 0, 1);

  const RunState st{ctx->code_position.data_only != 0, ctx->running};
  const bool stop_at_back = (flags & 0xFF) != 0;
  const int16_t* pc = GetCodePointer(ctx);
  const int16_t* ins = pc;
  int32_t passes = 0;
  int e = 0;
  int op = 0;
  // While passes <= lean_limit a loop head would only count the pass: the
  // last full head found no error record, no deferred call and no poll due,
  // left the per-pass error fields reset, and no cooperative thread exists;
  // only instructions that touch none of that state have run since. Every
  // other instruction passes the full head, which sets it again (-1 when the
  // full head is needed next time).
  int32_t lean_limit = -1;
  // The instruction the error dispatch has just set to run again (after it
  // converted the operands), until an instruction ends without error. When
  // that instruction fails again at once, its error stands: a built-in that
  // converts its operands itself and then fails would otherwise be run
  // again for ever.
  const int16_t* run_again = nullptr;
  // The call that has just failed after taking or adding values on the stack:
  // its operands may no longer be where the instruction put them, so the
  // error dispatch must not convert what lies there now and run the call
  // again (that could take the values below the call, the running code
  // included).
  const int16_t* moved_operands = nullptr;
  // Slot words of the variable frame for the scalar paths; dropped at every
  // loop head, since any other instruction may push or pop frames or move
  // the regions.
  int32_t* vars = nullptr;
  // The current frame while its line records need no more than their words
  // (nothing watches lines, the frame is not debugged): found again as vars
  // is, since only the instructions that pass the loop head or change
  // frames can start a watch or a debugger stop.
  int32_t* line_frame = nullptr;
  // Selections of a fused field read or write.
  int32_t selections = 0;
  // A fused path's real scalar result before it is stored or pushed.
  double scalar = 0;
  // The scalar operator of the library call met last (LibraryOperatorSelector).
  LibraryOperatorCache library_operators;
  // The step of the last for loop met whose code RunScalarForLoop does not take.
  const int16_t* other_for_loop = nullptr;
  // The function blocks met by calls that TryScalarFunctionCall computes.
  ScalarCallCache scalar_calls;
  // The callees of calls whose last argument is a scalar path's result.
  ScalarCallSites scalar_sites;
  static const void* const kDirectSteps[] = {
      &&dispatch_switch, &&op_load_var, &&op_store_var, &&op_jump, &&op_jump_if_false, &&op_line,
      &&op_return, &&op_call_function, &&op_plus, &&op_minus, &&op_push_one, &&op_push_small_int};
  // Every opcode's step, the library call opcodes' last; set once.
  static const std::array<const void*, kOpcodeTableSize + 1> kDispatchTargets = [] {
    std::array<const void*, kOpcodeTableSize + 1> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = kDirectSteps[kDispatchIndex[i]];
    return t;
  }();
  ctx->running = 1;

loop_head:
  vars = nullptr;
  line_frame = nullptr;
  lean_limit = -1;
  if (pc == nullptr) {
    ctx->code_position.region = kCodeRegionNone;
    if (ctx->current_thread != 0) RemoveCurrentThread(ctx);
    return EndRun(ctx, st, ctx->code_position.region != kCodeRegionNone ? kErrSuspended : 0);
  }
  if (ctx->current_error_record > 0) ReleaseCurrentErrorRecord(ctx);
  ctx->error_function = -1;
  ctx->error_line = -1;
  ctx->throw_as_caller = 0;
  ctx->error_callee_name[0] = 0;
  if (ctx->deferred_call_count == 0 && ctx->thread_list == 0) lean_limit = kPollAfterPasses;
  if (ctx->deferred_call_count > 0) {
    // Through a copy, so that pc itself never escapes and stays in a register.
    const int16_t* moved = pc;
    RunPendingCallbacks(ctx, &moved);
    pc = moved;
    if (pc == nullptr) goto loop_head;
  }
  if (passes++ > kPollAfterPasses) {
    if (PollInterrupt(ctx)) {
      ins = pc;
      op = *pc;
      e = kErrHalted;
      goto run_error;
    }
    passes = 0;
    // The passes after the poll stay lean unless the host, asked, queued a
    // call or noted a stop for later.
    if (ctx->deferred_call_count != 0 || ctx->thread_list != 0 || ctx->interrupt_pending != 0)
      lean_limit = -1;
  }

fetch:
  ins = pc;
  op = *pc++;
  // The commonest instructions go to their step directly; the others
  // through the switch.
  goto *kDispatchTargets[static_cast<uint16_t>(op) < kOpcodeTableSize ? static_cast<uint16_t>(op)
                                                                       : kOpcodeTableSize];
dispatch_switch:
  switch (static_cast<uint16_t>(op)) {
    case OpNop:
      goto fetch;
    case OpPushZero:
      if ((e = PushLiteralReal(ctx, 0.0)) != 0) goto signal;
      goto fetch;
    case OpPushOne:
    op_push_one:
      if ((e = PushLiteralReal(ctx, 1.0)) != 0) goto signal;
      goto fetch;
    case OpPushSmallInt:
    op_push_small_int:
      e = PushLiteralReal(ctx, pc[0]);
      pc += 1;
      if (e != 0) goto signal;
      goto scalar_path_done;
    case OpPushSmallImag:
      e = PushComplex(ctx, 0.0, pc[0]);
      pc += 1;
      break;
    case OpPushDouble:
      e = PushLiteralReal(ctx, ReadDoubleOperand(pc));
      pc += 4;
      if (e != 0) goto signal;
      goto scalar_path_done;
    case OpPushImag:
      e = PushComplex(ctx, 0.0, ReadDoubleOperand(pc));
      pc += 4;
      break;
    case OpPushSingle:
    case OpPushSingleImag: {
      static constexpr int32_t kDims[2] = {1, 1};
      float* re = nullptr;
      float* im = nullptr;
      const bool imag = op == OpPushSingleImag;
      e = PushSingleArray(ctx, 2, kDims, &re, imag ? &im : nullptr);
      if (e == 0) {
        const float x = static_cast<float>(ReadDoubleOperand(pc));
        if (imag) {
          *re = 0.0f;
          *im = x;
        } else {
          *re = x;
        }
      }
      pc += 4;
      break;
    }
    case OpPushInt8:
      e = PushLiteralInteger(ctx, 1, false, SignExtendWord(static_cast<int8_t>(pc[0] & 0xFF)));
      pc += 1;
      break;
    case OpPushInt16:
      e = PushLiteralInteger(ctx, 2, false, SignExtendWord(pc[0]));
      pc += 1;
      break;
    case OpPushInt32Short:
      e = PushLiteralInteger(ctx, 4, false, SignExtendWord(pc[0]));
      pc += 1;
      break;
    case OpPushInt64Short:
      e = PushLiteralInteger(ctx, 8, false, SignExtendWord(pc[0]));
      pc += 1;
      break;
    case OpPushUint8:
      e = PushLiteralInteger(ctx, 1, true, static_cast<uint16_t>(pc[0]) & 0xFFu);
      pc += 1;
      break;
    case OpPushUint16:
      e = PushLiteralInteger(ctx, 2, true, static_cast<uint16_t>(pc[0]));
      pc += 1;
      break;
    case OpPushUint32Short:
      e = PushLiteralInteger(ctx, 4, true, SignExtendWord(pc[0]));
      pc += 1;
      break;
    case OpPushUint64Short:
      e = PushLiteralInteger(ctx, 8, true, SignExtendWord(pc[0]));
      pc += 1;
      break;
    case OpPushInt32:
    case OpPushUint32:
      e = PushLiteralInteger(ctx, 4, op == OpPushUint32, ReadWordsLowFirst(pc, 2));
      pc += 2;
      break;
    case OpPushInt64:
    case OpPushUint64:
      e = PushLiteralInteger(ctx, 8, op == OpPushUint64, ReadWordsLowFirst(pc, 4));
      pc += 4;
      break;
    case OpPushRange:
      e = PushLiteralRange(ctx, pc[0], pc[1], pc[2]);
      pc += 3;
      break;
    case OpPushText: {
      if (static_cast<uint16_t>(ins[TextPushWords(ins)]) == OpLoadVar && passes + 2 <= lean_limit)
        goto text_compare;
    push_text:
      const int32_t n = static_cast<uint16_t>(pc[0]) & 0x7FFF;
      e = PushText(ctx, n, reinterpret_cast<const char*>(pc + 1));
      pc += 1 + (n + 1) / 2;
      break;
    }
    case OpPushText16: {
      const int32_t n = static_cast<uint16_t>(pc[0]) & 0x7FFF;
      e = PushText16(ctx, n, pc + 1);
      pc += 1 + n;
      break;
    }
    case OpPushBytes: {
      const uint32_t n = static_cast<uint32_t>(ReadWordsLowFirst(pc, 2));
      e = PushByteColumn(ctx, n, reinterpret_cast<const uint8_t*>(pc + 2));
      pc += 2 + (static_cast<uint64_t>(n) + 1) / 2;
      break;
    }
    case OpPushVoid:
      e = PushVoid(ctx);
      break;
    case OpPushNamedArg:
      e = PushNamedArgMarker(ctx, pc[0]);
      pc += 1;
      break;
    case OpWriteText: {
      const int32_t n = static_cast<uint16_t>(pc[0]) & 0x7FFF;
      e = StreamWrite(ctx, 1, reinterpret_cast<const char*>(pc + 1), n);
      pc += 1 + (n + 1) / 2;
      break;
    }
    case OpWriteText16: {
      const int32_t n = static_cast<uint16_t>(pc[0]) & 0x7FFF;
      e = StreamWrite(ctx, 1, reinterpret_cast<const char*>(pc + 1), 2 * n);
      pc += 1 + n;
      break;
    }
    case OpPop:
      if (ctx->descriptor_top < kDescriptorWords) {
        e = kErrIllegal;
        goto signal;
      }
      PopValue(ctx);
      goto fetch;
    case OpCopy:
      e = CopyValues(ctx, pc[0] - pc[1], pc[1]);
      pc += 2;
      break;
    case OpRotate:
      RotateValues(ctx, pc[0], pc[1]);
      pc += 2;
      break;
    case OpPushEmpty:
      e = PushEmpty(ctx);
      break;
    case OpMakeList:
      e = MakeList(ctx, pc[0]);
      pc += 1;
      break;
    case OpAppendOne:
      e = PackList(ctx, 1, true, nullptr, 0);
      break;
    case OpJoinList:
      e = PackList(ctx, pc[0] - 1, true, nullptr, 0);
      pc += 1;
      break;
    case OpDeclareGlobal:
      e = DeclareGlobalInstruction(ctx, pc[0], pc[1]);
      pc += 2;
      break;
    case OpLoadVar:
    op_load_var:
      // x + 1, and x < 2 with the conditional jump after it, in one step when
      // the loop heads between the instructions would only count the passes.
      if (const uint16_t next = static_cast<uint16_t>(pc[1]);
          next <= OpPushOne || next == OpPushSmallInt || next == OpPushDouble) {
        const LiteralOperand y = LiteralPushAt(pc + 1);
        // The instruction after the push (one after the load when no push
        // was found, which neither path takes).
        const int after = static_cast<uint16_t>(pc[1 + y.words]);
        int32_t* vars_copy = vars;
        uint8_t truth = 0;
        int words = 0;
        if ((after == kOpPlus || after == kOpMinus) && y.words > 0 &&
            passes + y.passes + 1 <= lean_limit &&
            (words = TryLoadVarPlusLiteral(ctx, &vars_copy, pc, y, after, &scalar)) > 0) {
          vars = vars_copy;
          passes += y.passes + 1;
          pc += 1 + words;
          goto scalar_value;
        }
        if (IsComparison(after) && y.words > 0 && !stop_at_back &&
            passes + y.passes + 2 <= lean_limit &&
            (words = TryLoadVarCompareLiteral(ctx, &vars_copy, pc, y, after, &truth)) > 0) {
          vars = vars_copy;
          passes += y.passes + 2;
          ins = pc + 1 + words;
          op = *ins;
          pc = ins + 2;
          if ((truth != 0) == (op == OpJumpIfTrue)) pc += ins[1];
          TakeLineRecord(line_frame, passes <= lean_limit, &pc);
          goto scalar_path_done;
        }
        vars = vars_copy;
      } else if (next == OpLoadVar && passes + 2 <= lean_limit) {
        // s + k likewise, on two stored real scalars.
        int32_t* vars_copy = vars;
        const int words = TryLoadVarsArithmetic(ctx, &vars_copy, &library_operators, pc, &scalar);
        vars = vars_copy;
        if (words > 0) {
          passes += 2;
          pc += 1 + words;
          goto scalar_value;
        }
      } else if (next == OpStoreVar) {
        // y = x likewise: the stored real scalar goes to the store unpushed.
        int32_t* vars_copy = vars;
        const bool loaded = LoadedScalarWithRoom(ctx, &vars_copy, pc, &scalar);
        vars = vars_copy;
        if (loaded) {
          pc += 1;
          goto scalar_value;
        }
      } else if (next == OpPushText && passes + 2 <= lean_limit) {
        // strcmp(x, 'text'), and the test of it, in one step likewise.
        goto text_compare;
      }
    load_var:
      if (TryLoadVar(ctx, &vars, pc)) {
        pc += 1;
        goto scalar_path_done;
      }
      // x = [x v] on a stored row of more than one word (TryLoadVar leaves
      // it): v appended in place.
      if (BeginsRowAppend(pc)) {
        int32_t* vars_copy = vars;
        const int16_t* next = pc;
        const bool appended = TryAppendRow(ctx, &vars_copy, pc, &next);
        vars = vars_copy;
        if (appended) {
          passes += 3;
          pc = next;
          e = 0;
          break;
        }
      }
      // The call on the stored values, over the loop heads between the
      // instructions that would only count the passes. When one of the heads
      // it may pass would poll the host, the poll is made here, acting on
      // nothing (NoteStopRequest): a stop noted leaves the instructions to
      // the general path, whose poll acts on it; else the count goes on as
      // after that poll, so that the host is asked on the same passes
      // whichever path runs, and the stored values are not copied on them.
      // The slot base goes through a copy, so that vars stays in a register.
      if (lean_limit >= 0 && (PrecedesStoredValueCall(pc) || PrecedesStoredInputCall(ctx, pc))) {
        // The heads before the one that polls.
        int32_t heads = lean_limit - passes + 1;
        if (heads < kLoadedVarsCallHeads) {
          if (NoteStopRequest(ctx)) goto load_var_copy;
          passes -= kInterruptPollPasses;
          // A call that the host queued when asked runs at the head after
          // the polling one, as it would after its poll.
          heads = ctx->deferred_call_count == 0 && ctx->thread_list == 0 ? lean_limit - passes + 1
                                                                         : heads + 1;
        }
        int32_t* vars_copy = vars;
        const int16_t* next = pc;
        const int passed = TryCallOnLoadedVars(ctx, &vars_copy, pc, heads, &next);
        vars = vars_copy;
        if (passed >= 0) {
          passes += passed;
          pc = next;
          e = 0;
          break;
        }
      }
    load_var_copy:
      e = LoadVarInstruction(ctx, static_cast<uint16_t>(pc[0]));
      pc += 1;
      break;
    case OpStoreVar:
    op_store_var:
      if (TryStoreScalarVar(ctx, &vars, static_cast<uint16_t>(pc[0]))) {
        pc += 1;
        goto scalar_path_done;
      }
      e = StoreVarInstruction(ctx, static_cast<uint16_t>(pc[0]));
      pc += 1;
      break;
    case OpIncrementVar:
    case OpDecrementVar:
      e = IncrementVarInstruction(ctx, static_cast<uint16_t>(pc[0]), op == OpIncrementVar ? 1.0 : -1.0);
      pc += 1;
      break;
    case OpClearVar:
      ClearVarInstruction(ctx, static_cast<uint16_t>(pc[0]));
      pc += 1;
      break;
    case OpPushVarRef: {
      // x(i) read with its reference, index and indexing instructions in one
      // step, when the loop heads between them would only count the passes.
      // The slot base goes through a copy, so that vars stays in a register.
      int32_t* vars_copy = vars;
      if (int subscripts = 0;
          passes + 3 <= lean_limit && (subscripts = TryReadStoredElement(ctx, &vars_copy, pc))) {
        vars = vars_copy;
        passes += 1 + subscripts;
        pc += 2 + 2 * subscripts + kOpcodeTable[OpIndexVar].count;
        goto scalar_path_done;
      }
      // s.a (s.a.b ...) read with its reference and field instructions likewise.
      if (passes + 2 <= lean_limit &&
          (selections = TryStoredFieldChain(ctx, &vars_copy, pc, lean_limit - passes - 1, false))) {
        vars = vars_copy;
        goto stored_field_chain;
      }
      // c{i} = c{i} + 1 likewise, read and written at once.
      if (int32_t fused = 0; passes + 9 <= lean_limit) {
        if (const int32_t words = TryUpdateStoredCell(ctx, &vars_copy, &library_operators, pc,
                                                      lean_limit - passes, &fused)) {
          vars = vars_copy;
          passes += fused - 1;
          pc += words;
          goto scalar_path_done;
        }
      }
      // c{i} likewise, with its dereference.
      if (passes + 3 <= lean_limit && TryReadStoredCell(ctx, &vars_copy, pc)) {
        vars = vars_copy;
        passes += 3;
        pc += 7;
        goto scalar_path_done;
      }
      e = PushVarRefInstruction(ctx, static_cast<uint16_t>(pc[0]), 0);
      pc += 1;
      break;
    }
    case OpPushVarRefForWrite: {
      // x(i) = v likewise.
      int32_t* vars_copy = vars;
      if (int subscripts = 0;
          passes + 3 <= lean_limit && (subscripts = TryWriteStoredElement(ctx, &vars_copy, pc))) {
        vars = vars_copy;
        passes += 1 + subscripts;
        pc += 2 + 2 * subscripts + kOpcodeTable[OpAssignIndexed].count;
        goto scalar_path_done;
      }
      // s.a = v (s.a.b = v ...) likewise.
      if (passes + 2 <= lean_limit &&
          (selections = TryStoredFieldChain(ctx, &vars_copy, pc, lean_limit - passes - 1, true))) {
        vars = vars_copy;
        goto stored_field_chain;
      }
      // c{i} = v likewise, with its assignment.
      if (passes + 3 <= lean_limit && TryWriteStoredCell(ctx, &vars_copy, pc)) {
        vars = vars_copy;
        passes += 3;
        pc += 7;
        goto scalar_path_done;
      }
      // x(end+1) = v and c{end+1} = v likewise.
      if (int32_t fused = 0;
          const int32_t words = TryAppendStored(ctx, &vars_copy, pc, lean_limit - passes, &fused)) {
        vars = vars_copy;
        passes += fused;
        pc += words;
        goto scalar_path_done;
      }
      e = PushVarRefInstruction(ctx, static_cast<uint16_t>(pc[0]), 1);
      pc += 1;
      break;
    }
    case OpDereference:
      e = DereferenceInstruction(ctx);
      break;
    case OpAssignRef:
      e = AssignRefInstruction(ctx);
      break;

    // ---- Jumps and loops ----
    case OpJump:
    op_jump: {
      const int16_t off = pc[0];
      pc += 1 + off;
      if (off >= 0) goto fetch;
      if (stop_at_back) goto stop_at_backward_jump;
      // A backward jump passes the loop head so that a loop jumping to
      // itself stays interruptible; a clean head would only count the pass.
      if (passes <= lean_limit) {
        // The step of a for loop, the commonest target, without the dispatch;
        // iterations of a one-statement scalar body first, all at once.
        if (static_cast<uint16_t>(pc[0]) != OpForStepRange) {
          ++passes;
          goto fetch;
        }
        if (passes < lean_limit && pc != other_for_loop) {
          int32_t* vars_copy = vars;
          const int32_t taken = RunScalarForLoop(ctx, &vars_copy, &library_operators, pc,
                                                 line_frame, lean_limit - passes);
          vars = vars_copy;
          if (taken < 0)
            other_for_loop = pc;
          else
            passes += taken;
        }
        ++passes;
        ins = pc;
        op = OpForStepRange;
        pc += 1;
        goto for_step_range;
      }
      goto loop_head;
    }
    case OpJumpNever:
      pc += 1;
      goto fetch;
    case OpJumpIfTrue:
    case OpJumpIfFalse:
    op_jump_if_false: {
      uint8_t cond = 0;
      e = PopCondition(ctx, &cond);
      const int16_t off = pc[0];
      pc += 1;
      if (e == 0 && (cond != 0) == (op == OpJumpIfTrue)) {
        pc += off;
        if (stop_at_back && off < 0 && op == OpJumpIfFalse) goto stop_at_backward_jump;
      }
      break;
    }
    case OpOrElse:
    case OpAndThen: {
      uint8_t cond = 0;
      e = PopCondition(ctx, &cond);
      const int16_t off = pc[0];
      pc += 1;
      if (e == 0 && (cond != 0) == (op == OpOrElse)) {
        RestorePoppedValue(ctx);
        pc += off;
      }
      break;
    }
    case OpCaseTest: {
      bool match = false;
      e = CaseMatches(ctx, &match);
      const int16_t off = pc[0];
      pc += 1;
      if (e == 0 && !match) pc += off;
      break;
    }
    case OpForStepRange:
    for_step_range: {
      const int step = StepDoubleRange(ctx, &scalar);
      if (step == 0) goto general_step;
      if (step == 1) {
        pc += 1 + pc[0];
        goto scalar_path_done;
      }
      pc += 1;
      // The loop variable's store that follows takes the value at once when
      // the loop head between them would only count the pass.
      if (static_cast<uint16_t>(pc[0]) == OpStoreVar && passes <= lean_limit) {
        ++passes;
        if (StoreScalarValue(ctx, &vars, static_cast<uint16_t>(pc[1]), scalar)) {
          pc += 2;
          goto scalar_path_done;
        }
        StoreWord(AppendValue(ctx, 0, 1, 1), scalar);
        goto fetch;
      }
      StoreWord(AppendValue(ctx, 0, 1, 1), scalar);
      goto scalar_path_done;
    }
    general_step:
    case OpForStep: {
      e = op == OpForStep ? StepForLoop(ctx) : StepRangeForLoop(ctx);
      const int16_t off = pc[0];
      pc += 1;
      if (e == kErrIndexOutOfRange) {
        e = 0;
        pc += off;
      }
      break;
    }
    case OpPackRange:
      e = PackRange(ctx, pc[0]);
      pc += 1;
      break;
    case OpRangeLast:
      e = ReplaceRangeByLast(ctx);
      break;

    // ---- Errors ----
    case OpTry:
      InstallTryHandler(ctx, pc + 2, pc[0], pc[1]);
      pc += 2;
      break;
    case OpPushCaughtError:
      e = BuiltinLastError(ctx, 1, 's');
      break;

    // ---- Line records and threads ----
    case OpLine:
    op_line: {
      const int32_t function = pc[0];
      const int32_t line = pc[1];
      pc += 2;
      if (line_frame != nullptr) {
        line_frame[kFrameFunction] = function;
        line_frame[kFrameLine] = line;
        goto fetch;
      }
      // Read before the frame words are stored, which the compiler could
      // not tell apart from the context's fields.
      const bool watched = ctx->line_watched != 0;
      int32_t* const frame = CurrentFrame(ctx);
      if (frame != nullptr) {
        frame[kFrameFunction] = function;
        frame[kFrameLine] = line;
        if (!watched && frame[kFrameDebug] == 0) {
          line_frame = frame;
          goto fetch;
        }
      } else if (!watched) {
        goto fetch;
      }
      // Tracing writes output, which may run other code.
      vars = nullptr;
      line_frame = nullptr;
      lean_limit = -1;
      if (LineRecordChecks(ctx, frame, function, line, pc) != 0)
        return EndRun(ctx, st, kErrDebugging);
      goto fetch;
    }
    case OpEndThread:
      if (ctx->current_thread == 0) return EndRun(ctx, st, 0);
      SetCodePointer(ctx, pc);
      RemoveCurrentThread(ctx);
      pc = GetCodePointer(ctx);
      if (pc == nullptr) return EndRun(ctx, st, 0);
      break;

    // ---- Calls and returns ----
    case OpReturn:
    op_return:
    case OpLeaveFrame:
      if (ctx->profiler.function >= 0)
        if (const int32_t* f = CurrentFrame(ctx)) ProfileReturn(ctx, f[kFrameFunction]);
      // The one-result return sets the caller's position itself; a real
      // scalar result that a store takes goes on as a scalar path's, unpushed.
      if (bool unpushed = false;
          op == OpReturn && ReturnOneResult(ctx, OpStoreVar, &scalar, &unpushed)) {
        pc = CodePointerOf(ctx);
        if (unpushed) {
          TakeFrameState(ctx, &vars, &line_frame);
          goto scalar_value;
        }
        goto frame_returned;
      }
      StoreCodePointer(ctx, pc);
      e = op == OpReturn ? ReturnInstruction(ctx) : LeaveFrameInstruction(ctx);
      if (e == 0) pc = GetCodePointer(ctx);
      break;
    case OpCallFunction:
    op_call_function: {
      StoreCodePointer(ctx, pc + 3);
      // A one-statement scalar function computed here, without its frame,
      // when the loop heads of its instructions would only count the passes.
      if (passes < lean_limit && !RefusedScalarCallSite(scalar_calls, pc)) {
        if (const int32_t taken =
                TryScalarFunctionCall(ctx, &scalar_calls, pc, lean_limit - passes)) {
          passes += taken - 1;
          pc += 3;
          goto scalar_path_done;
        }
      }
      if (const int16_t* entry = PlainUserCall(ctx, pc)) {
        pc = entry;
        goto frame_changed;
      }
      bool plain = false;
      e = CallFunctionInstruction(ctx, pc, &plain);
      if (e == 0) pc = CodePointerOf(ctx);
      if (plain) goto frame_changed;
      break;
    }
    case OpCallValue:
      SetCodePointer(ctx, pc + 2);
      e = CallValueInstruction(ctx, pc);
      if (e == 0) pc = GetCodePointer(ctx);
      break;
    case OpMakeFunctionRef:
      SetCodePointer(ctx, pc + 1);
      e = MakeFunctionRefInstruction(ctx, pc);
      if (e == 0) pc = GetCodePointer(ctx);
      break;
    case OpReserved336: {
      const int32_t height = ctx->descriptor_top;
      e = CallLibraryFromLoop(ctx, ins);
      moved_operands = e != 0 && ctx->descriptor_top != height ? ins : nullptr;
      if (e == 0 || e == kErrSuspended || e == kErrDebugging) pc = GetCodePointer(ctx);
      break;
    }

    // ---- Operators on real double scalars (others go to the core routine) ----
    // The commonest ones with their selector known here, so that the
    // arithmetic is inlined without a further switch.
    case kOpPlus:
    op_plus:
      // Into a variable right after it, unpushed (see scalar_value).
      if (static_cast<uint16_t>(pc[0]) == OpStoreVar && TryScalarArithmeticValue(ctx, '+', &scalar))
        goto scalar_value;
      if (!TryScalarArithmetic(ctx, '+')) goto core_function;
      pc += kOpcodeTable[kOpPlus].count;
      goto scalar_result;
    case kOpMinus:
    op_minus:
      if (static_cast<uint16_t>(pc[0]) == OpStoreVar && TryScalarArithmeticValue(ctx, '-', &scalar))
        goto scalar_value;
      if (!TryScalarArithmetic(ctx, '-')) goto core_function;
      pc += kOpcodeTable[kOpMinus].count;
      goto scalar_result;
    case kOpMtimes:
    case kOpTimes:
      if (!TryScalarArithmetic(ctx, '*')) goto core_function;
      pc += kOpcodeTable[static_cast<uint16_t>(op)].count;
      goto scalar_result;
    case kOpMrdivide:
    case kOpRdivide:
    case kOpMldivide:
    case kOpLdivide:
    case kOpRem:
    case kOpMod:
      if (!TryScalarArithmetic(ctx, ScalarArithmeticSelector(op))) goto core_function;
      pc += kOpcodeTable[static_cast<uint16_t>(op)].count;
      goto scalar_result;
    case kOpEq:
    case kOpNe:
    case kOpLt:
    case kOpGt:
    case kOpLe:
    case kOpGe: {
      uint8_t truth = 0;
      if (!ScalarCompareTruth(ctx, op, &truth)) goto core_function;
      pc += kOpcodeTable[static_cast<uint16_t>(op)].count;
      // A conditional jump right after it takes the truth directly when the
      // loop head between them would only count the pass: the operands go
      // and the jump runs as it would on the 1 x 1 logical.
      const int16_t next = pc[0];
      if ((next == OpJumpIfFalse || next == OpJumpIfTrue) && !stop_at_back &&
          passes <= lean_limit) {
        ++passes;
        ctx->descriptor_top -= 2 * kDescriptorWords;
        ctx->data_top -= 2;
        ins = pc;
        op = next;
        pc += 2;
        if ((truth != 0) == (next == OpJumpIfTrue)) pc += ins[1];
        goto scalar_path_done;
      }
      if (!PushScalarCompareResult(ctx, truth)) {
        pc -= kOpcodeTable[static_cast<uint16_t>(op)].count;
        goto core_function;
      }
      goto scalar_path_done;
    }

    default:
      if (static_cast<uint16_t>(op) >= kOpcodeTableSize) {
        // The library's matrix operators on two real double scalars give
        // the scalar arithmetic: it runs here, outside a sandbox, which
        // checks the library's right to be called.
        if (TopTwoAreRealScalars(ctx)) {
          const int sel = LibraryOperatorSelector(ctx, &library_operators, ins);
          if (sel != 0 && TryScalarArithmetic(ctx, sel)) {
            pc = ins + kLibraryCallLength;
            goto scalar_result;
          }
        }
        const int32_t height = ctx->descriptor_top;
        e = CallLibraryFromLoop(ctx, ins);
        moved_operands = e != 0 && ctx->descriptor_top != height ? ins : nullptr;
        if (e == 0 || e == kErrSuspended || e == kErrDebugging) pc = GetCodePointer(ctx);
        break;
      }
      [[fallthrough]];
    // The two wide runs of core opcodes between the cases above come here
    // directly, so that the switch is one jump table up to the last case.
    case OpAssignRef + 1 ... kOpPlus - 1:
    case kOpGe + 1 ... OpMakeFunctionRef - 1:
    core_function:
      SetCodePointer(ctx, pc + kOpcodeTable[static_cast<uint16_t>(op)].count);
      {
        const int32_t height = ctx->descriptor_top;
        e = DispatchCoreFunction(ctx, op, pc);
        moved_operands = e != 0 && ctx->descriptor_top != height ? ins : nullptr;
      }
      if (e == 0 || e == kErrSuspended || e == kErrDebugging) pc = GetCodePointer(ctx);
      break;
  }
  if (e != 0) goto signal;
  goto post_instruction;

scalar_value:
  // A real scalar result not pushed yet (room for it was checked): stored
  // straight into the variable of a store right after it when the loop head
  // between them would only count the pass, else pushed.
  if (static_cast<uint16_t>(pc[0]) == OpStoreVar && passes <= lean_limit &&
      StoreScalarValue(ctx, &vars, static_cast<uint16_t>(pc[1]), scalar)) {
    ++passes;
    pc += 2;
    goto scalar_path_done;
  }
  // The one argument of a call right after it goes into the new frame
  // unpushed, likewise.
  if (static_cast<uint16_t>(pc[0]) == OpCallFunction && passes <= lean_limit) {
    StoreCodePointer(ctx, pc + 4);
    // A scalar function computed without its frame, as at the call's own step.
    if (passes < lean_limit && !RefusedScalarCallSite(scalar_calls, pc + 1)) {
      if (const int32_t taken = TryScalarFunctionCallWithScalar(ctx, &scalar_calls, pc + 1,
                                                                lean_limit - passes - 1, scalar)) {
        passes += taken;
        pc += 4;
        goto scalar_path_done;
      }
    }
    int32_t* entered = nullptr;
    if (const int16_t* entry =
            RememberedScalarArgumentsCall(ctx, &scalar_sites, pc + 1, scalar, &entered)) {
      // The new frame is known here without finding the current one again.
      ++passes;
      pc = entry;
      TakeFrameStateOf(ctx, entered, &vars, &line_frame);
      TakeLineRecord(line_frame, passes <= lean_limit, &pc);
      goto scalar_path_done;
    }
    if (const int16_t* entry = ScalarArgumentsCall(ctx, &scalar_sites, pc + 1, scalar)) {
      ++passes;
      pc = entry;
      goto frame_changed;
    }
  }
  StoreWord(AppendValue(ctx, 0, 1, 1), scalar);

scalar_result:
  // A real scalar result just pushed: the variable store right after it takes
  // it at once when the loop head between them would only count the pass.
  if (static_cast<uint16_t>(pc[0]) == OpStoreVar && passes <= lean_limit) {
    ++passes;
    ins = pc;
    op = OpStoreVar;
    if (!TryStoreScalarVar(ctx, &vars, static_cast<uint16_t>(pc[1]))) goto fetch;
    pc += 2;
  }
  goto scalar_path_done;

text_compare: {
  // strcmp of a variable and a text literal (TryTextCompare) at ins, when
  // the loop heads between its instructions would only count the passes;
  // else the instruction at ins runs.
  const int16_t* next = nullptr;
  int taken = TryTextCompare(ctx, vars, ins, lean_limit - passes, !stop_at_back, &next);
  if (taken < 0) {
    int32_t* vars_copy = vars;
    const int16_t* other = nullptr;
    taken = TextCompareInstructions(ctx, &vars_copy, ins, lean_limit - passes, !stop_at_back,
                                    &other);
    vars = vars_copy;
    next = other;
  }
  if (taken > 0) {
    passes += taken - 1;
    pc = next;
    TakeLineRecord(line_frame, passes <= lean_limit, &pc);
    goto scalar_path_done;
  }
  if (static_cast<uint16_t>(op) == OpPushText) goto push_text;
  goto load_var;
}

stored_field_chain:
  // The reference, its selections and the read or write they end in.
  passes += selections + 1;
  pc += 2 + 2 * selections;

scalar_path_done:
  run_again = nullptr;
  // After a scalar path a clean loop head would only count the pass.
  if (passes <= lean_limit) {
    ++passes;
    goto fetch;
  }

post_instruction:
  run_again = nullptr;
  // Post-instruction step: cooperative threads may take over.
  if (ctx->thread_list != 0 && ShouldYield(ctx)) {
    const int16_t* moved = pc;
    const bool end = YieldThread(ctx, &moved);
    pc = moved;
    if (end) return EndRun(ctx, st, 0);
  }
  goto loop_head;

stop_at_backward_jump:
  SetCodePointer(ctx, pc);
  e = CheckAbort(ctx);
  if (e == kErrHalted) goto run_error;
  return EndRun(ctx, st, e);

frame_changed:
  // A plain call or return: another frame's variables, and a clean loop
  // head would only count the pass unless the run returned to native code.
  if (pc == nullptr) goto post_instruction;
  TakeFrameState(ctx, &vars, &line_frame);
  TakeLineRecord(line_frame, passes <= lean_limit, &pc);
  goto scalar_path_done;

frame_returned:
  // A plain return likewise; its one result is pushed, and a store of it
  // right after the call takes it at once, as it takes a scalar path's.
  if (pc == nullptr) goto post_instruction;
  TakeFrameState(ctx, &vars, &line_frame);
  TakeLineRecord(line_frame, passes <= lean_limit, &pc);
  goto scalar_result;

signal:
  switch (e) {
    case kErrSuspended:
      return EndRun(ctx, st, e);
    case kErrDebugging: {
      int32_t* frame = CurrentFrame(ctx);
      if (frame != nullptr && frame[kFrameDebug] >= 2) {
        frame[kFrameSuspRegion] = static_cast<int32_t>(ctx->code_position.region);
        frame[kFrameSuspOffset] = static_cast<int32_t>(ctx->code_position.offset);
      }
      return EndRun(ctx, st, e);
    }
    case kErrRunAgain:
      SetCodePointer(ctx, ins);
      return EndRun(ctx, st, e);
    case kErrWait:
    case kErrYield: {
      // Through a copy, so that pc itself never escapes and stays in a register.
      const int16_t* moved = pc;
      e = HandleThreadSignal(ctx, e, ins, &moved);
      pc = moved;
      if (e == 0) goto loop_head;
      if (e == kErrHalted) goto run_error;
      return EndRun(ctx, st, e);
    }
    default:
      break;
  }

run_error:
  pc = ins + 1;
  if (DispatchRunError(ctx, &e, op, ins == run_again ? nullptr : ins, ins == moved_operands)) {
    e = 0;
    pc = GetCodePointer(ctx);
    run_again = pc == ins ? ins : nullptr;
    goto loop_head;
  }
  if (ctx->current_thread != 0) {
    if (e != 0 && e != kErrSuspended && e != kErrWait) {
      // The error (printed already) ends its thread only: while the base
      // thread has code left the run is suspended, not failed, so that the
      // host goes on with it.
      RemoveCurrentThread(ctx);
      if (ctx->current_thread == 0 && ctx->code_position.region != kCodeRegionNone)
        return EndRun(ctx, st, kErrSuspended);
    } else {
      SwitchThread(ctx, 0);
    }
  }
  return EndRun(ctx, st, e);
}

}  // namespace kvx
