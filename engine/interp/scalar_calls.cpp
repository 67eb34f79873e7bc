#include "engine/interp/scalar_calls.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/core/function_block.h"
#include "engine/core/values.h"
#include "engine/corelib/elementwise_kernels.h"
#include "engine/interp/calls.h"
#include "engine/interp/scalar_operands.h"

namespace kvx {

namespace {

using Entry = ScalarCallCache::Entry;

// The ScalarArithmetic selector of the operator instruction at p that the
// statement may hold: + - * / \ and their element-wise forms, or a
// library's scalar operator with two inputs and one result (*library set
// then); 0 for any other instruction.
int OperatorSelector(EngineContext* ctx, const int16_t* p, bool* library) {
  const int op = static_cast<uint16_t>(p[0]);
  if (op >= kOpcodeTableSize) {
    if (p[1] != 2 || p[2] != 1) return 0;
    const int sel = LibraryScalarOperator(ctx, op);
    if (sel != 0) *library = true;
    return sel;
  }
  const int sel = ScalarArithmeticSelector(op);
  return sel == '%' || sel == 'o' ? 0 : sel;
}

int OperatorWords(int op) {
  return op >= kOpcodeTableSize ? kLibraryCallLength
                                : 1 + static_cast<int>(kOpcodeTable[op].count);
}

// Reads the block, none of whose words lies at or beyond limit: whether it
// is a function whose call the loop may compute (see TryScalarFunctionCall),
// with its steps and the passes that the loop counts for its call, its
// instructions and its return in its lean state.
// The passes follow the loop's own scalar paths: a load followed by a literal
// and + or -, or by a second load and an operator, runs as one step and
// counts the passes of its instructions; a result stored at once counts the
// store's pass besides; OpNop, OpLine, OpPushZero and OpPushOne count none.
[[gnu::noinline]] bool ReadBody(EngineContext* ctx, const int16_t* block, const int16_t* limit,
                                Entry* e) {
  const uint16_t flags = static_cast<uint16_t>(block[kBlockFlagsWord]);
  if (flags & (kBlockVarargin | kBlockNamedargin | kBlockVarargout | kBlockConstant)) return false;
  const int variables = block[kBlockVariablesWord];
  const int nargin = block[kBlockNarginWord];
  if (block[kBlockNargoutWord] != 1 || variables < 1 ||
      variables > ScalarCallCache::kMaxVariables || nargin < 0 ||
      nargin > ScalarCallCache::kMaxArgs)
    return false;
  const int16_t* inputs = block + kBlockHeaderWords;
  // The inputs not stored into yet, and the variables stored, at each point
  // of the straight code.
  uint32_t unstored_inputs = 0, stored = 0;
  for (int i = 0; i < nargin; ++i) {
    if (inputs[i] < 0 || inputs[i] >= variables || ((unstored_inputs >> inputs[i]) & 1u) != 0)
      return false;
    unstored_inputs |= 1u << inputs[i];
  }
  auto argument_of = [&](int slot) {
    for (int i = 0; i < nargin; ++i)
      if (inputs[i] == slot) return i;
    return -1;
  };
  const int16_t* const code = block + FunctionBlockCodeStart(block);
  // Read no further than the limit for a block that lies near it.
  const int16_t* const end = std::min(code + ScalarCallCache::kMaxCodeWords, limit);
  int depth = 0;
  auto push = [&](uint8_t kind, int index, double value) {
    if (e->steps == ScalarCallCache::kMaxSteps) return false;
    e->step[e->steps] = {kind, static_cast<uint8_t>(index)};
    e->literal[e->steps] = value;
    ++e->steps;
    ++depth;
    e->depth = static_cast<uint8_t>(std::max<int>(e->depth, depth));
    return true;
  };
  // The push of variable slot's value: its input's while none is stored.
  auto load = [&](int slot) {
    if (slot < 0 || slot >= variables) return false;
    if ((unstored_inputs >> slot) & 1u) return push(ScalarCallCache::kArgument, argument_of(slot), 0);
    return ((stored >> slot) & 1u) != 0 && push(ScalarCallCache::kLoad, slot, 0);
  };
  auto apply = [&](int sel) {
    if (depth < 2 || e->steps == ScalarCallCache::kMaxSteps) return false;
    e->step[e->steps++] = {ScalarCallCache::kOperator, static_cast<uint8_t>(sel)};
    --depth;
    return true;
  };
  auto is_store = [&](const int16_t* p) { return static_cast<uint16_t>(p[0]) == OpStoreVar; };
  // The store at p ending a statement: the one value into a variable.
  auto store = [&](const int16_t* p) {
    const int slot = p[1];
    if (depth != 1 || slot < 0 || slot >= variables || e->steps == ScalarCallCache::kMaxSteps)
      return false;
    e->step[e->steps++] = {ScalarCallCache::kStore, static_cast<uint8_t>(slot)};
    --depth;
    unstored_inputs &= ~(1u << slot);
    stored |= 1u << slot;
    return true;
  };
  int32_t passes = 1;  // the call
  // An operator's result at *q: 1 when a store right after it ends the
  // statement (passed over), 0 when the statement goes on, -1 when the
  // store cannot be taken.
  auto take_result = [&](const int16_t** q) {
    if (!is_store(*q)) {
      passes += 1;
      return 0;
    }
    if (!store(*q)) return -1;
    passes += 2;
    *q += 2;
    return 1;
  };

  e->steps = 0;
  e->depth = 0;
  bool library = false;
  const int16_t* p = code;
  for (;;) {
    // A statement, after the no-ops and line records before it, which
    // count no pass in the lean loop.
    while (p < end && (static_cast<uint16_t>(p[0]) == OpNop || static_cast<uint16_t>(p[0]) == OpLine))
      p += static_cast<uint16_t>(p[0]) == OpNop ? 1 : 3;
    if (p < end && static_cast<uint16_t>(p[0]) == OpReturn && e->steps > 0) break;
    for (;;) {
      // Room for the longest instruction read below.
      if (p + 12 > end) return false;
      const int op = static_cast<uint16_t>(p[0]);
      if (op == OpNop) {
        ++p;
        continue;
      }
      if (op == OpStoreVar) {
        // A lone load or literal.
        if (!store(p)) return false;
        passes += 1;
        p += 2;
        break;
      }
      if (op == OpLoadVar) {
        const int a = p[1];
        const int next = static_cast<uint16_t>(p[2]);
        const int16_t* after = nullptr;
        if (next <= OpPushOne || next == OpPushSmallInt || next == OpPushDouble) {
          const LiteralOperand y = LiteralPushAt(p + 2);
          const int o = y.words > 0 ? static_cast<uint16_t>(p[2 + y.words]) : -1;
          if (o == kOpPlus || o == kOpMinus) {
            if (!load(a) || !push(ScalarCallCache::kLiteral, 0, y.value) ||
                !apply(ScalarArithmeticSelector(o)))
              return false;
            passes += y.passes + 1;
            after = p + 2 + y.words + OperatorWords(o);
          }
        } else if (next == OpLoadVar) {
          const int sel = OperatorSelector(ctx, p + 4, &library);
          if (sel != 0) {
            if (!load(a) || !load(p[3]) || !apply(sel)) return false;
            passes += 2;
            after = p + 4 + OperatorWords(static_cast<uint16_t>(p[4]));
          }
        }
        if (after == nullptr) {
          if (!load(a)) return false;
          passes += 1;
          p += 2;
          continue;
        }
        // The result, not pushed yet, stored at once or pushed.
        p = after;
        if (const int taken = take_result(&p); taken != 0) {
          if (taken < 0) return false;
          break;
        }
        continue;
      }
      if (const LiteralOperand y = LiteralPushAt(p); y.words > 0) {
        if (!push(ScalarCallCache::kLiteral, 0, y.value)) return false;
        passes += y.passes;
        p += y.words;
        continue;
      }
      const int sel = OperatorSelector(ctx, p, &library);
      if (sel == 0 || !apply(sel)) return false;
      p += OperatorWords(op);
      // The result pushed, taken by a store right after it at once.
      if (const int taken = take_result(&p); taken != 0) {
        if (taken < 0) return false;
        break;
      }
    }
  }
  // The output is stored; when stored last, its value is the last one.
  if ((stored & 1u) == 0) return false;
  e->stacked = e->step[e->steps - 1].kind == ScalarCallCache::kStore &&
               e->step[e->steps - 1].index == 0;
  if (e->stacked) --e->steps;
  passes += 1;
  e->passes = passes;
  e->library_operators = library;
  e->nargin = static_cast<uint8_t>(nargin);
  e->variables = static_cast<int16_t>(variables);
  e->flags = flags;
  return true;
}

// The entry for the block at code-area word `code`, read now when it is not
// remembered for the current functions and library tables.
const Entry& FindEntry(EngineContext* ctx, ScalarCallCache* cache, int32_t code) {
  const int16_t* block = reinterpret_cast<const int16_t*>(CodeBase(ctx) + code);
  Entry* e = nullptr;
  for (Entry& c : cache->entry)
    if (c.code == code && c.generation == ctx->function_generation &&
        c.libraries == ctx->library_count)
      e = &c;
  if (e != nullptr) return *e;
  e = &cache->entry[cache->next];
  cache->next = (cache->next + 1) % ScalarCallCache::kEntries;
  e->code = code;
  e->generation = ctx->function_generation;
  e->libraries = ctx->library_count;
  e->eligible = ReadBody(ctx, block, reinterpret_cast<const int16_t*>(CodeAreaEnd(ctx)), e);
  return *e;
}

// EvaluateScalarBody, inlined into the loop's call.
[[gnu::always_inline]] inline double EvaluateSteps(const Entry& e, const uint64_t* args) {
  double stack[ScalarCallCache::kMaxSteps];
  // Written by each kStore before any kLoad of its slot.
  double variable[ScalarCallCache::kMaxVariables];
  int top = 0;
  for (int i = 0; i < e.steps; ++i) {
    const ScalarCallCache::Step s = e.step[i];
    switch (s.kind) {
      case ScalarCallCache::kArgument:
        std::memcpy(&stack[top++], args + s.index, sizeof(double));
        break;
      case ScalarCallCache::kLoad:
        stack[top++] = variable[s.index];
        break;
      case ScalarCallCache::kStore:
        variable[s.index] = stack[--top];
        break;
      case ScalarCallCache::kLiteral:
        stack[top++] = e.literal[i];
        break;
      default:
        (void)ScalarArithmetic(s.index, stack[top - 2], stack[top - 1], &stack[top - 2]);
        --top;
        break;
    }
  }
  return e.stacked ? stack[0] : variable[0];
}

// RefusesLibraryOperators, inlined into the loop's call.
[[gnu::always_inline]] inline bool RefusesOperators(const Entry& e, const int32_t* caller) {
  if (!e.library_operators) return false;
  // The callee's frame would be sandboxed as PushPlainCallFrame makes it,
  // and a sandbox refuses the library's operators.
  const uint16_t flags = e.flags;
  return (flags & kBlockTrusted) ? false
         : (flags & kBlockSandboxed) ? true
                                      : caller[kFrameSandbox] != 0;
}

}  // namespace

bool RefusesLibraryOperators(const ScalarCallCache::Entry& e, const int32_t* caller) {
  return RefusesOperators(e, caller);
}

double EvaluateScalarBody(const ScalarCallCache::Entry& e, const uint64_t* args) {
  return EvaluateSteps(e, args);
}

bool ReadScalarFunctionBody(EngineContext* ctx, const int16_t* block, const int16_t* limit,
                            ScalarCallCache::Entry* e) {
  e->eligible = ReadBody(ctx, block, limit, e);
  return e->eligible;
}

int32_t TryScalarFunctionCall(EngineContext* ctx, ScalarCallCache* cache, const int16_t* operands,
                              int32_t budget) {
  const int n = operands[1];
  if (operands[2] != 1 || n < 0 || n > ScalarCallCache::kMaxArgs) return 0;
  if (cache->sites_generation != ctx->function_generation ||
      cache->sites_libraries != ctx->library_count) {
    std::fill(std::begin(cache->other_site), std::end(cache->other_site), nullptr);
    cache->sites_generation = ctx->function_generation;
    cache->sites_libraries = ctx->library_count;
  }
  const int16_t** site =
      &cache->other_site[(reinterpret_cast<uintptr_t>(operands) >> 1) % ScalarCallCache::kSites];
  if (*site == operands) return 0;
  // A trace, a breakpoint or the profiler watches the callee's lines (and
  // the profiler counts the call); a debugged caller may step into it.
  const int32_t* caller = CurrentFrame(ctx);
  if (ctx->line_watched != 0 || caller == nullptr || caller[kFrameDebug] != 0) return 0;
  if (ctx->descriptor_top < kDescriptorWords * n) return 0;
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords * n;
  for (int i = 0; i < n; ++i)
    if (d[3 * i] != 0 || d[3 * i + 1] != 1 || d[3 * i + 2] != 1) return 0;
  const int32_t code = RememberedCalleeCode(ctx, operands);
  if (code == 0) return 0;
  const Entry& e = FindEntry(ctx, cache, code);
  if (!e.eligible || e.nargin != n) {
    *site = operands;
    return 0;
  }
  if (e.passes > budget || RefusesOperators(e, caller)) return 0;
  // Room for the frame and every push of its instructions, as they would
  // find it; the heap is not used at all (the blocks of the arguments and
  // the result are not taken), so its layout may end otherwise than after
  // the general call.
  if (int64_t{ctx->descriptor_top} + kFrameHeaderWords + e.variables +
              kDescriptorWords * (e.depth + 1) >= ctx->descriptor_capacity ||
      int64_t{ctx->data_top} + e.depth + 2 >= ctx->data_capacity)
    return 0;

  const double r = EvaluateSteps(e, DataStackBase(ctx) + ctx->data_top - n);
  // The result in the place of the arguments, with the descriptor the
  // return gives it; the code position is the one the return restores.
  ctx->descriptor_top += kDescriptorWords * (1 - n);
  ctx->data_top += 1 - n;
  d[0] = 0;
  d[1] = 1;
  d[2] = 1;
  std::memcpy(DataStackBase(ctx) + ctx->data_top - 1, &r, sizeof(double));
  ctx->code_position.data_only = 0;
  return e.passes;
}

}  // namespace kvx
