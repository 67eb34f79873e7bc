// The loop's paths for a variable's reference (OpPushVarRef or
// OpPushVarRefForWrite) and the instructions that index it, run on the stored
// value in place. Each gives exactly what the instructions give (the tests
// named compare the two bit for bit, signed zeros and NaN included) and leaves
// every other case to them:
//   x(i), x(i, j)     TryReadStoredElement: a stored real matrix's element
//                     pushed (scalar_paths.kvx, indexed_element_paths.kvx)
//   x(i) = v,         TryWriteStoredElement: a real scalar written in place
//   x(i, j) = v       (the same tests)
//   s.a(i), s.a(i) = v  TryReadStoredFieldElement, TryWriteStoredFieldElement:
//                     the same on a real matrix field of stored plain structs
//                     (stored_field_elements.kvx)
//   s.a, s.a.b = v    TryStoredFieldChain: the field read, or written over
//                     one of its size (stored_fields.kvx)
//   c{i}, c{i} = v    TryReadStoredCell, TryWriteStoredCell: an element of a
//                     stored list or cell array copied out or written over
//                     one of its size, or an empty one grown to a real
//                     matrix (brace_index_paths.kvx, cell_fill_paths.kvx)
//   x(end+1) = v,     TryAppendStored: the stored row, column, list or cell
//   c{end+1} = v      grown in place (append_paths.kvx, cell_append_paths.kvx)
//   c{i} = c{i} op k  TryUpdateStoredCell: a real scalar element rewritten in
//                     place (LoopTest.CellUpdateInOneStepMatchesTheGeneralSteps)
//   s.a = s.a op y    TryUpdateStoredField: a real scalar field rewritten in
//                     place (LoopTest.FieldUpdateInOneStepMatchesTheGeneralSteps)
// The subscripts are the stored real scalars of variables (i, j). The
// appends, the updates and the fields' elements are out of the loop
// (stored_element_paths.cpp); the others inline.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/compiler/opcodes.h"
#include "engine/core/containers.h"
#include "engine/core/context.h"
#include "engine/core/element_positions.h"
#include "engine/core/value_format.h"
#include "engine/core/variables.h"
#include "engine/corelib/elementwise_kernels.h"
#include "engine/interp/field_selection.h"
#include "engine/interp/loop_paths.h"
#include "engine/interp/scalar_operands.h"

namespace kvx {

// x(end+1) = v or c{end+1} = v when `budget` more instructions may be
// fused: the code words taken, with the instructions fused in
// *instructions; 0 when neither applies. Kept out of the loop, which holds
// the paths run far more often.
int TryAppendStored(EngineContext* ctx, int32_t** vars, const int16_t* pc, int32_t budget,
                    int32_t* instructions);

// The statement c{i} = c{i} op literal as its code reads (from the operand
// of OpPushVarRef c): the read of c{i} (reference, index, selection,
// dereference), the literal, the operator, the write into the same element.
struct CellUpdate {
  int c_slot = 0;
  int i_slot = 0;
  int sel = 0;
  double literal = 0;
  int32_t passes = 0;  // the passes its instructions count
  int32_t words = 0;   // its code words from the operand
};

// c{i} = c{i} op literal on a real scalar element of a stored list or cell
// array (pc at the operand of OpPushVarRef c): the read of c{i}, the
// literal, the arithmetic operator and the write of c{i} in one step, the
// element found once and rewritten in place, as the instructions leave it.
// The code words taken, with the passes the instructions count in *taken
// (at most budget); 0 when any of them must run.
int32_t TryUpdateStoredCell(EngineContext* ctx, int32_t** vars, LibraryOperatorCache* library,
                            const int16_t* pc, int32_t budget, int32_t* taken);

// s.a = s.a op y (s.a.b = s.a.b op y ...) on a real scalar field of stored
// plain structs, y a real literal or the real scalar of a variable (pc at the
// operand of OpPushVarRef s): the field's read, y, the arithmetic operator
// and the write of the field in one step, the field found once and rewritten
// in place, as the instructions leave it. The code words taken, with the
// passes the instructions count in *taken (at most budget); 0 when any of
// them must run.
int32_t TryUpdateStoredField(EngineContext* ctx, int32_t** vars, LibraryOperatorCache* library,
                             const int16_t* pc, int32_t budget, int32_t* taken);

// c{i} = v for the empty real element of c at `at` (as cell(m, n) lays them
// out) of the stored list or cell array that variable slot c holds, and a
// real matrix v on top: the element grown to v in place, as the assignment
// through the reference grows it. False, and nothing changed, when the
// block cannot grow.
bool FillEmptyStoredCell(EngineContext* ctx, int32_t** vars, int c, const uint64_t* at);

// c{k} = x for the real scalar x, k and x given as values (the register
// loop's), as TryWriteStoredCell writes it with x pushed before the
// reference and k: x written over an element of one word in place, or
// filling an empty element (c's block grows, in place or into a new block;
// no other block moves). False leaves the statement to the instructions,
// nothing changed: c no list or cell array of its own, k no whole number
// naming one of its elements, the element neither, no room for the
// instructions' pushes.
bool WriteStoredCellScalar(EngineContext* ctx, int32_t** vars, int c, double k, double x);

// TryReadStoredElement and TryWriteStoredElement of s.a(i), s.a.b(i, j) and
// s.a(i) = v ...: OpPushVarRef[ForWrite] s and its field selections before
// the subscripts (operands at pc, IndexedField(pc) checked), on a real
// matrix field of stored plain structs (as the stored field chains find
// them), when the instructions, each a pass of the loop, take no more than
// `budget` passes. The
// selections and subscripts (each two code words and a pass, as the loop
// steps over them), 0 leaving every other case to the instructions. Out of
// the loop, which holds the variable's paths.
int TryReadStoredFieldElement(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                              int32_t budget);
int TryWriteStoredFieldElement(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                               int32_t budget);

// Internal linkage: see loop_paths.h.
namespace {

// v when it is a whole number in 1 .. limit, else 0: an index as the
// element paths read it.
inline int64_t WholeIndex(double v, double limit) {
  if (!(v >= 1.0 && v <= limit)) return 0;
  const auto k = static_cast<int64_t>(v);
  return static_cast<double>(k) == v ? k : 0;
}

// The data word of a variable slot's block when it holds a real double
// scalar, else null.
inline uint64_t* StoredScalarWord(EngineContext* ctx, const int32_t* s) {
  if (s == nullptr || *s <= 0) return nullptr;
  const uint32_t* w = HeapBlockWords(ctx, *s);
  if (!IsRealPlainValue(w[kFlagsWord]) || w[kSizeWord] != 1 || w[kAuxWord] != 1) return nullptr;
  return HeapBase(ctx) + *s + kVarBlockHeaderWords;
}

// The stored real scalar of variable slot i when it is a whole number in
// 1 .. limit, else 0.
inline int64_t StoredWholeIndex(EngineContext* ctx, int32_t** vars, int i, double limit) {
  const uint64_t* w = StoredScalarWord(ctx, FindVariableSlot(ctx, vars, i));
  return w == nullptr ? 0 : WholeIndex(LoadWord(w), limit);
}

// The field selections s.a.b (OpSelectField) right after OpPushVarRef[ForWrite]
// s (operands at pc) that a path on a stored element may pass through: at
// most kMaxStoredSelections.
constexpr int kMaxStoredSelections = 8;
inline int StoredSelections(const int16_t* pc) {
  int k = 0;
  while (k < kMaxStoredSelections && static_cast<uint16_t>(pc[1 + 2 * k]) == OpSelectField) ++k;
  return k;
}

// The subscripts of x(i) or x(i, j) after OpPushVarRef[ForWrite] x and its
// field selections (pc at the last operand before them): 1 for OpLoadVar i
// and the indexing instruction `op` with one index and no colon, 2 for
// OpLoadVar i, OpLoadVar j and `op` with two indexes and no colon, 0 for
// anything else. The indexing instruction's operands then start at pc + 2 +
// 2 * subscripts.
inline int StoredSubscripts(const int16_t* pc, int op) {
  if (static_cast<uint16_t>(pc[1]) != OpLoadVar) return 0;
  if (static_cast<uint16_t>(pc[3]) == op) return pc[4] == 1 && pc[5] == 0 ? 1 : 0;
  if (static_cast<uint16_t>(pc[3]) == OpLoadVar && static_cast<uint16_t>(pc[5]) == op)
    return pc[6] == 2 && pc[7] == 0 ? 2 : 0;
  return 0;
}

// The header of the field that `selections` OpSelectField instructions
// (their operands at code[1], code[3], ...) designate from the value whose
// header is at p: each level a plain struct with the field, found as
// SelectField finds it on a reference (the first element of that name);
// null otherwise.
inline uint64_t* StoredStructField(uint64_t* p, const int16_t* code, int selections) {
  for (int i = 0; i < selections; ++i) {
    // The header words: flags, size, aux, name.
    const auto* w = reinterpret_cast<const uint32_t*>(p);
    const int32_t name = code[2 * i + 1];
    if (!IsContainerValue(w[kFlagsWord]) || w[kAuxWord] != kContainerStruct || name == 0)
      return nullptr;
    p += kElementHeaderWords;
    // The words of the struct's fields not yet passed.
    for (size_t left = w[kSizeWord];;) {
      if (left == 0) return nullptr;
      const auto* f = reinterpret_cast<const uint32_t*>(p);
      if (static_cast<int32_t>(f[3]) == name) break;
      const size_t words = kElementHeaderWords + size_t{f[1]};
      if (words >= left) return nullptr;
      left -= words;
      p += words;
    }
  }
  return p;
}

// The element of the real double matrix whose header words are xw (its
// size word counts the elements, its aux word the columns; the elements
// are stored row by row) that the stored real scalars of the subscripts'
// variables (slots pc[2] and pc[4]) designate: its number from 1, or 0 when
// it is no such matrix, or a subscript is not an integer within the
// elements (one subscript) or within its dimension (two).
inline int64_t StoredMatrixIndex(EngineContext* ctx, int32_t** vars, const uint32_t* xw,
                                 const int16_t* pc, int subscripts) {
  if (!IsRealPlainValue(xw[kFlagsWord]) || xw[kAuxWord] == 0) return 0;
  if (subscripts == 1)
    return StoredWholeIndex(ctx, vars, static_cast<uint16_t>(pc[2]),
                            static_cast<double>(xw[kSizeWord]));
  const uint32_t columns = xw[kAuxWord];
  const int64_t i =
      StoredWholeIndex(ctx, vars, static_cast<uint16_t>(pc[2]), xw[kSizeWord] / columns);
  const int64_t j = StoredWholeIndex(ctx, vars, static_cast<uint16_t>(pc[4]), columns);
  return i != 0 && j != 0 ? (i - 1) * columns + j : 0;
}

// Whether the size and aux words of a descriptor or a header at w are a
// scalar's (one element, one column), read at once.
inline bool ScalarShape(const uint32_t* w) {
  static_assert(kAuxWord == kSizeWord + 1);
  uint64_t dims;
  std::memcpy(&dims, w + kSizeWord, sizeof dims);
  return dims == (uint64_t{1} << 32 | 1);
}

// What the paths on the frame's own slots give when a variable they read is
// bound to a global, or the frame's slots are not known yet: the step is
// left to the lookup through FindVariableSlot.
constexpr int kGeneralLookup = -1;

// StoredWholeIndex of variable slot i of the frame whose slot words are
// `frame`, for a variable holding its own value (or none): kGeneralLookup
// when it is bound to a global.
[[gnu::always_inline]] inline int64_t FrameWholeIndex(EngineContext* ctx, const int32_t* frame,
                                                      int i, double limit) {
  const int32_t b = frame[i];
  if (b <= 0) return 0;
  const uint32_t* iw = HeapBlockWords(ctx, b);
  if (!IsRealPlainValue(iw[kFlagsWord])) return IsVarRefValue(iw[kFlagsWord]) ? kGeneralLookup : 0;
  if (!ScalarShape(iw)) return 0;
  return WholeIndex(LoadWord(HeapBase(ctx) + b + kVarBlockHeaderWords), limit);
}

// StoredMatrixIndex with the subscripts' variables read from the frame's
// slot words (FrameWholeIndex), for a matrix xw already found to be a real
// double matrix with columns: kGeneralLookup when a subscript is bound to a
// global.
[[gnu::always_inline]] inline int64_t FrameMatrixIndex(EngineContext* ctx, const int32_t* frame,
                                                       const uint32_t* xw, const int16_t* pc,
                                                       int subscripts) {
  if (subscripts == 1)
    return FrameWholeIndex(ctx, frame, static_cast<uint16_t>(pc[2]),
                           static_cast<double>(xw[kSizeWord]));
  const uint32_t columns = xw[kAuxWord];
  const int64_t i =
      FrameWholeIndex(ctx, frame, static_cast<uint16_t>(pc[2]), xw[kSizeWord] / columns);
  const int64_t j = FrameWholeIndex(ctx, frame, static_cast<uint16_t>(pc[4]), columns);
  if (i == kGeneralLookup || j == kGeneralLookup) return kGeneralLookup;
  return i != 0 && j != 0 ? (i - 1) * columns + j : 0;
}

// The stored real double matrix of variable slot pc[0] indexed by the stored
// real scalars of the variables StoredSubscripts found (StoredMatrixIndex):
// the element's address, or null. Every variable found through the lookup.
[[gnu::noinline]] inline uint64_t* LookedUpMatrixElement(EngineContext* ctx, int32_t** vars,
                                                         const int16_t* pc, int subscripts) {
  const int32_t* xs = OwnVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (xs == nullptr) return nullptr;
  const int64_t k = StoredMatrixIndex(ctx, vars, HeapBlockWords(ctx, *xs), pc, subscripts);
  if (k == 0) return nullptr;
  return HeapBase(ctx) + *xs + kVarBlockHeaderWords + (k - 1);
}

// The same, the variables read from the frame's slot words when they hold
// their own values; the lookup (LookedUpMatrixElement) takes the others.
inline uint64_t* StoredMatrixElement(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                                     int subscripts) {
  const int32_t* frame = *vars;
  if (frame == nullptr) return LookedUpMatrixElement(ctx, vars, pc, subscripts);
  const int32_t x = frame[static_cast<uint16_t>(pc[0])];
  if (x <= 0) return nullptr;
  // A real double matrix (not bound to a global, which OwnVariableSlot refuses).
  const uint32_t* xw = HeapBlockWords(ctx, x);
  if (!IsRealPlainValue(xw[kFlagsWord]) || xw[kAuxWord] == 0) return nullptr;
  const int64_t k = FrameMatrixIndex(ctx, frame, xw, pc, subscripts);
  if (k == kGeneralLookup) return LookedUpMatrixElement(ctx, vars, pc, subscripts);
  if (k == 0) return nullptr;
  return HeapBase(ctx) + x + kVarBlockHeaderWords + (k - 1);
}

// The same for the field of the plain struct stored in variable slot pc[0]
// (or the global it is bound to, as the stored field chains find it) that
// `selections` selections designate: a field opens with a header as a
// variable's block does.
inline uint64_t* StoredFieldMatrixElement(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                                          int selections, int subscripts) {
  static_assert(kVarBlockHeaderWords == kElementHeaderWords);
  const int32_t* s = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (s == nullptr || *s <= 0) return nullptr;
  uint64_t* x = StoredStructField(HeapBase(ctx) + *s, pc + 1, selections);
  if (x == nullptr) return nullptr;
  const int64_t k = StoredMatrixIndex(ctx, vars, reinterpret_cast<const uint32_t*>(x),
                                      pc + 2 * selections, subscripts);
  if (k == 0) return nullptr;
  return x + kElementHeaderWords + (k - 1);
}

// Whether a reference (operands at pc) is followed by a field selection and
// then by another or by a subscript's load, as in s.a(i) or s.a.b(i), not
// by the end of s.a.
inline bool IndexedField(const int16_t* pc) {
  if (static_cast<uint16_t>(pc[1]) != OpSelectField) return false;
  const int next = static_cast<uint16_t>(pc[3]);
  return next == OpLoadVar || next == OpSelectField;
}

// Whether the code from OpPushVarRef s (operands at pc) may be the
// statement TryUpdateStoredField takes: s.a read, then a variable's load or
// a literal (or s.a.b ..., which it reads itself), so that a plain read of
// s.a does not go out of the loop to find that it is not.
inline bool MayBeFieldUpdate(const int16_t* pc) {
  if (static_cast<uint16_t>(pc[1]) != OpSelectField) return false;
  if (static_cast<uint16_t>(pc[3]) != OpDereference)
    return static_cast<uint16_t>(pc[3]) == OpSelectField;
  const int next = static_cast<uint16_t>(pc[4]);
  return next == OpLoadVar || next <= OpPushOne || next == OpPushSmallInt || next == OpPushDouble;
}

// The n data words of an element, the one word of a scalar without a call.
inline void CopyElementWords(uint64_t* to, const uint64_t* from, uint32_t n) {
  if (n == 1)
    *to = *from;
  else
    std::memcpy(to, from, 8 * static_cast<size_t>(n));
}

// The element at `at` (its header h) of variable block `block` written over
// by a value of its size: the element's words from `words`, its flags and
// aux words. Inline in every caller, the element writes of the loop too.
[[gnu::always_inline]] inline void WriteOverElement(EngineContext* ctx, int32_t block,
                                                    uint64_t* at, ElementHeader h,
                                                    const uint64_t* words, uint32_t flags,
                                                    uint32_t aux) {
  // A real or complex matrix holds no elements whose positions are known,
  // unless it is empty (one of a run of empty elements).
  if (!IsPlainValue(h) || h.size == 0)
    NoteValueChanged(ctx, block, block, static_cast<uint32_t>(at - (HeapBase(ctx) + block)),
                     h.size, 0, false);
  CopyElementWords(at + kElementHeaderWords, words, h.size);
  h.flags = flags;
  h.aux = aux;
  std::memcpy(at, &h, 12);  // the name word stays
}

// Pushes the real scalar whose bits lie at at; the caller has checked the
// room (RoomForRefAndIndex).
inline void PushScalarWord(EngineContext* ctx, const uint64_t* at) {
  DataStackBase(ctx)[ctx->data_top] = *at;
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  d[kFlagsWord] = 0;
  d[kSizeWord] = 1;
  d[kAuxWord] = 1;
  ctx->descriptor_top += kDescriptorWords;
  ctx->data_top += 1;
}

// Pushes the element at p, its header h read from it; the caller has
// checked the room for its h.size data words and a descriptor.
inline void PushElementCopy(EngineContext* ctx, const uint64_t* p, const ElementHeader& h) {
  CopyElementWords(DataStackBase(ctx) + ctx->data_top, p + kElementHeaderWords, h.size);
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  d[kFlagsWord] = h.flags;
  d[kSizeWord] = h.size;
  d[kAuxWord] = h.aux;
  ctx->descriptor_top += kDescriptorWords;
  ctx->data_top += static_cast<int32_t>(h.size);
}

// Room for a reference and an index value above the stack, so that the
// instructions a fused path stands for would not fail for want of room.
inline bool RoomForRefAndIndex(EngineContext* ctx) {
  return ctx->descriptor_top + 3 * kDescriptorWords < ctx->descriptor_capacity &&
         int64_t{ctx->data_top} + kVarRefDataWords + 2 < ctx->data_capacity;
}

// OpPushVarRef x, OpLoadVar i [, OpLoadVar j], OpIndexVar with as many
// indexes, no colon and one result (operands at pc): x(i) or x(i, j) of a
// stored real matrix pushed directly. The subscripts, 0 leaving every other
// case to the instructions.
inline int TryReadStoredElement(EngineContext* ctx, int32_t** vars, const int16_t* pc) {
  const int subscripts = StoredSubscripts(pc, OpIndexVar);
  if (subscripts == 0) return 0;
  const int16_t results = pc[4 + 2 * subscripts];
  if ((results != 1 && results != -1) || !RoomForRefAndIndex(ctx)) return 0;
  const uint64_t* at = StoredMatrixElement(ctx, vars, pc, subscripts);
  if (at == nullptr) return 0;
  PushScalarWord(ctx, at);
  return subscripts;
}

// OpPushVarRefForWrite x, OpLoadVar i [, OpLoadVar j], OpAssignIndexed with
// as many indexes and no colon (operands at pc), a real scalar v on top:
// x(i) = v or x(i, j) = v written in place into a stored real matrix. The
// subscripts, 0 leaving every other case to the instructions.
inline int TryWriteStoredElement(EngineContext* ctx, int32_t** vars, const int16_t* pc) {
  const int subscripts = StoredSubscripts(pc, OpAssignIndexed);
  if (subscripts == 0) return 0;
  if (ctx->descriptor_top < kDescriptorWords || !RoomForRefAndIndex(ctx)) return 0;
  const uint32_t* v = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (!IsRealPlainValue(v[kFlagsWord]) || v[kSizeWord] != 1 || v[kAuxWord] != 1) return 0;
  uint64_t* at = StoredMatrixElement(ctx, vars, pc, subscripts);
  if (at == nullptr) return 0;
  *at = DataStackBase(ctx)[ctx->data_top - 1];
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= 1;
  return subscripts;
}

// The room rule of the reference that OpPushVarRef and OpPushVarRefForWrite
// push.
inline bool RoomForVarRef(const EngineContext* ctx) {
  return ctx->descriptor_top + kDescriptorWords < ctx->descriptor_capacity &&
         int64_t{ctx->data_top} + kVarRefDataWords < ctx->data_capacity;
}

// OpPushVarRef s and OpSelectField a1 ... OpSelectField ak after it, then
// OpDereference (operands at pc), with 1 <= k <= max_selections, on a
// variable (or the global it is bound to) holding a plain struct, each field
// a plain struct but the last: the field pushed as the instructions push
// it. The count k, or 0 for anything else (an object, a struct array, a
// missing field, no room for the reference), which the instructions then
// take.
inline int32_t TryReadStoredFieldChain(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                                       int32_t max_selections) {
  const int k = StoredSelections(pc);
  if (k == 0 || k > max_selections || static_cast<uint16_t>(pc[1 + 2 * k]) != OpDereference ||
      !RoomForVarRef(ctx))
    return 0;
  const int32_t* s = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (s == nullptr || *s <= 0) return 0;
  const uint64_t* p = StoredStructField(HeapBase(ctx) + *s, pc + 1, k);
  if (p == nullptr) return 0;
  const ElementHeader h = ReadHeader(p);
  if (int64_t{ctx->data_top} + h.size > ctx->data_capacity) return 0;
  PushElementCopy(ctx, p, h);
  return k;
}

// OpPushVarRefForWrite s, its field selections and OpAssignRef likewise,
// with the value v on top: v written over a field of its size in place, as
// the instructions write it. The count k, or 0 for anything else (another
// size, a reference, a marker or a value sequence besides).
inline int32_t TryWriteStoredFieldChain(EngineContext* ctx, int32_t** vars, const int16_t* pc,
                                        int32_t max_selections) {
  const int k = StoredSelections(pc);
  if (k == 0 || k > max_selections || static_cast<uint16_t>(pc[1 + 2 * k]) != OpAssignRef ||
      ctx->descriptor_top < kDescriptorWords || !RoomForVarRef(ctx))
    return 0;
  const uint32_t* v = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  const uint32_t flags = v[kFlagsWord], size = v[kSizeWord], aux = v[kAuxWord];
  // References, markers and value sequences keep the general path.
  if (!IsPlainValue(flags) && !IsBlockValue(flags) &&
      (!IsContainerValue(flags) || aux == kContainerFreeList))
    return 0;
  const int32_t* s = FindVariableSlot(ctx, vars, static_cast<uint16_t>(pc[0]));
  if (s == nullptr || *s <= 0) return 0;
  const int32_t block = *s;
  uint64_t* p = StoredStructField(HeapBase(ctx) + block, pc + 1, k);
  if (p == nullptr) return 0;
  const ElementHeader h = ReadHeader(p);
  if (h.size != size) return 0;
  // A container replaced by one of the same size may be laid out anew.
  WriteOverElement(ctx, block, p, h, DataStackBase(ctx) + ctx->data_top - size, flags, aux);
  ctx->descriptor_top -= kDescriptorWords;
  ctx->data_top -= static_cast<int32_t>(size);
  return k;
}

// OpPushVarRef (write: OpPushVarRefForWrite) s and the field instructions
// after it (operands at pc): TryReadStoredFieldChain or
// TryWriteStoredFieldChain, in the loop.
[[gnu::always_inline]] inline int32_t TryStoredFieldChain(EngineContext* ctx, int32_t** vars,
                                                          const int16_t* pc,
                                                          int32_t max_selections, bool write) {
  if (static_cast<uint16_t>(pc[1]) != OpSelectField) return 0;  // not a field chain
  return write ? TryWriteStoredFieldChain(ctx, vars, pc, max_selections)
               : TryReadStoredFieldChain(ctx, vars, pc, max_selections);
}

// The element c{i} of the list or cell array that variable slot c holds,
// for the stored real scalar of variable slot i naming an element it has:
// its header, or null for anything else. *block is c's block.
inline uint64_t* StoredCellElement(EngineContext* ctx, int32_t** vars, int c, int i,
                                   int32_t* block) {
  const int32_t* cs = OwnVariableSlot(ctx, vars, c);
  if (cs == nullptr) return nullptr;
  const int64_t k = StoredWholeIndex(ctx, vars, i, 2147483647.0);
  if (k == 0) return nullptr;
  *block = *cs;
  return FindStoredCell(ctx, *cs, 0, static_cast<int32_t>(k - 1));
}

// OpPushVarRef c, OpLoadVar i, OpSelectBrace with one index and no colon,
// OpDereference (operands at pc): a copy of the element c{i} of a stored
// list or cell array pushed directly. False leaves every other case (the
// element missing, no room) to the four instructions.
inline bool TryReadStoredCell(EngineContext* ctx, int32_t** vars, const int16_t* pc) {
  if (static_cast<uint16_t>(pc[1]) != OpLoadVar ||
      static_cast<uint16_t>(pc[3]) != OpSelectBrace || pc[4] != 1 || pc[5] != 0 ||
      static_cast<uint16_t>(pc[6]) != OpDereference)
    return false;
  if (!RoomForRefAndIndex(ctx)) return false;
  int32_t block = 0;
  const uint64_t* at = StoredCellElement(ctx, vars, static_cast<uint16_t>(pc[0]),
                                         static_cast<uint16_t>(pc[2]), &block);
  if (at == nullptr) return false;
  const ElementHeader h = ReadHeader(at);
  if (int64_t{ctx->data_top} + h.size > ctx->data_capacity) return false;
  PushElementCopy(ctx, at, h);
  return true;
}

// OpPushVarRefForWrite c, OpLoadVar i, OpSelectBrace with one index and no
// colon, OpAssignRef (operands at pc), a value v on top of the size of the
// element c{i} of a stored list or cell array: c{i} = v written in place, as
// the assignment through the reference does. False leaves every other case
// to the four instructions.
inline bool TryWriteStoredCell(EngineContext* ctx, int32_t** vars, const int16_t* pc) {
  if (static_cast<uint16_t>(pc[1]) != OpLoadVar ||
      static_cast<uint16_t>(pc[3]) != OpSelectBrace || pc[4] != 1 || pc[5] != 0 ||
      static_cast<uint16_t>(pc[6]) != OpAssignRef)
    return false;
  if (ctx->descriptor_top < kDescriptorWords || !RoomForRefAndIndex(ctx)) return false;
  int32_t block = 0;
  uint64_t* at = StoredCellElement(ctx, vars, static_cast<uint16_t>(pc[0]),
                                   static_cast<uint16_t>(pc[2]), &block);
  if (at == nullptr) return false;
  const ElementHeader h = ReadHeader(at);
  const uint32_t* v = DescriptorBase(ctx) + ctx->descriptor_top - kDescriptorWords;
  if (v[kSizeWord] != h.size) {
    // An empty cell filled, out of the loop: the block grows.
    return IsRealPlainValue(h) && h.size == 0 && IsRealPlainValue(v[kFlagsWord]) &&
           FillEmptyStoredCell(ctx, vars, static_cast<uint16_t>(pc[0]), at);
  }
  WriteOverElement(ctx, block, at, h, DataStackBase(ctx) + ctx->data_top - v[kSizeWord],
                   v[kFlagsWord], v[kAuxWord]);
  ctx->data_top -= static_cast<int32_t>(v[kSizeWord]);
  ctx->descriptor_top -= kDescriptorWords;
  return true;
}

inline bool ReadCellUpdate(EngineContext* ctx, LibraryOperatorCache* library, const int16_t* pc,
                           CellUpdate* u) {
  // The read: c, i, one index without colon, the dereference.
  if (static_cast<uint16_t>(pc[1]) != OpLoadVar ||
      static_cast<uint16_t>(pc[3]) != OpSelectBrace || pc[4] != 1 || pc[5] != 0 ||
      static_cast<uint16_t>(pc[6]) != OpDereference)
    return false;
  const LiteralOperand y = LiteralPushAt(pc + 7);
  if (y.words == 0) return false;
  const int16_t* o = pc + 7 + y.words;
  const int sel = TakeScalarOperator(ctx, library, &o);
  // The write into the same element.
  if (sel == 0 || static_cast<uint16_t>(o[0]) != OpPushVarRefForWrite || o[1] != pc[0] ||
      static_cast<uint16_t>(o[2]) != OpLoadVar || o[3] != pc[2] ||
      static_cast<uint16_t>(o[4]) != OpSelectBrace || o[5] != 1 || o[6] != 0 ||
      static_cast<uint16_t>(o[7]) != OpAssignRef)
    return false;
  u->c_slot = static_cast<uint16_t>(pc[0]);
  u->i_slot = static_cast<uint16_t>(pc[2]);
  u->sel = sel;
  u->literal = y.value;
  // The read (reference, index, selection, dereference and its loop head),
  // the literal, the operator and its head, the write likewise.
  u->passes = 4 + y.passes + 1 + 4;
  u->words = static_cast<int32_t>(o + 8 - pc);
  return true;
}

// Room for the reference and index of the read with the literal above the
// element, and of the write above the result.
inline bool RoomForCellUpdate(EngineContext* ctx) {
  return ctx->descriptor_top + 4 * kDescriptorWords < ctx->descriptor_capacity &&
         int64_t{ctx->data_top} + 1 + kVarRefDataWords + 2 < ctx->data_capacity;
}

// The element whose header is at `at`, when it holds a real scalar x,
// updated to x op y (op the operator selector sel): the result written over
// it, whose header stays, so that no element positions change. False, and
// nothing written, for any other element.
inline bool UpdateScalarElement(uint64_t* at, int sel, double y) {
  const ElementHeader h = ReadHeader(at);
  if (!IsRealScalarValue(h)) return false;
  double r = 0;
  if (!ScalarArithmetic(sel, LoadWord(at + kElementHeaderWords), y, &r)) return false;
  StoreWord(at + kElementHeaderWords, r);
  return true;
}

}  // namespace

}  // namespace kvx
