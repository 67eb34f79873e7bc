/*
 * Finds something that can carry out an instruction which failed on the types of its operands.
 * DispatchToMethod has Describe turn the instruction into a method name, argument counts and a
 * call shape, then looks at the operands still on the stack for a class or a block kind. An object
 * goes to a function looked up by name, a plain array block is converted and the instruction runs
 * again, and other block kinds go to a library entry registered for their type. For indexing, the
 * operands are first repacked into a subs structure. True means the code pointer is set for
 * execution to go on; false leaves an error standing, in some cases with a new code in *e.
 */
#include "engine/interp/method_dispatch.h"

#include <cstring>

#include "engine/compiler/command_text.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/registry.h"
#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/index_kernels.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/core/variables.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/name_resolution.h"
#include "engine/interp/scope_variables.h"
#include "engine/textio/value_display.h"

namespace kvx {

namespace {

// The size of the name buffers here; longer names are cut to it.
constexpr int kMethodNameBytes = 32;
// Leaves four of the 32 name bytes after the longest class name: the two colons and at least two
// characters of the method.
constexpr int kCalleeClassChars = 28;
constexpr int kOpDisp = 42;
// An entry's maximum count over 63 sets no upper limit on the arguments; its minimum still holds.
constexpr int kMethodAnyCount = 63;
constexpr int kFirstClassOpcode = 310;  // class ... superiorto
constexpr int kLastClassOpcode = 315;  // library count bytes above this mean any number

// How the operands become arguments: kCall uses them as they lie, kRead packs the indexes into a
// subs structure, kAssign arranges four values for a small code frame, and kEnd pushes a copy of
// the object and two numbers above them.
enum class CallShape { kCall, kRead, kAssign, kEnd };

// What the failing instruction asks of a method.
struct Description {
  // One byte longer than the longest name, so that a name of 32 characters still ends in a zero.
  char name[kMethodNameBytes + 1] = {};
  // The number of inputs the method gets.
  int m = 0;
  // The number of outputs asked for; negative matches library entries whose minimum is below two.
  int r = 0;
  CallShape shape = CallShape::kCall;
};

void SetName(Description* d, const char* name) {
  // strncpy writes no terminator when the name fills all 32 bytes, hence the store after it.
  std::strncpy(d->name, name, kMethodNameBytes);
  d->name[kMethodNameBytes] = 0;
}

const int16_t* NextInstruction(const int16_t* ins) { return ins + InstructionLength(ins); }

// Relies on the opcode order: the indexing opcodes have to stay one unbroken range from
// OpSelectField to OpAssignIndexed.
bool IsIndexing(int op) { return op >= OpSelectField && op <= OpAssignIndexed; }

// 0 when the instruction is described; 12 for an undescribed indexing
// instruction; -1 when dispatch does not apply.
int Describe(EngineContext* ctx, const int16_t* ins, Description* d) {
  const int op = static_cast<uint16_t>(ins[0]);
  switch (op) {
    case OpDisplayVar:
    case OpStoreDisplayVar:
    case OpDisplayResult:
      SetName(d, "disp");
      d->m = 1;
      d->r = 0;
      return kOk;
    case OpSelectField:
    case OpSelectDynField:
    case OpSelectBrace: {
      // A selection directly followed by OpAssignRef is the first half of an assignment such as
      // s.f = v, so the method needed is the one that stores, with the value as third input.
      const bool assign = *NextInstruction(ins) == OpAssignRef;
      SetName(d, assign ? "subsasgn" : "subsref");
      d->m = assign ? 3 : 2;
      d->r = 1;
      d->shape = assign ? CallShape::kAssign : CallShape::kRead;
      return kOk;
    }
    case OpIndex:
    case OpIndexVar:
      SetName(d, "subsref");
      d->m = 2;
      d->r = ins[3];
      d->shape = CallShape::kRead;
      return kOk;
    case OpAssignIndexed:
      SetName(d, "subsasgn");
      d->m = 3;
      d->r = 1;
      d->shape = CallShape::kAssign;
      return kOk;
    case OpPushBeginning:
    case OpPushEnd:
    case OpPushMatrixRow:
    case OpPushMatrixCol: {
      // Indexed by the distance from OpPushBeginning, so the four opcodes must stay consecutive
      // and in the order of these names.
      static const char* const kNames[] = {"beginning", "end", "matrixrow", "matrixcol"};
      SetName(d, kNames[op - OpPushBeginning]);
      d->m = 3;
      d->r = 1;
      d->shape = CallShape::kEnd;
      return kOk;
    }
    default:
      break;
  }
  if (IsIndexing(op)) return kErrIllegal;
  // The class built-ins work on objects themselves; their errors stand.
  if (op >= kFirstClassOpcode && op <= kLastClassOpcode) return -1;
  // An instruction without call counts is no call and has no method to look for.
  if (GetCallArgCounts(ins, &d->m, &d->r) != kOk) return -1;
  char name[kMethodNameBytes];
  GetOpcodeName(ctx, op, false, name);
  std::memcpy(d->name, name, kMethodNameBytes);
  d->name[kMethodNameBytes] = 0;
  return d->name[0] != 0 ? kOk : -1;
}

// Depth of the object operand of an indexing instruction, -1 for others.
int32_t IndexedDepth(const int16_t* ins) {
  // Index values lie above the object, and colons take no stack place: for x(2,:,3) two values are
  // on the stack, so x is at depth 2. A dynamic field name is one value above it, a static one is
  // in the instruction.
  switch (static_cast<uint16_t>(ins[0])) {
    case OpSelectField: return 0;
    case OpSelectDynField: return 1;
    case OpIndex:
    case OpSelectBrace:
    case OpIndexVar:
    case OpAssignIndexed: return CountIndexValues(ins[1], static_cast<uint16_t>(ins[2]));
    case OpPushBeginning:
    case OpPushEnd:
    case OpPushMatrixRow:
    case OpPushMatrixCol: return ins[1];
    default: return -1;
  }
}

// The header of the value that the value at depth designates when it is a
// variable reference; false otherwise.
bool DesignatedHeader(EngineContext* ctx, int32_t depth, ElementHeader* out) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  if (!IsVarRefValue(d)) return false;
  uint32_t ref[2 * kVarRefDataWords];
  std::memcpy(ref, ValueData(ctx, depth), sizeof ref);
  if (ref[kRefKind] != kRefKindReference) return false;
  // The offset is added to the block's index, so a reference to an element inside a block yields
  // that element's own header.
  std::memcpy(out, HeapBase(ctx) + ref[kRefBlock] + ref[kRefOffset], sizeof *out);
  return true;
}

int PushTextZ(EngineContext* ctx, const char* text) {
  return PushText(ctx, static_cast<int>(std::strlen(text)), text);
}

// (name) -> {type: '.', subs: name}
int BuildFieldStruct(EngineContext* ctx) {
  if (int e = PushTextZ(ctx, ".")) return e;
  if (int e = PackList(ctx, 1, false, "type", 4)) return e;
  // The name has to be on top, above the list, for the append to take it as the element subs.
  RotateValues(ctx, 2, 1);
  return AppendListElement(ctx, ctx->standard_name_ids[kStdNameSubs]);
}

// (index values) -> {subs: {i1, ..., in}, type: '()' or '{}'}, a colon
// standing as the string ":".
int BuildIndexStruct(EngineContext* ctx, int n, uint32_t mask, bool braces) {
  // Counts the index values not yet passed. Each colon string is pushed on top and rotated beneath
  // those still to come: for x(2,:,3) the stack 2, 3 becomes 2, 3, ":" and then 2, ":", 3, the
  // written order that PackList needs.
  int remaining = CountIndexValues(n, mask);
  for (int j = 0; j < n; ++j) {
    const bool colon = IsColonIndex(mask, j);
    if (!colon) {
      --remaining;
      continue;
    }
    if (int e = PushTextZ(ctx, ":")) return e;
    RotateValues(ctx, remaining + 1, remaining);
  }
  if (int e = PackList(ctx, n, false, nullptr, 0)) return e;
  if (int e = PackList(ctx, 1, false, "subs", 4)) return e;
  if (int e = PushTextZ(ctx, braces ? "{}" : "()")) return e;
  return AppendListElement(ctx, ctx->standard_name_ids[kStdNameType]);
}

// Replaces a variable reference just below the top value by its value.
int DereferenceBelowTop(EngineContext* ctx) {
  if (!IsVarRefValue(ReadDescriptor(ctx, 1))) return kOk;
  RotateValues(ctx, 2, 1);
  const int e = DereferenceTop(ctx);
  // Also done when the dereference failed, so the two values are back in their order either way.
  RotateValues(ctx, 2, 1);
  return e;
}

// Builds the subs struct on top from the instruction's operands.
int BuildStructFor(EngineContext* ctx, const int16_t* ins) {
  switch (static_cast<uint16_t>(ins[0])) {
    case OpSelectField: {
      // The name is an operand word here, not a stack value; pushing it lets both field forms
      // enter BuildFieldStruct with the name on top.
      const char* text = nullptr;
      int32_t length = 0;
      if (int e = NameText(ctx, ins[1], &text, &length)) return e;
      if (int e = PushText(ctx, length, text)) return e;
      return BuildFieldStruct(ctx);
    }
    case OpSelectDynField: return BuildFieldStruct(ctx);
    case OpSelectBrace: return BuildIndexStruct(ctx, ins[1], static_cast<uint16_t>(ins[2]), true);
    case OpIndex:
    case OpIndexVar:
    case OpAssignIndexed:
      return BuildIndexStruct(ctx, ins[1], static_cast<uint16_t>(ins[2]), false);
    default: return kErrInvalidFieldAccess;
  }
}

// Arranges an assignment's values as (reference, object, subs, value) for
// a frame that calls subsasgn and stores the result through the reference.
int ArrangeAssignment(EngineContext* ctx, const int16_t* ins) {
  const int op = static_cast<uint16_t>(ins[0]);
  switch (op) {
    case OpSelectDynField:
      // From (value, reference, name) the copy gives (value, reference, name, reference), and the
      // rotation moves that copy to the bottom. One reference is kept for the final store, the
      // other becomes the object argument.
      if (int e = CopyValues(ctx, 1, 1)) return e;
      RotateValues(ctx, 4, 3);
      break;
    case OpSelectField:
      // With no operand above the reference, a swap puts it under the value, and the copy then
      // stands in the object's place.
      RotateValues(ctx, 2, 1);
      if (int e = CopyValues(ctx, 1, 1)) return e;
      break;
    case OpSelectBrace:
    case OpIndex:
    case OpAssignIndexed: {
      const int k = CountIndexValues(ins[1], static_cast<uint16_t>(ins[2]));
      if (int e = CopyValues(ctx, k, 1)) return e;
      // With two index values, five values take part: value, reference, i1, i2 and the copy.
      // Moving the lower four above the copy gives reference, value, reference, i1, i2.
      RotateValues(ctx, k + 3, k + 2);
      break;
    }
    default: return kErrNotSupported;
  }
  // Works on the upper values only: it packs the indexes, dereferences the object and brings the
  // value to the top, while the reference stays at the bottom.
  return BuildSubsAssignStruct(ctx, ins);
}

// Runs a frame over the four arranged values whose code calls the callee
// (words call), swaps result and reference, and for an indexed assignment
// stores the result; otherwise the frame keeps result and reference for the
// OpAssignRef that follows the failing instruction.
int RunAssignFrame(EngineContext* ctx, const int16_t* ins, const int16_t* call, int words) {
  // Room for the longest case: four call words, three for the rotation and one for the store.
  int16_t code[8];
  std::memcpy(code, call, 2 * static_cast<size_t>(words));
  // The call leaves (reference, result); the swap makes it (result, reference), the order
  // OpAssignRef takes.
  code[words++] = OpRotate;
  code[words++] = 2;
  code[words++] = 1;
  const bool indexed = static_cast<uint16_t>(ins[0]) == OpAssignIndexed;
  if (indexed) code[words++] = OpAssignRef;
  return PushCodeFrame(ctx, code, words, 4, indexed ? 0 : 2, 0, GetCurrentLibrary(ctx), true);
}

// A matching library entry, with the opcode that calls it from bytecode and its library type id.
struct TypedEntry {
  const LibraryEntry* entry = nullptr;
  int32_t opcode = 0;
  int32_t type = 0;
};

bool CountAdmits(int lo, int hi, int n) { return lo <= n && (n <= hi || hi > kMethodAnyCount); }

// The first registered entry of library type b with the method's name
// whose counts admit m inputs and r outputs.
bool FindTypedEntry(EngineContext* ctx, uint32_t b, const Description& d, TypedEntry* out) {
  const LibraryRecord* records = GetLibraryRecords(ctx);
  if (records == nullptr) return false;
  // Numbers the entries across all tables, skipped ones included, because an entry's opcode is its
  // overall position. If the first table has 10 entries, the third of the second table is number
  // 12, counted from 0.
  int32_t global = 0;
  for (int32_t rec = 0; rec < ctx->library_count; ++rec) {
    const LibraryEntry* table = GetRecordTable(ctx, records[rec]);
    for (int32_t i = 0; i < records[rec].count; ++i, ++global) {
      const LibraryEntry& e = table[i];
      if (e.aux == 0 || LibraryTypeId(rec, e.aux) != static_cast<int32_t>(b)) continue;
      if (std::strcmp(e.name, d.name) != 0 || e.function == nullptr) continue;
      if (!CountAdmits(e.min_inputs, e.max_inputs, d.m)) continue;
      const bool outputs = d.r < 0 ? e.min_outputs < 2 : CountAdmits(e.min_outputs, e.max_outputs, d.r);
      if (!outputs) continue;
      out->entry = &e;
      out->opcode = kFirstLibraryOpcode + global;
      out->type = LibraryTypeId(rec, e.aux);
      return true;
    }
  }
  return false;
}

// Calls the library built-in of the value type for the failing instruction.
bool DispatchToLibraryType(EngineContext* ctx, const int16_t* ins, const Description& d,
                           const TypedEntry& t, int* e) {
  // Set before the call, so that execution goes on after the failing instruction, also when the
  // call only pushes a frame. For a selection in an assignment the next instruction is the
  // OpAssignRef that takes the frame's two results.
  SetCodePointer(ctx, NextInstruction(ins));
  ctx->running_library_type = t.type;
  const uintptr_t selector = EntrySelector(ctx, *t.entry);
  int rc = kOk;
  switch (d.shape) {
    case CallShape::kCall:
      rc = t.entry->function(ctx, d.m, d.r, selector);
      break;
    case CallShape::kRead:
    case CallShape::kEnd:
      rc = d.shape == CallShape::kRead ? BuildSubsStruct(ctx, ins) : PushEndMethodArgs(ctx, ins);
      if (rc == kOk) rc = t.entry->function(ctx, d.m, 1, selector);
      break;
    case CallShape::kAssign: {
      rc = ArrangeAssignment(ctx, ins);
      const int16_t call[3] = {static_cast<int16_t>(t.opcode), 3, 1};
      if (rc == kOk) rc = RunAssignFrame(ctx, ins, call, 3);
      break;
    }
  }
  // A suspended built-in counts as handled, and the error record is left alone.
  if (rc == kErrSuspended) return true;
  if (rc == kOk) {
    if (ctx->current_error_record > 0) ReleaseCurrentErrorRecord(ctx);
    return true;
  }
  // The record of the core failure describes another code than the one
  // that now stands; a record the built-in made for its own code stays.
  if (ctx->current_error_record > 0) {
    double recorded = 0;
    // The record's data begins with the error code as a double, which holds an int exactly, so the
    // comparison below is exact.
    std::memcpy(&recorded, HeapBase(ctx) + ctx->current_error_record, sizeof recorded);
    if (recorded != rc) ReleaseCurrentErrorRecord(ctx);
  }
  *e = rc;
  return false;
}

// "class::method" as the error's callee name.
void SetMethodCalleeName(EngineContext* ctx, int32_t cls, const char* method) {
  char name[kMethodNameBytes] = {};
  const char* text = nullptr;
  int32_t length = 0;
  if (NameText(ctx, cls, &text, &length) != kOk) length = 0;
  // A class name of 28 or more characters fills 28 bytes, and after the colons two characters of
  // the method still fit.
  if (length > kCalleeClassChars) length = kCalleeClassChars;
  std::memcpy(name, text, static_cast<size_t>(length));
  size_t at = static_cast<size_t>(length);
  name[at++] = ':';
  name[at++] = ':';
  for (const char* p = method; *p != 0 && at < sizeof name; ++p) name[at++] = *p;
  std::memcpy(ctx->error_callee_name, name, kMethodNameBytes);
  ctx->error_callee_name[kMethodNameBytes] = 0;
}

bool DispatchToObject(EngineContext* ctx, const int16_t* ins, const Description& d, int32_t cls,
                      int* e) {
  const int op = static_cast<uint16_t>(ins[0]);
  SetCodePointer(ctx, NextInstruction(ins));
  const int32_t library = GetCurrentLibrary(ctx);
  int rc = kOk;
  switch (d.shape) {
    case CallShape::kCall:
      rc = SetUpCallByName(ctx, d.name, library, d.m, d.r, true, false, true);
      break;
    case CallShape::kRead:
    case CallShape::kEnd:
      rc = d.shape == CallShape::kRead ? BuildSubsStruct(ctx, ins) : PushEndMethodArgs(ctx, ins);
      if (rc == kOk) rc = SetUpCallByName(ctx, d.name, library, d.m, d.r, true, false, true);
      break;
    case CallShape::kAssign: {
      // Looked up before the operands are rearranged: a name missing from the name table ends the
      // attempt with the stack as it was.
      const int32_t id = FindName(ctx, "subsasgn", -1);
      if (id == 0) {
        rc = kErrUndefFun;
        break;
      }
      rc = ArrangeAssignment(ctx, ins);
      const int16_t call[4] = {OpCallFunction, static_cast<int16_t>(id), 3, 1};
      if (rc == kOk) rc = RunAssignFrame(ctx, ins, call, 4);
      break;
    }
  }
  if (rc == kOk) return true;
  if (rc == kErrUndefFunOrVar) {
    if (op == kOpDisp || op == OpDisplayVar || op == OpStoreDisplayVar || op == OpDisplayResult) {
      // No disp method: the object shows as a plain value.
      if (ctx->current_error_record > 0) ReleaseCurrentErrorRecord(ctx);
      rc = ValuePrint(ctx, 1, true);
      if (rc == kOk) return true;
    } else {
      rc = kErrUndefFun;
    }
    // The record made for the lookup's error describes another code.
    if (ctx->current_error_record > 0) ReleaseCurrentErrorRecord(ctx);
  }
  // Reached by all failures here, a failed print included, so the message names the class and the
  // method.
  SetMethodCalleeName(ctx, cls, d.name);
  *e = rc;
  return false;
}

}  // namespace

// The codes for which looking for a method makes sense. DispatchToMethod does not test the code
// itself; that is left to its caller.
bool IsDispatchableError(int e) {
  return e == kErrWrongType46 || e == kErrWrongVarType || e == kErrWrongVarType37 ||
         e == kErrWrongVarType38 || e == kErrInvalidFieldAccess || e == kErrUndefField;
}

int32_t GetOperandClassId(EngineContext* ctx, int32_t depth) {
  ElementHeader h;
  // A reference is judged by what it designates, so an object is found without copying it to the
  // stack; a designated value that is no object gives 0.
  if (DesignatedHeader(ctx, depth, &h))
    return IsContainerValue(h) && IsObjectAux(h.aux) ? static_cast<int32_t>(h.aux) : 0;
  return ValueClassId(ctx, depth);
}

// The kind of a block operand, seen through a reference as in GetOperandClassId; 0 when the
// operand is no block.
uint32_t GetOperandBlockKind(EngineContext* ctx, int32_t depth) {
  ElementHeader h;
  if (DesignatedHeader(ctx, depth, &h)) return IsBlockValue(h) ? h.aux : 0;
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  return IsBlockValue(d) ? d.aux : 0;
}

int CountIndexValues(int n, uint32_t colon_mask) {
  int count = n;
  for (int k = 0; k < n; ++k)
    if (IsColonIndex(colon_mask, k)) --count;
  return count;
}

int BuildSubsStruct(EngineContext* ctx, const int16_t* ins) {
  // Checked before anything is pushed, so a refused instruction leaves the stack as it was.
  switch (static_cast<uint16_t>(ins[0])) {
    case OpSelectField:
    case OpSelectDynField:
    case OpIndex:
    case OpSelectBrace:
    case OpIndexVar:
      break;
    default:
      return kErrInvalidFieldAccess;
  }
  if (int e = BuildStructFor(ctx, ins)) return e;
  return DereferenceBelowTop(ctx);
}

// Expects (value, object or reference, operands) on top of the stack and leaves (object, subs,
// value).
int BuildSubsAssignStruct(EngineContext* ctx, const int16_t* ins) {
  switch (static_cast<uint16_t>(ins[0])) {
    case OpSelectField:
    case OpSelectDynField:
    case OpSelectBrace:
    case OpAssignIndexed:
    case OpIndex:
      break;
    default:
      return kErrInvalidFieldAccess;
  }
  if (int e = BuildStructFor(ctx, ins)) return e;
  if (int e = DereferenceBelowTop(ctx)) return e;
  RotateValues(ctx, 3, 1);  // (value, object, subs) -> (object, subs, value)
  return kOk;
}

int PushEndMethodArgs(EngineContext* ctx, const int16_t* ins) {
  // The object lies under ins[1] index values already evaluated for the unfinished indexing. They
  // must stay in place, so the method works on a copy pushed above them.
  if (int e = CopyValues(ctx, ins[1], 1)) return e;
  if (IsVarRefValue(ReadDescriptor(ctx, 0)))
    if (int e = DereferenceTop(ctx)) return e;
  if (int e = PushReal(ctx, ins[2])) return e;
  return PushReal(ctx, ins[3]);
}

bool DispatchToMethod(EngineContext* ctx, const int16_t* ins, int* e, bool operands_moved) {
  Description d;
  const int described = Describe(ctx, ins, &d);
  if (described < 0) return false;
  // An indexing instruction that Describe does not cover replaces the caller's error code.
  if (described != kOk) {
    *e = described;
    return false;
  }
  const int32_t depth = IndexedDepth(ins);
  int32_t cls = 0;
  if (depth >= 0) {
    cls = GetOperandClassId(ctx, depth);
  } else {
    // Goes from the deepest operand to the top, so the first argument that is an object decides:
    // with a + b and both objects, a's class is taken.
    for (int k = d.m - 1; k >= 0 && cls == 0; --k) cls = GetOperandClassId(ctx, k);
  }
  // An object among the operands goes before all block kinds, which are looked at only when there
  // is none.
  if (cls != 0) return DispatchToObject(ctx, ins, d, cls, e);

  uint32_t b = 0;
  if (depth >= 0) {
    b = GetOperandBlockKind(ctx, depth);
  } else {
    for (int k = d.m - 1; k >= 0 && b == 0; --k) b = GetOperandBlockKind(ctx, k);
  }
  if (b == kBlockNumericArray || b == kBlockCharArray || b == kBlockLogicalArray) {
    // What lies where the operands were may be other values, the running
    // code included: nothing is converted.
    if (operands_moved) return false;
    bool changed = false;
    const int rc = ConvertToDoubleOrSingle(ctx, -d.m, false, &changed);
    if (rc != kOk) {
      // A plain wrong-type result says no more than the original failure, whose code is therefore
      // kept.
      if (rc != kErrWrongType) *e = rc;
      return false;
    }
    // Without a change the same instruction would fail again in the same way, and running it again
    // would never end.
    if (!changed) return false;
    // Points at the failing instruction itself, not the one after it: it runs again on the
    // converted operands.
    SetCodePointer(ctx, ins);
    if (ctx->current_error_record > 0) ReleaseCurrentErrorRecord(ctx);
    return true;
  }
  TypedEntry t;
  if (b != 0 && ctx->library_count > 0 && FindTypedEntry(ctx, b, d, &t)) {
    if (d.shape == CallShape::kAssign) {
      // These are the instructions that ArrangeAssignment can arrange; others are refused here,
      // before the code pointer moves.
      const int op = static_cast<uint16_t>(ins[0]);
      if (op != OpSelectField && op != OpSelectDynField && op != OpSelectBrace &&
          op != OpIndex && op != OpAssignIndexed) {
        *e = kErrNotSupported;
        return false;
      }
    }
    return DispatchToLibraryType(ctx, ins, d, t, e);
  }
  // Nothing was found: *e is unchanged and the original error stands.
  return false;
}

}  // namespace kvx
