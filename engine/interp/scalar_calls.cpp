// The loop's computed calls (scalar_calls.h): OpCallFunction of a user
// function whose body is a few scalar statements, with if/else and calls of
// such functions, run without its frame, bit for bit what the call's
// instructions give (ScalarCallTest, tests/kvx/scalar_function_calls.kvx and
// scalar_argument_calls.kvx compare the two). Here: the reader of a function
// block into a cache entry (ReadEntry, ReadScalarFunctionBody) and of a
// straight body into register operations (ReadRegisterOps), the evaluators
// (EvaluateScalarBody, EvaluateNested) and the call-site memory. Entry points
// TryScalarFunctionCall and TryScalarFunctionCallWithScalar, called by the
// loop's call step and by its scalar results (interpreter_loop.cpp); cellfun,
// arrayfun and map read and evaluate an inline function through it
// (apply_builtins.cpp).
#include "engine/interp/scalar_calls.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/core/function_block.h"
#include "engine/core/values.h"
#include "engine/corelib/elementwise_kernels.h"
#include "engine/core/definition_table.h"
#include "engine/core/interruption.h"
#include "engine/interp/calls.h"
#include "engine/interp/name_resolution.h"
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

// The header of a block whose call the loop may compute: plain inputs, one
// output, and variables and inputs within the cache entry's room; its flags
// word in *flags.
bool ReadScalarCallHeader(const int16_t* block, uint16_t* flags, int* variables, int* nargin) {
  *flags = static_cast<uint16_t>(block[kBlockFlagsWord]);
  if (*flags & (kBlockVarargin | kBlockNamedargin | kBlockVarargout | kBlockConstant)) return false;
  *variables = block[kBlockVariablesWord];
  *nargin = block[kBlockNarginWord];
  return block[kBlockNargoutWord] == 1 && *variables >= 1 &&
         *variables <= ScalarCallCache::kMaxVariables && *nargin >= 0 &&
         *nargin <= ScalarCallCache::kMaxArgs;
}

// The register form of the straight steps read into e (see RegisterOp),
// register_ops left 0 with result_register 0xff when they have none. The
// steps' stack is followed with the register of each value on it: an input,
// a variable or a literal is read from its own register where it is used, an
// operator's result goes to the register of its depth, and a store takes
// the operator result just before it straight into the variable's register.
void ReadRegisterOps(Entry* e) {
  e->register_ops = 0;
  e->result_register = 0xff;
  const int variables = e->nargin;
  const int literals = variables + e->variables;
  int count = 0;
  for (int i = 0; i < e->steps; ++i) count += e->step[i].kind == ScalarCallCache::kLiteral;
  const int held = literals + count;
  if (held + e->depth > ScalarCallCache::kMaxRegisters) return;
  uint8_t stack[ScalarCallCache::kMaxSteps];
  int top = 0, ops = 0, literal = literals;
  auto emit = [&](uint8_t kind, int dst, uint8_t a, uint8_t b) {
    e->register_op[ops++] = {kind, static_cast<uint8_t>(dst), a, b};
  };
  for (int i = 0; i < e->steps; ++i) {
    const ScalarCallCache::Step& s = e->step[i];
    switch (s.kind) {
      case ScalarCallCache::kArgument:
        stack[top++] = s.index;
        break;
      case ScalarCallCache::kLoad:
        stack[top++] = static_cast<uint8_t>(variables + s.index);
        break;
      case ScalarCallCache::kLiteral:
        e->reg[literal] = e->literal[i];
        stack[top++] = static_cast<uint8_t>(literal++);
        break;
      case ScalarCallCache::kOperator: {
        uint8_t kind;
        switch (s.index) {
          case '+': kind = ScalarCallCache::kAdd; break;
          case '-': kind = ScalarCallCache::kSubtract; break;
          case '*': kind = ScalarCallCache::kMultiply; break;
          case '/': kind = ScalarCallCache::kDivide; break;
          case '\\': kind = ScalarCallCache::kLeftDivide; break;
          default: return;
        }
        if (top < 2) return;
        const uint8_t b = stack[--top];
        const uint8_t a = stack[--top];
        emit(kind, held + top, a, b);
        stack[top] = static_cast<uint8_t>(held + top);
        ++top;
        break;
      }
      case ScalarCallCache::kStore: {
        if (top != 1) return;
        const uint8_t from = stack[--top];
        const int to = variables + s.index;
        // The statement's value is held nowhere else: its operator writes it
        // into the variable at once.
        if (ops > 0 && from >= held && e->register_op[ops - 1].dst == from)
          e->register_op[ops - 1].dst = static_cast<uint8_t>(to);
        else
          emit(ScalarCallCache::kMove, to, from, from);
        break;
      }
      default:
        return;
    }
  }
  if (e->stacked ? top != 1 : top != 0) return;
  e->register_ops = static_cast<uint8_t>(ops);
  e->result_register = e->stacked ? stack[0] : static_cast<uint8_t>(variables);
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
  uint16_t flags = 0;
  int variables = 0, nargin = 0;
  if (!ReadScalarCallHeader(block, &flags, &variables, &nargin)) return false;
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
    e->step[e->steps] = {kind, static_cast<uint8_t>(index), 0, 0, 0, 0, 0};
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
    e->step[e->steps++] = {ScalarCallCache::kOperator, static_cast<uint8_t>(sel), 0, 0, 0, 0, 0};
    --depth;
    return true;
  };
  auto is_store = [&](const int16_t* p) { return static_cast<uint16_t>(p[0]) == OpStoreVar; };
  // The store at p ending a statement: the one value into a variable.
  auto store = [&](const int16_t* p) {
    const int slot = p[1];
    if (depth != 1 || slot < 0 || slot >= variables || e->steps == ScalarCallCache::kMaxSteps)
      return false;
    e->step[e->steps++] = {ScalarCallCache::kStore, static_cast<uint8_t>(slot), 0, 0, 0, 0, 0};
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
  ReadRegisterOps(e);
  return true;
}

// Words of the instruction at p, for the code a branching body's reader
// passes over; 0 for an instruction whose length it does not know.
int InstructionWords(const int16_t* p) {
  const int op = static_cast<uint16_t>(p[0]);
  if (op >= kOpcodeTableSize) return kLibraryCallLength;
  const OpcodeEntry& t = kOpcodeTable[op];
  switch (t.kind) {
    case kOperandNone: return 1;
    case kOperandWords: return 1 + static_cast<int>(t.count);
    case kOperandInt32: return 1 + 2 * static_cast<int>(t.count);
    case kOperandInt64:
    case kOperandDouble: return 1 + 4 * static_cast<int>(t.count);
    default: return 0;
  }
}

// The unary minus core function.
constexpr int kOpUminus = CoreOpcode("uminus");

// Where the jump of || (truth true) or && (truth false) at *to leads with
// that truth on the stack, as the loop runs the conditional jumps there: a
// further || or && jumps on as its own answer or takes its next operand,
// the if statement's jump jumps or goes on, each a pass (*passes). False
// when a jump there goes back or past end, or the truth meets another
// instruction (the value of || stored, say).
bool FollowConditionChain(bool truth, const int16_t* end, const int16_t** to, int* passes) {
  const int16_t* t = *to;
  for (int jumps = 0; jumps < ScalarCallCache::kMaxSteps; ++jumps) {
    while (t < end && static_cast<uint16_t>(t[0]) == OpNop) ++t;
    if (t + 2 > end || t[1] < 0) return false;
    const int op = static_cast<uint16_t>(t[0]);
    ++*passes;
    if (op == OpJumpIfFalse || op == OpJumpIfTrue) {
      *to = truth == (op == OpJumpIfTrue) ? t + 2 + t[1] : t + 2;
      return true;
    }
    if (op != OpOrElse && op != OpAndThen) return false;
    if (truth != (op == OpOrElse)) {
      *to = t + 2;
      return true;
    }
    t += 2 + t[1];
  }
  return false;
}

// The outcome of comparing x with y: one of unordered (a NaN), less,
// greater and equal, as ScalarCallCache's kOutcome constants number them.
inline unsigned BranchOutcome(double x, double y) {
  static_assert(ScalarCallCache::kOutcomeLess == 1 && ScalarCallCache::kOutcomeGreater == 2 &&
                ScalarCallCache::kOutcomeEqual == 3);
  return static_cast<unsigned>(x < y) | static_cast<unsigned>(y < x) << 1 |
         static_cast<unsigned>(x == y) * 3u;
}

// The outcomes (a bit at each outcome's place) on which a jump after the
// comparison instruction op is taken: those where the comparison is true
// when if_true, else those where it is false.
int BranchJumpOutcomes(int op, bool if_true) {
  constexpr unsigned kLess = 1u << ScalarCallCache::kOutcomeLess;
  constexpr unsigned kGreater = 1u << ScalarCallCache::kOutcomeGreater;
  constexpr unsigned kEqual = 1u << ScalarCallCache::kOutcomeEqual;
  constexpr unsigned kAll = 1u << ScalarCallCache::kOutcomeUnordered | kLess | kGreater | kEqual;
  unsigned truth;
  switch (op) {
    case kOpEq: truth = kEqual; break;
    case kOpNe: truth = kAll & ~kEqual; break;
    case kOpLt: truth = kLess; break;
    case kOpGt: truth = kGreater; break;
    case kOpLe: truth = kLess | kEqual; break;
    default: truth = kGreater | kEqual; break;
  }
  return static_cast<int>(if_true ? truth : kAll & ~truth);
}

// ReadBody of a body with branches (see TryScalarFunctionCall): its steps
// with the passes of each, the loop's as ReadBody counts them (a forward
// jump counts none, as the loop goes on without its head). Jumps go forward
// only, to the start of a statement; an instruction that no step computes
// ends its branch with a kGeneral step, and the code after it up to the
// next jump target is passed over. With `calls`, a call of a function by
// name with one result, its inputs the values on the stack, is a kCall step
// (a body without branches is then read too, when it has one).
[[gnu::noinline]] bool ReadBranchingBody(EngineContext* ctx, const int16_t* block,
                                         const int16_t* limit, Entry* e, bool calls) {
  uint16_t flags = 0;
  int variables = 0, nargin = 0;
  if (!ReadScalarCallHeader(block, &flags, &variables, &nargin)) return false;
  const int16_t* inputs = block + kBlockHeaderWords;
  uint32_t seen = 0;
  for (int i = 0; i < nargin; ++i) {
    if (inputs[i] < 0 || inputs[i] >= variables || ((seen >> inputs[i]) & 1u) != 0) return false;
    seen |= 1u << inputs[i];
    e->input_slot[i] = static_cast<uint8_t>(inputs[i]);
  }
  const int16_t* const code = block + FunctionBlockCodeStart(block);
  const int16_t* const end = std::min(code + ScalarCallCache::kMaxCodeWords, limit);
  // Jumps read whose target is not reached yet: where they go, and their step.
  struct Jump {
    const int16_t* to;
    int step;
  };
  Jump jumps[ScalarCallCache::kMaxSteps];
  int open_jumps = 0;
  int depth = 0;
  int pending = 0;     // passes of the instructions read since the last step
  bool passing = false;  // the code read is reached by no step: passed over
  bool branches = false;
  bool library = false;
  e->steps = 0;
  e->depth = 0;
  e->nested_calls = 0;
  auto emit = [&](uint8_t kind, int index, double value) {
    if (e->steps == ScalarCallCache::kMaxSteps || pending > 255) return false;
    e->step[e->steps] = {kind, static_cast<uint8_t>(index), static_cast<uint8_t>(pending), 0, 0, 0,
                         0};
    e->literal[e->steps] = value;
    pending = 0;
    ++e->steps;
    return true;
  };
  auto push = [&](uint8_t kind, int index, double value) {
    if (!emit(kind, index, value)) return false;
    ++depth;
    e->depth = static_cast<uint8_t>(std::max<int>(e->depth, depth));
    return true;
  };
  // A jump whose target, at `to`, the next step read there starts.
  auto jump = [&](uint8_t kind, int index, const int16_t* to) {
    if (to <= code || open_jumps == ScalarCallCache::kMaxSteps) return false;
    jumps[open_jumps++] = {to, e->steps};
    return emit(kind, index, 0);
  };
  // The jumps to p go to the next step; false when p cannot start one.
  auto land = [&](const int16_t* p) {
    bool target = false;
    for (int j = 0; j < open_jumps;) {
      if (jumps[j].to == p) {
        e->step[jumps[j].step].target = static_cast<uint8_t>(e->steps);
        jumps[j] = jumps[--open_jumps];
        target = true;
      } else {
        ++j;
      }
    }
    if (!target) return true;
    if (passing) {
      passing = false;
      depth = 0;
      pending = 0;
    }
    return depth == 0 && pending == 0;
  };
  const int16_t* p = code;
  int statement_start = 0;  // the first step of the statement read
  for (;;) {
    if (p >= end || !land(p)) return false;
    if (depth == 0) statement_start = e->steps;
    const int op = static_cast<uint16_t>(p[0]);
    if (passing) {
      // Nothing after it is reached when no jump is still to land.
      if (open_jumps == 0) break;
      const int words = InstructionWords(p);
      if (words == 0 || p + words > end) return false;
      p += words;
      continue;
    }
    if (op == OpReturn) {
      if (depth != 0) return false;
      pending += 1;
      if (!emit(ScalarCallCache::kReturn, 0, 0)) return false;
      passing = true;
      ++p;
      continue;
    }
    // Room for the longest instruction read below.
    if (p + 12 > end) return false;
    if (op == OpNop) {
      ++p;
      continue;
    }
    if (op == OpLine) {
      p += 3;
      continue;
    }
    if (op == OpLoadVar) {
      if (p[1] < 0 || p[1] >= variables) return false;
      pending += 1;
      if (!push(ScalarCallCache::kLoad, p[1], 0)) return false;
      p += 2;
      continue;
    }
    if (op == OpStoreVar) {
      if (depth != 1 || p[1] < 0 || p[1] >= variables) return false;
      pending += 1;
      // y = x: the load and the store as one step; y = 1 likewise.
      if (const ScalarCallCache::Step* last = e->steps > 0 ? &e->step[e->steps - 1] : nullptr;
          last != nullptr && last->kind == ScalarCallCache::kLoad &&
          e->steps - statement_start == 1) {
        const uint8_t from = last->index;
        pending += last->passes;
        --e->steps;
        if (!emit(ScalarCallCache::kCopy, p[1], 0)) return false;
        e->step[e->steps - 1].from = from;
      } else if (last != nullptr && last->kind == ScalarCallCache::kLiteral &&
                 e->steps - statement_start == 1) {
        const double value = e->literal[e->steps - 1];
        pending += last->passes;
        --e->steps;
        if (!emit(ScalarCallCache::kSet, p[1], value)) return false;
      } else if (!emit(ScalarCallCache::kStore, p[1], 0)) {
        return false;
      }
      depth = 0;
      p += 2;
      continue;
    }
    if (const LiteralOperand y = LiteralPushAt(p); y.words > 0) {
      pending += y.passes;
      if (!push(ScalarCallCache::kLiteral, 0, y.value)) return false;
      p += y.words;
      continue;
    }
    if (op == kOpUminus) {
      if (depth < 1) return false;
      pending += 1;
      // -1: the literal just pushed, its sign bit flipped as the unary minus
      // flips it, with the minus's passes counted in its step.
      if (ScalarCallCache::Step* last = e->steps > 0 ? &e->step[e->steps - 1] : nullptr;
          last != nullptr && last->kind == ScalarCallCache::kLiteral &&
          e->steps > statement_start && last->passes + pending <= 255) {
        uint64_t bits;
        std::memcpy(&bits, &e->literal[e->steps - 1], sizeof bits);
        bits ^= uint64_t{1} << 63;
        std::memcpy(&e->literal[e->steps - 1], &bits, sizeof bits);
        last->passes = static_cast<uint8_t>(last->passes + pending);
        pending = 0;
      } else if (!emit(ScalarCallCache::kNegate, 0, 0)) {
        return false;
      }
      p += InstructionWords(p);
      continue;
    }
    if (op == kOpEq || op == kOpNe || op == kOpLt || op == kOpGt || op == kOpLe || op == kOpGe) {
      // The condition of an if statement, or an operand of || or && in it:
      // the comparison and its jump.
      const int16_t* q = p + 1;
      const int next = static_cast<uint16_t>(q[0]);
      if (depth != 2 || q[1] < 0) return false;
      const int16_t* to = q + 2 + q[1];
      int chain_passes = 0;
      bool if_true = next == OpJumpIfTrue;
      if (next == OpOrElse || next == OpAndThen) {
        if_true = next == OpOrElse;
        if (!FollowConditionChain(if_true, end, &to, &chain_passes)) return false;
      } else if (next != OpJumpIfFalse && next != OpJumpIfTrue) {
        return false;
      }
      pending += 2;
      depth = 0;
      const int index = BranchJumpOutcomes(op, if_true);
      // x < 2: the variable's load and the literal in the comparison's step.
      const ScalarCallCache::Step* first =
          e->steps - statement_start == 2 ? &e->step[e->steps - 2] : nullptr;
      if (first != nullptr && first[0].kind == ScalarCallCache::kLoad &&
          first[1].kind == ScalarCallCache::kLiteral) {
        const uint8_t from = first[0].index;
        const double value = e->literal[e->steps - 1];
        pending += first[0].passes + first[1].passes;
        e->steps -= 2;
        if (!jump(ScalarCallCache::kCompareVariable, index, to)) return false;
        e->step[e->steps - 1].from = from;
        e->literal[e->steps - 1] = value;
      } else if (!jump(ScalarCallCache::kBranch, index, to)) {
        return false;
      }
      e->step[e->steps - 1].jump_passes = static_cast<uint8_t>(chain_passes);
      branches = true;
      p = q + 2;
      continue;
    }
    if (op == OpJump) {
      if (depth != 0 || p[1] < 0 || !jump(ScalarCallCache::kJump, 0, p + 2 + p[1])) return false;
      passing = true;
      p += 2;
      continue;
    }
    if (op == OpCallFunction) {
      // The call's own pass is the callee's first.
      if (const int n = p[2]; calls && p[3] == 1 && n >= 0 && n <= ScalarCallCache::kMaxArgs &&
                              n <= depth && e->nested_calls < ScalarCallCache::kMaxNestedCalls) {
        ScalarCallCache::NestedCall& c = e->nested[e->nested_calls];
        c = ScalarCallCache::NestedCall{};
        c.operands = p + 1;
        c.nargin = static_cast<uint8_t>(n);
        depth -= n;
        if (!push(ScalarCallCache::kCall, e->nested_calls, 0)) return false;
        ++e->nested_calls;
        p += InstructionWords(p);
        continue;
      }
      if (!emit(ScalarCallCache::kGeneral, 0, 0)) return false;
      passing = true;
      p += InstructionWords(p);
      continue;
    }
    const int sel = OperatorSelector(ctx, p, &library);
    if (sel == 0 || depth < 2) return false;
    pending += 1;
    if (!emit(ScalarCallCache::kOperator, sel, 0)) return false;
    --depth;
    p += OperatorWords(op);
  }
  if ((!branches && e->nested_calls == 0) || open_jumps != 0) return false;
  // A branch or jump to steps that only push and combine values before a
  // kGeneral goes to the kGeneral at once: the call needs the general call
  // either way, and the values would be dropped.
  for (int i = 0; i < e->steps; ++i) {
    ScalarCallCache::Step& s = e->step[i];
    if (s.kind != ScalarCallCache::kBranch && s.kind != ScalarCallCache::kCompareVariable &&
        s.kind != ScalarCallCache::kJump)
      continue;
    int t = s.target;
    while (t < e->steps && (e->step[t].kind == ScalarCallCache::kLoad ||
                            e->step[t].kind == ScalarCallCache::kLiteral ||
                            e->step[t].kind == ScalarCallCache::kOperator ||
                            e->step[t].kind == ScalarCallCache::kNegate))
      ++t;
    if (t < e->steps && e->step[t].kind == ScalarCallCache::kGeneral)
      s.target = static_cast<uint8_t>(t);
  }
  int32_t most = 2;  // the call and the return
  for (int i = 0; i < e->steps; ++i) most += e->step[i].passes + e->step[i].jump_passes;
  e->passes = most;
  // The passes of the steps before each, for their counted ones.
  int32_t before[ScalarCallCache::kMaxSteps + 1];
  before[0] = 0;
  for (int i = 0; i < e->steps; ++i) before[i + 1] = before[i] + e->step[i].passes;
  for (int i = 0; i < e->steps; ++i) {
    ScalarCallCache::Step& s = e->step[i];
    if (s.kind == ScalarCallCache::kReturn) {
      s.counted = static_cast<int16_t>(before[i + 1]);
    } else if (s.kind == ScalarCallCache::kBranch || s.kind == ScalarCallCache::kCompareVariable ||
               s.kind == ScalarCallCache::kJump) {
      if (s.target >= e->steps) return false;
      s.counted = static_cast<int16_t>(before[i + 1] + s.jump_passes - before[s.target]);
    }
  }
  // A jump to a return returns at once, with the passes of both; a branch
  // to a jump goes where that jump goes, with the passes of both. (The
  // targets lie further on: a jump reached so is already one to its end,
  // and a return counts every pass from the call's start, so a jump that
  // became one adds its own to what its target's return counts.)
  for (int i = e->steps - 1; i >= 0; --i) {
    ScalarCallCache::Step& s = e->step[i];
    if (s.kind == ScalarCallCache::kJump && e->step[s.target].kind == ScalarCallCache::kReturn) {
      s.kind = ScalarCallCache::kReturn;
      s.counted = static_cast<int16_t>(s.counted + e->step[s.target].counted);
    }
  }
  for (int i = 0; i < e->steps; ++i) {
    ScalarCallCache::Step& s = e->step[i];
    if ((s.kind == ScalarCallCache::kBranch || s.kind == ScalarCallCache::kCompareVariable) &&
        e->step[s.target].kind == ScalarCallCache::kJump) {
      const ScalarCallCache::Step& jump = e->step[s.target];
      s.counted = static_cast<int16_t>(s.counted + jump.counted);
      s.target = jump.target;
    }
  }
  e->stacked = false;
  e->branching = true;
  e->library_operators = library;
  e->nargin = static_cast<uint8_t>(nargin);
  e->variables = static_cast<int16_t>(variables);
  e->flags = flags;
  return true;
}

// Reads the block of e->code into e: with `calls`, a body with branches
// may have kCall steps; without, its calls are the general call's.
void ReadEntry(EngineContext* ctx, Entry* e, bool calls) {
  const int16_t* block = reinterpret_cast<const int16_t*>(CodeBase(ctx) + e->code);
  const int16_t* limit = reinterpret_cast<const int16_t*>(CodeAreaEnd(ctx));
  e->branching = false;
  e->nested_calls = 0;
  e->eligible = ReadBody(ctx, block, limit, e) ||
                (calls && ReadBranchingBody(ctx, block, limit, e, true)) ||
                ReadBranchingBody(ctx, block, limit, e, false);
  e->descriptor_room = kFrameHeaderWords + e->variables + kDescriptorWords * (e->depth + 1);
  e->data_room = e->depth + 2;
}

// The entry for the block at code-area word `code`, read now when it is not
// remembered for the current functions and library tables into an entry
// whose bit is not set in `busy`; null when every such entry is busy.
[[gnu::always_inline]] inline Entry* FindEntry(EngineContext* ctx, ScalarCallCache* cache,
                                              int32_t code, uint32_t busy = 0) {
  Entry* e = nullptr;
  for (Entry& c : cache->entry)
    if (c.code == code && c.generation == ctx->function_generation &&
        c.libraries == ctx->library_count)
      e = &c;
  if (e != nullptr) return e;
  for (int tries = 0; ((busy >> cache->next) & 1u) != 0; ++tries) {
    if (tries == ScalarCallCache::kEntries) return nullptr;
    cache->next = (cache->next + 1) % ScalarCallCache::kEntries;
  }
  e = &cache->entry[cache->next];
  cache->next = (cache->next + 1) % ScalarCallCache::kEntries;
  e->code = code;
  e->generation = ctx->function_generation;
  e->libraries = ctx->library_count;
  e->library = -1;
  ReadEntry(ctx, e, true);
  return e;
}

// EvaluateScalarBody, inlined into the loop's call.
[[gnu::always_inline]] inline double EvaluateSteps(const Entry& e, const uint64_t* args) {
  double stack[ScalarCallCache::kMaxSteps];
  // Written by each kStore before any kLoad of its slot.
  double variable[ScalarCallCache::kMaxVariables];
  int top = 0;
  for (int i = 0; i < e.steps; ++i) {
    const ScalarCallCache::Step& s = e.step[i];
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

// The register operations of a straight body on the n inputs args, with
// e's registers (see ReadRegisterOps): its result, bit for bit what
// EvaluateSteps gives.
[[gnu::always_inline]] inline double EvaluateRegisters(Entry& e, const uint64_t* args, int n) {
  double* const reg = e.reg;
  for (int i = 0; i < n; ++i) std::memcpy(&reg[i], &args[i], sizeof(double));
  for (int i = 0; i < e.register_ops; ++i) {
    const ScalarCallCache::RegisterOp o = e.register_op[i];
    const double x = reg[o.a];
    const double y = reg[o.b];
    double r;
    switch (o.kind) {
      case ScalarCallCache::kAdd: r = x + y; break;
      case ScalarCallCache::kSubtract: r = x - y; break;
      case ScalarCallCache::kMultiply: r = x * y; break;
      case ScalarCallCache::kDivide: r = x / y; break;
      case ScalarCallCache::kLeftDivide: r = y / x; break;
      default: r = x; break;
    }
    reg[o.dst] = r;
  }
  return reg[e.result_register];
}

// Calls computed one inside another here go no deeper than this (each
// takes a few hundred bytes of the native stack).
constexpr int32_t kMaxNestedLevels = 256;

// A call whose body has kCall steps, computed with the calls in it: what
// it keeps as it goes down them.
struct NestedRun {
  EngineContext* ctx;
  ScalarCallCache* cache;
  int32_t levels;           // calls more that may be open, within the call depth
  int64_t descriptor_free;  // descriptor and data words the frames open so far leave
  int64_t data_free;
  int32_t left;             // passes before the next stop poll
  uint32_t busy;            // the entries of the calls open, a bit each
  uint32_t chain;           // on a failure that needs the general call: busy there
  bool stopped;             // a stop request was noted
  bool unknown;             // a callee's name is not remembered yet
};

// The entry of the function that the call c in e's body calls, as the call
// from e's frame would find it (a plain call of a compiled user function
// remembered for the name in e's library); null when it is not known so,
// with run->unknown set when the name is not remembered for any function
// yet (as before the general call of a name met for the first time).
Entry* NestedCallee(NestedRun* run, const Entry& e, ScalarCallCache::NestedCall& c) {
  EngineContext* ctx = run->ctx;
  ScalarCallCache* cache = run->cache;
  if (c.entry >= 0 && c.definitions == ctx->definition_count &&
      c.hidden == ctx->show_hidden_code) {
    Entry& k = cache->entry[c.entry];
    if (k.code == c.code && k.generation == ctx->function_generation &&
        k.libraries == ctx->library_count)
      return &k;
  }
  int32_t function = -1, class_id = 0;
  if (e.library < 0) return nullptr;
  if (!RememberedUserFunction(ctx, c.operands[0], e.library, &function, &class_id)) {
    run->unknown = true;
    return nullptr;
  }
  if (function < 0) return nullptr;
  const DefinitionEntry& d = DefinitionTable(ctx)[function];
  if (d.code <= 0) return nullptr;
  Entry* k = FindEntry(ctx, cache, d.code, run->busy);
  if (k == nullptr) return nullptr;
  k->library = EntryLibrary(d);
  c.code = d.code;
  c.entry = static_cast<int8_t>(k - cache->entry);
  c.definitions = ctx->definition_count;
  c.hidden = static_cast<uint8_t>(ctx->show_hidden_code);
  return k;
}

// The passes p of a call just computed: counted, with a poll of the stop
// request once they reach the budget; false when a stop is noted.
inline bool CountNestedPasses(NestedRun* run, int32_t p) {
  run->left -= p;
  while (run->left < 0) {
    if (NoteStopRequest(run->ctx)) {
      run->stopped = true;
      return false;
    }
    // The count starts again, as at the loop's poll, once every
    // kInterruptPollPasses passes.
    run->left += kInterruptPollPasses;
  }
  return true;
}

bool EvaluateNested(NestedRun* run, Entry& e, const uint64_t* args, double* r);

// The steps of a body with branches on the inputs args: the passes counted
// up to the return, with the output's value in *r; 0 when the general call
// must run. With kCalls, a kCall step computes its call as EvaluateNested
// does (run is the computation's); without, it ends the computation.
template <bool kCalls, class E>
[[gnu::always_inline]] inline int32_t RunBranches(NestedRun* run, E& e, const uint64_t* args,
                                                 double* r) {
  double stack[ScalarCallCache::kMaxSteps];
  double variable[ScalarCallCache::kMaxVariables];
  uint32_t stored = 0;
  for (int i = 0; i < e.nargin; ++i) {
    std::memcpy(&variable[e.input_slot[i]], args + i, sizeof(double));
    stored |= 1u << e.input_slot[i];
  }
  int32_t passes = 1;  // the call
  int top = 0;
  for (int i = 0;;) {
    const ScalarCallCache::Step& s = e.step[i];
    switch (s.kind) {
      case ScalarCallCache::kLoad:
        if (((stored >> s.index) & 1u) == 0) return 0;
        stack[top++] = variable[s.index];
        break;
      case ScalarCallCache::kStore:
        variable[s.index] = stack[--top];
        stored |= 1u << s.index;
        break;
      case ScalarCallCache::kLiteral:
        stack[top++] = e.literal[i];
        break;
      case ScalarCallCache::kOperator:
        (void)ScalarArithmetic(s.index, stack[top - 2], stack[top - 1], &stack[top - 2]);
        --top;
        break;
      case ScalarCallCache::kNegate: {
        // The sign bit flipped, as the unary minus does.
        uint64_t bits;
        std::memcpy(&bits, &stack[top - 1], sizeof bits);
        bits ^= uint64_t{1} << 63;
        std::memcpy(&stack[top - 1], &bits, sizeof bits);
        break;
      }
      case ScalarCallCache::kCompareVariable:
      case ScalarCallCache::kBranch: {
        double x, y;
        if (s.kind == ScalarCallCache::kCompareVariable) {
          if (((stored >> s.from) & 1u) == 0) return 0;
          x = variable[s.from];
          y = e.literal[i];
        } else {
          x = stack[top - 2];
          y = stack[top - 1];
          top -= 2;
        }
        if (((s.index >> BranchOutcome(x, y)) & 1u) != 0) {
          passes += s.counted;
          i = s.target;
          continue;
        }
        break;
      }
      case ScalarCallCache::kSet:
        variable[s.index] = e.literal[i];
        stored |= 1u << s.index;
        break;
      case ScalarCallCache::kCopy:
        if (((stored >> s.from) & 1u) == 0) return 0;
        variable[s.index] = variable[s.from];
        stored |= 1u << s.index;
        break;
      case ScalarCallCache::kJump:
        passes += s.counted;
        i = s.target;
        continue;
      case ScalarCallCache::kCall: {
        if constexpr (!kCalls) {
          return 0;
        } else {
          ScalarCallCache::NestedCall& c = e.nested[s.index];
          const int n = c.nargin;
          top -= n;
          Entry* k = NestedCallee(run, e, c);
          // Its frame within the call depth and the stacks' room, and nothing
          // in it that a sandbox may refuse.
          if (k == nullptr || !k->eligible || k->nargin != n || k->library_operators ||
              run->levels == 0 || run->descriptor_free < k->descriptor_room ||
              run->data_free < k->data_room)
            return 0;
          uint64_t in[ScalarCallCache::kMaxArgs];
          std::memcpy(in, stack + top, sizeof(double) * static_cast<size_t>(n));
          double value = 0;
          if (k->branching && k->nested_calls > 0) {
            const uint32_t open = run->busy;
            run->busy |= 1u << (k - run->cache->entry);
            --run->levels;
            run->descriptor_free -= k->descriptor_room;
            run->data_free -= k->data_room;
            const bool done = EvaluateNested(run, *k, in, &value);
            run->data_free += k->data_room;
            run->descriptor_free += k->descriptor_room;
            ++run->levels;
            run->busy = open;
            if (!done) return 0;
          } else {
            int32_t p = k->passes;
            if (k->branching)
              p = RunBranches<false>(nullptr, *k, in, &value);
            else if (k->result_register != 0xff)
              value = EvaluateRegisters(*k, in, n);
            else
              value = EvaluateSteps(*k, in);
            if (p == 0 || !CountNestedPasses(run, p)) return 0;
          }
          stack[top++] = value;
          break;
        }
      }
      case ScalarCallCache::kReturn:
        if ((stored & 1u) == 0) return 0;
        *r = variable[0];
        return passes + s.counted;
      default:
        return 0;
    }
    ++i;
  }
}

// RunBranches of a body whose calls are the general call's.
[[gnu::always_inline]] inline int32_t EvaluateBranches(const Entry& e, const uint64_t* args,
                                                      double* r) {
  return RunBranches<false>(nullptr, e, args, r);
}

// The steps of e, a body with branches and kCall steps, on the inputs args,
// each call computed as its frame would compute it: true with the output's
// value in *r and its passes counted; false when the general call must run,
// with run->chain the calls open where that was found (when no deeper call
// found it first).
bool EvaluateNested(NestedRun* run, Entry& e, const uint64_t* args, double* r) {
  const int32_t passes = RunBranches<true>(run, e, args, r);
  if (passes != 0 && CountNestedPasses(run, passes)) return true;
  if (run->chain == 0) run->chain = run->busy;
  return false;
}

// EvaluateNested of the call's own body e, whose frame has the room it
// needs and would open at the caller's depth, with the output's value in *r:
// the passes counted, less kInterruptPollPasses for each poll made on the
// way (so that the loop's count goes on from the last poll: never 0, and
// below 0 when the passes since that poll are fewer than the budget was);
// 0 when the general call must run. Where that is for want of something
// other than a stop or a name not remembered yet (the general call
// remembers it; after kMaxUnknownCallees such in a run the name is taken as
// one that stays unknown), the functions of the calls open there are read
// again with their calls as the general call's, so that their calls need
// not be tried again.
int32_t EvaluateNestedCall(EngineContext* ctx, ScalarCallCache* cache, Entry& e,
                           const uint64_t* args, const int32_t* caller, int32_t budget,
                           int64_t descriptor_free, int64_t data_free, double* r) {
  const int32_t levels = ctx->max_call_depth - FrameCallDepth(caller) - 1;
  NestedRun run{ctx,
                cache,
                std::min(kMaxNestedLevels, levels),
                descriptor_free,
                data_free,
                budget,
                1u << (&e - cache->entry),
                0,
                false,
                false};
  if (EvaluateNested(&run, e, args, r)) return budget != run.left ? budget - run.left : 1;
  if (run.unknown && cache->unknown_callees < ScalarCallCache::kMaxUnknownCallees) {
    ++cache->unknown_callees;
    return 0;
  }
  if (!run.stopped)
    for (int i = 0; i < ScalarCallCache::kEntries; ++i)
      if ((run.chain >> i) & 1u) ReadEntry(ctx, &cache->entry[i], false);
  return 0;
}

// NearCallSiteScope's answer when the nearest frame with variables lies
// further back than the frame the current one links to.
constexpr int32_t kFarScope = -2;

// The workspace frame in which a call from the current frame `caller` may
// name a variable, found as the general call finds it (the nearest frame
// with variables or a function, when it is a workspace frame): its index,
// -1 when that frame is a function's, kFarScope when it is neither the
// current frame nor the one the current frame links to, or the nearest is a
// function's frame without variables.
[[gnu::always_inline]] inline int32_t NearCallSiteScope(EngineContext* ctx, const int32_t* caller) {
  if (caller[kFrameVariables] > 0) return caller[kFrameCapacity] > 0 ? ctx->current_frame : -1;
  if (caller[kFrameFunction] >= 0 || caller[kFrameFunction] == -2 || caller[kFrameLink] < 1)
    return kFarScope;
  const int32_t frame = ctx->current_frame - caller[kFrameLink];
  if (frame < 0) return kFarScope;
  const int32_t* f = FrameAt(ctx, frame);
  if (f[kFrameVariables] <= 0) return kFarScope;
  return f[kFrameCapacity] > 0 ? frame : -1;
}

// RefusesLibraryOperators, inlined into the loop's call.
[[gnu::always_inline]] inline bool RefusesOperators(const Entry& e, const int32_t* caller) {
  if (!e.library_operators) return false;
  // The callee's frame would be sandboxed as PushPlainCallFrame makes it,
  // and a sandbox refuses the library's operators.
  return BlockSandboxWord(e.flags, caller[kFrameSandbox] != 0 ? 1 : 0) != 0;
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

namespace {

// TryScalarFunctionCall, with the arguments on the stack (kPushed) or the
// last argument x not pushed; kOne for a call with one argument.
template <bool kPushed, bool kOne = false>
[[gnu::always_inline]] inline int32_t TryCall(EngineContext* ctx, ScalarCallCache* cache,
                                              const int16_t* operands, int32_t budget, double x) {
  const int n = kOne ? 1 : operands[1];
  if (operands[2] != 1 || n < 0 || n > ScalarCallCache::kMaxArgs || (!kPushed && n < 1)) return 0;
  if (cache->sites_generation != ctx->function_generation ||
      cache->sites_libraries != ctx->library_count) {
    std::fill(std::begin(cache->other_site), std::end(cache->other_site), nullptr);
    std::fill(std::begin(cache->general_score), std::end(cache->general_score), 0);
    std::fill(std::begin(cache->site), std::end(cache->site), ScalarCallCache::Site{});
    cache->sites_generation = ctx->function_generation;
    cache->sites_libraries = ctx->library_count;
  }
  const size_t place = (reinterpret_cast<uintptr_t>(operands) >> 1) % ScalarCallCache::kSites;
  const int16_t** site = &cache->other_site[place];
  if (*site == operands) return 0;
  // A trace, a breakpoint or the profiler watches the callee's lines (and
  // the profiler counts the call); a debugged caller may step into it; a
  // frame more past the call depth fails.
  const int32_t* caller = CurrentFrame(ctx);
  if (ctx->line_watched != 0 || caller == nullptr || caller[kFrameDebug] != 0 ||
      FrameCallDepth(caller) >= ctx->max_call_depth)
    return 0;
  // The arguments as the call's instructions find them: pushed, or x as its
  // push would leave it.
  const int pushed = kPushed ? n : n - 1;
  if (ctx->descriptor_top < kDescriptorWords * pushed) return 0;
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords * pushed;
  for (int i = 0; i < pushed; ++i)
    if (!IsRealPlainValue(d[3 * i + kFlagsWord]) || d[3 * i + kSizeWord] != 1 ||
        d[3 * i + kAuxWord] != 1)
      return 0;
  // The callee found for the site before, while the functions, the tables,
  // the caller's library and the frame where the call may name a workspace
  // variable are the same: from a function's frame it names none; from a
  // workspace frame none while the frame's names are those it was found
  // with and the slot with the callee's name, if any, stays unbound.
  Entry* found = nullptr;
  ScalarCallCache::Site& known = cache->site[place];
  const int32_t scope = NearCallSiteScope(ctx, caller);
  const int32_t* scope_frame = scope >= 0 ? FrameAt(ctx, scope) : nullptr;
  // (A site is remembered for no kFarScope.)
  if (known.operands == operands && known.name == operands[0] && known.scope == scope &&
      known.library == caller[kFrameLibrary] && known.definitions == ctx->definition_count &&
      known.hidden == ctx->show_hidden_code &&
      (scope_frame == nullptr ||
       (known.names_generation == ctx->frame_names_generation &&
        known.names == scope_frame[kFrameVariables] &&
        (known.name_slot < 0 || scope_frame[kFrameHeaderWords + known.name_slot] == kUnboundSlot)))) {
    // The entry was read for the current functions and tables (the sites
    // are cleared when they change) unless another block has taken it since.
    Entry& c = cache->entry[known.entry];
    if (c.code == known.code) found = &c;
  }
  if (found == nullptr) {
    int32_t library = -1;
    const int32_t code = RememberedCalleeCode(ctx, operands, &library);
    if (code == 0) return 0;
    found = FindEntry(ctx, cache, code);
    found->library = library;
    // In a workspace scope, the slot that RememberedCalleeCode found for the
    // name, as the lookup it leaves remembers it.
    const WorkspaceLookup& w = ctx->workspace_lookup;
    if (scope == -1 ||
        (scope_frame != nullptr && w.generation == ctx->frame_names_generation &&
         w.name_id == operands[0] && operands[0] != 0 && w.scope == scope &&
         w.count == scope_frame[kFrameVariables]))
      known = {operands,
               operands[0],
               code,
               caller[kFrameLibrary],
               ctx->definition_count,
               static_cast<uint8_t>(ctx->show_hidden_code),
               static_cast<uint8_t>(found - cache->entry),
               scope,
               ctx->frame_names_generation,
               scope_frame != nullptr ? scope_frame[kFrameVariables] : 0,
               scope_frame != nullptr ? w.slot : -1};
  }
  Entry& e = *found;
  if (!e.eligible || e.nargin != n) {
    *site = operands;
    return 0;
  }
  if ((!e.branching && e.passes > budget) || RefusesOperators(e, caller)) return 0;
  // Room for the frame and every push of its instructions, as they would
  // find it; the heap is not used at all (the blocks of the arguments and
  // the result are not taken), so its layout may end otherwise than after
  // the general call.
  const int unpushed = n - pushed;
  if (int64_t{ctx->descriptor_top} + kDescriptorWords * unpushed + e.descriptor_room >=
          ctx->descriptor_capacity ||
      int64_t{ctx->data_top} + unpushed + e.data_room >= ctx->data_capacity)
    return 0;

  // The unpushed argument goes after the pushed ones, in the free word
  // that its push would have taken (room for it was checked).
  if (!kPushed) std::memcpy(DataStackBase(ctx) + ctx->data_top, &x, sizeof x);
  uint64_t* const args = DataStackBase(ctx) + ctx->data_top - pushed;
  double r = 0;
  int32_t passes = e.passes;
  if (e.branching) {
    passes = e.nested_calls == 0
                 ? EvaluateBranches(e, args, &r)
                 : EvaluateNestedCall(ctx, cache, e, args, caller, budget,
                                      ctx->descriptor_capacity - ctx->descriptor_top -
                                          kDescriptorWords * unpushed - e.descriptor_room,
                                      ctx->data_capacity - ctx->data_top - unpushed - e.data_room,
                                      &r);
    // A site whose calls mostly take a branch that needs the general call
    // goes to it at once.
    uint8_t& score = cache->general_score[place];
    if (passes == 0) {
      if (++score >= ScalarCallCache::kGeneralScore) *site = operands;
      return 0;
    }
    if (score != 0) score = score > 4 ? static_cast<uint8_t>(score - 4) : 0;
    if (e.nested_calls == 0 && passes > budget) return 0;
  } else if (e.result_register != 0xff) {
    r = EvaluateRegisters(e, args, n);
  } else {
    r = EvaluateSteps(e, args);
  }
  // The result in the place of the arguments, with the descriptor the
  // return gives it; the code position is the one the return restores.
  std::memcpy(args, &r, sizeof(double));
  ctx->descriptor_top += kDescriptorWords * (1 - pushed);
  ctx->data_top += 1 - pushed;
  d[kFlagsWord] = 0;
  d[kSizeWord] = 1;
  d[kAuxWord] = 1;
  ctx->code_position.data_only = 0;
  return passes;
}

}  // namespace

int32_t TryScalarFunctionCall(EngineContext* ctx, ScalarCallCache* cache, const int16_t* operands,
                              int32_t budget) {
  return TryCall<true>(ctx, cache, operands, budget, 0);
}

int32_t TryScalarFunctionCallWithScalar(EngineContext* ctx, ScalarCallCache* cache,
                                        const int16_t* operands, int32_t budget, double x) {
  // The commonest case with its one argument known.
  return operands[1] == 1 ? TryCall<false, true>(ctx, cache, operands, budget, x)
                          : TryCall<false>(ctx, cache, operands, budget, x);
}

}  // namespace kvx
