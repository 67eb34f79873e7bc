// RunScalarLoop: a loop body of scalar statements read once into register
// operations (ReadScalarLoop), then its iterations run on the registers
// (RunIterations), the variables written back at the end. The code it takes
// and its tests: scalar_loop_paths.h.
#include "engine/interp/scalar_loop_paths.h"

#include <cstring>

#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/corelib/elementwise_kernels.h"
#include "engine/interp/control_flow.h"
#include "engine/interp/scalar_operands.h"
#include "engine/interp/stored_element_paths.h"
#include "engine/interp/text_compare_paths.h"

namespace kvx {

namespace {

constexpr int kOpUminus = CoreOpcode("uminus");

// The register operations of a loop body. Registers 0 .. kMaxVariables - 1
// hold the variables it names, those from kFirstLiteral its literals, those
// from kFirstTemporary the values its operators leave on the stack, by
// depth. A comparison leaves its truth apart, for the jump that takes it.
struct ScalarLoop {
  static constexpr int kMaxVariables = 8;
  static constexpr int kMaxLiterals = 16;
  static constexpr int kMaxDepth = 6;
  static constexpr int kMaxOps = 64;
  static constexpr int kMaxBodyWords = 256;
  static constexpr int kMaxExits = 8;
  static constexpr int kMaxLines = 16;
  static constexpr int kFirstLiteral = kMaxVariables;
  static constexpr int kFirstTemporary = kFirstLiteral + kMaxLiterals;
  // A line_at of no record: the frame's line words as the loop found them.
  static constexpr int8_t kLineOfEntry = -1;
  static constexpr int kRegisters = kFirstTemporary + kMaxDepth;

  enum Kind : uint8_t {
    kArithmetic,   // r[dst] = r[a] sel r[b]
    kNegate,       // r[dst] = -r[a], the sign bit flipped
    kCompare,      // truth = r[a] code r[b]
    kCompareJump,  // to op `target` when r[a] code r[b] is `sel` (JoinOps)
    kStore,        // variable dst = r[a]
    kLineRecord,   // the line record `target`
    kJumpOnTruth,  // to op `target` when truth is `sel`
    kShortCircuit, // the same for || and &&, the truth kept for the target
    kJumpOnValue,  // to op `target` when r[a] != 0 is `sel`
    kJump,         // to op `target`
    kNextPass,     // the backward jump to the head
    kForStep,      // a for loop's step over its packed double range, the pass's
                   // value stored into variable dst; the end of the run, at
                   // the step, when the range is done
    kElementRead,  // r[dst] = the element (r[a]) or (r[a], r[b]) (sel
                   // subscripts) of array `code`; the statement from `bail`
                   // left to the instructions when it is not within it
    kElementWrite, // the same element = r[dst]
    kTextCompare,  // strcmp of a variable and a text literal with the
                   // conditional jump on it: to op `target` when the texts'
                   // equality is `sel`, the sequence `code`'s comparison
                   // (CompareTextAtSite) on the variable's value read at
                   // each pass; the statement from `bail` left to the
                   // instructions when it does not take it
    kCellWrite,    // c{r[a]} = r[dst] into the list or cell array of cell b
                   // (WriteStoredCellScalar), the statement from `bail` left
                   // to the instructions when it cannot be written so
    kExit,         // out of the loop, to exit `target`
  };
  struct Op {
    Kind kind;
    uint8_t sel;
    uint8_t dst;
    uint8_t a;
    uint8_t b;
    uint8_t passes;  // the passes the instructions it stands for count
    int16_t code;    // a comparison's opcode, an element's array
    int16_t target;
    int16_t bail;         // an element's statement: its offset from the head
    int16_t bail_passes;  // and the passes of its ops up to the element's
  };
  // A real double matrix the body indexes: a variable's value or a field of
  // its structs (selections, by field name).
  struct Array {
    int slot = 0;
    int selections = 0;
    int16_t name[kMaxStoredSelections] = {};
    bool written = false;  // the body writes its elements
  };
  static constexpr int kMaxArrays = 4;
  static constexpr int kMaxCells = 4;
  static constexpr int kMaxTexts = 4;

  int variables = 0;
  int literals = 0;
  int ops = 0;
  int exits = 0;
  int lines = 0;
  int depth = 0;       // the most values its instructions hold on the stack
  int max_passes = 0;  // the most passes one iteration counts
  bool library = false;  // a library's scalar operator is among its ops
  bool for_loop = false; // its head is a for loop's step (kForStep)
  int arrays = 0;
  Array array[kMaxArrays] = {};
  // The variable slots of the lists and cell arrays the body writes into.
  int cells = 0;
  int cell_slot[kMaxCells] = {};
  int slot[kMaxVariables] = {};
  // A variable that is a real scalar field of the plain structs in variable
  // slot: its selections, by field name (none for the variable itself).
  int selections[kMaxVariables] = {};
  int16_t field[kMaxVariables][kMaxStoredSelections] = {};
  bool stored[kMaxVariables] = {};
  double reg[kRegisters] = {};
  Op op[kMaxOps] = {};
  const int16_t* exit_at[kMaxExits] = {};
  int32_t line_words[kMaxLines][2] = {};
  // When the line each op finds current is known from the code alone
  // (PlaceLines): that line (kLineOfEntry when none), the records dropped.
  bool placed_lines = false;
  int8_t line_at[kMaxOps] = {};
  // The strcmp sequences, as the loop's inline path reads them.
  int texts = 0;
  TextCompareSites::Site text[kMaxTexts] = {};
};

// The field of the plain structs at `block` that the field names select
// (s.a, s.a.b), as StoredStructField finds it from their instructions.
inline uint64_t* FieldOfNames(uint64_t* block, const int16_t* name, int selections) {
  int16_t code[2 * kMaxStoredSelections];
  for (int k = 0; k < selections; ++k) code[2 * k + 1] = name[k];
  return StoredStructField(block, code, selections);
}

// A matrix a loop indexes: its elements (stored row by row) and its sizes as
// the element paths read them.
struct LoopMatrix {
  uint64_t* data;
  double elements;
  double rows;
  double columns;
  int64_t row_words;

  // The element x(v) (one subscript) or x(v, w), or null when it is not
  // within the matrix.
  [[gnu::always_inline]] uint64_t* Element(int subscripts, double v, double w) const {
    if (subscripts == 1) {
      const int64_t k = WholeIndex(v, elements);
      return k == 0 ? nullptr : data + (k - 1);
    }
    const int64_t i = WholeIndex(v, rows);
    const int64_t j = WholeIndex(w, columns);
    return i == 0 || j == 0 ? nullptr : data + ((i - 1) * row_words + (j - 1));
  }
};

// Whether ops of the kind jump to their `target`.
constexpr bool IsJump(ScalarLoop::Kind kind) {
  return kind == ScalarLoop::kCompareJump || kind == ScalarLoop::kJumpOnTruth ||
         kind == ScalarLoop::kShortCircuit || kind == ScalarLoop::kJumpOnValue ||
         kind == ScalarLoop::kJump || kind == ScalarLoop::kTextCompare;
}

// A value on the stack while the body is read: its register, or the truth.
struct StackEntry {
  uint8_t reg;
  bool truth;
  int8_t ref = -1;  // a reference being indexed (ReadScalarLoop's refs), not a value
};

// Whether a stack entry is a value in a register.
inline bool IsValue(const StackEntry& e) { return !e.truth && e.ref < 0; }

// The stack at a jump's target: empty, or the truth that || or && keeps.
enum class TargetState : int8_t { kUnknown = -1, kEmpty = 0, kTruth = 1 };

bool IsComparison(int op) {
  return op == kOpEq || op == kOpNe || op == kOpLt || op == kOpGt || op == kOpLe || op == kOpGe;
}

// Reads the body from head up to its backward jump at back into *loop; false
// for any other code.
bool ReadScalarLoop(EngineContext* ctx, LibraryOperatorCache* library, const int16_t* head,
                    const int16_t* back, ScalarLoop* loop) {
  using L = ScalarLoop;
  const int64_t words = back - head;
  if (words <= 0 || words > L::kMaxBodyWords) return false;
  // By word offset from the head (the backward jump at `words`): the op the
  // instruction there begins (-1 for none), and the stack the jumps to it
  // leave.
  int16_t op_at[L::kMaxBodyWords + 1];
  TargetState state_at[L::kMaxBodyWords + 1];
  std::memset(op_at, -1, sizeof(int16_t) * static_cast<size_t>(words + 1));
  std::memset(state_at, -1, sizeof(TargetState) * static_cast<size_t>(words + 1));
  // The jumps inside the body, by op and target offset, set once the ops
  // are all known.
  struct Patch {
    int16_t op;
    int16_t offset;
  };
  Patch patch[L::kMaxOps];
  int patches = 0;
  StackEntry stack[L::kMaxDepth];
  int top = 0;
  // Passes of loads and literals not yet counted in an op: the op that takes
  // them counts them.
  int pending = 0;
  bool falls = true;  // the instruction before falls through to this one

  // The references being indexed, by their stack entries' ref.
  struct Ref {
    int slot = 0;
    bool write = false;
    int selections = 0;
    int16_t name[kMaxStoredSelections] = {};
  };
  Ref ref[L::kMaxDepth];
  int refs = 0;
  // Where the statement running began (an offset from the head) and its
  // first op.
  int64_t statement_at = 0;
  int statement_op = 0;
  // The loop's matrix of a reference: the same variable and fields, the
  // same matrix.
  auto array_of = [&](const Ref& f) -> int {
    for (int i = 0; i < loop->arrays; ++i) {
      const L::Array& a = loop->array[i];
      if (a.slot == f.slot && a.selections == f.selections &&
          std::memcmp(a.name, f.name, sizeof a.name) == 0)
        return i;
    }
    if (loop->arrays == L::kMaxArrays) return -1;
    L::Array& a = loop->array[loop->arrays];
    a.slot = f.slot;
    a.selections = f.selections;
    std::memcpy(a.name, f.name, sizeof a.name);
    return loop->arrays++;
  };
  // An op that may leave its statement to the instructions: where the
  // statement began, and the passes of its ops up to this one's end.
  auto bails_to_statement = [&](L::Op* o) {
    o->bail = static_cast<int16_t>(statement_at);
    int passes = 0;
    for (int i = statement_op; i < loop->ops; ++i) passes += loop->op[i].passes;
    o->bail_passes = static_cast<int16_t>(passes);
  };
  // The loop's list or cell array of a variable.
  auto cell_of = [&](int slot) -> int {
    for (int i = 0; i < loop->cells; ++i)
      if (loop->cell_slot[i] == slot) return i;
    if (loop->cells == L::kMaxCells) return -1;
    loop->cell_slot[loop->cells] = slot;
    return loop->cells++;
  };
  // The register of a variable slot's value (no selections, no names) or
  // of a field of its structs (s.a, s.a.b, by field name): one for each.
  auto variable_of = [&](int slot, int selections, const int16_t* name) -> int {
    for (int i = 0; i < loop->variables; ++i)
      if (loop->slot[i] == slot && loop->selections[i] == selections &&
          std::memcmp(loop->field[i], name, sizeof loop->field[i]) == 0)
        return i;
    if (loop->variables == L::kMaxVariables) return -1;
    const int v = loop->variables++;
    loop->slot[v] = slot;
    loop->selections[v] = selections;
    std::memcpy(loop->field[v], name, sizeof loop->field[v]);
    return v;
  };
  // The variable of a reference's field.
  auto field_variable = [&](const Ref& f) -> int {
    return f.selections == 0 ? -1 : variable_of(f.slot, f.selections, f.name);
  };
  auto emit = [&](ScalarLoop::Kind kind) -> L::Op* {
    if (loop->ops == L::kMaxOps || pending > 254) return nullptr;
    L::Op* o = &loop->op[loop->ops++];
    *o = L::Op{};
    o->kind = kind;
    o->passes = static_cast<uint8_t>(pending + (kind == L::kLineRecord || kind == L::kJump ? 0 : 1));
    pending = 0;
    return o;
  };
  const int16_t no_names[kMaxStoredSelections] = {};
  auto variable = [&](int slot) -> int { return variable_of(slot, 0, no_names); };
  // A jump at offset `from` to `to` (offsets from the head) leaving `state`:
  // inside the body, recorded for the patch; past it, an exit.
  auto jump_to = [&](L::Op* o, int64_t from, int64_t to, TargetState state) {
    if (to > from && to <= words) {
      if (state_at[to] != TargetState::kUnknown && state_at[to] != state) return false;
      state_at[to] = state;
      patch[patches++] = {static_cast<int16_t>(o - loop->op), static_cast<int16_t>(to)};
      return true;
    }
    if (to <= words || state != TargetState::kEmpty || loop->exits == L::kMaxExits) return false;
    loop->exit_at[loop->exits] = head + to;
    o->target = static_cast<int16_t>(-1 - loop->exits++);
    return true;
  };

  const int16_t* q = head;
  if (static_cast<uint16_t>(q[0]) == OpForStepRange) {
    // The step and the store of the loop variable: two passes, one when the
    // range is done.
    if (static_cast<uint16_t>(q[2]) != OpStoreVar) return false;
    const int v = variable(static_cast<uint16_t>(q[3]));
    L::Op* o = v < 0 ? nullptr : emit(L::kForStep);
    if (o == nullptr) return false;
    o->passes = 2;
    o->dst = static_cast<uint8_t>(v);
    loop->stored[v] = true;
    loop->for_loop = true;
    op_at[0] = 0;
    q += 4;
  }
  while (q < back) {
    const int64_t at = q - head;
    op_at[at] = static_cast<int16_t>(loop->ops);
    if (state_at[at] != TargetState::kUnknown) {
      const TargetState here = top == 0 ? TargetState::kEmpty
                               : top == 1 && stack[0].truth ? TargetState::kTruth
                                                            : TargetState::kUnknown;
      if (falls && here != state_at[at]) return false;
      top = state_at[at] == TargetState::kTruth ? 1 : 0;
      if (top == 1) stack[0] = {0, true};
    } else if (!falls) {
      top = 0;
    }
    if (pending != 0 && top == 0) return false;
    if (top == 0) {
      statement_at = at;
      statement_op = loop->ops;
    }
    falls = true;
    const int opcode = static_cast<uint16_t>(q[0]);
    if (opcode == OpLine) {
      if (loop->lines == L::kMaxLines) return false;
      L::Op* o = emit(L::kLineRecord);
      if (o == nullptr) return false;
      o->target = static_cast<int16_t>(loop->lines);
      loop->line_words[loop->lines][0] = q[1];
      loop->line_words[loop->lines][1] = q[2];
      ++loop->lines;
      q += 3;
      continue;
    }
    if (opcode == OpNop) {
      q += 1;
      continue;
    }
    if (opcode == OpJumpNever) {
      q += 2;
      continue;
    }
    TextCompareSites::Site site;
    if (top == 0 && pending == 0 && (opcode == OpLoadVar || opcode == OpPushText) &&
        ReadTextCompareSite(q, &site) > 0) {
      // strcmp(x, 'text') or strcmp('text', x), [not,] and the jump on it:
      // x stays in its slot (no register), read at each pass.
      const int16_t* const jump = q + site.end_at + 2;
      if (at + site.end_at + 4 > words || loop->texts == L::kMaxTexts) return false;
      L::Op* o = emit(L::kTextCompare);
      if (o == nullptr) return false;
      o->passes = site.passes;
      o->code = static_cast<int16_t>(loop->texts);
      o->sel = (site.passes == 5) != (static_cast<uint16_t>(jump[0]) == OpJumpIfTrue);
      loop->text[loop->texts++] = site;
      bails_to_statement(o);
      const int64_t jump_at = jump - head;
      if (!jump_to(o, jump_at, jump_at + 2 + jump[1], TargetState::kEmpty)) return false;
      q = jump + 2;
      continue;
    }
    if (opcode == OpLoadVar) {
      const int v = variable(static_cast<uint16_t>(q[1]));
      if (v < 0 || top == L::kMaxDepth) return false;
      stack[top++] = {static_cast<uint8_t>(v), false};
      pending += 1;
      q += 2;
    } else if (const LiteralOperand y = LiteralPushAt(q); y.words > 0) {
      if (loop->literals == L::kMaxLiterals || top == L::kMaxDepth) return false;
      const int r = L::kFirstLiteral + loop->literals++;
      loop->reg[r] = y.value;
      stack[top++] = {static_cast<uint8_t>(r), false};
      pending += y.passes;
      q += y.words;
    } else if (opcode == OpPushVarRef || opcode == OpPushVarRefForWrite) {
      // A matrix (or a matrix field of structs) indexed by the next
      // instructions.
      if (top == L::kMaxDepth || refs == L::kMaxDepth) return false;
      Ref& f = ref[refs];
      f = Ref{};
      f.slot = static_cast<uint16_t>(q[1]);
      f.write = opcode == OpPushVarRefForWrite;
      stack[top++] = {0, false, static_cast<int8_t>(refs++)};
      pending += 1;
      q += 2;
    } else if (opcode == OpSelectField) {
      if (top == 0 || stack[top - 1].ref < 0) return false;
      Ref& f = ref[stack[top - 1].ref];
      if (f.selections == kMaxStoredSelections || q[1] == 0) return false;
      f.name[f.selections++] = q[1];
      pending += 1;
      q += 2;
    } else if (opcode == OpIndexVar || opcode == OpAssignIndexed) {
      // x(i), x(i, j) (one result), or x(i) = v, x(i, j) = v with the value
      // below the reference, no colon.
      const int n = q[1];
      const bool write = opcode == OpAssignIndexed;
      if ((n != 1 && n != 2) || q[2] != 0 || (!write && q[3] != 1 && q[3] != -1) ||
          top < n + 1 + (write ? 1 : 0))
        return false;
      for (int i = 1; i <= n; ++i)
        if (!IsValue(stack[top - i])) return false;
      const StackEntry r = stack[top - n - 1];
      if (r.ref < 0 || ref[r.ref].write != write) return false;
      if (write && (top != n + 2 || !IsValue(stack[0]))) return false;
      const int array = array_of(ref[r.ref]);
      L::Op* o = array < 0 ? nullptr : emit(write ? L::kElementWrite : L::kElementRead);
      if (o == nullptr) return false;
      if (write) loop->array[array].written = true;
      o->sel = static_cast<uint8_t>(n);
      o->code = static_cast<int16_t>(array);
      o->a = stack[top - n].reg;
      o->b = stack[top - 1].reg;
      // Where the statement began, for the instructions to run it when the
      // index is not within the matrix.
      bails_to_statement(o);
      top -= n + 1;
      if (write) {
        o->dst = stack[0].reg;
        top = 0;
      } else {
        o->dst = static_cast<uint8_t>(L::kFirstTemporary + top);
        stack[top++] = {o->dst, false};
      }
      if (r.ref == refs - 1) --refs;
      q += 1 + kOpcodeTable[opcode].count;
    } else if (opcode == OpSelectBrace) {
      // c{i} = v, one index and no colon, the value below the reference of
      // a variable of its own.
      if (q[1] != 1 || q[2] != 0 || static_cast<uint16_t>(q[3]) != OpAssignRef || top != 3 ||
          !IsValue(stack[0]) || stack[1].ref < 0 || !IsValue(stack[2]))
        return false;
      const int ri = stack[1].ref;
      if (!ref[ri].write || ref[ri].selections != 0) return false;
      const int cell = cell_of(ref[ri].slot);
      L::Op* o = cell < 0 ? nullptr : emit(L::kCellWrite);
      if (o == nullptr || o->passes == 255) return false;
      o->passes += 1;  // the assignment's
      o->b = static_cast<uint8_t>(cell);
      o->a = stack[2].reg;
      o->dst = stack[0].reg;
      bails_to_statement(o);
      q += 2 + kOpcodeTable[OpSelectBrace].count;
      if (ri == refs - 1) --refs;
      top = 0;
    } else if (opcode == OpDereference) {
      // s.a read: the register of the field.
      if (top == 0 || stack[top - 1].ref < 0) return false;
      const int ri = stack[top - 1].ref;
      if (ref[ri].write) return false;
      const int v = field_variable(ref[ri]);
      if (v < 0) return false;
      stack[top - 1] = {static_cast<uint8_t>(v), false};
      if (ri == refs - 1) --refs;
      pending += 1;
      q += 1;
    } else if (opcode == OpAssignRef) {
      // s.a = v: the value below the reference.
      if (top != 2 || !IsValue(stack[0]) || stack[1].ref < 0) return false;
      const int ri = stack[1].ref;
      if (!ref[ri].write) return false;
      const int v = field_variable(ref[ri]);
      L::Op* o = v < 0 ? nullptr : emit(L::kStore);
      if (o == nullptr) return false;
      o->dst = static_cast<uint8_t>(v);
      o->a = stack[0].reg;
      loop->stored[v] = true;
      if (ri == refs - 1) --refs;
      top = 0;
      q += 1;
    } else if (opcode == OpStoreVar) {
      if (top != 1 || !IsValue(stack[0])) return false;
      const int v = variable(static_cast<uint16_t>(q[1]));
      L::Op* o = v < 0 ? nullptr : emit(L::kStore);
      if (o == nullptr) return false;
      o->dst = static_cast<uint8_t>(v);
      o->a = stack[0].reg;
      loop->stored[v] = true;
      top = 0;
      q += 2;
    } else if (opcode == kOpUminus) {
      if (top < 1 || !IsValue(stack[top - 1])) return false;
      L::Op* o = emit(L::kNegate);
      if (o == nullptr) return false;
      o->a = stack[top - 1].reg;
      o->dst = static_cast<uint8_t>(L::kFirstTemporary + top - 1);
      stack[top - 1] = {o->dst, false};
      q += 1;
    } else if (IsComparison(opcode)) {
      if (top < 2 || !IsValue(stack[top - 1]) || !IsValue(stack[top - 2])) return false;
      L::Op* o = emit(L::kCompare);
      if (o == nullptr) return false;
      o->code = static_cast<int16_t>(opcode);
      o->a = stack[top - 2].reg;
      o->b = stack[top - 1].reg;
      top -= 2;
      stack[top++] = {0, true};
      q += 1;
    } else if (opcode == OpJumpIfFalse || opcode == OpJumpIfTrue) {
      if (top != 1 || stack[0].ref >= 0) return false;
      const StackEntry c = stack[0];
      L::Op* o = emit(c.truth ? L::kJumpOnTruth : L::kJumpOnValue);
      if (o == nullptr) return false;
      o->sel = opcode == OpJumpIfTrue;
      o->a = c.reg;
      top = 0;
      if (!jump_to(o, at, at + 2 + q[1], TargetState::kEmpty)) return false;
      q += 2;
    } else if (opcode == OpOrElse || opcode == OpAndThen) {
      // The truth stays on the stack for the jump's target, else it is
      // popped.
      if (top != 1 || !stack[0].truth) return false;
      L::Op* o = emit(L::kShortCircuit);
      if (o == nullptr) return false;
      o->sel = opcode == OpOrElse;
      top = 0;
      if (!jump_to(o, at, at + 2 + q[1], TargetState::kTruth)) return false;
      q += 2;
    } else if (opcode == OpJump) {
      if (top != 0) return false;
      const int64_t to = at + 2 + q[1];
      if (to == 0) {
        if (emit(L::kNextPass) == nullptr) return false;
      } else {
        L::Op* o = emit(L::kJump);
        if (o == nullptr || !jump_to(o, at, to, TargetState::kEmpty)) return false;
      }
      falls = false;
      q += 2;
    } else {
      // A scalar arithmetic operator, or the end of what the path takes.
      if (opcode >= kOpcodeTableSize) loop->library = true;
      const int sel = TakeScalarOperator(ctx, library, &q);
      if (sel == 0 || top < 2 || !IsValue(stack[top - 1]) || !IsValue(stack[top - 2]))
        return false;
      L::Op* o = emit(L::kArithmetic);
      if (o == nullptr) return false;
      o->sel = static_cast<uint8_t>(sel);
      o->a = stack[top - 2].reg;
      o->b = stack[top - 1].reg;
      top -= 2;
      o->dst = static_cast<uint8_t>(L::kFirstTemporary + top);
      stack[top++] = {o->dst, false};
    }
    if (top > loop->depth) loop->depth = top;
  }
  // Whether a variable slot is a register's (its value or a field of it) or
  // a matrix's.
  auto register_or_matrix = [&](int slot) {
    for (int v = 0; v < loop->variables; ++v)
      if (loop->slot[v] == slot) return true;
    for (int a = 0; a < loop->arrays; ++a)
      if (loop->array[a].slot == slot) return true;
    return false;
  };
  // No list or cell array written into may be a register's variable or a
  // matrix too, nor a variable compared as a text one of these or a cell.
  for (int i = 0; i < loop->cells; ++i)
    if (register_or_matrix(loop->cell_slot[i])) return false;
  for (int i = 0; i < loop->texts; ++i) {
    const int slot = loop->text[i].slot;
    if (register_or_matrix(slot)) return false;
    for (int c = 0; c < loop->cells; ++c)
      if (loop->cell_slot[c] == slot) return false;
  }
  // No matrix may be a register's variable too: a plain variable of the
  // same slot, or the same field.
  for (int i = 0; i < loop->arrays; ++i)
    for (int v = 0; v < loop->variables; ++v) {
      const L::Array& a = loop->array[i];
      if (a.slot == loop->slot[v] &&
          (a.selections == 0 || loop->selections[v] == 0 ||
           (a.selections == loop->selections[v] &&
            std::memcmp(a.name, loop->field[v], sizeof a.name) == 0)))
        return false;
    }
  // A for loop leaves its range to the general instructions on the way
  // out: its iterations end at the step, and the body has no jump out.
  if (q != back || (loop->for_loop && loop->exits > 0)) return false;
  // The backward jump itself.
  op_at[words] = static_cast<int16_t>(loop->ops);
  if (falls ? top != 0 || (state_at[words] != TargetState::kUnknown &&
                           state_at[words] != TargetState::kEmpty)
            : state_at[words] == TargetState::kTruth)
    return false;
  if (emit(L::kNextPass) == nullptr) return false;
  for (int i = 0; i < patches; ++i) {
    const int16_t target = op_at[patch[i].offset];
    if (target < 0) return false;
    loop->op[patch[i].op].target = target;
  }
  // The exits, each an op of its own after the body's.
  for (int i = 0; i < loop->ops; ++i) {
    L::Op& o = loop->op[i];
    if (IsJump(o.kind) && o.target < 0) {
      const int exit = -1 - o.target;
      if (loop->ops == L::kMaxOps) return false;
      L::Op& x = loop->op[loop->ops++];
      x = L::Op{};
      x.kind = L::kExit;
      x.target = static_cast<int16_t>(exit);
      o.target = static_cast<int16_t>(loop->ops - 1);
    }
  }
  // Each op runs at most once an iteration: the jumps inside go forward.
  for (int i = 0; i < loop->ops; ++i) loop->max_passes += loop->op[i].passes;
  return true;
}

// Joins each op into the one before it where that one's result goes only to
// it and nothing jumps to it: a comparison into the conditional jump that
// takes its truth (kCompareJump), an operator into the store of its result
// on the stack (its dst the variable; a store of a variable that an operator
// has just stored into is a copy of its own). The jumps' targets follow.
void JoinOps(ScalarLoop* loop) {
  using L = ScalarLoop;
  bool is_target[L::kMaxOps] = {};
  for (int i = 0; i < loop->ops; ++i) {
    const L::Op& o = loop->op[i];
    if (IsJump(o.kind)) is_target[o.target] = true;
  }
  int16_t moved_to[L::kMaxOps];
  int n = 0;
  for (int i = 0; i < loop->ops; ++i) {
    const L::Op& o = loop->op[i];
    L::Op* last = n > 0 ? &loop->op[n - 1] : nullptr;
    const bool joins = last != nullptr && !is_target[i] && last->passes + o.passes <= 255;
    if (joins && last->kind == L::kCompare && o.kind == L::kJumpOnTruth) {
      last->kind = L::kCompareJump;
      last->sel = o.sel;
      last->target = o.target;
    } else if (joins && (last->kind == L::kArithmetic || last->kind == L::kNegate) &&
               last->dst >= L::kFirstTemporary && o.kind == L::kStore && o.a == last->dst) {
      last->dst = o.dst;
    } else {
      moved_to[i] = static_cast<int16_t>(n);
      loop->op[n++] = o;
      continue;
    }
    moved_to[i] = static_cast<int16_t>(n - 1);
    last->passes = static_cast<uint8_t>(last->passes + o.passes);
  }
  loop->ops = n;
  for (int i = 0; i < n; ++i) {
    L::Op& o = loop->op[i];
    if (IsJump(o.kind)) o.target = moved_to[o.target];
  }
}

// Whether line records l and m write the same words.
bool SameLine(const ScalarLoop& loop, int l, int m) {
  return loop.line_words[l][0] == loop.line_words[m][0] &&
         loop.line_words[l][1] == loop.line_words[m][1];
}

// Whether a run may end at an op of the kind, leaving the line of the
// record that ran last: the end of an iteration, an exit, the step of a
// for loop and a statement left to the instructions.
constexpr bool MayEndRun(ScalarLoop::Kind kind) {
  return kind == ScalarLoop::kNextPass || kind == ScalarLoop::kExit ||
         kind == ScalarLoop::kForStep || kind == ScalarLoop::kElementRead ||
         kind == ScalarLoop::kElementWrite || kind == ScalarLoop::kCellWrite ||
         kind == ScalarLoop::kTextCompare;
}

// The line records as a table: the record that ran last before each op
// where a run may end, found from the code when every way to the op passes
// the same one last (the jumps inside an iteration go forward, so one walk
// in order finds them). An iteration starts with the line of its backward
// jump: the instructions ran an iteration before the loop came here, and
// every iteration ends on that line. The records are then no ops of their
// own (each a dispatch, three an iteration in a loop of three statements):
// a run's end writes the line of the op it ends at. Nothing changes when a
// run may end at an op after different records.
void PlaceLines(ScalarLoop* loop) {
  using L = ScalarLoop;
  if (loop->lines == 0) return;
  constexpr int8_t kUnset = -2;
  constexpr int8_t kMixed = -3;
  int8_t in[L::kMaxOps];
  std::memset(in, kUnset, sizeof in);
  in[0] = L::kLineOfEntry;
  int8_t back = kUnset;  // the line at the backward jumps
  const auto meet = [&](int8_t* at, int8_t line) {
    if (*at == kUnset)
      *at = line;
    else if (*at != line && !(*at >= 0 && line >= 0 && SameLine(*loop, *at, line)))
      *at = kMixed;
  };
  for (int i = 0; i < loop->ops; ++i) {
    const L::Op& o = loop->op[i];
    if (o.kind == L::kLineRecord && o.passes != 0) return;
    if (in[i] == kUnset) in[i] = L::kLineOfEntry;  // no way in: never runs
    const int8_t out = o.kind == L::kLineRecord ? static_cast<int8_t>(o.target) : in[i];
    if (MayEndRun(o.kind) && in[i] == kMixed) return;
    if (o.kind == L::kNextPass) {
      meet(&back, out);
      continue;
    }
    if (IsJump(o.kind)) {
      if (o.target <= i) return;
      meet(&in[o.target], out);
    }
    if (o.kind != L::kJump && o.kind != L::kExit && i + 1 < loop->ops) meet(&in[i + 1], out);
  }
  if (back == kMixed) return;
  if (back == kUnset) back = L::kLineOfEntry;
  int16_t moved_to[L::kMaxOps];
  int n = 0;
  for (int i = 0; i < loop->ops; ++i) {
    moved_to[i] = static_cast<int16_t>(n);
    if (loop->op[i].kind == L::kLineRecord) continue;
    loop->op[n] = loop->op[i];
    loop->line_at[n++] = in[i] == L::kLineOfEntry || in[i] == kMixed ? back : in[i];
  }
  loop->ops = n;
  for (int i = 0; i < n; ++i)
    if (IsJump(loop->op[i].kind)) loop->op[i].target = moved_to[loop->op[i].target];
  loop->placed_lines = true;
}

// The data words of the loop's variables, when each holds a real double
// scalar in a block of its own, those it stores in a block that takes one
// in place with the header words the scalar store writes (so that only
// their data word changes); a field's, when it holds a real scalar.
bool FindScalarVariables(EngineContext* ctx, int32_t** vars, const ScalarLoop& loop,
                         uint64_t* word[]) {
  for (int i = 0; i < loop.variables; ++i) {
    int32_t* s = FindVariableSlot(ctx, vars, loop.slot[i]);
    if (s == nullptr || *s <= 0) return false;
    // The fields it writes are written in the struct's own block, copied
    // first when others hold it too (as the first write would copy it).
    if (loop.selections[i] > 0 && loop.stored[i] && IsSharedBlock(ctx, *s) &&
        OwnVariableBlock(ctx, s) != kOk)
      return false;
    if (loop.selections[i] > 0) {
      // A field: a real scalar over which a real scalar is written in
      // place, its header as it was.
      uint64_t* p = FieldOfNames(HeapBase(ctx) + *s, loop.field[i], loop.selections[i]);
      const auto* w = reinterpret_cast<const uint32_t*>(p);
      if (p == nullptr || !IsRealPlainValue(w[kFlagsWord]) || w[kSizeWord] != 1 || w[kAuxWord] != 1)
        return false;
      word[i] = p + kElementHeaderWords;
    } else {
      word[i] = StoredScalarWord(ctx, s);
      if (word[i] == nullptr) return false;
      if (loop.stored[i] && (HeapBlockWords(ctx, *s)[kNameIdWord] != 0 ||
                             BlockDataWords(ctx, *s) != 1 + kVarBlockHeaderWords))
        return false;
    }
    for (int j = 0; j < i; ++j)
      if (word[j] == word[i]) return false;
  }
  return true;
}

// A text comparison of a loop (kTextCompare) on its variable's value as
// the pass finds it: CompareTextAtSite's result. Apart from the loop's
// steps, which keep their registers.
[[gnu::noinline]] int LoopTextCompare(EngineContext* ctx, int32_t** vars,
                                      const TextCompareSites::Site& site, const int16_t* ins) {
  const int32_t* xs = FindVariableSlot(ctx, vars, site.slot);
  return xs == nullptr ? -1 : CompareTextAtSite(ctx, site, *xs, ins);
}

}  // namespace

// An op of a loop read, threaded: the label of its step, and the step a
// jump goes to. Each step's passes are counted as the run reaches it.
struct ScalarLoopStep {
  const void* go;
  const ScalarLoopStep* target;
  uint8_t dst;
  uint8_t a;
  uint8_t b;
  uint8_t sel;
  int16_t code;
  int32_t passes;
  const int16_t* bail;  // an element's: where its statement begins
  int32_t bail_passes;  // and the passes counted since
  int8_t line;          // the line a run that ends here leaves (ScalarLoop::line_at)
};

// The loop read last on this thread, kept while the code at its head stays
// the same (its ops depend on the code alone): its code's words (the
// backward jump's included), its ops and their steps. One per thread rather
// than one per run of the loop, which would give every run a block to free.
struct ScalarLoopRead {
  const int16_t* head = nullptr;
  int64_t words = 0;
  int16_t code[ScalarLoop::kMaxBodyWords + 2];
  ScalarLoop loop;
  bool threaded = false;
  ScalarLoopStep step[ScalarLoop::kMaxOps];
};
thread_local ScalarLoopRead t_read;


[[gnu::noinline]] int32_t RunScalarLoop(EngineContext* ctx, int32_t** vars,
                                        LibraryOperatorCache* library, ScalarLoopSites* sites,
                                        const int16_t* head, const int16_t* back,
                                        int32_t* line_frame, int32_t budget,
                                        const int16_t** next) {
  using L = ScalarLoop;
  if (head == sites->last && sites->last_passes >= budget) return 0;
  for (const int16_t* refused : sites->refused)
    if (refused == head) return -1;
  if (!sites->MayAsk(head)) return 0;
  // The loop read last, when its code is the same: else it is read again.
  ScalarLoopRead& read = t_read;
  const int64_t words = back - head + 2;
  if (read.head != head || read.words != words ||
      std::memcmp(read.code, head, sizeof(int16_t) * static_cast<size_t>(words)) != 0) {
    read.head = nullptr;
    read.loop = ScalarLoop{};
    if (!ReadScalarLoop(ctx, library, head, back, &read.loop)) {
      sites->refused[sites->next] = head;
      sites->next = (sites->next + 1) % ScalarLoopSites::kEntries;
      return -1;
    }
    JoinOps(&read.loop);
    PlaceLines(&read.loop);
    read.threaded = false;
    // A library's operator is found again each time: its table or the
    // sandbox may change.
    if (!read.loop.library) {
      read.head = head;
      read.words = words;
      std::memcpy(read.code, head, sizeof(int16_t) * static_cast<size_t>(words));
    }
  }
  const L& loop = read.loop;
  sites->last = head;
  sites->last_passes = loop.max_passes;
  if (loop.max_passes >= budget) return 0;
  // Room for the pushes the instructions would make, by the loop's rule for
  // held scalars.
  const int room = loop.depth + 2;
  uint64_t* word[L::kMaxVariables];
  if ((loop.lines > 0 && line_frame == nullptr) ||
      ctx->descriptor_top + kDescriptorWords * room >= ctx->descriptor_capacity ||
      ctx->data_top + room >= ctx->data_capacity ||
      !FindScalarVariables(ctx, vars, loop, word)) {
    sites->Wait(head);
    return 0;
  }
  // A for loop's packed double range, on top of the stack.
  uint64_t* range = nullptr;
  if (loop.for_loop) {
    const uint32_t* d = ctx->descriptor_top < kDescriptorWords
                            ? nullptr
                            : DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
    if (d == nullptr || !IsRealPlainValue(d[kFlagsWord]) || d[kSizeWord] != kPackedRangeWords) {
      sites->Wait(head);
      return 0;
    }
    range = DataStackBase(ctx) + ctx->data_top - kPackedRangeWords;
  }
  // The matrices indexed: real double matrices with columns, their sizes
  // as the element paths read them. The run writes their elements in place,
  // so they keep their sizes.
  LoopMatrix matrix[L::kMaxArrays];
  for (int i = 0; i < loop.arrays; ++i) {
    const L::Array& a = loop.array[i];
    int32_t* xs = FindVariableSlot(ctx, vars, a.slot);
    // The matrices it writes are written in their own blocks, copied first
    // when others hold them too (as the first write would copy them).
    if (a.written && xs != nullptr && *xs > 0 && IsSharedBlock(ctx, *xs) &&
        OwnVariableBlock(ctx, xs) != kOk)
      xs = nullptr;
    uint64_t* x = xs == nullptr || *xs <= 0 ? nullptr : HeapBase(ctx) + *xs;
    if (x != nullptr && a.selections > 0) x = FieldOfNames(x, a.name, a.selections);
    const auto* xw = reinterpret_cast<const uint32_t*>(x);
    if (x == nullptr || !IsRealPlainValue(xw[kFlagsWord]) || xw[kAuxWord] == 0) {
      sites->Wait(head);
      return 0;
    }
    static_assert(kVarBlockHeaderWords == kElementHeaderWords);
    matrix[i] = {x + kElementHeaderWords, static_cast<double>(xw[kSizeWord]),
                 static_cast<double>(xw[kSizeWord] / xw[kAuxWord]),
                 static_cast<double>(xw[kAuxWord]), xw[kAuxWord]};
  }

  // The ops as steps threaded through their labels, once for each read.
  ScalarLoopStep* const step = read.step;
  for (int i = 0; i < loop.ops && !read.threaded; ++i) {
    const L::Op& o = loop.op[i];
    ScalarLoopStep& t = step[i];
    t = ScalarLoopStep{nullptr, nullptr, o.dst, o.a, o.b, o.sel, o.code, o.passes,
                       head + o.bail, o.bail_passes, loop.line_at[i]};
    switch (o.kind) {
      case L::kArithmetic:
        t.go = o.sel == '+' ? &&plus : o.sel == '-' ? &&minus : o.sel == '*' ? &&times
             : o.sel == '/' ? &&divide : &&arithmetic;
        break;
      case L::kNegate: t.go = &&negate; break;
      case L::kCompare: t.go = &&compare; break;
      case L::kCompareJump:
        // One step for each comparison and the truth it jumps on.
        if (o.sel != 0)
          t.go = o.code == kOpLt ? &&jump_lt : o.code == kOpLe ? &&jump_le : o.code == kOpGt
               ? &&jump_gt : o.code == kOpGe ? &&jump_ge : o.code == kOpEq ? &&jump_eq : &&jump_ne;
        else
          t.go = o.code == kOpLt ? &&jump_not_lt : o.code == kOpLe ? &&jump_not_le
               : o.code == kOpGt ? &&jump_not_gt : o.code == kOpGe ? &&jump_not_ge
               : o.code == kOpEq ? &&jump_not_eq : &&jump_not_ne;
        break;
      case L::kStore: t.go = &&store; break;
      case L::kLineRecord: t.go = &&line_record; t.sel = static_cast<uint8_t>(o.target); break;
      case L::kJumpOnTruth:
      case L::kShortCircuit: t.go = &&jump_on_truth; break;
      case L::kJumpOnValue: t.go = &&jump_on_value; break;
      case L::kJump: t.go = &&jump; break;
      case L::kNextPass: t.go = &&next_pass; break;
      case L::kForStep: t.go = &&for_step; break;
      case L::kElementRead: t.go = o.sel == 1 ? &&element_read : &&element_read2; break;
      case L::kElementWrite: t.go = o.sel == 1 ? &&element_write : &&element_write2; break;
      case L::kCellWrite: t.go = &&cell_write; break;
      case L::kTextCompare: t.go = &&text_compare; break;
      case L::kExit: t.go = &&exit; t.sel = static_cast<uint8_t>(o.target); break;
    }
    if (IsJump(o.kind)) t.target = &step[o.target];
  }

  read.threaded = true;

  // Only a filled cell element allocates: its list or cell array grows in
  // place or into a new block, and every other block stays put.
  double r[L::kRegisters];
  std::memcpy(r, loop.reg, sizeof r);
  for (int i = 0; i < loop.variables; ++i) r[i] = LoadWord(word[i]);
  int line = -1;
  bool truth = false;
  int32_t used = 0;
  int32_t iteration_start = 0;  // the passes before the iteration running
  const int32_t last_start = budget - loop.max_passes;
  const int16_t* went = head;
  const ScalarLoopStep* s = step;
#define KVX_STEP_TO(to)    \
  do {                     \
    s = (to);              \
    used += s->passes;     \
    goto *s->go;           \
  } while (false)
#define KVX_NEXT_STEP() KVX_STEP_TO(s + 1)
#define KVX_STEP_IF(cond) KVX_STEP_TO((cond) ? s->target : s + 1)
  // Each iteration runs while the loop heads of all its passes would only
  // count them.
next_pass:
  iteration_start = used;
  if (used >= last_start) goto done;
  KVX_STEP_TO(step);
plus:
  r[s->dst] = r[s->a] + r[s->b];
  KVX_NEXT_STEP();
minus:
  r[s->dst] = r[s->a] - r[s->b];
  KVX_NEXT_STEP();
times:
  r[s->dst] = r[s->a] * r[s->b];
  KVX_NEXT_STEP();
divide:
  r[s->dst] = r[s->a] / r[s->b];
  KVX_NEXT_STEP();
arithmetic:
  (void)ScalarArithmetic(s->sel, r[s->a], r[s->b], &r[s->dst]);
  KVX_NEXT_STEP();
negate: {
  uint64_t bits;
  std::memcpy(&bits, &r[s->a], sizeof bits);
  bits ^= uint64_t{1} << 63;
  std::memcpy(&r[s->dst], &bits, sizeof bits);
  KVX_NEXT_STEP();
}
compare:
  truth = CompareScalars(s->code, r[s->a], r[s->b]) != 0;
  KVX_NEXT_STEP();
jump_lt:
  KVX_STEP_IF(r[s->a] < r[s->b]);
jump_le:
  KVX_STEP_IF(r[s->a] <= r[s->b]);
jump_gt:
  KVX_STEP_IF(r[s->b] < r[s->a]);
jump_ge:
  KVX_STEP_IF(r[s->b] <= r[s->a]);
jump_eq:
  KVX_STEP_IF(r[s->a] == r[s->b]);
jump_ne:
  KVX_STEP_IF(!(r[s->a] == r[s->b]));
jump_not_lt:
  KVX_STEP_IF(!(r[s->a] < r[s->b]));
jump_not_le:
  KVX_STEP_IF(!(r[s->a] <= r[s->b]));
jump_not_gt:
  KVX_STEP_IF(!(r[s->b] < r[s->a]));
jump_not_ge:
  KVX_STEP_IF(!(r[s->b] <= r[s->a]));
jump_not_eq:
  KVX_STEP_IF(!(r[s->a] == r[s->b]));
jump_not_ne:
  KVX_STEP_IF(r[s->a] == r[s->b]);
store:
  r[s->dst] = r[s->a];
  KVX_NEXT_STEP();
line_record:
  line = s->sel;
  KVX_NEXT_STEP();
jump_on_truth:
  KVX_STEP_IF(truth == (s->sel != 0));
jump_on_value:
  KVX_STEP_IF((r[s->a] != 0) == (s->sel != 0));
jump:
  KVX_STEP_TO(s->target);
element_read: {
  const uint64_t* at = matrix[s->code].Element(1, r[s->a], 0);
  if (at == nullptr) goto bail;
  r[s->dst] = LoadWord(at);
  KVX_NEXT_STEP();
}
element_read2: {
  const uint64_t* at = matrix[s->code].Element(2, r[s->a], r[s->b]);
  if (at == nullptr) goto bail;
  r[s->dst] = LoadWord(at);
  KVX_NEXT_STEP();
}
element_write: {
  uint64_t* at = matrix[s->code].Element(1, r[s->a], 0);
  if (at == nullptr) goto bail;
  StoreWord(at, r[s->dst]);
  KVX_NEXT_STEP();
}
element_write2: {
  uint64_t* at = matrix[s->code].Element(2, r[s->a], r[s->b]);
  if (at == nullptr) goto bail;
  StoreWord(at, r[s->dst]);
  KVX_NEXT_STEP();
}
cell_write:
  if (!WriteStoredCellScalar(ctx, vars, loop.cell_slot[s->b], r[s->a], r[s->dst])) goto bail;
  KVX_NEXT_STEP();
text_compare: {
  const int equal = LoopTextCompare(ctx, vars, loop.text[s->code], s->bail);
  if (equal < 0) goto bail;
  KVX_STEP_IF((equal != 0) == (s->sel != 0));
}
bail:
  // The element is not within the matrix (or the cell's cannot be written
  // so, or the text comparison is not one the path takes): its statement is
  // left to the instructions, from its first one, with the passes before
  // it. When that came in the first iteration (a loop that grows its matrix,
  // say), the loop is not asked again for a while.
  used -= s->bail_passes;
  went = s->bail;
  if (iteration_start == 0) {
    sites->Wait(head);
    goto written_back;
  }
  goto done;
for_step:
  // As the loop's range step and the store after it; when the range is done
  // the run ends before the step, which the instructions run.
  if (DoubleRangeDone(range)) {
    used -= s->passes;
    goto done;
  }
  r[s->dst] = AdvanceDoubleRange(range);
  KVX_NEXT_STEP();
exit:
  went = loop.exit_at[s->sel];
done:
  if (sites->waiting == head) {
    sites->waiting = nullptr;
    sites->retry_after = ScalarLoopSites::kRetryAfterJumps;
  }
written_back:
  // Without records among the ops, the line of the op the run ended at.
  if (loop.placed_lines) line = s->line;
#undef KVX_STEP_TO
#undef KVX_NEXT_STEP
#undef KVX_STEP_IF
  // The stored variables' words (their headers are as the store writes them).
  for (int i = 0; i < loop.variables; ++i)
    if (loop.stored[i]) StoreWord(word[i], r[i]);
  if (line >= 0) {
    line_frame[kFrameFunction] = loop.line_words[line][0];
    line_frame[kFrameLine] = loop.line_words[line][1];
  }
  *next = went;
  return used;
}

}  // namespace kvx
