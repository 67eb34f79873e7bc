// The bytecode interpreter's loop. ExecuteBytecode fetches the instruction at
// the code position and jumps through one table (kDispatchTargets, derived
// from the opcode tables) to its step: a language instruction's own step
// (STEP(OpName)), the loop's scalar operators, the core dispatch
// (core_function) or the library call. The steps call the general routines
// (scope_variables, control_flow, calls, core_dispatch, ...). Real scalars are
// held between instructions instead of pushed, with a table for each number
// held (flush_held). The loop head (loop_head) polls the host, runs deferred
// calls and resets the per-instruction error state; while it would only count
// the pass (the passes left in `budget`) a step goes on to the next
// instruction at once, counting the pass down. Entry
// points (interpreter_loop.h): ExecuteBytecode, Get/SetCodePointer,
// RunPendingCallbacks, YieldThread; callers: the function vector (engine/api),
// CallFunctionByName (calls.cpp), str2obj, the tools' engine session and the
// framework's handlers and menus (app/).
// The paths that take a sequence of instructions in one step live beside it,
// by concern: load_var_paths, text_compare_paths, stored_element_paths,
// for_loop_paths, scalar_loop_paths (what they share: loop_paths.h) and
// scalar_calls. With the context's fast paths off (fast_paths.h) the loop
// runs from a second table (kGeneralTargets), whose entries for the
// instructions that start a fast path are their general steps alone, and
// takes the full loop head at every pass; each fast path counts its entries
// in the context's path_counts.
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
#include "engine/core/lent_values.h"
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
#include "engine/interp/field_selection.h"
#include "engine/interp/for_loop_paths.h"
#include "engine/interp/function_source.h"
#include "engine/interp/load_var_paths.h"
#include "engine/interp/loop_paths.h"
#include "engine/interp/profiler.h"
#include "engine/interp/run_errors.h"
#include "engine/interp/scalar_calls.h"
#include "engine/interp/scalar_loop_paths.h"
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

// How the run found the running flag and the lent values; a data-only run
// (which may run inside a built-in of another run) leaves them as it was.
struct RunState {
  bool data_only;
  uint8_t prev_running;
  int32_t prev_lent_count;
  int32_t prev_lent_holders;
};

int EndRun(EngineContext* ctx, const RunState& st, int e) {
  ctx->running = st.data_only ? st.prev_running : 0;
  // No lent value outlives the run (every way out copies or drops them):
  // the blocks held for its own go.
  while (ctx->lent_holder_count > st.prev_lent_holders)
    FreeVariableBlock(ctx, ctx->lent_holders[--ctx->lent_holder_count]);
  ctx->lent_count = st.prev_lent_count;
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
    if (IsNamedArgValue(ReadDescriptor(ctx, d))) ++markers;
  if (markers == 0) return PackList(ctx, n, false, nullptr, 0);
  // Pairs from the deepest: marker at odd depth from the top, value above it.
  if (2 * markers != n) return kErrNamedArg;
  for (int32_t d = 0; d < n; ++d) {
    const bool is_marker = IsNamedArgValue(ReadDescriptor(ctx, d));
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
// counted items are packed into one list (or struct). Without named
// arguments in one pass (PackSpreadList), which ExpandFreeLists and
// PackList would equal.
int MakeList(EngineContext* ctx, int n) {
  bool named = false;
  for (int32_t d = 0; d < n && !named; ++d) named = IsNamedArgValue(ReadDescriptor(ctx, d));
  if (!named) return PackSpreadList(ctx, n);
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
  return IsRealPlainValue(d[kFlagsWord]) && d[kSizeWord] == 1 && d[kAuxWord] == 1 &&
         IsRealPlainValue(d[kDescriptorWords + kFlagsWord]) &&
         d[kDescriptorWords + kSizeWord] == 1 && d[kDescriptorWords + kAuxWord] == 1;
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

// The real double scalar on top of the stack, popped into *x, when the top
// value is one.
inline bool PopHeldOperand(EngineContext* ctx, double* x) {
  if (ctx->descriptor_top < kDescriptorWords) return false;
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (!IsRealPlainValue(d[kFlagsWord]) || d[kSizeWord] != 1 || d[kAuxWord] != 1) return false;
  *x = LoadWord(DataStackBase(ctx) + ctx->data_top - 1);
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= 1;
  return true;
}

// Whether n real scalars pushed in turn above the tops would each find room
// by the loop's rule for literals (more than 3 free descriptor words and
// more than 1 free data word before each push), which is also enough for a
// variable's load.
inline bool RoomForScalars(const EngineContext* ctx, int n) {
  return ctx->descriptor_top + kDescriptorWords * n < ctx->descriptor_capacity &&
         ctx->data_top + n < ctx->data_capacity;
}

// Whether the comparison whose operands are held (pc just after it) may
// take the conditional jump after it at once: the loop head between them
// would only count the pass, and no stop at backward jumps is asked for.
inline bool HeldComparisonJumps(const int16_t* pc, bool stop_at_back, int32_t budget) {
  return (pc[0] == OpJumpIfFalse || pc[0] == OpJumpIfTrue) && !stop_at_back && budget >= 0;
}

// The value of variable `slot` in *x when it holds a real double scalar.
// A frame slot whose block has no binding flag holds its own value, which
// is decided at once from the block's first word (no flags at all: a real
// double array); a bound slot takes the general lookup.
[[gnu::always_inline]] inline bool StoredRealScalar(EngineContext* ctx, int32_t** vars, int slot,
                                                    double* x) {
  if (*vars != nullptr) {
    if (const int32_t b = (*vars)[slot]; b > 0) {
      const uint64_t* block = HeapBase(ctx) + b;
      uint32_t flags;
      std::memcpy(&flags, reinterpret_cast<const uint32_t*>(block) + kFlagsWord, sizeof flags);
      if (IsRealPlainValue(flags)) {
        // Its size (one data word) and columns (one) at once.
        uint64_t dims;
        std::memcpy(&dims, reinterpret_cast<const uint32_t*>(block) + kSizeWord, sizeof dims);
        if (dims != (uint64_t{1} << 32 | 1)) return false;
        *x = LoadWord(block + kVarBlockHeaderWords);
        return true;
      }
      // Any other value of the slot's own is no real scalar.
      if (!IsVarRefValue(flags)) return false;
    }
  }
  const int32_t* s = FindVariableSlot(ctx, vars, slot);
  if (s == nullptr || *s <= 0) return false;
  const uint32_t* w = HeapBlockWords(ctx, *s);
  if (!IsRealPlainValue(w[kFlagsWord]) || w[kSizeWord] != 1 || w[kAuxWord] != 1) return false;
  *x = LoadWord(HeapBase(ctx) + *s + kVarBlockHeaderWords);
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
  w[kFlagsWord] = 0;
  w[kSizeWord] = 1;
  w[kAuxWord] = aux;
  w[kNameIdWord] = 0;
  return s;
}

// OpStoreVar of a real double scalar on the stack (ScalarStoreSlot), popped.
[[gnu::always_inline]] inline bool TryStoreScalarVar(EngineContext* ctx, int32_t** vars,
                                                   int slot) {
  if (ctx->descriptor_top < kDescriptorWords) return false;
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (!IsRealPlainValue(d[kFlagsWord]) || d[kSizeWord] != 1) return false;
  const int32_t* s = ScalarStoreSlot(ctx, vars, slot, d[kAuxWord]);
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
  // The call may write variables that lent values stand for: they are
  // copied first, and without room the call waits for a later loop head.
  if (MayHaveLentValues(ctx) && MaterializeFrameLentValues(ctx, false) != 0) return;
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

// The opcodes of the language instructions, in the order of their table.
constexpr int16_t kLanguageOpcodes[] = {
#define KVX_LANG(name, op, kind, count, sig, se) op,
#include "engine/compiler/opcodes_language.def"
#undef KVX_LANG
};

// The core functions whose steps the loop runs itself on real double
// scalars (step_plus ...); the others go to the core dispatch.
#define KVX_LOOP_OPERATORS(X) \
  X(plus) X(minus) X(mtimes) X(times) X(mrdivide) X(rdivide) X(mldivide) X(ldivide) X(rem) \
  X(mod) X(eq) X(ne) X(lt) X(gt) X(le) X(ge)
constexpr int kLoopOperators[] = {
#define KVX_OPERATOR_OPCODE(name) CoreOpcode(#name),
    KVX_LOOP_OPERATORS(KVX_OPERATOR_OPCODE)
#undef KVX_OPERATOR_OPCODE
};
// Their steps take no operand words.
static_assert([] {
  for (const int op : kLoopOperators)
    if (kOpcodeTable[op].count != 0) return false;
  return true;
}());

// A language instruction's step in ExecuteBytecode: the label named for its
// opcode, whose address the dispatch table holds.
#define STEP(name) step_##name

// A loop head that would only count the pass, counted in the budget when
// the budget has one left; else the budget is left as it was for the full
// head, which counts the pass itself.
#define LEAN_PASS() (--budget >= 0 || (++budget, false))

// The jump to the step of the instruction at ins through `table`, or to
// `beyond` for an opcode past the table (a library call's): a test that
// the processor predicts, instead of clamping the index to the table's
// last entry before every jump.
#define DISPATCH(table, beyond)                                        \
  do {                                                                 \
    const uint16_t dispatch_op = static_cast<uint16_t>(*ins);         \
    if (dispatch_op >= kOpcodeTableSize) [[unlikely]] goto beyond;   \
    goto *table[dispatch_op];                                          \
  } while (false)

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

// A line record's words, function and line, written into `frame` in one
// store: they lie side by side there, the line first.
static_assert(kFrameFunction == kFrameLine + 1);
[[gnu::always_inline]] inline void StoreLineWords(int32_t* frame, int32_t function, int32_t line) {
  const uint64_t words =
      uint64_t{static_cast<uint32_t>(function)} << 32 | static_cast<uint32_t>(line);
  std::memcpy(frame + kFrameLine, &words, sizeof words);
}

// The line records at *pc (a statement's, a function's first instruction,
// a branch's), written into line_frame as the loop's OpLine step writes
// them, when the loop goes on to the next instruction without its head
// (`lean`), but a loop head may come before it (the step after a fused
// path or a call counts its pass next). A run of records is taken at once:
// nothing reads the frame's words between them, so the last one's words are
// what they leave, and a head that polls the host next finds the line of
// the statement that runs after it.
[[gnu::always_inline]] inline void TakeLineRecords(int32_t* line_frame, bool lean,
                                                   const int16_t** pc) {
  const int16_t* p = *pc;
  if (line_frame == nullptr || !lean || static_cast<uint16_t>(p[0]) != OpLine) return;
  while (static_cast<uint16_t>(p[3]) == OpLine) p += 3;
  StoreLineWords(line_frame, p[1], p[2]);
  *pc = p + 3;
}

// The line record at *pc likewise where the next instruction runs at once,
// with no loop head before it: one record is taken, and a further record
// right after it is that next instruction, whose OpLine step writes its
// words before anything reads them.
[[gnu::always_inline]] inline void TakeLineRecord(int32_t* line_frame, const int16_t** pc) {
  const int16_t* p = *pc;
  if (line_frame == nullptr || static_cast<uint16_t>(p[0]) != OpLine) return;
  StoreLineWords(line_frame, p[1], p[2]);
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

  const bool data_only = ctx->code_position.data_only != 0;
  const RunState st{data_only, ctx->running, data_only ? ctx->lent_count : 0,
                    data_only ? ctx->lent_holder_count : 0};
  // The lent values of a run this one runs inside stay with it.
  if (data_only) ctx->lent_count = 0;
  const bool stop_at_back = (flags & 0xFF) != 0;
  const int16_t* pc = GetCodePointer(ctx);
  // The instruction running; its opcode is *ins.
  const int16_t* ins = pc;
  // The passes since the host was last polled, as the loop head counts them.
  int32_t passes = 0;
  int e = 0;
  // While passes <= lean_limit a loop head would only count the pass: the
  // last full head found no error record, no deferred call and no poll due,
  // left the per-pass error fields reset, and no cooperative thread exists;
  // only instructions that touch none of that state have run since. Every
  // other instruction passes the full head, which sets it again (-1 when the
  // full head is needed next time).
  int32_t lean_limit = -1;
  // lean_limit less the passes counted so far, which the steps count down
  // between full heads: the passes left that a head would only count (none
  // while it is below 0). The head finds passes again from it.
  int32_t budget = -1;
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
  // The real scalars held for the next instructions instead of pushed (see
  // flush_held): the top one, and the one below it when two are held. A
  // fused path's real scalar result is held in `scalar` as well.
  double scalar = 0;
  double below = 0;
  // A value about to be held.
  double held_next = 0;
  // The scalar operator of the library call met last (LibraryOperatorSelector).
  LibraryOperatorCache library_operators;
  // The step of the last for loop met whose code RunScalarForLoop does not take.
  const int16_t* other_for_loop = nullptr;
  // The head of the last while loop met whose code RunScalarLoop does not take.
  const int16_t* other_scalar_loop = nullptr;
  // The function blocks met by calls that TryScalarFunctionCall computes.
  ScalarCallCache scalar_calls;
  // The callees of calls whose last argument is a scalar path's result.
  ScalarCallSites scalar_sites;
  // The strcmp sequences that TryTextCompare has read.
  TextCompareSites text_compares;
  // The loops that RunScalarLoop was asked about.
  ScalarLoopSites scalar_loops;
  // The comparison's truth that a step leaves for the conditional jump after it.
  uint8_t truth = 0;
  // The dispatch table, derived from the opcode tables: each language
  // instruction's step, the core functions' routine (core_function) or the
  // step of the operators the loop runs itself. The library calls (every
  // opcode from 351 and the negative ones) lie past it (DISPATCH). Set once.
  static const void* const kLanguageSteps[] = {
#define KVX_LANG(name, op, kind, count, sig, se) &&STEP(name),
#include "engine/compiler/opcodes_language.def"
#undef KVX_LANG
  };
  static const void* const kOperatorSteps[] = {
#define KVX_OPERATOR_STEP(name) &&step_##name,
      KVX_LOOP_OPERATORS(KVX_OPERATOR_STEP)
#undef KVX_OPERATOR_STEP
  };
  static const void* const kCoreStep = &&core_function;
  static const std::array<const void*, kOpcodeTableSize> kDispatchTargets = [] {
    std::array<const void*, kOpcodeTableSize> t{};
    t.fill(kCoreStep);
    for (size_t i = 0; i < std::size(kLanguageOpcodes); ++i) t[kLanguageOpcodes[i]] = kLanguageSteps[i];
    for (size_t i = 0; i < std::size(kLoopOperators); ++i) t[kLoopOperators[i]] = kOperatorSteps[i];
    return t;
  }();
  // The tables while one or two real scalars are held: the instructions
  // that take held scalars go to their steps there, every other to the
  // flush of the held values, which then runs it through kDispatchTargets.
  static constexpr int16_t kHeldOpcodes[] = {
      OpNop, OpLoadVar, OpPushZero, OpPushOne, OpPushSmallInt, OpPushDouble, OpStoreVar,
      OpJumpIfFalse, OpJumpIfTrue, OpCallFunction,
#define KVX_OPERATOR_OPCODE(name) static_cast<int16_t>(CoreOpcode(#name)),
      KVX_LOOP_OPERATORS(KVX_OPERATOR_OPCODE)
#undef KVX_OPERATOR_OPCODE
  };
  static const void* const kHeldOneSteps[] = {
      &&one_held_nop, &&one_held_load_var, &&one_held_push_zero, &&one_held_push_one,
      &&one_held_push_small_int, &&one_held_push_double, &&one_held_store_var,
      &&one_held_jump_if, &&one_held_jump_if, &&one_held_call_function,
#define KVX_OPERATOR_STEP(name) &&one_held_##name,
      KVX_LOOP_OPERATORS(KVX_OPERATOR_STEP)
#undef KVX_OPERATOR_STEP
  };
  static const void* const kHeldTwoSteps[] = {
      &&two_held_nop, &&two_held_load_var, &&two_held_push_zero, &&two_held_push_one,
      &&two_held_push_small_int, &&two_held_push_double, &&flush_held_two,
      &&flush_held_two, &&flush_held_two, &&two_held_call_function,
#define KVX_OPERATOR_STEP(name) &&two_held_##name,
      KVX_LOOP_OPERATORS(KVX_OPERATOR_STEP)
#undef KVX_OPERATOR_STEP
  };
  static_assert(std::size(kHeldOneSteps) == std::size(kHeldOpcodes) &&
                std::size(kHeldTwoSteps) == std::size(kHeldOpcodes));
  // The table with the fast paths off (FastPathsOn): the instructions whose
  // steps try a fast path first go to their general steps, the operators
  // that the loop runs itself on real scalars to the core routine. Nothing
  // is held then, and no step leaves a scalar path.
  static constexpr int16_t kGeneralOpcodes[] = {
      OpPushZero, OpPushOne, OpPushSmallInt, OpPushDouble, OpLoadVar, OpPushText, OpStoreVar,
      OpPushVarRef, OpPushVarRefForWrite, OpJump, OpForStepRange, OpLine, OpReturn,
      OpCallFunction};
  static const void* const kGeneralSteps[] = {
      &&general_push_zero, &&general_push_one, &&general_push_small_int, &&general_push_double,
      &&load_var_copy, &&push_text, &&store_var, &&general_push_var_ref,
      &&general_push_var_ref_for_write, &&general_jump, &&general_step, &&line_record,
      &&general_return, &&general_call_function};
  static_assert(std::size(kGeneralSteps) == std::size(kGeneralOpcodes));
  static const std::array<const void*, kOpcodeTableSize> kGeneralTargets = [] {
    std::array<const void*, kOpcodeTableSize> t = kDispatchTargets;
    for (size_t i = 0; i < std::size(kGeneralOpcodes); ++i)
      t[kGeneralOpcodes[i]] = kGeneralSteps[i];
    for (const int op : kLoopOperators) t[op] = kCoreStep;
    return t;
  }();
  // The fetch's table, and the most passes a loop head lets the steps count
  // without it: with the fast paths off every pass runs the full head, as
  // the instructions run one by one.
  const void* const* const targets =
      ctx->fast_paths_off == 0 ? kDispatchTargets.data() : kGeneralTargets.data();
  const int32_t lean_passes = ctx->fast_paths_off == 0 ? kPollAfterPasses : -1;
  static const void* const kFlushOne = &&flush_held_one;
  static const void* const kFlushTwo = &&flush_held_two;
  static const std::array<const void*, kOpcodeTableSize> kHeldOneTargets = [] {
    std::array<const void*, kOpcodeTableSize> t{};
    t.fill(kFlushOne);
    for (size_t i = 0; i < std::size(kHeldOpcodes); ++i) t[kHeldOpcodes[i]] = kHeldOneSteps[i];
    return t;
  }();
  static const std::array<const void*, kOpcodeTableSize> kHeldTwoTargets = [] {
    std::array<const void*, kOpcodeTableSize> t{};
    t.fill(kFlushTwo);
    for (size_t i = 0; i < std::size(kHeldOpcodes); ++i) t[kHeldOpcodes[i]] = kHeldTwoSteps[i];
    return t;
  }();
  // The table while lent values stand among the frame's values
  // (lent_values.h): the instructions that take them go to their steps
  // there, every other to lent_materialize, which copies them first and
  // then runs it through the fetch's table. Nothing is held meanwhile, and
  // every step goes through the loop head, which finds the table again.
  // Lent values are the general steps' own (the general load and return
  // lend large values), so the table serves with the fast paths off too:
  // the text push and the call then go on to their general steps.
  static constexpr int16_t kLentOpcodes[] = {
      OpNop,     OpPushZero, OpPushOne,  OpPushSmallInt, OpPushDouble,  OpPushText,
      OpPushNamedArg, OpLoadVar, OpStoreVar, OpPop, OpCallFunction,
  };
  static const void* const kLentSteps[] = {
      &&lent_nop,       &&lent_push_zero,     &&lent_push_one,     &&lent_push_small_int,
      &&lent_push_double, &&lent_push_text, &&STEP(OpPushNamedArg), &&lent_load_var,
      &&lent_store_var, &&lent_pop,           &&lent_call_function,
  };
  static_assert(std::size(kLentSteps) == std::size(kLentOpcodes));
  static const void* const kLentMaterialize = &&lent_materialize;
  static const std::array<const void*, kOpcodeTableSize> kLentTargets = [] {
    std::array<const void*, kOpcodeTableSize> t{};
    // The core functions take them in the core dispatch, which copies the
    // inputs of those that do not read them where they lie.
    t.fill(kCoreStep);
    for (const int16_t op : kLanguageOpcodes) t[static_cast<uint16_t>(op)] = kLentMaterialize;
    for (size_t i = 0; i < std::size(kLentOpcodes); ++i) t[kLentOpcodes[i]] = kLentSteps[i];
    return t;
  }();
  ctx->running = 1;

loop_head:
  passes = lean_limit - budget;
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
  // The instruction run again after its error was handled passes the full
  // loop head after it, which ends run_again.
  if (ctx->deferred_call_count == 0 && ctx->thread_list == 0 && run_again == nullptr)
    lean_limit = lean_passes;
  if (ctx->deferred_call_count > 0) {
    // Through a copy, so that pc itself never escapes and stays in a register.
    const int16_t* moved = pc;
    RunPendingCallbacks(ctx, &moved);
    pc = moved;
    if (pc == nullptr) {
      budget = lean_limit - passes;
      goto loop_head;
    }
  }
  if (passes++ > kPollAfterPasses) {
    if (PollInterrupt(ctx)) {
      budget = lean_limit - passes;
      ins = pc;
      e = kErrHalted;
      goto run_error;
    }
    passes = 0;
    // The passes after the poll stay lean unless the host, asked, queued a
    // call or noted a stop for later.
    if (ctx->deferred_call_count != 0 || ctx->thread_list != 0 || ctx->interrupt_pending != 0)
      lean_limit = -1;
  }
  budget = lean_limit - passes;
  if (ctx->lent_count != 0) [[unlikely]] goto fetch_lent;

fetch:
  ins = pc++;
  DISPATCH(targets, step_library_call);
  // The same while lent values stand (see lent_materialize).
fetch_lent:
  ins = pc++;
  DISPATCH(kLentTargets, step_library_call);
  // The same with one or two real scalars held (see flush_held).
fetch_one:
  ins = pc++;
  DISPATCH(kHeldOneTargets, flush_held_one);
fetch_two:
  ins = pc++;
  DISPATCH(kHeldTwoTargets, flush_held_two);
  {
    STEP(OpNop):
      // A run of no-ops (the padding before a double's operand words) at once.
      while (static_cast<uint16_t>(pc[0]) == OpNop) ++pc;
      goto fetch;
    // The real literals are held (see flush_held) when they find room.
    STEP(OpPushZero):
      held_next = 0.0;
      goto hold_unpassed;
    STEP(OpPushOne):
      held_next = 1.0;
      goto hold_unpassed;
    STEP(OpPushSmallInt):
      held_next = pc[0];
      pc += 1;
      goto hold_passed;
    STEP(OpPushSmallImag):
      e = PushComplex(ctx, 0.0, pc[0]);
      pc += 1;
      goto step_done;
    STEP(OpPushDouble):
      held_next = ReadDoubleOperand(pc);
      pc += 4;
      goto hold_passed;
    hold_unpassed:
      // OpPushZero and OpPushOne go on without the loop head.
      if (!RoomForScalars(ctx, 2)) goto push_unpassed;
      scalar = held_next;
      CountFastPath(ctx, kPathHeldScalar);
      goto fetch_one;
    hold_passed:
      if (!RoomForScalars(ctx, 2)) goto push_passed;
      scalar = held_next;
      CountFastPath(ctx, kPathHeldScalar);
      goto held_one_done;
    push_unpassed:
      if ((e = PushLiteralReal(ctx, held_next)) != 0) goto signal;
      goto fetch;
    push_passed:
      if ((e = PushLiteralReal(ctx, held_next)) != 0) goto signal;
      goto scalar_path_done;
    STEP(OpPushImag):
      e = PushComplex(ctx, 0.0, ReadDoubleOperand(pc));
      pc += 4;
      goto step_done;
    STEP(OpPushSingle):
    STEP(OpPushSingleImag): {
      static constexpr int32_t kDims[2] = {1, 1};
      float* re = nullptr;
      float* im = nullptr;
      const bool imag = *ins == OpPushSingleImag;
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
      goto step_done;
    }
    STEP(OpPushInt8):
      e = PushLiteralInteger(ctx, 1, false, SignExtendWord(static_cast<int8_t>(pc[0] & 0xFF)));
      pc += 1;
      goto step_done;
    STEP(OpPushInt16):
      e = PushLiteralInteger(ctx, 2, false, SignExtendWord(pc[0]));
      pc += 1;
      goto step_done;
    STEP(OpPushInt32Short):
      e = PushLiteralInteger(ctx, 4, false, SignExtendWord(pc[0]));
      pc += 1;
      goto step_done;
    STEP(OpPushInt64Short):
      e = PushLiteralInteger(ctx, 8, false, SignExtendWord(pc[0]));
      pc += 1;
      goto step_done;
    STEP(OpPushUint8):
      e = PushLiteralInteger(ctx, 1, true, static_cast<uint16_t>(pc[0]) & 0xFFu);
      pc += 1;
      goto step_done;
    STEP(OpPushUint16):
      e = PushLiteralInteger(ctx, 2, true, static_cast<uint16_t>(pc[0]));
      pc += 1;
      goto step_done;
    STEP(OpPushUint32Short):
      e = PushLiteralInteger(ctx, 4, true, SignExtendWord(pc[0]));
      pc += 1;
      goto step_done;
    STEP(OpPushUint64Short):
      e = PushLiteralInteger(ctx, 8, true, SignExtendWord(pc[0]));
      pc += 1;
      goto step_done;
    STEP(OpPushInt32):
    STEP(OpPushUint32):
      e = PushLiteralInteger(ctx, 4, *ins == OpPushUint32, ReadWordsLowFirst(pc, 2));
      pc += 2;
      goto step_done;
    STEP(OpPushInt64):
    STEP(OpPushUint64):
      e = PushLiteralInteger(ctx, 8, *ins == OpPushUint64, ReadWordsLowFirst(pc, 4));
      pc += 4;
      goto step_done;
    STEP(OpPushRange):
      e = PushLiteralRange(ctx, pc[0], pc[1], pc[2]);
      pc += 3;
      goto step_done;
    STEP(OpPushText): {
      if (static_cast<uint16_t>(ins[TextPushWords(ins)]) == OpLoadVar && budget >= 2)
        goto text_compare;
    push_text:
      // PushText of the literal's bytes, here at once.
      const int32_t n = static_cast<uint16_t>(pc[0]) & 0x7FFF;
      char16_t* chars = nullptr;
      e = PushCharRow(ctx, n, &chars);
      if (e == 0) WidenBytes(reinterpret_cast<const uint8_t*>(pc + 1), n, chars);
      pc += 1 + (n + 1) / 2;
      goto value_step_done;
    }
    STEP(OpPushText16): {
      const int32_t n = static_cast<uint16_t>(pc[0]) & 0x7FFF;
      e = PushText16(ctx, n, pc + 1);
      pc += 1 + n;
      goto value_step_done;
    }
    STEP(OpPushBytes): {
      const uint32_t n = static_cast<uint32_t>(ReadWordsLowFirst(pc, 2));
      e = PushByteColumn(ctx, n, reinterpret_cast<const uint8_t*>(pc + 2));
      pc += 2 + (static_cast<uint64_t>(n) + 1) / 2;
      goto step_done;
    }
    STEP(OpPushVoid):
      e = PushVoid(ctx);
      goto step_done;
    STEP(OpPushNamedArg):
      e = PushNamedArgMarker(ctx, pc[0]);
      pc += 1;
      goto step_done;
    STEP(OpWriteText): {
      const int32_t n = static_cast<uint16_t>(pc[0]) & 0x7FFF;
      e = StreamWrite(ctx, 1, reinterpret_cast<const char*>(pc + 1), n);
      pc += 1 + (n + 1) / 2;
      goto step_done;
    }
    STEP(OpWriteText16): {
      const int32_t n = static_cast<uint16_t>(pc[0]) & 0x7FFF;
      e = StreamWrite(ctx, 1, reinterpret_cast<const char*>(pc + 1), 2 * n);
      pc += 1 + n;
      goto step_done;
    }
    STEP(OpPop):
      if (ctx->descriptor_top < kDescriptorWords) {
        e = kErrIllegal;
        goto signal;
      }
      PopValue(ctx);
      goto fetch;
    STEP(OpCopy):
      e = CopyValues(ctx, pc[0] - pc[1], pc[1]);
      pc += 2;
      goto step_done;
    STEP(OpRotate):
      RotateValues(ctx, pc[0], pc[1]);
      pc += 2;
      goto step_done;
    STEP(OpPushEmpty):
      e = PushEmpty(ctx);
      goto step_done;
    STEP(OpMakeList):
      e = MakeList(ctx, pc[0]);
      pc += 1;
      goto step_done;
    STEP(OpAppendOne):
      e = PackList(ctx, 1, true, nullptr, 0);
      goto step_done;
    STEP(OpJoinList):
      e = PackList(ctx, pc[0] - 1, true, nullptr, 0);
      pc += 1;
      goto step_done;
    STEP(OpDeclareGlobal):
      e = DeclareGlobalInstruction(ctx, pc[0], pc[1]);
      pc += 2;
      goto step_done;
    STEP(OpLoadVar):
      // A stored real scalar is held (see flush_held) when it finds room.
      if (double x = 0; StoredRealScalar(ctx, &vars, static_cast<uint16_t>(pc[0]), &x) &&
                        RoomForScalars(ctx, 2)) {
        scalar = x;
        pc += 1;
        CountFastPath(ctx, kPathHeldScalar);
        goto held_one_done;
      }
      // strcmp(x, 'text'), and the test of it, in one step when the loop heads
      // between the instructions would only count the passes.
      if (static_cast<uint16_t>(pc[1]) == OpPushText && budget >= 2) goto text_compare;
    load_var:
      if (TryLoadVar(ctx, &vars, pc)) {
        pc += 1;
        CountFastPath(ctx, kPathLoadVar);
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
          CountFastPath(ctx, kPathAppendRow);
          budget -= 3;
          pc = next;
          e = 0;
          goto step_done;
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
        int32_t heads = budget + 1;
        if (heads < kLoadedVarsCallHeads) {
          if (NoteStopRequest(ctx)) goto load_var_copy;
          budget += kInterruptPollPasses;
          // A call that the host queued when asked runs at the head after
          // the polling one, as it would after its poll.
          heads = ctx->deferred_call_count == 0 && ctx->thread_list == 0 ? budget + 1
                                                                         : heads + 1;
        }
        int32_t* vars_copy = vars;
        const int16_t* next = pc;
        const int passed = TryCallOnLoadedVars(ctx, &vars_copy, pc, heads, &next);
        vars = vars_copy;
        if (passed >= 0) {
          CountFastPath(ctx, kPathCallOnLoadedVars);
          budget -= passed;
          pc = next;
          e = 0;
          goto step_done;
        }
      }
    load_var_copy:
      // A large value lent at once from the slot found (LoadVarLentInstruction
      // is the general routine, for every other case).
      if (const int32_t* s = FindVariableSlot(ctx, &vars, static_cast<uint16_t>(pc[0]));
          s != nullptr && *s > 0 && HeapBlockWords(ctx, *s)[kSizeWord] >= kLendMinWords &&
          ctx->descriptor_top + kDescriptorWords < ctx->descriptor_capacity &&
          PushLentValue(ctx, *s)) {
        pc += 1;
        e = 0;
        goto lent_step_done;
      }
      e = LoadVarLentInstruction(ctx, static_cast<uint16_t>(pc[0]));
      pc += 1;
      goto lent_step_done;
    STEP(OpStoreVar):
      if (TryStoreScalarVar(ctx, &vars, static_cast<uint16_t>(pc[0]))) {
        pc += 1;
        CountFastPath(ctx, kPathStoreScalarVar);
        goto scalar_path_done;
      }
    store_var:
      e = StoreVarInstruction(ctx, static_cast<uint16_t>(pc[0]));
      pc += 1;
      goto step_done;
    STEP(OpIncrementVar):
    STEP(OpDecrementVar):
      e = IncrementVarInstruction(ctx, static_cast<uint16_t>(pc[0]), *ins == OpIncrementVar ? 1.0 : -1.0);
      pc += 1;
      goto step_done;
    STEP(OpClearVar):
      ClearVarInstruction(ctx, static_cast<uint16_t>(pc[0]));
      pc += 1;
      goto step_done;
    STEP(OpPushVarRef): {
      // x(i) read with its reference, index and indexing instructions in one
      // step, when the loop heads between them would only count the passes.
      // The slot base goes through a copy, so that vars stays in a register.
      int32_t* vars_copy = vars;
      if (int subscripts = 0;
          budget >= 3 && (subscripts = TryReadStoredElement(ctx, &vars_copy, pc))) {
        vars = vars_copy;
        CountFastPath(ctx, kPathReadStoredElement);
        budget -= 1 + subscripts;
        pc += 2 + 2 * subscripts + kOpcodeTable[OpIndexVar].count;
        goto scalar_path_done;
      }
      // s.a(i) likewise, each field selection counted as an index is.
      if (int selected = 0;
          IndexedField(pc) &&
          (selected = TryReadStoredFieldElement(ctx, &vars_copy, pc, budget))) {
        vars = vars_copy;
        CountFastPath(ctx, kPathReadStoredFieldElement);
        budget -= 1 + selected;
        pc += 2 + 2 * selected + kOpcodeTable[OpIndexVar].count;
        goto scalar_path_done;
      }
      // s.a = s.a + 1 (s.a.b = s.a.b * y ...) likewise, read and written at once.
      if (int32_t fused = 0; budget >= 8 && MayBeFieldUpdate(pc)) {
        if (const int32_t words = TryUpdateStoredField(ctx, &vars_copy, &library_operators, pc,
                                                       budget, &fused)) {
          vars = vars_copy;
          CountFastPath(ctx, kPathUpdateStoredField);
          budget -= fused - 1;
          pc += words;
          goto scalar_path_done;
        }
      }
      // s.a (s.a.b ...) read with its reference and field instructions likewise.
      if (budget >= 2 &&
          (selections = TryStoredFieldChain(ctx, &vars_copy, pc, budget - 1, false))) {
        vars = vars_copy;
        CountFastPath(ctx, kPathReadStoredField);
        goto stored_field_chain;
      }
      // c{i} = c{i} + 1 likewise, read and written at once.
      if (int32_t fused = 0; budget >= 9) {
        if (const int32_t words = TryUpdateStoredCell(ctx, &vars_copy, &library_operators, pc,
                                                      budget, &fused)) {
          vars = vars_copy;
          CountFastPath(ctx, kPathUpdateStoredCell);
          budget -= fused - 1;
          pc += words;
          goto scalar_path_done;
        }
      }
      // c{i} likewise, with its dereference.
      if (budget >= 3 && TryReadStoredCell(ctx, &vars_copy, pc)) {
        vars = vars_copy;
        CountFastPath(ctx, kPathReadStoredCell);
        budget -= 3;
        pc += 7;
        goto scalar_path_done;
      }
      // A reference for a read only pushes a value: no block is taken or
      // copied, so the slots and regions stay where they are.
      e = PushVarRefInstruction(ctx, static_cast<uint16_t>(pc[0]), 0);
      pc += 1;
      goto value_step_done;
    }
    STEP(OpPushVarRefForWrite): {
      int32_t* vars_copy = vars;
      // The write goes into the variable's own block: one that others hold
      // too is copied first, for the paths below as for the reference.
      if (int32_t* s = FindVariableSlot(ctx, &vars_copy, static_cast<uint16_t>(pc[0]));
          s != nullptr && *s > 0 && IsSharedBlock(ctx, *s)) {
        if ((e = OwnVariableBlock(ctx, s)) != 0) goto step_done;
      }
      // x(i) = v likewise.
      if (int subscripts = 0;
          budget >= 3 && (subscripts = TryWriteStoredElement(ctx, &vars_copy, pc))) {
        vars = vars_copy;
        CountFastPath(ctx, kPathWriteStoredElement);
        budget -= 1 + subscripts;
        pc += 2 + 2 * subscripts + kOpcodeTable[OpAssignIndexed].count;
        goto scalar_path_done;
      }
      // s.a(i) = v likewise.
      if (int selected = 0;
          IndexedField(pc) &&
          (selected = TryWriteStoredFieldElement(ctx, &vars_copy, pc, budget))) {
        vars = vars_copy;
        CountFastPath(ctx, kPathWriteStoredFieldElement);
        budget -= 1 + selected;
        pc += 2 + 2 * selected + kOpcodeTable[OpAssignIndexed].count;
        goto scalar_path_done;
      }
      // s.a = v (s.a.b = v ...) likewise.
      if (budget >= 2 &&
          (selections = TryStoredFieldChain(ctx, &vars_copy, pc, budget - 1, true))) {
        vars = vars_copy;
        CountFastPath(ctx, kPathWriteStoredField);
        goto stored_field_chain;
      }
      // c{i} = v likewise, with its assignment.
      if (budget >= 3 && TryWriteStoredCell(ctx, &vars_copy, pc)) {
        vars = vars_copy;
        CountFastPath(ctx, kPathWriteStoredCell);
        budget -= 3;
        pc += 7;
        goto scalar_path_done;
      }
      // x(end+1) = v and c{end+1} = v likewise.
      if (int32_t fused = 0;
          const int32_t words = TryAppendStored(ctx, &vars_copy, pc, budget, &fused)) {
        vars = vars_copy;
        CountFastPath(ctx, kPathAppendStored);
        budget -= fused;
        pc += words;
        goto scalar_path_done;
      }
      e = PushVarRefInstruction(ctx, static_cast<uint16_t>(pc[0]), 1);
      pc += 1;
      goto step_done;
    }
    STEP(OpDereference):
      // The designated value's copy replaces the reference: a value step.
      e = DereferenceInstruction(ctx);
      goto value_step_done;
    STEP(OpAssignRef):
      e = AssignRefInstruction(ctx);
      goto step_done;

    // ---- Jumps and loops ----
    STEP(OpJump): {
      const int16_t off = pc[0];
      pc += 1 + off;
      if (off >= 0) {
        TakeLineRecord(line_frame, &pc);
        goto fetch;
      }
      if (stop_at_back) goto stop_at_backward_jump;
      // A backward jump passes the loop head so that a loop jumping to
      // itself stays interruptible; a clean head would only count the pass.
      if (budget >= 0) {
        // The step of a for loop, the commonest target, without the dispatch;
        // iterations of a one-statement scalar body first, all at once.
        if (static_cast<uint16_t>(pc[0]) != OpForStepRange) {
          --budget;
          // Iterations of a body of scalar statements first, all at once.
          if (budget > 0 && pc != other_scalar_loop && scalar_loops.MayAsk(pc)) {
            int32_t* vars_copy = vars;
            const int16_t* went = pc;
            const int32_t taken = RunScalarLoop(ctx, &vars_copy, &library_operators,
                                                &scalar_loops, pc, ins, line_frame, budget, &went);
            vars = vars_copy;
            if (taken < 0) {
              other_scalar_loop = pc;
            } else if (taken > 0) {
              CountFastPath(ctx, kPathScalarLoop);
              budget -= taken;
            }
            pc = went;
          }
          TakeLineRecord(line_frame, &pc);
          goto fetch;
        }
        // The refused loop tested first: the commonest case, and the cheapest.
        if (pc != other_for_loop && budget > 0 && scalar_loops.MayAsk(pc)) {
          int32_t* vars_copy = vars;
          const int16_t* went = pc;
          const int32_t taken = RunScalarForLoop(ctx, &vars_copy, &library_operators,
                                                 &scalar_loops, pc, ins, line_frame, budget,
                                                 &went);
          vars = vars_copy;
          if (taken < 0) {
            other_for_loop = pc;
          } else if (went != pc) [[unlikely]] {
            // A statement the iterations left to the instructions.
            if (taken > 0) CountFastPath(ctx, kPathScalarForLoop);
            budget -= taken + 1;
            pc = went;
            TakeLineRecord(line_frame, &pc);
            goto fetch;
          } else if (taken > 0) {
            CountFastPath(ctx, kPathScalarForLoop);
            budget -= taken;
          }
        }
        --budget;
        ins = pc;
        pc += 1;
        goto for_step_range;
      }
      goto loop_head;
    }
    STEP(OpJumpNever):
      pc += 1;
      goto fetch;
    STEP(OpJumpIfTrue):
    STEP(OpJumpIfFalse): {
      uint8_t cond = 0;
      e = PopCondition(ctx, &cond);
      const int16_t off = pc[0];
      pc += 1;
      if (e == 0 && (cond != 0) == (*ins == OpJumpIfTrue)) {
        pc += off;
        if (stop_at_back && off < 0 && *ins == OpJumpIfFalse) goto stop_at_backward_jump;
      }
      goto step_done;
    }
    STEP(OpOrElse):
    STEP(OpAndThen): {
      uint8_t cond = 0;
      e = PopCondition(ctx, &cond);
      const int16_t off = pc[0];
      pc += 1;
      if (e == 0 && (cond != 0) == (*ins == OpOrElse)) {
        RestorePoppedValue(ctx);
        pc += off;
      }
      goto step_done;
    }
    STEP(OpCaseTest): {
      bool match = false;
      e = CaseMatches(ctx, &match);
      const int16_t off = pc[0];
      pc += 1;
      if (e == 0 && !match) pc += off;
      goto value_step_done;
    }
    STEP(OpForStepRange):
    for_step_range: {
      double value = 0;
      const int step = StepDoubleRange(ctx, &value);
      if (step == 0) goto general_step;
      if (step == 1) {
        pc += 1 + pc[0];
        goto scalar_path_done;
      }
      // The loop variable's value is held for the store that follows.
      pc += 1;
      scalar = value;
      CountFastPath(ctx, kPathDoubleRangeStep);
      goto held_one_result;
    }
    general_step:
    STEP(OpForStep): {
      e = *ins == OpForStep ? StepForLoop(ctx) : StepRangeForLoop(ctx);
      const int16_t off = pc[0];
      pc += 1;
      if (e == kErrIndexOutOfRange) {
        e = 0;
        pc += off;
      }
      goto step_done;
    }
    STEP(OpPackRange):
      e = PackRange(ctx, pc[0]);
      pc += 1;
      goto step_done;
    STEP(OpRangeLast):
      e = ReplaceRangeByLast(ctx);
      goto step_done;

    // ---- Errors ----
    STEP(OpTry):
      InstallTryHandler(ctx, pc + 2, pc[0], pc[1]);
      pc += 2;
      goto step_done;
    STEP(OpPushCaughtError):
      e = BuiltinLastError(ctx, 1, 's');
      goto step_done;

    // ---- Line records and threads ----
    STEP(OpLine):
      if (line_frame != nullptr) {
        StoreLineWords(line_frame, pc[0], pc[1]);
        pc += 2;
        TakeLineRecord(line_frame, &pc);
        goto fetch;
      }
    line_record: {
      // The general step: the frame found, its words stored.
      const int32_t function = pc[0];
      const int32_t line = pc[1];
      pc += 2;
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
      budget -= lean_limit + 1;
      lean_limit = -1;
      if (LineRecordChecks(ctx, frame, function, line, pc) != 0)
        return EndRun(ctx, st, kErrDebugging);
      goto fetch;
    }
    STEP(OpEndThread):
      if (ctx->current_thread == 0) return EndRun(ctx, st, 0);
      SetCodePointer(ctx, pc);
      RemoveCurrentThread(ctx);
      pc = GetCodePointer(ctx);
      if (pc == nullptr) return EndRun(ctx, st, 0);
      goto step_done;

    // ---- Calls and returns ----
    STEP(OpReturn):
    STEP(OpLeaveFrame):
      if (ctx->profiler.function >= 0)
        if (const int32_t* f = CurrentFrame(ctx)) ProfileReturn(ctx, f[kFrameFunction]);
      // The plain return of fixed results sets the caller's position itself;
      // a real scalar one result that a store takes goes on as a scalar
      // path's, unpushed.
      if (bool unpushed = false; *ins == OpReturn) {
        double result = 0;
        if (ReturnResults(ctx, OpStoreVar, &result, &unpushed)) {
          CountFastPath(ctx, kPathPlainReturn);
          pc = CodePointerOf(ctx);
          if (unpushed) {
            TakeFrameState(ctx, &vars, &line_frame);
            scalar = result;
            goto scalar_value;
          }
          // A lent result: the loop head finds the lent table.
          if (MayHaveLentValues(ctx)) goto post_instruction;
          goto frame_returned;
        }
      }
    return_step:
      StoreCodePointer(ctx, pc);
      e = *ins == OpReturn ? ReturnInstruction(ctx) : LeaveFrameInstruction(ctx);
      if (e == 0) pc = GetCodePointer(ctx);
      goto step_done;
    STEP(OpCallFunction): {
      StoreCodePointer(ctx, pc + 3);
      // A one-statement scalar function computed here, without its frame,
      // when the loop heads of its instructions would only count the passes.
      if (budget > 0 && !RefusedScalarCallSite(scalar_calls, pc)) {
        if (const int32_t taken =
                TryScalarFunctionCall(ctx, &scalar_calls, pc, budget)) {
          CountFastPath(ctx, kPathScalarFunctionCall);
          budget -= taken - 1;
          pc += 3;
          goto scalar_path_done;
        }
      }
      if (const int16_t* entry = PlainUserCall(ctx, pc)) {
        CountFastPath(ctx, kPathPlainCall);
        pc = entry;
        goto frame_changed;
      }
      bool plain = false;
      e = CallFunctionInstruction(ctx, pc, &plain);
      if (e == 0) pc = CodePointerOf(ctx);
      if (plain) goto frame_changed;
      goto step_done;
    }
    STEP(OpCallValue):
      SetCodePointer(ctx, pc + 2);
      e = CallValueInstruction(ctx, pc);
      if (e == 0) pc = GetCodePointer(ctx);
      goto step_done;
    STEP(OpMakeFunctionRef):
      SetCodePointer(ctx, pc + 1);
      e = MakeFunctionRefInstruction(ctx, pc);
      if (e == 0) pc = GetCodePointer(ctx);
      goto step_done;
    STEP(OpReserved336): {
      const int32_t height = ctx->descriptor_top;
      e = CallLibraryFromLoop(ctx, ins);
      moved_operands = e != 0 && ctx->descriptor_top != height ? ins : nullptr;
      if (e == 0 || e == kErrSuspended || e == kErrDebugging) pc = GetCodePointer(ctx);
      goto step_done;
    }

    // ---- Operators on real double scalars (others go to the core routine) ----
    // Each with its selector known here, so that the arithmetic is inlined
    // without a further switch; the result is held (see flush_held).
#define SCALAR_ARITHMETIC_STEP(op)                             \
  if (double r = 0; TryScalarArithmeticValue(ctx, op, &r)) { \
    scalar = r;                                              \
    CountFastPath(ctx, kPathScalarArithmetic);               \
    goto held_one_result;                                    \
  }                                                          \
  goto core_function
    step_plus:
      SCALAR_ARITHMETIC_STEP('+');
    step_minus:
      SCALAR_ARITHMETIC_STEP('-');
    step_mtimes:
    step_times:
      SCALAR_ARITHMETIC_STEP('*');
    step_mrdivide:
    step_rdivide:
      SCALAR_ARITHMETIC_STEP('/');
    step_mldivide:
    step_ldivide:
      SCALAR_ARITHMETIC_STEP('\\');
    step_rem:
      SCALAR_ARITHMETIC_STEP('%');
    step_mod:
      SCALAR_ARITHMETIC_STEP('o');
#undef SCALAR_ARITHMETIC_STEP
    // The comparisons each with its test.
    step_eq:
      if (!ScalarCompareTruth(ctx, kOpEq, &truth)) goto core_function;
      goto compared;
    step_ne:
      if (!ScalarCompareTruth(ctx, kOpNe, &truth)) goto core_function;
      goto compared;
    step_lt:
      if (!ScalarCompareTruth(ctx, kOpLt, &truth)) goto core_function;
      goto compared;
    step_gt:
      if (!ScalarCompareTruth(ctx, kOpGt, &truth)) goto core_function;
      goto compared;
    step_le:
      if (!ScalarCompareTruth(ctx, kOpLe, &truth)) goto core_function;
      goto compared;
    step_ge:
      if (!ScalarCompareTruth(ctx, kOpGe, &truth)) goto core_function;
    compared: {
      // A conditional jump right after it takes the truth directly when the
      // loop head between them would only count the pass: the operands go
      // and the jump runs as it would on the 1 x 1 logical.
      CountFastPath(ctx, kPathScalarCompare);
      const int16_t next = pc[0];
      if ((next == OpJumpIfFalse || next == OpJumpIfTrue) && !stop_at_back &&
          budget >= 0) {
        --budget;
        ctx->descriptor_top -= 2 * kDescriptorWords;
        ctx->data_top -= 2;
        ins = pc;
        pc += 2;
        if ((truth != 0) == (next == OpJumpIfTrue)) pc += ins[1];
        goto scalar_path_done;
      }
      if (!PushScalarCompareResult(ctx, truth)) goto core_function;
      goto scalar_path_done;
    }

    // Library calls (every opcode from 351, and the negative ones). The
    // library's matrix operators on two real double scalars give the scalar
    // arithmetic: it runs here, outside a sandbox, which checks the
    // library's right to be called.
    step_library_call:
      if (TopTwoAreRealScalars(ctx)) {
        const int sel = LibraryOperatorSelector(ctx, &library_operators, ins);
        if (sel != 0 && TryScalarArithmetic(ctx, sel)) {
          CountFastPath(ctx, kPathLibraryScalarOperator);
          pc = ins + kLibraryCallLength;
          goto scalar_result;
        }
      }
      {
        const int32_t height = ctx->descriptor_top;
        e = CallLibraryFromLoop(ctx, ins);
        moved_operands = e != 0 && ctx->descriptor_top != height ? ins : nullptr;
      }
      if (e == 0 || e == kErrSuspended || e == kErrDebugging) pc = GetCodePointer(ctx);
      goto step_done;

    // The field and element selections of a reference or value, s.name,
    // c{i} and s(i).name: their routine at once, as the core dispatch runs
    // it (which copies any lent values first), without its table.
    STEP(OpSelectField):
    STEP(OpSelectBrace):
    STEP(OpSelectParenField): {
      if (MayHaveLentValues(ctx)) goto core_function;
      const auto op = static_cast<uint16_t>(*ins);
      SetCodePointer(ctx, pc + kOpcodeTable[op].count);
      const int32_t height = ctx->descriptor_top;
      if (op == OpSelectField) {
        const int32_t* frame = CurrentFrame(ctx);
        e = SelectField(ctx, pc[0], frame != nullptr ? frame[kFrameClass] : 0);
      } else {
        const bool paren = op == OpSelectParenField;
        e = SelectElement(ctx, paren ? 1 : 0, pc[0], static_cast<uint16_t>(pc[1]),
                          paren ? pc[2] : 0);
      }
      moved_operands = e != 0 && ctx->descriptor_top != height ? ins : nullptr;
      if (e == 0 || e == kErrSuspended || e == kErrDebugging) pc = GetCodePointer(ctx);
      goto step_done;
    }
    // Every other opcode below 351 is a core function; so are the language
    // instructions that the core dispatch runs: the displays, the dynamic
    // field selections, indexing and its assignment, and the
    // beginning/end/matrixrow/matrixcol values.
    STEP(OpDisplayVar):
    STEP(OpStoreDisplayVar):
    STEP(OpDisplayResult):
    STEP(OpSelectDynField):
    STEP(OpIndex):
    STEP(OpSelectParenDynField):
    STEP(OpPushBeginning):
    STEP(OpPushEnd):
    STEP(OpPushMatrixRow):
    STEP(OpPushMatrixCol):
    STEP(OpIndexVar):
    STEP(OpAssignIndexed):
    core_function:
      SetCodePointer(ctx, pc + kOpcodeTable[static_cast<uint16_t>(*ins)].count);
      {
        const int32_t height = ctx->descriptor_top;
        e = DispatchCoreFunction(ctx, *ins, pc);
        moved_operands = e != 0 && ctx->descriptor_top != height ? ins : nullptr;
      }
      if (e == 0 || e == kErrSuspended || e == kErrDebugging) pc = GetCodePointer(ctx);
      goto step_done;

    // ---- Steps while lent values stand (kLentTargets) ----
    lent_materialize:
      // Any other instruction takes copies: every lent value of the frame
      // is copied, and the instruction runs as it always does.
      if ((e = MaterializeFrameLentValues(ctx)) != 0) goto signal;
      DISPATCH(targets, step_library_call);
    lent_nop:
      while (static_cast<uint16_t>(pc[0]) == OpNop) ++pc;
      goto fetch_lent;
    // The literals pushed, not held; OpPushZero and OpPushOne go on without
    // the loop head, as their own steps do.
    lent_push_zero:
      if ((e = PushLiteralReal(ctx, 0.0)) != 0) goto signal;
      goto fetch_lent;
    lent_push_one:
      if ((e = PushLiteralReal(ctx, 1.0)) != 0) goto signal;
      goto fetch_lent;
    lent_push_small_int:
      e = PushLiteralReal(ctx, pc[0]);
      pc += 1;
      goto lent_step_done;
    lent_push_double:
      e = PushLiteralReal(ctx, ReadDoubleOperand(pc));
      pc += 4;
      goto lent_step_done;
    lent_load_var:
      e = LoadVarLentInstruction(ctx, static_cast<uint16_t>(pc[0]));
      pc += 1;
      goto lent_step_done;
    lent_step_done:
      // A push runs no other code: the loop head after it would only count
      // the pass.
      if (e != 0) goto signal;
      if (LEAN_PASS()) {
        if (ctx->lent_count != 0) goto fetch_lent;
        goto fetch;
      }
      goto post_instruction;
    lent_store_var:
      // A store of a lent value makes the variable hold its block; a store
      // of another value over a block that a lent value below stands for
      // takes copies of the lent values first.
      if (ctx->descriptor_top < kDescriptorWords) goto lent_materialize;
      if (!IsLentWords(DescriptorWordsAt(ctx, 0))) {
        const int32_t* target = LocateVariableSlot(ctx, static_cast<uint16_t>(pc[0]));
        if (target == nullptr) goto lent_materialize;
        if (*target > 0 && LentValueOfBlock(ctx, *target)) goto lent_materialize;
      }
      e = StoreVarInstruction(ctx, static_cast<uint16_t>(pc[0]));
      pc += 1;
      goto step_done;
    lent_pop:
      if (ctx->descriptor_top < kDescriptorWords) goto lent_materialize;
      if (IsLentWords(DescriptorWordsAt(ctx, 0))) NoteLentValuesTaken(ctx, 1);
      PopValue(ctx);
      goto step_done;
    lent_call_function:
      // The call binds its lent arguments; the lent values below them are
      // copies first, so that none stands while the callee runs.
      if ((e = MaterializeLentValuesBelow(ctx, pc[1])) != 0) goto signal;
      if (ctx->fast_paths_off != 0) goto general_call_function;
      goto STEP(OpCallFunction);
    lent_push_text:
      if (ctx->fast_paths_off != 0) goto push_text;
      goto STEP(OpPushText);
  }
step_done:
  if (e != 0) goto signal;
  goto post_instruction;

value_step_done:
  // A step that only pushes or pops values (a text literal, a case test)
  // touches nothing the loop head looks after: when it succeeds, a clean
  // head would only count its pass. While lent values stand the next goes
  // through the lent table.
  if (e != 0) goto signal;
  if (ctx->lent_count != 0) [[unlikely]] goto lent_step_done;
  goto scalar_path_done;

scalar_value:
  // A real scalar result not pushed yet (room for it was checked) is held
  // for the next instructions.
held_one_result:
  // A scalar result held from no held state: held when there is room for
  // two (or a store takes it next), else pushed.
  if (static_cast<uint16_t>(pc[0]) == OpStoreVar || RoomForScalars(ctx, 2)) goto held_one_done;
  StoreWord(AppendValue(ctx, 0, 1, 1), scalar);
  goto scalar_path_done;

  // ---- Real scalars held for the next instructions ----
  // A real double scalar that an instruction would push (a variable's load,
  // a literal, an operator's result) is held in `scalar`, a second one below
  // it in `below`, and the dispatch
  // goes on through the table of the state (kHeldOneTargets,
  // kHeldTwoTargets). The loads, literals, stores, scalar operators,
  // comparisons before a conditional jump, conditional jumps and calls of
  // one argument take held scalars there as the general steps take them
  // from the stack; every other instruction goes to flush_held, which pushes
  // the held values as the instructions would have pushed them and runs it.
  // A first scalar is held only when the stacks have room for two pushed in
  // turn (else it is pushed), so that the second needs no check; popping
  // and storing keep that room, and a third is held after its own check.
  // tests/kvx/held_scalars.kvx compares these steps with the general ones.
flush_held_two:
  StoreWord(AppendValue(ctx, 0, 1, 1), below);
flush_held_one:
  StoreWord(AppendValue(ctx, 0, 1, 1), scalar);
  DISPATCH(kDispatchTargets, step_library_call);

held_one_done:
  // The loop head after a step that leaves one scalar held: when it would do
  // more than count the pass, the scalar is pushed first.
  if (LEAN_PASS()) goto fetch_one;
  StoreWord(AppendValue(ctx, 0, 1, 1), scalar);
  goto post_instruction;

held_two_done:
  if (LEAN_PASS()) goto fetch_two;
  StoreWord(AppendValue(ctx, 0, 1, 1), below);
  StoreWord(AppendValue(ctx, 0, 1, 1), scalar);
  goto post_instruction;

one_held_nop:
  while (static_cast<uint16_t>(pc[0]) == OpNop) ++pc;
  goto fetch_one;
two_held_nop:
  while (static_cast<uint16_t>(pc[0]) == OpNop) ++pc;
  goto fetch_two;

  // A second scalar held above the first.
one_held_load_var:
  if (double x = 0; StoredRealScalar(ctx, &vars, static_cast<uint16_t>(pc[0]), &x)) {
    held_next = x;
    pc += 1;
    goto hold_second;
  }
  goto flush_held_one;
one_held_push_zero:
  below = scalar;
  scalar = 0.0;
  goto fetch_two;
one_held_push_one:
  below = scalar;
  scalar = 1.0;
  goto fetch_two;
one_held_push_small_int:
  held_next = pc[0];
  pc += 1;
  goto hold_second;
one_held_push_double:
  held_next = ReadDoubleOperand(pc);
  pc += 4;
hold_second:
  below = scalar;
  scalar = held_next;
  goto held_two_done;

  // A third scalar: the deepest held one is pushed, the other two held.
two_held_load_var:
  if (double x = 0; StoredRealScalar(ctx, &vars, static_cast<uint16_t>(pc[0]), &x) &&
                    RoomForScalars(ctx, 3)) {
    held_next = x;
    pc += 1;
    goto hold_third;
  }
  goto flush_held_two;
two_held_push_zero:
  if (!RoomForScalars(ctx, 3)) goto flush_held_two;
  StoreWord(AppendValue(ctx, 0, 1, 1), below);
  below = scalar;
  scalar = 0.0;
  goto fetch_two;
two_held_push_one:
  if (!RoomForScalars(ctx, 3)) goto flush_held_two;
  StoreWord(AppendValue(ctx, 0, 1, 1), below);
  below = scalar;
  scalar = 1.0;
  goto fetch_two;
two_held_push_small_int:
  if (!RoomForScalars(ctx, 3)) goto flush_held_two;
  held_next = pc[0];
  pc += 1;
  goto hold_third;
two_held_push_double:
  if (!RoomForScalars(ctx, 3)) goto flush_held_two;
  held_next = ReadDoubleOperand(pc);
  pc += 4;
hold_third:
  StoreWord(AppendValue(ctx, 0, 1, 1), below);
  below = scalar;
  scalar = held_next;
  goto held_two_done;

one_held_store_var:
  // OpStoreVar of the held scalar, as TryStoreScalarVar stores it.
  if (!StoreScalarValue(ctx, &vars, static_cast<uint16_t>(pc[0]), scalar)) goto flush_held_one;
  pc += 1;
  goto scalar_path_done;

one_held_jump_if: {
  // The held scalar's truth, as PopCondition gives it: nonzero (NaN too).
  const bool taken = (scalar != 0) == (*ins == OpJumpIfTrue);
  const int16_t off = pc[0];
  pc += 1;
  if (taken) {
    pc += off;
    if (stop_at_back && off < 0 && *ins == OpJumpIfFalse) goto stop_at_backward_jump;
  }
  goto scalar_path_done;
}

two_held_call_function:
  // The call of one argument takes the top scalar unpushed; the one below
  // is pushed.
  StoreWord(AppendValue(ctx, 0, 1, 1), below);
one_held_call_function: {
  // The call's last argument is the held scalar: into the new frame
  // unpushed, or the function computed without its frame, when the loop
  // heads of its instructions would only count the passes.
  StoreCodePointer(ctx, ins + 4);
  if (budget >= 0 && !RefusedScalarCallSite(scalar_calls, pc)) {
    if (const int32_t taken = TryScalarFunctionCallWithScalar(ctx, &scalar_calls, pc,
                                                              budget, scalar)) {
      CountFastPath(ctx, kPathScalarFunctionCall);
      budget -= taken - 1;
      pc = ins + 4;
      goto scalar_path_done;
    }
  }
  int32_t* entered = nullptr;
  if (const int16_t* entry =
          RememberedScalarArgumentsCall(ctx, &scalar_sites, pc, scalar, &entered)) {
    // The new frame is known here without finding the current one again.
    CountFastPath(ctx, kPathScalarArgumentsCall);
    pc = entry;
    TakeFrameStateOf(ctx, entered, &vars, &line_frame);
    TakeLineRecords(line_frame, budget >= 0, &pc);
    goto scalar_path_done;
  }
  if (const int16_t* entry = ScalarArgumentsCall(ctx, &scalar_sites, pc, scalar)) {
    CountFastPath(ctx, kPathScalarArgumentsCall);
    pc = entry;
    goto frame_changed;
  }
  goto flush_held_one;
}

  // The operators on the stack's top scalar and the held one, and on two
  // held ones; the result is held.
one_held_plus:
  if (double x = 0; PopHeldOperand(ctx, &x)) {
    scalar = x + scalar;
    goto held_one_done;
  }
  goto flush_held_one;
one_held_minus:
  if (double x = 0; PopHeldOperand(ctx, &x)) {
    scalar = x - scalar;
    goto held_one_done;
  }
  goto flush_held_one;
one_held_mtimes:
one_held_times:
  if (double x = 0; PopHeldOperand(ctx, &x)) {
    scalar = x * scalar;
    goto held_one_done;
  }
  goto flush_held_one;
one_held_mrdivide:
one_held_rdivide:
  if (double x = 0; PopHeldOperand(ctx, &x)) {
    scalar = x / scalar;
    goto held_one_done;
  }
  goto flush_held_one;
one_held_mldivide:
one_held_ldivide:
  if (double x = 0; PopHeldOperand(ctx, &x)) {
    scalar = scalar / x;
    goto held_one_done;
  }
  goto flush_held_one;
one_held_rem:
  if (double x = 0, r = 0; PopHeldOperand(ctx, &x)) {
    (void)ScalarArithmetic('%', x, scalar, &r);
    scalar = r;
    goto held_one_done;
  }
  goto flush_held_one;
one_held_mod:
  if (double x = 0, r = 0; PopHeldOperand(ctx, &x)) {
    (void)ScalarArithmetic('o', x, scalar, &r);
    scalar = r;
    goto held_one_done;
  }
  goto flush_held_one;
two_held_plus:
  scalar = below + scalar;
  goto held_one_done;
two_held_minus:
  scalar = below - scalar;
  goto held_one_done;
two_held_mtimes:
two_held_times:
  scalar = below * scalar;
  goto held_one_done;
two_held_mrdivide:
two_held_rdivide:
  scalar = below / scalar;
  goto held_one_done;
two_held_mldivide:
two_held_ldivide:
  scalar = scalar / below;
  goto held_one_done;
two_held_rem:
  {
    double r = 0;
    (void)ScalarArithmetic('%', below, scalar, &r);
    scalar = r;
  }
  goto held_one_done;
two_held_mod:
  {
    double r = 0;
    (void)ScalarArithmetic('o', below, scalar, &r);
    scalar = r;
  }
  goto held_one_done;

  // The comparisons before a conditional jump, when the loop head between
  // them would only count the pass: the jump runs on the truth as it would
  // on the 1 x 1 logical. Without the jump the comparison runs on the
  // pushed scalars.
#define KVX_HELD_COMPARISON(name, op)                                           \
  one_held_##name:                                                              \
  if (double x = 0; HeldComparisonJumps(pc, stop_at_back, budget) && \
                    PopHeldOperand(ctx, &x)) {                                  \
    truth = CompareScalars(op, x, scalar);                                      \
    goto held_compared;                                                         \
  }                                                                             \
  goto flush_held_one;                                                          \
  two_held_##name:                                                              \
  if (!HeldComparisonJumps(pc, stop_at_back, budget)) goto flush_held_two; \
  truth = CompareScalars(op, below, scalar);                                    \
  goto held_compared;
  KVX_HELD_COMPARISON(eq, kOpEq)
  KVX_HELD_COMPARISON(ne, kOpNe)
  KVX_HELD_COMPARISON(lt, kOpLt)
  KVX_HELD_COMPARISON(gt, kOpGt)
  KVX_HELD_COMPARISON(le, kOpLe)
  KVX_HELD_COMPARISON(ge, kOpGe)
#undef KVX_HELD_COMPARISON
held_compared:
  --budget;
  ins = pc;
  pc += 2;
  if ((truth != 0) == (*ins == OpJumpIfTrue)) pc += ins[1];
  goto scalar_path_done;
scalar_result:
  // A real scalar result just pushed: the variable store right after it takes
  // it at once when the loop head between them would only count the pass.
  if (static_cast<uint16_t>(pc[0]) == OpStoreVar && budget >= 0) {
    --budget;
    ins = pc;
    if (!TryStoreScalarVar(ctx, &vars, static_cast<uint16_t>(pc[1]))) goto fetch;
    pc += 2;
  }
  goto scalar_path_done;

text_compare: {
  // strcmp of a variable and a text literal (TryTextCompare) at ins, when
  // the loop heads between its instructions would only count the passes;
  // else the instruction at ins runs.
  const int16_t* next = nullptr;
  int taken = TryTextCompare(ctx, &text_compares, vars, ins, budget, !stop_at_back, &next);
  if (taken < 0) {
    int32_t* vars_copy = vars;
    const int16_t* other = nullptr;
    taken = TextCompareInstructions(ctx, &vars_copy, ins, budget, !stop_at_back,
                                    &other);
    vars = vars_copy;
    next = other;
  }
  if (taken > 0) {
    CountFastPath(ctx, kPathTextCompare);
    budget -= taken - 1;
    pc = next;
    TakeLineRecords(line_frame, budget >= 0, &pc);
    goto scalar_path_done;
  }
  if (static_cast<uint16_t>(*ins) == OpPushText) goto push_text;
  goto load_var;
}

stored_field_chain:
  // The reference, its selections and the read or write they end in.
  budget -= selections + 1;
  pc += 2 + 2 * selections;

scalar_path_done:
  // After a scalar path a clean loop head would only count the pass; the
  // line records of the next statement are taken with it.
  if (LEAN_PASS()) {
    TakeLineRecord(line_frame, &pc);
    goto fetch;
  }

post_instruction:
  run_again = nullptr;
  // Post-instruction step: cooperative threads may take over (after the
  // lent values are copied, which without room waits).
  if (ctx->thread_list != 0 && ShouldYield(ctx) &&
      (!MayHaveLentValues(ctx) || MaterializeFrameLentValues(ctx, false) == 0)) {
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
  TakeLineRecords(line_frame, budget >= 0, &pc);
  goto scalar_path_done;

frame_returned:
  // A plain return likewise; its results are pushed, and a store of the
  // first right after the call takes it at once, as it takes a scalar path's.
  if (pc == nullptr) goto post_instruction;
  TakeFrameState(ctx, &vars, &line_frame);
  TakeLineRecords(line_frame, budget >= 0, &pc);
  goto scalar_result;

  // ---- The general steps of the instructions that try a fast path first ----
  // Reached through kGeneralTargets only, with the fast paths off.
general_push_zero:
  held_next = 0.0;
  goto push_unpassed;
general_push_one:
  held_next = 1.0;
  goto push_unpassed;
general_push_small_int:
  held_next = pc[0];
  pc += 1;
  goto push_passed;
general_push_double:
  held_next = ReadDoubleOperand(pc);
  pc += 4;
  goto push_passed;
general_push_var_ref:
  e = PushVarRefInstruction(ctx, static_cast<uint16_t>(pc[0]), 0);
  pc += 1;
  goto step_done;
general_push_var_ref_for_write:
  e = PushVarRefInstruction(ctx, static_cast<uint16_t>(pc[0]), 1);
  pc += 1;
  goto step_done;
general_jump: {
  // A backward jump passes the loop head, a forward one goes on at once.
  const int16_t off = pc[0];
  pc += 1 + off;
  if (off >= 0) goto fetch;
  if (stop_at_back) goto stop_at_backward_jump;
  goto loop_head;
}
general_return:
  if (ctx->profiler.function >= 0)
    if (const int32_t* f = CurrentFrame(ctx)) ProfileReturn(ctx, f[kFrameFunction]);
  goto return_step;
general_call_function: {
  StoreCodePointer(ctx, pc + 3);
  bool plain = false;
  e = CallFunctionInstruction(ctx, pc, &plain);
  if (e == 0) pc = CodePointerOf(ctx);
  goto step_done;
}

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
  // The error's handling may convert the operands and run the instruction
  // again, or catch it: the lent values are copies from here on (without
  // room they stay, and the unwinding drops them).
  if (MayHaveLentValues(ctx)) (void)MaterializeFrameLentValues(ctx, false);
  if (DispatchRunError(ctx, &e, *ins, ins == run_again ? nullptr : ins, ins == moved_operands)) {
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
