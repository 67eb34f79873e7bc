// The one-statement scalar for loops run at once (RunScalarForLoop): the body
// read as register operations (LoopExpression) or as a cell update
// (CellUpdate), the range taken in locals (RangeCursor), the iterations run
// (RunExpressionForLoop, RunCellForLoop). The code they take and their tests:
// for_loop_paths.h.
#include "engine/interp/for_loop_paths.h"

#include <algorithm>
#include <initializer_list>

#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/corelib/elementwise_kernels.h"
#include "engine/interp/scalar_loop_paths.h"
#include "engine/interp/scalar_operands.h"
#include "engine/interp/stored_element_paths.h"

namespace kvx {

namespace {

// The block of a variable slot that a real double scalar is stored into in
// place (StoreScalarValue), or null.
inline uint32_t* ScalarStoreBlock(EngineContext* ctx, const int32_t* s) {
  if (s == nullptr || *s <= 0 || BlockDataWords(ctx, *s) != 1 + kVarBlockHeaderWords)
    return nullptr;
  return HeapBlockWords(ctx, *s);
}

// The expression of a one-statement scalar for-loop body, read as the
// register operations of its instructions: registers 0 .. terms - 1 hold its
// loads and literals in the order of the code, those past them the values
// its operators leave on the stack, by depth. Each operation applies its
// operator to the same operands in the same order as the instructions.
struct LoopExpression {
  static constexpr int kMaxTerms = 8;
  static constexpr int kMaxDepth = 4;
  struct Operation {
    uint8_t sel;  // the ScalarArithmetic selector
    uint8_t dst;
    uint8_t a;
    uint8_t b;
  };
  int terms = 0;
  int loads = 0;
  int operations = 0;
  int depth = 0;    // the most values the instructions hold on the stack
  int passes = 0;   // the passes the loop counts for its instructions
  int load_slot[kMaxTerms] = {};
  uint8_t load_register[kMaxTerms] = {};
  Operation operation[kMaxTerms - 1] = {};
  double reg[kMaxTerms + kMaxDepth] = {};
};

// Reads at *p an expression of variable loads, real literals and the scalar
// arithmetic operators (a library's scalar ones included) up to the store
// that takes its one value; *p is left at that store. False for any other
// code, or an expression past LoopExpression's room. Every instruction
// counts one pass in the lean loop, whichever of its scalar paths runs it,
// a literal the passes of its push.
bool ReadLoopExpression(EngineContext* ctx, LibraryOperatorCache* library, const int16_t** p,
                        LoopExpression* x) {
  uint8_t stack[LoopExpression::kMaxDepth];
  int top = 0;
  const int16_t* q = *p;
  for (;;) {
    const int op = static_cast<uint16_t>(q[0]);
    if (op == OpStoreVar) break;
    if (op == OpLoadVar || LiteralPushAt(q).words > 0) {
      if (x->terms == LoopExpression::kMaxTerms || top == LoopExpression::kMaxDepth) return false;
      const int r = x->terms++;
      if (op == OpLoadVar) {
        x->load_slot[x->loads] = static_cast<uint16_t>(q[1]);
        x->load_register[x->loads++] = static_cast<uint8_t>(r);
        x->passes += 1;
        q += 2;
      } else {
        const LiteralOperand y = LiteralPushAt(q);
        x->reg[r] = y.value;
        x->passes += y.passes;
        q += y.words;
      }
      stack[top++] = static_cast<uint8_t>(r);
      x->depth = std::max(x->depth, top);
      continue;
    }
    const int sel = TakeScalarOperator(ctx, library, &q);
    if (sel == 0 || top < 2) return false;
    const uint8_t b = stack[--top];
    const uint8_t a = stack[--top];
    const uint8_t dst = static_cast<uint8_t>(LoopExpression::kMaxTerms + top);
    x->operation[x->operations++] = {static_cast<uint8_t>(sel), dst, a, b};
    stack[top++] = dst;
    x->passes += 1;
  }
  *p = q;
  return top == 1 && x->operations > 0;
}

// The passes of a packed double range, taken in locals as
// AdvanceDoubleRange takes them; Store writes the range back.
struct RangeCursor {
  double next;
  double step;
  double passes;
  bool counted;

  explicit RangeCursor(const uint64_t* r)
      : next(LoadWord(r)), step(LoadWord(r + 1)), passes(LoadWord(r + 2)),
        counted(passes <= kCountablePasses) {}
  bool HasPass() const { return passes >= 1; }
  // The value of the next pass, which the range then moves past.
  double Take() {
    const double value = next;
    next = value + step;
    if (counted)
      passes -= 1;
    else if (next == value)
      passes = 0;
    return value;
  }
  void Store(uint64_t* r) const {
    StoreWord(r, next);
    StoreWord(r + 2, passes);
  }
};

// The stores' headers of the loop variable and the body's variable, as
// StoreScalarValue writes them.
inline void WriteScalarHeaders(std::initializer_list<uint32_t*> blocks) {
  for (uint32_t* w : blocks) {
    w[kFlagsWord] = 0;
    w[kSizeWord] = 1;
    w[kAuxWord] = 1;
    w[kNameIdWord] = 0;
  }
}

// The iterations of the range while budget has room for their passes, each
// storing the pass's value at k_word, then what `compute` gives at x_word.
template <class Compute>
[[gnu::always_inline]] inline int32_t IterateRange(uint64_t* range, uint32_t* k_block,
                                                   uint32_t* x_block, int32_t per_iteration,
                                                   int32_t budget, Compute compute) {
  RangeCursor cursor(range);
  uint64_t* const k_word = reinterpret_cast<uint64_t*>(k_block) + kVarBlockHeaderWords;
  uint64_t* const x_word = reinterpret_cast<uint64_t*>(x_block) + kVarBlockHeaderWords;
  int32_t used = 0;
  while (used + per_iteration <= budget && cursor.HasPass()) {
    if (used == 0) WriteScalarHeaders({k_block, x_block});
    StoreWord(k_word, cursor.Take());
    StoreWord(x_word, compute());
    used += per_iteration;
  }
  cursor.Store(range);
  return used;
}

// The iterations of RunScalarForLoop whose body is x = the expression e.
[[gnu::noinline]] int32_t RunExpressionForLoop(EngineContext* ctx, int32_t** vars,
                                               uint64_t* range, int k_slot, int x_slot,
                                               LoopExpression& e, int32_t per_iteration,
                                               int32_t budget) {
  // Room for the pushes the instructions would make.
  const int32_t room = std::max(e.depth, 2);
  if (ctx->descriptor_top + room * kDescriptorWords >= ctx->descriptor_capacity ||
      ctx->data_top + room >= ctx->data_capacity)
    return 0;
  // The variables: no instruction here allocates, so their blocks stay put.
  uint32_t* k_block = ScalarStoreBlock(ctx, FindVariableSlot(ctx, vars, k_slot));
  uint32_t* x_block = ScalarStoreBlock(ctx, FindVariableSlot(ctx, vars, x_slot));
  if (k_block == nullptr || x_block == nullptr) return 0;
  const uint64_t* load_word[LoopExpression::kMaxTerms];
  for (int i = 0; i < e.loads; ++i) {
    load_word[i] = StoredScalarWord(ctx, FindVariableSlot(ctx, vars, e.load_slot[i]));
    if (load_word[i] == nullptr) return 0;
  }
  if (e.operations == 1) {
    // One operator on two terms, each read where it lies (x = y op z, the
    // commonest body), without the registers.
    uint64_t literal_word[2];
    const uint64_t* term[2];
    for (int t = 0, load = 0; t < 2; ++t) {
      if (load < e.loads && e.load_register[load] == t) {
        term[t] = load_word[load++];
      } else {
        StoreWord(&literal_word[t], e.reg[t]);
        term[t] = &literal_word[t];
      }
    }
    const int sel = e.operation[0].sel;
    const uint64_t* const y = term[0];
    const uint64_t* const z = term[1];
    return IterateRange(range, k_block, x_block, per_iteration, budget, [=] {
      double r = 0;
      (void)ScalarArithmetic(sel, LoadWord(y), LoadWord(z), &r);
      return r;
    });
  }
  const uint8_t result = e.operation[e.operations - 1].dst;
  return IterateRange(range, k_block, x_block, per_iteration, budget, [&] {
    for (int i = 0; i < e.loads; ++i) e.reg[e.load_register[i]] = LoadWord(load_word[i]);
    for (int i = 0; i < e.operations; ++i) {
      const LoopExpression::Operation& o = e.operation[i];
      (void)ScalarArithmetic(o.sel, e.reg[o.a], e.reg[o.b], &e.reg[o.dst]);
    }
    return e.reg[result];
  });
}

// The iterations of RunScalarForLoop whose body is the cell update u,
// c{i} = c{i} op literal, i being the loop variable k or a variable the
// body leaves alone: each iteration first finds its element, and the loop
// ends before one whose element is missing or holds no real scalar, or
// whose index is no whole number from 1 on, which the instructions run.
int32_t RunCellForLoop(EngineContext* ctx, int32_t** vars, uint64_t* range, int k_slot,
                       const CellUpdate& u, int32_t per_iteration, int32_t budget) {
  if (!RoomForCellUpdate(ctx)) return 0;
  // The variables: the update writes over a real scalar in place and
  // allocates nothing, so every block stays put.
  uint32_t* k_block = ScalarStoreBlock(ctx, FindVariableSlot(ctx, vars, k_slot));
  int32_t* cs = OwnVariableSlot(ctx, vars, u.c_slot);
  if (k_block == nullptr || cs == nullptr) return 0;
  // The updates go into c's own block, copied first when others hold it
  // too (as the first update would copy it). Before the blocks are read.
  if (IsSharedBlock(ctx, *cs)) {
    if (OwnVariableBlock(ctx, cs) != kOk) return 0;
    k_block = ScalarStoreBlock(ctx, FindVariableSlot(ctx, vars, k_slot));
    if (k_block == nullptr) return 0;
  }
  const int32_t c_block = *cs;
  const uint64_t* i_word = nullptr;
  if (u.i_slot != k_slot) {
    i_word = StoredScalarWord(ctx, FindVariableSlot(ctx, vars, u.i_slot));
    if (i_word == nullptr) return 0;
  }
  uint64_t* k_word = reinterpret_cast<uint64_t*>(k_block) + kVarBlockHeaderWords;
  RangeCursor cursor(range);
  int32_t used = 0;
  while (used + per_iteration <= budget && cursor.HasPass()) {
    // The element of this iteration, as StoredWholeIndex and FindStoredCell
    // find it after k's store.
    const double index = i_word != nullptr ? LoadWord(i_word) : cursor.next;
    const int64_t sub = WholeIndex(index, 2147483647.0);
    if (sub == 0) break;
    uint64_t* at = FindStoredCell(ctx, c_block, 0, static_cast<int32_t>(sub - 1));
    if (at == nullptr) break;
    const ElementHeader h = ReadHeader(at);
    if (!IsRealPlainValue(h) || h.size != 1 || h.aux != 1) break;
    if (used == 0) WriteScalarHeaders({k_block});
    StoreWord(k_word, cursor.Take());
    (void)UpdateScalarElement(at, u.sel, u.literal);
    used += per_iteration;
  }
  cursor.Store(range);
  return used;
}

}  // namespace

// RunScalarForLoop for a body of one statement; -1 for any other code.
int32_t RunOneStatementForLoop(EngineContext* ctx, int32_t** vars, LibraryOperatorCache* library,
                               const int16_t* pc, int32_t* line_frame, int32_t budget) {
  // The code: the step and the loop variable's store.
  if (static_cast<uint16_t>(pc[2]) != OpStoreVar) return -1;
  const int k_slot = static_cast<uint16_t>(pc[3]);
  const int16_t* p = pc + 4;
  int32_t lines = 0;
  int32_t line_function = 0;
  int32_t line = 0;
  if (static_cast<uint16_t>(p[0]) == OpLine) {
    ++lines;
    line_function = p[1];
    line = p[2];
    p += 3;
  }
  // The body: c{i} = c{i} op literal, or x = an expression.
  CellUpdate cell;
  LoopExpression x;
  int x_slot = -1;
  const bool is_cell = static_cast<uint16_t>(p[0]) == OpPushVarRef;
  if (is_cell) {
    if (!ReadCellUpdate(ctx, library, p + 1, &cell)) return -1;
    p += 1 + cell.words;
  } else {
    if (!ReadLoopExpression(ctx, library, &p, &x)) return -1;
    x_slot = static_cast<uint16_t>(p[1]);
    p += 2;
  }
  if (static_cast<uint16_t>(p[0]) == OpLine) {
    ++lines;
    line_function = p[1];
    line = p[2];
    p += 3;
  }
  if (static_cast<uint16_t>(p[0]) != OpJump || p + 2 + p[1] != pc) return -1;
  // The step, the loop variable's store and the backward jump count a pass
  // each, and the statement its instructions' passes.
  const int32_t per_iteration = 3 + (is_cell ? cell.passes : x.passes + 1);
  if (lines > 0 && line_frame == nullptr) return 0;
  if (per_iteration > budget) return 0;

  // The range on top.
  if (ctx->descriptor_top < kDescriptorWords) return 0;
  const uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (!IsRealPlainValue(d[kFlagsWord]) || d[kSizeWord] != kPackedRangeWords) return 0;
  uint64_t* range = DataStackBase(ctx) + ctx->data_top - kPackedRangeWords;
  const int32_t used =
      is_cell ? RunCellForLoop(ctx, vars, range, k_slot, cell, per_iteration, budget)
              : RunExpressionForLoop(ctx, vars, range, k_slot, x_slot, x, per_iteration, budget);
  if (used > 0 && lines > 0) {
    line_frame[kFrameFunction] = line_function;
    line_frame[kFrameLine] = line;
  }
  return used;
}

[[gnu::noinline]] int32_t RunScalarForLoop(EngineContext* ctx, int32_t** vars,
                                           LibraryOperatorCache* library, ScalarLoopSites* sites,
                                           const int16_t* pc, const int16_t* back,
                                           int32_t* line_frame, int32_t budget,
                                           const int16_t** next) {
  if (pc != sites->other_for_loop) {
    const int32_t taken = RunOneStatementForLoop(ctx, vars, library, pc, line_frame, budget);
    if (taken >= 0) return taken;
    sites->other_for_loop = pc;
  }
  // Any other body of scalar statements; its iterations end at the step,
  // which then runs as the instructions' (the backward jump that reached it
  // counts its pass after them), or at a statement left to the instructions.
  return RunScalarLoop(ctx, vars, library, sites, pc, back, line_frame, budget - 1, next);
}

}  // namespace kvx
