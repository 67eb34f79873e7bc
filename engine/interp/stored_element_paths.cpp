// The stored-element writers kept out of the loop: x(end+1) = v and
// c{end+1} = v (TryAppendStored), c{i} = c{i} op literal
// (TryUpdateStoredCell), s.a = s.a op y (TryUpdateStoredField), s.a(i) and
// s.a(i) = v (TryReadStoredFieldElement, TryWriteStoredFieldElement); the
// sequences and their tests: stored_element_paths.h.
#include "engine/interp/stored_element_paths.h"

#include "engine/core/error_codes.h"

namespace kvx {

namespace {

// Whether the words at pc are the index end + 1 of a reference's only
// index: OpPushEnd of the reference on top, OpPushOne, the plus operator.
inline bool IsEndPlusOne(const int16_t* pc) {
  return static_cast<uint16_t>(pc[0]) == OpPushEnd && pc[1] == 0 && pc[2] == 1 && pc[3] == 1 &&
         static_cast<uint16_t>(pc[4]) == OpPushOne && static_cast<uint16_t>(pc[5]) == kOpPlus;
}

// OpPushVarRefForWrite x, end + 1, OpAssignIndexed with one index and no
// colon (operands at pc), a real scalar v on top: x(end+1) = v appended to
// the stored real row, column or scalar x as the assignment leaves it (a
// scalar grows into a row). False leaves every other case (an empty x, a
// matrix, another class, no room) to the instructions.
inline bool TryAppendStoredScalar(EngineContext* ctx, int32_t** vars, const int16_t* pc) {
  if (!IsEndPlusOne(pc + 1) || static_cast<uint16_t>(pc[7]) != OpAssignIndexed || pc[8] != 1 ||
      pc[9] != 0 || ctx->descriptor_top < kDescriptorWords)
    return false;
  const uint32_t* v = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (!IsRealPlainValue(v[kFlagsWord]) || v[kSizeWord] != 1 || v[kAuxWord] != 1) return false;
  int32_t* xs = OwnVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (xs == nullptr) return false;
  const uint32_t* w = HeapBlockWords(ctx, *xs);
  const uint32_t n = w[kSizeWord];
  if (!IsRealPlainValue(w[kFlagsWord]) || n == 0 || n == UINT32_MAX ||
      (w[kAuxWord] != n && w[kAuxWord] != 1))
    return false;
  const bool column = w[kAuxWord] == 1 && n > 1;
  const uint64_t value = DataStackBase(ctx)[ctx->data_top - 1];
  uint32_t gap = 0;
  if (GrowVariableBlock(ctx, xs, 0, 1, &gap) != kOk) return false;
  HeapBase(ctx)[*xs + gap] = value;
  HeapBlockWords(ctx, *xs)[kAuxWord] = column ? 1 : n + 1;
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= 1;
  return true;
}

// c{end+1} = v for the stored list c of one element or more: v added as its
// last element (a list is a row with no dimensions to update), and the
// remembered element positions told of it, so that counting the elements
// for the next `end` steps only over the new one.
inline bool AppendToStoredList(EngineContext* ctx, int32_t* cs, const uint32_t* v) {
  const int32_t n = CountStoredElements(ctx, *cs, 0, kElementHeaderWords);
  if (n < 1 || n == INT32_MAX) return false;
  const ElementHeader h{v[kFlagsWord], v[kSizeWord], v[kAuxWord], 0};
  uint32_t gap = 0;
  if (GrowVariableBlock(ctx, cs, 0, kElementHeaderWords + h.size, &gap) != kOk) return false;
  uint64_t* e = HeapBase(ctx) + *cs + gap;
  std::memcpy(e, &h, sizeof h);
  std::memcpy(e + kElementHeaderWords, DataStackBase(ctx) + ctx->data_top - h.size,
              8 * static_cast<size_t>(h.size));
  NoteStoredElement(ctx, *cs, 0, kElementHeaderWords, n, int64_t{n} + 1, gap);
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= static_cast<int32_t>(h.size);
  return true;
}

// OpPushVarRefForWrite c, end + 1, OpSelectBrace with one index and no
// colon, OpAssignRef (operands at pc), a real matrix v on top: c{end+1} = v
// appended to the stored list, or row or column cell array, c of one
// element or more as the assignment leaves it. False leaves every other
// case to the instructions.
inline bool TryAppendStoredCell(EngineContext* ctx, int32_t** vars, const int16_t* pc) {
  if (!IsEndPlusOne(pc + 1) || static_cast<uint16_t>(pc[7]) != OpSelectBrace || pc[8] != 1 ||
      pc[9] != 0 || static_cast<uint16_t>(pc[10]) != OpAssignRef ||
      ctx->descriptor_top < kDescriptorWords)
    return false;
  const uint32_t* v = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (!IsRealPlainValue(v[kFlagsWord])) return false;
  int32_t* cs = OwnVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (cs == nullptr) return false;
  const uint32_t* w = HeapBlockWords(ctx, *cs);
  if (IsContainerValue(w[kFlagsWord]) && w[kAuxWord] == kContainerList)
    return AppendToStoredList(ctx, cs, v);
  if (!IsContainerValue(w[kFlagsWord]) || w[kAuxWord] != kContainerCell) return false;
  int32_t lng = 0;
  const int32_t n = StoredVectorLength(ctx, *cs, 0, &lng);
  if (n < 1 || n == INT32_MAX) return false;
  const ElementHeader h{v[kFlagsWord], v[kSizeWord], v[kAuxWord], 0};
  const uint32_t gap = GrowStoredVector(ctx, cs, 0, lng, n, kElementHeaderWords + h.size);
  if (gap == 0) return false;
  uint64_t* e = HeapBase(ctx) + *cs + gap;
  std::memcpy(e, &h, sizeof h);
  std::memcpy(e + kElementHeaderWords, DataStackBase(ctx) + ctx->data_top - h.size,
              8 * static_cast<size_t>(h.size));
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= static_cast<int32_t>(h.size);
  return true;
}

// The statement s.a = s.a op y (s.a.b = s.a.b op y ...) as its code reads
// (from the operand of OpPushVarRef s): the read of the field (reference,
// selections, dereference), y (a literal, or a variable's load), the
// operator, the write into the same field.
struct FieldUpdate {
  int selections = 0;
  int sel = 0;
  int y_slot = -1;  // the variable of y; -1 for a literal
  double literal = 0;
  int32_t passes = 0;  // the passes its instructions count
  int32_t words = 0;   // its code words from the operand
};

inline bool ReadFieldUpdate(EngineContext* ctx, LibraryOperatorCache* library, const int16_t* pc,
                            FieldUpdate* u) {
  const int k = StoredSelections(pc);
  if (k == 0 || static_cast<uint16_t>(pc[1 + 2 * k]) != OpDereference) return false;
  const int16_t* q = pc + 2 + 2 * k;
  int y_passes = 1;
  if (static_cast<uint16_t>(q[0]) == OpLoadVar) {
    u->y_slot = static_cast<uint16_t>(q[1]);
    q += 2;
  } else {
    const LiteralOperand y = LiteralPushAt(q);
    if (y.words == 0) return false;
    u->literal = y.value;
    y_passes = y.passes;
    q += y.words;
  }
  const int sel = TakeScalarOperator(ctx, library, &q);
  if (sel == 0 || static_cast<uint16_t>(q[0]) != OpPushVarRefForWrite || q[1] != pc[0])
    return false;
  for (int i = 0; i < k; ++i)
    if (static_cast<uint16_t>(q[2 + 2 * i]) != OpSelectField || q[3 + 2 * i] != pc[2 + 2 * i])
      return false;
  if (static_cast<uint16_t>(q[2 + 2 * k]) != OpAssignRef) return false;
  u->selections = k;
  u->sel = sel;
  // The read (reference, selections, dereference, each with its loop
  // head), y, the operator and its head, the write likewise.
  u->passes = (k + 2) + y_passes + 1 + (k + 2);
  u->words = static_cast<int32_t>(q + 3 + 2 * k - pc);
  return true;
}

// The two fused steps through any lookup of the variables, as the loop finds
// them.
[[gnu::noinline]] int ReadFieldElementBound(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                                            int32_t budget) {
  const int selections = StoredSelections(pc);
  const int subscripts = StoredSubscripts(pc + 2 * selections, OpIndexVar);
  if (subscripts == 0 || 1 + selections + subscripts > budget) return 0;
  const int16_t results = pc[2 * selections + 4 + 2 * subscripts];
  if ((results != 1 && results != -1) || !RoomForRefAndIndex(ctx)) return 0;
  const uint64_t* at = StoredFieldMatrixElement(ctx, vars, pc, selections, subscripts);
  if (at == nullptr) return 0;
  PushScalarWord(ctx, at);
  return selections + subscripts;
}

[[gnu::noinline]] int WriteFieldElementBound(EngineContext* ctx, int32_t** vars,
                                             const int16_t* pc, int32_t budget) {
  const int selections = StoredSelections(pc);
  const int subscripts = StoredSubscripts(pc + 2 * selections, OpAssignIndexed);
  if (subscripts == 0 || 1 + selections + subscripts > budget) return 0;
  if (ctx->descriptor_top < kDescriptorWords || !RoomForRefAndIndex(ctx)) return 0;
  const uint32_t* v = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (!IsRealPlainValue(v[kFlagsWord]) || v[kSizeWord] != 1 || v[kAuxWord] != 1) return 0;
  uint64_t* at = StoredFieldMatrixElement(ctx, vars, pc, selections, subscripts);
  if (at == nullptr) return 0;
  *at = DataStackBase(ctx)[ctx->data_top - 1];
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= 1;
  return selections + subscripts;
}

// The step of kIndexOp through the lookup.
template <uint16_t kIndexOp>
int FieldElementBound(EngineContext* ctx, int32_t** vars, const int16_t* pc, int32_t budget) {
  if constexpr (kIndexOp == OpIndexVar)
    return ReadFieldElementBound(ctx, vars, pc, budget);
  else
    return WriteFieldElementBound(ctx, vars, pc, budget);
}

// The step of kIndexOp (OpIndexVar: the element pushed; OpAssignIndexed: the
// real scalar on top written into it) on a real matrix field of plain structs
// whose code at pc has the selections and subscripts StoredSelections and
// StoredSubscripts found, within the budget: StoredFieldMatrixElement for
// variables of the frame's own, the frame's slots known. A variable bound to
// a global leaves the step to the lookup (FieldElementBound). Compiled for
// each count of subscripts and the usual counts of selections (kSelections;
// 0: `selections`), so that the walk and the index are straight code.
template <uint16_t kIndexOp, int kSelections, int kSubscripts>
[[gnu::noinline]] int ShapedFieldElement(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                                         int32_t budget, int selections_read) {
  const int selections = kSelections != 0 ? kSelections : selections_read;
  const int32_t* frame = *vars;
  const int32_t block = frame[static_cast<uint16_t>(pc[0])];
  if (block <= 0) return 0;
  uint64_t* const s = HeapBase(ctx) + block;
  if (IsVarRefValue(reinterpret_cast<const uint32_t*>(s)[kFlagsWord]))
    return FieldElementBound<kIndexOp>(ctx, vars, pc, budget);
  uint64_t* const x = StoredStructField(s, pc + 1, selections);
  if (x == nullptr) return 0;
  // A real double matrix, as StoredMatrixIndex takes it.
  const auto* xw = reinterpret_cast<const uint32_t*>(x);
  if (!IsRealPlainValue(xw[kFlagsWord]) || xw[kAuxWord] == 0) return 0;
  const int64_t k = FrameMatrixIndex(ctx, frame, xw, pc + 2 * selections, kSubscripts);
  if (k <= 0) return k == 0 ? 0 : FieldElementBound<kIndexOp>(ctx, vars, pc, budget);
  uint64_t* const at = x + kElementHeaderWords + (k - 1);
  if constexpr (kIndexOp == OpIndexVar) {
    const int16_t results = pc[2 * selections + 4 + 2 * kSubscripts];
    if ((results != 1 && results != -1) || !RoomForRefAndIndex(ctx)) return 0;
    PushScalarWord(ctx, at);
  } else {
    if (ctx->descriptor_top < kDescriptorWords || !RoomForRefAndIndex(ctx)) return 0;
    const uint32_t* v = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
    if (!IsRealPlainValue(v[kFlagsWord]) || !ScalarShape(v)) return 0;
    *at = DataStackBase(ctx)[ctx->data_top - 1];
    ctx->descriptor_top -= kDescriptorWords;
    ctx->data_top -= 1;
  }
  return selections + kSubscripts;
}

// The step once its selections are counted (kSelections; 0: `selections`):
// the subscripts after them read (StoredSubscripts) and the budget checked,
// then the step of that shape.
template <uint16_t kIndexOp, int kSelections>
[[gnu::always_inline]] inline int SubscriptedFieldElement(EngineContext* ctx, int32_t** vars,
                                                          const int16_t* pc, int32_t budget,
                                                          int selections) {
  const int subscripts = StoredSubscripts(pc + 2 * selections, kIndexOp);
  if (subscripts == 0 || 1 + selections + subscripts > budget) return 0;
  if (*vars == nullptr) return FieldElementBound<kIndexOp>(ctx, vars, pc, budget);
  return subscripts == 1
             ? ShapedFieldElement<kIndexOp, kSelections, 1>(ctx, vars, pc, budget, selections)
             : ShapedFieldElement<kIndexOp, kSelections, 2>(ctx, vars, pc, budget, selections);
}

// TryReadStoredFieldElement or TryWriteStoredFieldElement: the selections
// counted as StoredSelections counts them, one or two of them without the
// count's loop, then the step of the code's shape. The code begins with a
// selection (IndexedField).
template <uint16_t kIndexOp>
[[gnu::always_inline]] inline int FieldElementStep(EngineContext* ctx, int32_t** vars,
                                                   const int16_t* pc, int32_t budget) {
  if (static_cast<uint16_t>(pc[3]) != OpSelectField)
    return SubscriptedFieldElement<kIndexOp, 1>(ctx, vars, pc, budget, 1);
  if (static_cast<uint16_t>(pc[5]) != OpSelectField)
    return SubscriptedFieldElement<kIndexOp, 2>(ctx, vars, pc, budget, 2);
  return SubscriptedFieldElement<kIndexOp, 0>(ctx, vars, pc, budget, StoredSelections(pc));
}

}  // namespace

[[gnu::noinline]] int TryReadStoredFieldElement(EngineContext* ctx, int32_t** vars,
                                                const int16_t* pc, int32_t budget) {
  return FieldElementStep<OpIndexVar>(ctx, vars, pc, budget);
}

[[gnu::noinline]] int TryWriteStoredFieldElement(EngineContext* ctx, int32_t** vars,
                                                 const int16_t* pc, int32_t budget) {
  return FieldElementStep<OpAssignIndexed>(ctx, vars, pc, budget);
}

[[gnu::noinline]] int32_t TryUpdateStoredField(EngineContext* ctx, int32_t** vars,
                                               LibraryOperatorCache* library, const int16_t* pc,
                                               int32_t budget, int32_t* taken) {
  FieldUpdate u;
  // The instructions hold the field's value and y, or the result and the
  // write's reference, above the stack: the cell update's room.
  if (!ReadFieldUpdate(ctx, library, pc, &u) || u.passes > budget || !RoomForCellUpdate(ctx))
    return 0;
  double y = u.literal;
  if (u.y_slot >= 0) {
    const uint64_t* yw = StoredScalarWord(ctx, FindVariableSlot(ctx, vars, u.y_slot));
    if (yw == nullptr) return 0;
    y = LoadWord(yw);
  }
  const int32_t* s = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (s == nullptr || *s <= 0 || IsSharedBlock(ctx, *s)) return 0;
  uint64_t* p = StoredStructField(HeapBase(ctx) + *s, pc + 1, u.selections);
  if (p == nullptr || !UpdateScalarElement(p, u.sel, y)) return 0;
  *taken = u.passes;
  return u.words;
}

[[gnu::noinline]] int TryAppendStored(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                                      int32_t budget, int32_t* instructions) {
  if (budget >= 5 && TryAppendStoredScalar(ctx, vars, pc)) {
    *instructions = 5;
    return 10;
  }
  if (budget >= 6 && TryAppendStoredCell(ctx, vars, pc)) {
    *instructions = 6;
    return 11;
  }
  return 0;
}

namespace {

// The empty element at `at` of the list or cell array in slot cs grown to
// the n words at `words`, its aux word aux: FillEmptyStoredCell's fill.
// Neither the empty element nor the value holds elements whose positions
// are known: growing it keeps every other position. The element is the one
// the finger found, so it mostly grows in place, where it stays.
bool FillEmptyElement(EngineContext* ctx, int32_t* cs, const uint64_t* at, const uint64_t* words,
                      uint32_t n, uint32_t aux) {
  const auto p = static_cast<uint32_t>(at - (HeapBase(ctx) + *cs));
  uint64_t* e = const_cast<uint64_t*>(at);
  if (GrowFoundElement(ctx, *cs, p, n) == 0) {
    uint32_t gap = 0;
    if (GrowVariableBlock(ctx, cs, p, n, &gap) != kOk) return false;
    e = HeapBase(ctx) + *cs + p;
  }
  CopyElementWords(e + kElementHeaderWords, words, n);
  ElementHeader h = ReadHeader(e);
  h.aux = aux;
  std::memcpy(e, &h, 12);  // the name word stays
  return true;
}

}  // namespace

[[gnu::noinline]] bool FillEmptyStoredCell(EngineContext* ctx, int32_t** vars, int c,
                                           const uint64_t* at) {
  // The slot StoredCellElement found c's own value in, and v on top.
  const uint32_t* v = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (!FillEmptyElement(ctx, *vars + c, at, DataStackBase(ctx) + ctx->data_top - v[kSizeWord],
                        v[kSizeWord], v[kAuxWord]))
    return false;
  ctx->data_top -= static_cast<int32_t>(v[kSizeWord]);
  ctx->descriptor_top -= kDescriptorWords;
  return true;
}

[[gnu::noinline]] bool WriteStoredCellScalar(EngineContext* ctx, int32_t** vars, int c, double k,
                                            double x) {
  // Room for x, the reference and the index, as their pushes would find it.
  if (ctx->descriptor_top + 4 * kDescriptorWords >= ctx->descriptor_capacity ||
      int64_t{ctx->data_top} + 1 + kVarRefDataWords + 2 >= ctx->data_capacity)
    return false;
  int32_t* cs = OwnVariableSlot(ctx, vars, c);
  if (cs == nullptr) return false;
  const int64_t i = WholeIndex(k, 2147483647.0);
  if (i == 0) return false;
  // The write goes into c's own block, copied first when others hold it.
  if (IsSharedBlock(ctx, *cs) && OwnVariableBlock(ctx, cs) != kOk) return false;
  const int32_t block = *cs;
  uint64_t* at = FindStoredCell(ctx, block, 0, static_cast<int32_t>(i - 1));
  if (at == nullptr) return false;
  const ElementHeader h = ReadHeader(at);
  uint64_t word;
  std::memcpy(&word, &x, sizeof word);
  // Written over as TryWriteStoredCell writes a value of the element's size,
  // or an empty element filled as it fills one.
  if (h.size == 1) {
    WriteOverElement(ctx, block, at, h, &word, 0, 1);
    return true;
  }
  return IsRealPlainValue(h) && h.size == 0 && FillEmptyElement(ctx, cs, at, &word, 1, 1);
}

[[gnu::noinline]] int32_t TryUpdateStoredCell(EngineContext* ctx, int32_t** vars,
                                              LibraryOperatorCache* library, const int16_t* pc,
                                              int32_t budget, int32_t* taken) {
  CellUpdate u;
  if (!ReadCellUpdate(ctx, library, pc, &u) || u.passes > budget || !RoomForCellUpdate(ctx))
    return 0;
  int32_t block = 0;
  uint64_t* at = StoredCellElement(ctx, vars, u.c_slot, u.i_slot, &block);
  // A block that others hold too is left to the instructions, whose write
  // copies it first.
  if (at == nullptr || IsSharedBlock(ctx, block) || !UpdateScalarElement(at, u.sel, u.literal))
    return 0;
  *taken = u.passes;
  return u.words;
}

}  // namespace kvx
