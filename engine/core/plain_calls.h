// The plain call and return: a call from running code to an ordinary
// function with at most a few positional values, and the return of its
// fixed results. Inline, so that the interpreter's call and return steps take them
// without further calls; the general paths in call_frame.cpp give the same
// frames and results for every other case.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/function_block.h"
#include "engine/core/lent_values.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/core/variables.h"

namespace kvx {

// Debug state of a new frame: stepping into it, or a breakpoint at its entry.
[[gnu::noinline]] int32_t SteppedOrBreakpointState(EngineContext* ctx, const uint16_t* block);

// Sum of the data sizes of the descriptors in [from, to) (word indices).
inline int64_t DataWordsOf(EngineContext* ctx, int32_t from, int32_t to) {
  const uint32_t* d = DescriptorBase(ctx);
  int64_t words = 0;
  for (int32_t i = from; i + 3 <= to; i += 3) words += d[i + kSizeWord];
  return words;
}

// Makes the frame before `frame` current (-1 when there is none).
inline void MakePreviousCurrent(EngineContext* ctx, int32_t frame) {
  if (FrameAt(ctx, frame)[kFrameSandbox] < 0) LeaveSandboxFrame(ctx, frame, true);
  int32_t link = FrameAt(ctx, frame)[kFrameLink];
  ctx->current_frame = link < 1 ? -1 : frame - link;
}

// NamesLocation of a block known to lie at code-area word `code`.
inline int32_t CodeAreaNamesLocation(const uint16_t* block, int32_t code) {
  return (block[kBlockFlagsWord] & kBlockNoNames) != 0
             ? -1
             : code + kBlockHeaderWords + block[kBlockNarginWord];
}

// The debug state of a new frame (SteppedOrBreakpointState), 0 at once
// without stepping or breakpoints.
inline int32_t InitialDebugState(EngineContext* ctx, const uint16_t* block) {
  if (block == nullptr) return 0;
  const int32_t* cur = CurrentFrame(ctx);
  if ((cur == nullptr || cur[kFrameDebug] != 3) &&
      (ctx->breakpoint_count <= 0 || ctx->breakpoint_list <= 0))
    return 0;
  return SteppedOrBreakpointState(ctx, block);
}

// Whether the n argument descriptors at d bind to the inputs as a plain
// call binds them: no named argument, no two inputs on one variable (the
// general path reports that).
[[gnu::always_inline]] inline bool PlainArguments(const uint32_t* d, const int16_t* inputs,
                                                  int n) {
  for (int i = 0; i < n; ++i) {
    if (IsNamedArgValue(d[3 * i + kFlagsWord])) return false;
    for (int j = 0; j < i; ++j)
      if (inputs[i] >= 0 && inputs[i] == inputs[j]) return false;
  }
  return true;
}

// Marks a new frame's v slots unbound. A function's few slots are stored
// one by one; the compiler would make the loop a library fill, which costs
// more for them.
[[gnu::always_inline]] inline void UnbindSlots(int32_t* slots, int v) {
  switch (v) {
    default:
      for (int i = 0; i < v; ++i) slots[i] = kUnboundSlot;
      break;
    case 4: slots[3] = kUnboundSlot; [[fallthrough]];
    case 3: slots[2] = kUnboundSlot; [[fallthrough]];
    case 2: slots[1] = kUnboundSlot; [[fallthrough]];
    case 1: slots[0] = kUnboundSlot; [[fallthrough]];
    case 0: break;
  }
}

// Frame words 0 to 8: where the frame returns, its link to the previous
// frame, no try handler and no suspended position.
[[gnu::always_inline]] inline void WriteFrameReturnWords(int32_t* f, int32_t region,
                                                         int32_t offset, int32_t link,
                                                         int32_t own_values) {
  f[kFrameCallerRegion] = region;
  f[kFrameCallerOffset] = offset;
  f[kFrameLink] = link;
  f[kFrameTryRegion] = 0;
  f[kFrameTryOffset] = 0;
  f[kFrameTryDepth] = 0;
  f[kFrameOwnValues] = own_values;
  f[kFrameSuspRegion] = 0;
  f[kFrameSuspOffset] = 0;
}

// Frame words 9 to 21 of a frame entered before its first line; outputs is
// the varargout slot, negative when word 14 follows word 12.
struct FrameStateWords {
  int32_t library, class_id, variables, nargout_word, nargin, outputs, capacity, resume,
      sandbox, function, debug, names;
};
[[gnu::always_inline]] inline void WriteFrameStateWords(int32_t* f, const FrameStateWords& w) {
  f[kFrameLibrary] = w.library;
  f[kFrameClass] = w.class_id;
  f[kFrameVariables] = w.variables;
  f[kFrameNargout] = w.nargout_word;
  f[kFrameNargin] = w.nargin;
  f[kFrameOutputs] = w.outputs >= 0 ? w.outputs : (w.nargout_word < 0 ? 1 : w.nargout_word);
  f[kFrameCapacity] = w.capacity;
  f[kFrameResume] = w.resume;
  f[kFrameSandbox] = w.sandbox;
  f[kFrameLine] = -1;
  f[kFrameFunction] = w.function;
  f[kFrameDebug] = w.debug;
  f[kFrameNames] = w.names;
}

// Most arguments of a call that PushSmallPlainFrame enters: their
// descriptors lie under the frame's word kFrameLibrary.
constexpr int kSmallCallArgs = 3;
static_assert(3 * kSmallCallArgs <= kFrameLibrary);

// The plain frame (PushPlainCallFrame) of a call from running code with at most kSmallCallArgs
// values to the block at code-area word `code`. The frame words and slots
// above the argument descriptors are written first, the blocks bound
// straight into the slots and the words over the descriptors last, so
// that few values are held across the binding. Nothing below the frame's
// end changes when it fails. With kScalarArgument the last argument is the
// real double `scalar`, not pushed (the others are): the frame is the one
// its push would have given.
template <int n, bool kScalarArgument = false>
[[gnu::always_inline]] inline bool PushSmallPlainFrame(EngineContext* ctx,
                                                       const CodePosition& caller,
                                                       const uint16_t* block, int32_t code,
                                                       int32_t library, int32_t class_id, int r,
                                                       double scalar = 0) {
  static_assert(n >= 0 && n <= kSmallCallArgs && (!kScalarArgument || n >= 1));
  // The arguments pushed, and the scalar's descriptor as its push would
  // have written it.
  constexpr int pushed = kScalarArgument ? n - 1 : n;
  static constexpr uint32_t kScalarDescriptor[kDescriptorWords] = {0, 1, 1};
  const uint16_t flags = block[kBlockFlagsWord];
  if (flags & (kBlockVarargin | kBlockNamedargin | kBlockConstant)) return false;
  const int fn_nargin = static_cast<int16_t>(block[kBlockNarginWord]);
  const int declared_out = static_cast<int16_t>(block[kBlockNargoutWord]);
  const int v = static_cast<int16_t>(block[kBlockVariablesWord]);
  if (n > fn_nargin || v < 0) return false;
  if (!(flags & kBlockVarargout) && r > declared_out) return false;
  const int32_t frame = ctx->descriptor_top - 3 * pushed;
  if (static_cast<int64_t>(frame) + 3 * n + kFrameHeaderWords + v > ctx->descriptor_capacity)
    return false;
  // The descriptor of argument i.
  const uint32_t* const d = DescriptorBase(ctx) + frame;
  auto descriptor = [d](int i) {
    return kScalarArgument && i == n - 1 ? kScalarDescriptor : d + 3 * i;
  };
  const int16_t* inputs = reinterpret_cast<const int16_t*>(block + kBlockHeaderWords);
  if (!PlainArguments(d, inputs, pushed)) return false;
  // The unpushed scalar is no named argument; its input must not be one
  // that an earlier argument binds either.
  if (kScalarArgument)
    for (int j = 0; j < n - 1; ++j)
      if (inputs[n - 1] >= 0 && inputs[n - 1] == inputs[j]) return false;
  // Read from the context before any frame word is stored (see
  // WriteFrameHeader), with the same values it gives.
  const int32_t* cur = CurrentFrame(ctx);
  if (FrameCallDepth(cur) >= ctx->max_call_depth) return false;
  const int32_t resume_word = NewFrameResumeWord(cur, false);
  const int32_t sandbox = BlockSandboxWord(flags, InheritedSandboxWord(cur));
  const int32_t link = frame - ctx->current_frame;
  const int32_t debug = InitialDebugState(ctx, block);
  const int32_t nargout_word = r >= 0 ? r : (declared_out >= 1 ? -1 : -2);
  const int32_t varargout = (flags & kBlockVarargout) ? declared_out - 1 : -1;
  int32_t* f = FrameAt(ctx, frame);
  WriteFrameStateWords(f, {library, class_id, v, nargout_word, n, varargout, 0, resume_word, sandbox, -1,
                           debug, CodeAreaNamesLocation(block, code)});
  int32_t* slots = f + kFrameHeaderWords;
  UnbindSlots(slots, v);
  int32_t at = ctx->data_top;
  int32_t lents = 0;
  for (int i = n - 1; i >= 0; --i) {
    const uint32_t* const di = descriptor(i);
    const bool unpushed = kScalarArgument && i == n - 1;
    const uint32_t size = di[kSizeWord];
    if (!unpushed) at -= static_cast<int32_t>(size);
    const int input = inputs[i];
    if (!unpushed && IsLentWords(di)) {
      // A lent value's block, which the variable holds too.
      ++lents;
      if (input >= 0) {
        slots[input] = static_cast<int32_t>(di[kAuxWord]);
        AddBlockHolder(ctx, slots[input]);
      }
      continue;
    }
    if (input < 0) continue;  // an input without a variable discards its value
    int32_t index = 0;
    if (AllocHeapBlock(ctx, static_cast<int32_t>(size) + kVarBlockHeaderWords, &index) != 0) {
      for (int j = i + 1; j < n; ++j)
        if (inputs[j] >= 0) FreeVariableBlock(ctx, slots[inputs[j]]);
      return false;
    }
    uint32_t* w = HeapBlockWords(ctx, index);
    w[kFlagsWord] = di[kFlagsWord];
    w[kSizeWord] = size;
    w[kAuxWord] = di[kAuxWord];
    w[kNameIdWord] = 0;
    if (unpushed)
      std::memcpy(HeapBase(ctx) + index + kVarBlockHeaderWords, &scalar, sizeof scalar);
    else
      CopyWords(HeapBase(ctx) + index + kVarBlockHeaderWords, DataStackBase(ctx) + at, size);
    CountCopiedWords(ctx, size);
    slots[input] = index;
  }
  // The words over the argument descriptors, now read.
  WriteFrameReturnWords(f, static_cast<int32_t>(caller.region),
                        static_cast<int32_t>(caller.offset), link, 0);
  ctx->data_top = at;
  ctx->descriptor_top = frame + kFrameHeaderWords + v;
  ctx->current_frame = frame;
  if (lents != 0) NoteLentValuesTaken(ctx, lents);
  return true;
}

// The code position of a plain call's new frame: the first instruction of
// the block at code-area word `code`, given back.
[[gnu::always_inline]] inline const int16_t* PlainCallEntry(EngineContext* ctx, int32_t code,
                                                           const uint16_t* block) {
  const int32_t start = code + FunctionBlockCodeStart(reinterpret_cast<const int16_t*>(block));
  ctx->code_position.region = kCodeRegionCodeArea;
  ctx->code_position.data_only = 0;
  ctx->code_position.offset = static_cast<uint32_t>(2 * start);
  return reinterpret_cast<const int16_t*>(CodeBase(ctx) + start);
}

// PushPlainCallFrame of a call made by the running code to the compiled
// function block at code-area word `code`: the frame returns to the current
// code position, which moves to the block's first instruction, given back.
// Null, with nothing changed, when the call needs the general path.
[[nodiscard, gnu::always_inline]] inline const int16_t* EnterPlainCall(EngineContext* ctx, int32_t code, int32_t library,
                              int32_t class_id, int r, int n) {
  const uint16_t* block = CodeBase(ctx) + code;
  const CodePosition caller = ctx->code_position;
  bool pushed = false;
  switch (n) {
    case 0: pushed = PushSmallPlainFrame<0>(ctx, caller, block, code, library, class_id, r); break;
    case 1: pushed = PushSmallPlainFrame<1>(ctx, caller, block, code, library, class_id, r); break;
    case 2: pushed = PushSmallPlainFrame<2>(ctx, caller, block, code, library, class_id, r); break;
    case 3: pushed = PushSmallPlainFrame<3>(ctx, caller, block, code, library, class_id, r); break;
    default:
      pushed = PushPlainCallFrame(ctx, &caller, block, library, class_id, r, n, false);
      break;
  }
  return pushed ? PlainCallEntry(ctx, code, block) : nullptr;
}

// EnterPlainCall of a call with n arguments (1 to kSmallCallArgs) whose
// last, the real double x, is not pushed: the frame, the stacks and the
// heap end as its push and the call would leave them. Null, with nothing
// changed, when the call needs the general path (x is then pushed and the
// call made).
[[nodiscard, gnu::always_inline]] inline const int16_t* EnterPlainCallWithScalar(
    EngineContext* ctx, int32_t code, int32_t library, int32_t class_id, int r, int n, double x) {
  const uint16_t* block = CodeBase(ctx) + code;
  const CodePosition caller = ctx->code_position;
  bool pushed = false;
  switch (n) {
    case 1:
      pushed = PushSmallPlainFrame<1, true>(ctx, caller, block, code, library, class_id, r, x);
      break;
    case 2:
      pushed = PushSmallPlainFrame<2, true>(ctx, caller, block, code, library, class_id, r, x);
      break;
    case 3:
      pushed = PushSmallPlainFrame<3, true>(ctx, caller, block, code, library, class_id, r, x);
      break;
    default:
      break;
  }
  return pushed ? PlainCallEntry(ctx, code, block) : nullptr;
}

// What the plain frame of a call with n real double scalar arguments and r
// results (PushSmallPlainFrame) takes from the function block at code-area
// word `code`, read once for a call site: the words it writes that depend
// on the block and the call alone.
struct ScalarCallShape {
  int32_t code = 0;
  int32_t variables = 0;
  int32_t start = 0;    // code-area word of the first instruction
  int16_t inputs[kSmallCallArgs] = {};
  // Frame words kFrameLibrary to kFrameNames as the push writes them, the
  // resume, sandbox and debug words left to the caller's frame.
  int32_t state[kFrameHeaderWords - kFrameLibrary] = {};
};

// The shape of the block for a call with n (1 to kSmallCallArgs) real scalar
// arguments and r results; false when PushSmallPlainFrame would leave such
// a call to the general path whatever the stacks hold.
inline bool ReadScalarCallShape(const uint16_t* block, int32_t code, int32_t library,
                                int32_t class_id, int n, int r, ScalarCallShape* s) {
  const uint16_t flags = block[kBlockFlagsWord];
  if (flags & (kBlockVarargin | kBlockNamedargin | kBlockConstant)) return false;
  const int fn_nargin = static_cast<int16_t>(block[kBlockNarginWord]);
  const int declared_out = static_cast<int16_t>(block[kBlockNargoutWord]);
  const int v = static_cast<int16_t>(block[kBlockVariablesWord]);
  if (n < 1 || n > kSmallCallArgs || n > fn_nargin || v < 0) return false;
  if (!(flags & kBlockVarargout) && r > declared_out) return false;
  const int16_t* inputs = reinterpret_cast<const int16_t*>(block + kBlockHeaderWords);
  // Every argument has its own variable (an input without one, whose value
  // is discarded, takes no block).
  for (int i = 0; i < n; ++i) {
    if (inputs[i] < 0 || inputs[i] >= v) return false;
    for (int j = 0; j < i; ++j)
      if (inputs[i] == inputs[j]) return false;
    s->inputs[i] = inputs[i];
  }
  s->code = code;
  s->variables = v;
  s->start = code + FunctionBlockCodeStart(reinterpret_cast<const int16_t*>(block));
  const int32_t nargout_word = r >= 0 ? r : (declared_out >= 1 ? -1 : -2);
  const int32_t varargout = (flags & kBlockVarargout) ? declared_out - 1 : -1;
  int32_t words[kFrameHeaderWords] = {};
  WriteFrameStateWords(words, {library, class_id, v, nargout_word, n, varargout, 0, 0, 0, -1, 0,
                               CodeAreaNamesLocation(block, code)});
  std::memcpy(s->state, words + kFrameLibrary, sizeof s->state);
  return true;
}

// Copies a frame's kFrameHeaderWords - kFrameLibrary state words: three
// 16-byte moves and one 4-byte move. (The compiler makes a copy of that size
// a string instruction, which costs several times more for so few words.)
[[gnu::always_inline]] inline void CopyStateWords(int32_t* to, const int32_t* from) {
  constexpr int kWords = kFrameHeaderWords - kFrameLibrary;
  static_assert(kWords == 13);
  using Words4 = int32_t __attribute__((vector_size(16)));
  for (int i = 0; i < 12; i += 4) {
    Words4 w;
    std::memcpy(&w, from + i, sizeof w);
    std::memcpy(to + i, &w, sizeof w);
  }
  to[12] = from[12];
}

// PushSmallPlainFrame of a call with n real double scalar arguments, the
// first n - 1 pushed and the last, x, not, to the block of shape s: the
// frame, the stacks and the heap end as that push and the call leave them,
// and the code position is the block's first instruction, given back (the
// new frame's words in *entered when given). Null, with nothing below the
// frame's end changed, for every other call (a pushed argument of another
// kind, no room, the call depth reached, no calling frame).
template <int n>
[[gnu::always_inline]] inline const int16_t* EnterScalarCallFrame(EngineContext* ctx,
                                                                 const ScalarCallShape& s,
                                                                 double x,
                                                                 int32_t** entered = nullptr) {
  static_assert(n >= 1 && n <= kSmallCallArgs);
  constexpr int pushed = n - 1;
  // The heap's fields are read into locals before any frame or heap word
  // is stored and written once at the end: the compiler would otherwise
  // take those stores for writes of them and read them again.
  const int v = s.variables;
  const int32_t descriptor_top = ctx->descriptor_top;
  const int32_t frame = descriptor_top - 3 * pushed;
  if (static_cast<int64_t>(frame) + 3 * n + kFrameHeaderWords + v > ctx->descriptor_capacity)
    return nullptr;
  uint32_t* const descriptors = DescriptorBase(ctx);
  const uint32_t* d = descriptors + frame;
  for (int i = 0; i < pushed; ++i)
    if (!IsRealPlainValue(d[3 * i + kFlagsWord]) || d[3 * i + kSizeWord] != 1 ||
        d[3 * i + kAuxWord] != 1)
      return nullptr;
  // Called from a frame (the caller's words are read once, known to be there).
  const int32_t current = ctx->current_frame;
  if (current < 0) return nullptr;
  const int32_t* cur = reinterpret_cast<const int32_t*>(descriptors) + current;
  const int32_t depth = static_cast<int32_t>(static_cast<uint32_t>(cur[kFrameResume]) >> kFrameDepthShift);
  if (depth >= ctx->max_call_depth) return nullptr;
  const uint16_t* code_base = CodeBase(ctx);
  const uint16_t* block = code_base + s.code;
  const int32_t resume_word = static_cast<int32_t>(static_cast<uint32_t>(depth + 1) << kFrameDepthShift);
  // From the block as it is now: sandboxtrust sets its flags in place.
  const uint16_t flags = block[kBlockFlagsWord];
  const int32_t sandbox = BlockSandboxWord(flags, cur[kFrameSandbox] != 0 ? 1 : 0);
  const int32_t link = frame - current;
  // InitialDebugState with the caller's frame known.
  const int32_t debug = cur[kFrameDebug] != 3 && (ctx->breakpoint_count <= 0 || ctx->breakpoint_list <= 0)
                            ? 0
                            : SteppedOrBreakpointState(ctx, block);
  uint64_t* heap = HeapBase(ctx);
  const int32_t heap_capacity = ctx->heap_capacity;
  int32_t search = ctx->heap_search_start;
  const uint64_t* args = DataStackBase(ctx) + ctx->data_top - pushed;
  // The frame words above the argument descriptors first, so that few
  // values are held across the binding (as PushSmallPlainFrame does).
  int32_t* f = reinterpret_cast<int32_t*>(descriptors) + frame;
  CopyStateWords(f + kFrameLibrary, s.state);
  f[kFrameResume] = resume_word;
  f[kFrameSandbox] = sandbox;
  f[kFrameDebug] = debug;
  int32_t* slots = f + kFrameHeaderWords;
  UnbindSlots(slots, v);
  // The blocks are taken from the last argument to the first, as the
  // binding takes them.
  static constexpr uint32_t kScalarHeader[2 * kVarBlockHeaderWords] = {0, 1, 1, 0};
#pragma GCC unroll 3
  for (int i = n - 1; i >= 0; --i) {
    int32_t index = TakeFirstFitBlock(heap, heap_capacity, &search, 1 + kVarBlockHeaderWords);
    if (index == 0) {
      ctx->heap_search_start = search;
      if (AllocHeapBlockWalk(ctx, 1 + kVarBlockHeaderWords, &index) != 0) {
        for (int j = i + 1; j < n; ++j) FreeVariableBlock(ctx, slots[s.inputs[j]]);
        return nullptr;
      }
      heap = HeapBase(ctx);
      search = ctx->heap_search_start;
    }
    std::memcpy(heap + index, kScalarHeader, sizeof kScalarHeader);
    if (i == n - 1)
      std::memcpy(heap + index + kVarBlockHeaderWords, &x, sizeof x);
    else
      heap[index + kVarBlockHeaderWords] = args[i];
    slots[s.inputs[i]] = index;
  }
  ctx->heap_search_start = search;
  WriteFrameReturnWords(f, static_cast<int32_t>(ctx->code_position.region),
                        static_cast<int32_t>(ctx->code_position.offset), link, 0);
  ctx->data_top -= pushed;
  ctx->descriptor_top = frame + kFrameHeaderWords + v;
  ctx->current_frame = frame;
  ctx->code_position.region = kCodeRegionCodeArea;
  ctx->code_position.data_only = 0;
  ctx->code_position.offset = static_cast<uint32_t>(2 * s.start);
  if (entered != nullptr) *entered = f;
  return reinterpret_cast<const int16_t*>(code_base + s.start);
}

// A result of a returning frame pushed from its output variable's block:
// lent when large and returned to running code (its block goes to the
// context's holders in place of the variable), else copied and the block
// freed.
[[gnu::always_inline]] inline void PushReturnedResult(EngineContext* ctx, int32_t block,
                                                      bool to_code) {
  const uint32_t* w = HeapBlockWords(ctx, block);
  const uint32_t size = w[kSizeWord];
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  ctx->descriptor_top += kDescriptorWords;
  if (size >= kLendMinWords && to_code && HoldLentBlock(ctx, block)) {
    d[kFlagsWord] = kFlagVarRef;
    d[kSizeWord] = 0;
    d[kAuxWord] = static_cast<uint32_t>(block);
    ++ctx->lent_count;
    return;
  }
  CopyWords(DataStackBase(ctx) + ctx->data_top, HeapBase(ctx) + block + kVarBlockHeaderWords, size);
  CountCopiedWords(ctx, size);
  d[kFlagsWord] = w[kFlagsWord];
  d[kSizeWord] = size;
  d[kAuxWord] = w[kAuxWord];
  ctx->data_top += static_cast<int32_t>(size);
  FreeVariableBlock(ctx, block);
}

// ReturnResultsOf of a frame asked for r >= 2 results (call_frame.cpp).
[[nodiscard]] bool ReturnSeveralResultsOf(EngineContext* ctx, int32_t frame);

// ReturnFromFunction of the frame when it is asked for fixed results (r of
// 1 or more, or a statement's r = -1 for one), each an output variable that
// holds its own value: the general steps without the varargout, void and
// global cases (the one result here, several in ReturnSeveralResultsOf).
// With `unpushed` given, a one result that is a real double scalar
// (descriptor words 0, 1, 1) returned to an instruction of opcode
// `unpushed_at` in the code area is not pushed but given in *unpushed, and
// *returned is set: the stacks, the heap and the frames are then as the
// return and a pop of the result leave them.
inline bool ReturnResultsOf(EngineContext* ctx, int32_t frame, uint16_t unpushed_at = 0,
                            double* unpushed = nullptr, bool* returned = nullptr) {
  const int32_t* f = FrameAt(ctx, frame);
  const int32_t r = f[kFrameNargout];
  const int32_t vars = f[kFrameVariables];
  if (r >= 2) [[unlikely]]
    return ReturnSeveralResultsOf(ctx, frame);
  if ((r != 1 && r != -1) || f[kFrameOutputs] < 1 || vars < 1 || f[kFrameCapacity] != 0 ||
      (f[kFrameResume] & 0xFF) != 0)
    return false;
  const int32_t block = f[kFrameHeaderWords];
  if (block <= 0) return false;
  const uint32_t* w = HeapBlockWords(ctx, block);
  if (IsVarRefValue(w[kFlagsWord])) return false;
  const int32_t start = frame + kFrameHeaderWords + vars;
  const int64_t dropped =
      start < ctx->descriptor_top ? DataWordsOf(ctx, start, ctx->descriptor_top) : 0;
  if (static_cast<int64_t>(frame) + 7 >= ctx->descriptor_capacity ||
      ctx->data_top - dropped + w[kSizeWord] > ctx->data_capacity)
    return false;
  const CodePosition back{static_cast<uint32_t>(f[kFrameCallerRegion]), 0, {0, 0, 0},
                          static_cast<uint32_t>(f[kFrameCallerOffset])};
  ctx->data_top -= static_cast<int32_t>(dropped);
  // A function's few variables one by one (freeing them in another order
  // leaves the heap and its search fields alike).
  const int32_t* slots = f + kFrameHeaderWords;
  switch (vars) {
    default:
      for (int32_t i = 4; i < vars; ++i) FreeVariableBlock(ctx, slots[i]);
      [[fallthrough]];
    case 4: FreeVariableBlock(ctx, slots[3]); [[fallthrough]];
    case 3: FreeVariableBlock(ctx, slots[2]); [[fallthrough]];
    case 2: FreeVariableBlock(ctx, slots[1]); [[fallthrough]];
    case 1: break;
  }
  MakePreviousCurrent(ctx, frame);
  ctx->code_position = back;
  const uint32_t size = w[kSizeWord];
  if (unpushed != nullptr && IsRealPlainValue(w[kFlagsWord]) && size == 1 && w[kAuxWord] == 1 &&
      back.region == kCodeRegionCodeArea && CodeBase(ctx)[back.offset / 2] == unpushed_at) {
    std::memcpy(unpushed, HeapBase(ctx) + block + kVarBlockHeaderWords, sizeof *unpushed);
    ctx->descriptor_top = frame;
    FreeVariableBlock(ctx, block);
    *returned = true;
    return true;
  }
  ctx->descriptor_top = frame;
  PushReturnedResult(ctx, block, back.region != kCodeRegionNone);
  return true;
}

// ReturnFromFunction of a function frame asked for fixed results whose
// output variables hold their own values and that re-enters no built-in
// (ReturnResultsOf); it touches nothing but the stacks, the heap, the
// frames and the code position. False, with nothing changed, for any other
// frame or when the results do not fit: ReturnFromFunction then runs.
inline bool ReturnResults(EngineContext* ctx, uint16_t unpushed_at = 0,
                          double* unpushed = nullptr, bool* returned = nullptr) {
  return ctx->current_frame >= 0 &&
         ReturnResultsOf(ctx, ctx->current_frame, unpushed_at, unpushed, returned);
}

}  // namespace kvx
