// Resolution of called names and the calls that native code sets up.
// Entry points (name_resolution.h): ResolveCallee, SetUpCallByName,
// EnterUserFunction, SetUpFunctionValueCall and CallFunctionValue,
// GetFunctionSignature; callers: the interpreter's calls, function values and
// apply built-ins (engine/interp), the API vector, the framework's handlers
// and menus (app/), and the solvers that call KVX functions (numeric/).
#include "engine/interp/name_resolution.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/compiler/jump_optimizer.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/blocks.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/errors.h"
#include "engine/core/interruption.h"
#include "engine/core/name_table.h"
#include "engine/core/stack_ops.h"
#include "engine/core/variables.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/function_values.h"


namespace kvx {

namespace {

// Turns a callee name, function reference, inline function or call record into a pushed frame and
// a new code position, so that the interpreter loop runs the callee next; the callee itself does
// not run here. Resolution prefers user code, found by argument class and then by plain name, over
// library built-ins, and those over core functions. User code is entered at its compiled block,
// while a built-in gets a small instruction stub on the data stack. The arguments stay on the
// stack throughout, and the context carries the current frame, the code position and the lookup
// cache between the steps. The order is resolve, compile, push the frame, then set the position.
constexpr int kSignatureNameLimit = 99;
// Reported as the maximum of a core function whose spec has no upper limit. GetFunctionSignature
// derives its variable-count flags by comparing against this number, so it must stay above real
// limits.
constexpr int kUnlimitedCoreCount = 32767;

// Valid once EnsureCompiled has succeeded: before that the code offset may be 0, and the result
// would be the start of the code area instead of a block.
const uint16_t* BlockOf(EngineContext* ctx, const DefinitionEntry& e) {
  return CodeBase(ctx) + e.code;
}

// Compiles a declared function when it has no code yet.
int EnsureCompiled(EngineContext* ctx, int32_t index) {
  // A code offset of 0 or less marks a definition that has not been compiled.
  if (DefinitionTable(ctx)[index].code > 0) return kOk;
  const int rc = CompileOnDemand(ctx, index, nullptr, 0, true, 0, false);
  if (rc != kOk) return rc;
  // The table is fetched again after the compile, so a moved or rewritten entry is seen. A compile
  // that reports success but leaves no code counts as an undefined function.
  return DefinitionTable(ctx)[index].code > 0 ? kOk : kErrUndefFun;
}

// Word offset of the first instruction of the block at code-area word `code`.
int32_t BlockCodeStart(EngineContext* ctx, int32_t code) {
  // Both terms are in 16-bit words, which is why EnterUserFunction doubles the result to get a
  // byte offset.
  return code + FunctionBlockCodeStart(reinterpret_cast<const int16_t*>(CodeBase(ctx) + code));
}

// FindFunction with the class whose id is qualifier (0: none).
int32_t FindMethod(EngineContext* ctx, const char* name, int32_t qualifier, int32_t library) {
  // A qualifier id without readable text gives -1, which the callers treat as not found and not as
  // an error of its own.
  const char* text = nullptr;
  int32_t length = 0;
  if (NameText(ctx, qualifier, &text, &length) != kOk) return -1;
  return FindFunction(ctx, name, kSignatureNameLimit, text, length, library, true, nullptr);
}

// Depth-first search of the parent tree of the object at depth for a method;
// the cursor stack (element offset, end offset per level) lives in the free
// part of the data stack.
int FindParentMethod(EngineContext* ctx, const char* name, int32_t depth, int32_t library,
                     int32_t* out_index, int32_t* out_class) {
  *out_index = -1;
  // The space is borrowed without being reserved as a value, so nothing may be pushed on the data
  // stack while the search runs.
  int64_t freeBytes = 0;
  uint64_t* cursor = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &cursor);
  const int64_t capacity = freeBytes / 8;
  // One level takes two cursor words, so less room than that cannot even hold the starting object.
  if (capacity < 2) return kErrDataOverflow;
  const int64_t start = ValueDataIndex(ctx, depth);
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  int64_t top = 0;
  cursor[top++] = static_cast<uint64_t>(start);
  cursor[top++] = static_cast<uint64_t>(start + d.size);
  const uint64_t* base = DataStackBase(ctx);
  while (top > 0) {
    const int64_t at = static_cast<int64_t>(cursor[top - 2]);
    const int64_t end = static_cast<int64_t>(cursor[top - 1]);
    // Too few words left for an element header means this level is finished. The level below it on
    // the cursor stack was already moved past this child, so the search goes on with the next
    // sibling.
    if (at + kElementHeaderWords > end) {
      top -= 2;
      continue;
    }
    const ElementHeader h = ReadElementHeader(reinterpret_cast<const uint8_t*>(base + at));
    // A parent is an object stored under its own class id as element name. An object held in an
    // ordinary field has a different name id and ends the scan of this level.
    const bool parent =
        IsContainerValue(h) && IsObjectAux(h.aux) && h.name_id == static_cast<int32_t>(h.aux);
    if (!parent) {
      top -= 2;  // only leading elements are parents
      continue;
    }
    const int32_t cls = static_cast<int32_t>(h.aux);
    // The class is tried before its own parents, and the whole subtree of one parent before the
    // next parent. With parents P and Q, where P derives from R, the order is P, R, Q.
    const int32_t found = FindMethod(ctx, name, cls, library);
    if (found >= 0) {
      *out_index = found;
      *out_class = cls;
      return kOk;
    }
    const int64_t body = at + kElementHeaderWords;
    // The level is advanced past this parent before its body is pushed as a new level. With the
    // header at word 100, H header words and size 20, the sibling scan resumes at 120 + H while
    // the child level covers 100 + H up to 120 + H.
    cursor[top - 2] = static_cast<uint64_t>(body + h.size);
    if (top + 2 > capacity) return kErrDataOverflow;
    cursor[top++] = static_cast<uint64_t>(body);
    cursor[top++] = static_cast<uint64_t>(body + h.size);
  }
  // Finding no method is still kOk: the caller must test out_index for -1, and out_class is then
  // left unset.
  return kOk;
}

// Type id of the first argument that is a library value, 0 when none.
int32_t FirstLibraryTypeArgument(EngineContext* ctx, int n) {
  // The first argument lies deepest, at depth n - 1, so counting down to 0 visits the arguments
  // from left to right.
  for (int depth = n - 1; depth >= 0; --depth) {
    const ValueDescriptor d = ReadDescriptor(ctx, depth);
    if (IsBlockValue(d) && d.aux >= kBlockFirstLibraryType) return static_cast<int32_t>(d.aux);
  }
  return 0;
}

// A fixed spec is the count itself, so 2 accepts exactly two. A variable spec packs a range:
// minimum 1 and maximum 3 accept one to three, and kSpecNoLimit as maximum lifts the upper bound.
bool CoreCountFits(uint32_t spec, int count) {
  if (!SpecIsVariable(spec)) return count == static_cast<int>(spec);
  const int hi = SpecMaximum(spec);
  return count >= SpecMinimum(spec) && (hi == static_cast<int>(kSpecNoLimit) || count <= hi);
}

int RaiseNamed(EngineContext* ctx, int code, const char* name, int number) {
  return RaiseErrorCode(ctx, code, -1, 0, number, name);
}

// Reads the value at depth as a callee name of at most 32 characters:
// 45 when it is no text, too_long when longer, 211 when empty.
int ReadCalleeName(EngineContext* ctx, int32_t depth, char* name, int too_long) {
  // The buffer needs kMaxCalleeNameLength + 1 bytes, because the terminator is written after a
  // name of full length.
  int length = 0;
  const int rc = CopyTextToBuffer(ctx, depth, name, kMaxCalleeNameLength, &length);
  if (rc == kErrObjTooLarge) return too_long;
  if (rc != kOk) return rc;
  if (length == 0) return kErrNullName;
  // Later lookups handle the name as a C string, so an embedded NUL would cut it short and make a
  // different function the callee.
  if (int e = CheckNoNulInName(name, length)) return e;
  name[length] = 0;
  return kOk;
}

// Name and library of the function reference at depth, and whether it was
// made by sandboxed code.
int ReadFunctionRef(EngineContext* ctx, int32_t depth, char* name, int32_t* library,
                    bool* sandboxed = nullptr) {
  uint32_t kind = 0;
  int64_t bytes = 0;
  uint8_t* data = nullptr;
  int rc = GetBlock(ctx, depth, &kind, &bytes, &data);
  if (rc != kOk) return rc;
  if (kind != kBlockFunctionRef || bytes < 4) return kErrWrongType46;
  uint16_t n = 0;
  int16_t lib = 0;
  // The block holds an unsigned 16-bit name length, a signed 16-bit library index and the
  // unterminated name. They are copied out bytewise, so the block's alignment does not matter.
  std::memcpy(&n, data, 2);
  std::memcpy(&lib, data + 2, 2);
  // Both bounds are checked before the copy: the name must fit the caller's buffer and lie inside
  // the block. A three-character name, for instance, needs at least 4 + 3 = 7 bytes.
  if (n > kMaxCalleeNameLength || 4 + n > bytes) return kErrFunNotFound;
  std::memcpy(name, data + 4, n);
  name[n] = 0;
  *library = lib;
  if (sandboxed) *sandboxed = FunctionReferenceSandboxed(data, bytes);
  return kOk;
}

// Values that are not blocks give all bits set, which lets callers compare with the kinds they
// handle without first testing for a block.
uint32_t BlockKindAt(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  return IsBlockValue(d) ? d.aux : ~0u;
}

}  // namespace

// Zero means that the value is not an object, so callers can use the result directly as a test.
int32_t ValueClassId(EngineContext* ctx, int32_t depth) {
  const ValueDescriptor d = ReadDescriptor(ctx, depth);
  return (IsContainerValue(d) && IsObjectAux(d.aux)) ? static_cast<int32_t>(d.aux) : 0;
}

int32_t FindQualifiedFunction(EngineContext* ctx, const char* text, int32_t length,
                              int32_t library) {
  if (library < 0) library = 0;
  for (int32_t i = 0; i < length && text[i] != 0; ++i) {
    if (text[i] != ':') continue;
    if (i + 1 >= length || text[i + 1] != ':') return kErrBadArg;
    // For A::f with length 4 the first colon is at 1: the qualifier is the one character before
    // it, and the name starts at 3 with length 4 - 1 - 2 = 1.
    return FindFunction(ctx, text + i + 2, length - i - 2, text, i, library, true, nullptr);
  }
  return FindFunction(ctx, text, length, nullptr, 0, library, true, nullptr);
}

// Scans the definitions in table order, and the first precedence entry that relates the two
// classes decides. Without such an entry the answer is false, so ResolveCallee keeps the argument
// it chose earlier.
bool IsClassSuperior(EngineContext* ctx, int32_t a, int32_t b) {
  const DefinitionEntry* table = DefinitionTable(ctx);
  const int16_t* code = reinterpret_cast<const int16_t*>(CodeBase(ctx));
  for (int32_t i = 0; i < ctx->definition_count; ++i) {
    const DefinitionEntry& e = table[i];
    if (e.head != kDefHeadClassPrecedence || e.code <= 0 || e.code >= ctx->code_used) continue;
    if (e.info != a && e.info != b) continue;
    // Word 0 of the list is the number of class ids that follow it.
    const int16_t* list = code + e.code;
    // The relation may have been declared by either class, so the id to look for is whichever of
    // the two does not own this entry.
    const int32_t other = e.info == a ? b : a;
    bool holds = false;
    for (int k = 1; k <= list[0]; ++k) holds = holds || list[k] == other;
    if (!holds) continue;
    const bool superiorto = e.extra != 0;
    // The flag is seen from the owner of the entry, so it is inverted when that owner is b. If b's
    // entry has extra 0 and lists a, then b ranks below a and the result is true.
    return e.info == a ? superiorto : !superiorto;
  }
  return false;
}

// A negative r leaves the output count of built-ins unchecked. On success one of function, entry
// or core is set, and callers tell the kinds apart by testing these. The n arguments must be the
// top n stack values, since their classes and library types steer the choice.
int ResolveCallee(EngineContext* ctx, const char* name, int32_t library, int n, int r,
                  ResolveKinds kinds, ResolvedCallee* out) {
  *out = ResolvedCallee{};
  if (library < 0) library = 0;  // the base workspace resolves in the base library
  // Remembers the latest reason why a library entry of this name was refused. If no core function
  // matches either, a wrong argument count is reported instead of an undefined name.
  int error = kErrUndefFun;
  int detail = -1;

  if (kinds.functions) {
    // A qualifier, "::" and a name call the function of that qualifier (a
    // method of that class) whatever the arguments; a single ":" is 107.
    if (std::memchr(name, ':', strnlen(name, kSignatureNameLimit)) != nullptr) {
      const int32_t found = FindQualifiedFunction(
          ctx, name, static_cast<int32_t>(strnlen(name, kSignatureNameLimit)), library);
      if (found == kErrBadArg) return RaiseNamed(ctx, kErrBadArg, name, -1);
      if (found < 0) return RaiseNamed(ctx, kErrUndefFun, name, -1);
      out->function = found;
      out->class_id = DefinitionTable(ctx)[found].extra;
      return kOk;
    }
    // The dispatching argument: the first object, replaced by a later
    // argument of a superior class.
    int32_t candidate = 0;
    // Counted from the left, unlike stack depths; n - 1 - chosen turns it back into a depth for
    // the parent search.
    int chosen = -1;
    for (int arg = 0; arg < n; ++arg) {
      const int32_t cls = ValueClassId(ctx, n - 1 - arg);
      if (cls == 0) continue;
      // A later object must be strictly superior to take over, so among unrelated classes the
      // leftmost object wins. For arguments of classes A and B, B takes over if a precedence entry
      // puts it above A.
      if (candidate == 0 || IsClassSuperior(ctx, cls, candidate)) {
        candidate = cls;
        chosen = arg;
      }
    }
    if (candidate != 0) {
      int32_t found = FindMethod(ctx, name, candidate, library);
      int32_t foundClass = candidate;
      // The object's own class goes before its parents. If both searches find nothing, resolution
      // falls through to an ordinary function of this name.
      if (found < 0) {
        const int rc = FindParentMethod(ctx, name, n - 1 - chosen, library, &found, &foundClass);
        if (rc != kOk) return rc;
      }
      if (found >= 0) {
        out->function = found;
        out->class_id = foundClass;
        return kOk;
      }
    }
    // A class constructor found by its name runs in its class's context.
    int32_t qualifier = 0;
    const int32_t found =
        FindFunction(ctx, name, kSignatureNameLimit, nullptr, 0, library, true, &qualifier);
    if (found >= 0) {
      out->function = found;
      out->class_id = qualifier;
      return kOk;
    }
  }

  if (kinds.library) {
    // An argument of a library type restricts the search to entries of that type; without one,
    // entries bound to a type are passed over.
    const int32_t typeId = FirstLibraryTypeArgument(ctx, n);
    // The name's first eight bytes (its end included when shorter) tell
    // nearly every other entry apart in one comparison.
    const size_t length = strnlen(name, kLibraryNameBytes);
    // For sin, length is 3 and lead is 4, so the mask covers the three letters and the zero after
    // them, and an entry sinh is rejected at its fourth byte. Names of eight or more characters
    // compare eight bytes. The mask relies on little-endian storage, where the first characters
    // are the low bytes.
    const size_t lead = std::min<size_t>(length + 1, 8);
    uint64_t want = 0;
    std::memcpy(&want, name, std::min(lead, length));
    const uint64_t mask = lead == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * lead)) - 1;
    WorkStepTally compared(ctx);  // each name compared whole is a step
    const LibraryRecord* records = GetLibraryRecords(ctx);
    // Counts through the tables of the records as if they were one, because the opcode is derived
    // from this position. Skipped entries must count too, hence the increment in the loop header:
    // after a first record of 10 entries, entry 2 of the second has index 12.
    int32_t index = 0;
    for (int32_t rec = 0; records != nullptr && rec < ctx->library_count; ++rec) {
      const LibraryEntry* table = GetRecordTable(ctx, records[rec]);
      for (int32_t i = 0; i < records[rec].count; ++i, ++index) {
        const LibraryEntry& e = table[i];
        uint64_t head = 0;
        std::memcpy(&head, e.name, 8);
        if (((head ^ want) & mask) != 0) continue;
        const bool eligible = typeId == 0 ? e.aux <= 0 : LibraryTypeId(rec, e.aux) == typeId;
        if (!eligible) continue;
        compared.Step();
        if (std::strncmp(e.name, name, kLibraryNameBytes) != 0) continue;
        // A count mismatch does not end the search, since a later entry of the same name may
        // accept these arguments. A maximum of kAnyCount or more means no upper limit.
        if (n < e.min_inputs || (e.max_inputs < kAnyCount && n > e.max_inputs)) {
          error = kErrIncorrectNargin;
          detail = n;
          continue;
        }
        if (r < 0 || (r >= e.min_outputs && (r <= e.max_outputs || e.max_outputs >= kAnyCount))) {
          // This points into the library's own table and is not a copy.
          out->entry = &e;
          out->opcode = kFirstLibraryOpcode + index;
          return kOk;
        }
        error = kErrIncorrectNargout;
        detail = r;
      }
    }
  }

  // By now error is either the undefined-function default or the count mismatch noted in the
  // library pass.
  if (!kinds.core) return RaiseNamed(ctx, error, name, detail);
  const CoreFunctionEntry* core = FindCoreFunction(name);
  if (core == nullptr) return RaiseNamed(ctx, error, name, detail);
  // Set before the counts are checked, so it is filled in even when the result is a count error.
  out->core = core;
  if (!CoreCountFits(core->inputs, n)) return kErrIncorrectNargin;
  if (r >= 0 && !CoreCountFits(core->outputs, r)) return kErrIncorrectNargout;
  return kOk;
}

// An unknown name is no error here: the result is kOk with a null block, and callers must test the
// pointer. A function without code is compiled first.
int GetUserFunctionBlock(EngineContext* ctx, const char* name, int32_t library,
                         const uint16_t** out_block) {
  *out_block = nullptr;
  const int32_t index = FindQualifiedFunction(
      ctx, name, static_cast<int32_t>(strnlen(name, kSignatureNameLimit)), library < 0 ? 0 : library);
  if (index < 0) return kOk;
  if (const int rc = EnsureCompiled(ctx, index); rc != kOk) return rc;
  *out_block = BlockOf(ctx, DefinitionTable(ctx)[index]);
  return kOk;
}

// Looks for a user function, then a library built-in, then a core function. There are no arguments
// to dispatch on, so a class method is reached only through a qualifier. Null output pointers are
// skipped, and nothing is written unless the lookup succeeds.
int GetFunctionSignature(EngineContext* ctx, const char* name, const char* qualifier,
                         int32_t library, bool search_used, int* out_max_inputs, int* out_max_outputs,
                         bool* out_var_inputs, bool* out_named_args, bool* out_var_outputs) {
  if (library < 0) library = 0;
  int maxIn = 0, maxOut = 0;
  bool varIn = false, named = false, varOut = false;
  const int32_t nameLength = static_cast<int32_t>(strnlen(name, kSignatureNameLimit));
  const int32_t index =
      qualifier != nullptr
          ? FindFunction(ctx, name, nameLength, qualifier,
                         static_cast<int32_t>(strnlen(qualifier, kSignatureNameLimit)), library,
                         search_used, nullptr)
          : FindQualifiedFunction(ctx, name, nameLength, library);
  if (index == kErrBadArg) return kErrBadArg;
  const LibraryEntry* entry = nullptr;
  const CoreFunctionEntry* core = nullptr;
  if (index >= 0) {
    const int rc = EnsureCompiled(ctx, index);
    if (rc != kOk) return rc;
    const uint16_t* block = BlockOf(ctx, DefinitionTable(ctx)[index]);
    // The block words are unsigned, and the cast restores the sign of a negative stored count.
    maxIn = static_cast<int16_t>(block[kBlockNarginWord]);
    maxOut = static_cast<int16_t>(block[kBlockNargoutWord]);
    varIn = (block[kBlockFlagsWord] & kBlockVarargin) != 0;
    named = (block[kBlockFlagsWord] & kBlockNamedargin) != 0;
    varOut = (block[kBlockFlagsWord] & kBlockVarargout) != 0;
  } else if (int32_t at = 0; (entry = FindBuiltin(ctx, name, nullptr, 0, &at)) != nullptr) {
    maxIn = entry->max_inputs;
    maxOut = entry->max_outputs;
    // Both sentinel counts mean a variable input list. The maximum handed out is then the sentinel
    // itself, so callers should look at the flag before using the number.
    varIn = entry->max_inputs == kAnyCount || entry->max_inputs == kAnyNamedCount;
    named = entry->max_inputs == kAnyNamedCount;
    varOut = entry->max_outputs >= kAnyCount;
  } else if ((core = FindCoreFunction(name)) != nullptr) {
    // The flags follow the specs: a variable spec with no upper limit.
    auto maximum = [](uint32_t spec) {
      return SpecIsVariable(spec) && SpecMaximum(spec) == static_cast<int>(kSpecNoLimit)
                 ? kUnlimitedCoreCount
                 : SpecMaximum(spec);
    };
    maxIn = maximum(core->inputs);
    maxOut = maximum(core->outputs);
    varIn = maxIn == kUnlimitedCoreCount;
    named = (core->inputs & kSpecNamedArgs) != 0;
    varOut = maxOut == kUnlimitedCoreCount;
  } else {
    return RaiseNamed(ctx, kErrUndefFunOrVar, name, -1);
  }
  if (out_max_inputs) *out_max_inputs = maxIn;
  if (out_max_outputs) *out_max_outputs = maxOut;
  if (out_var_inputs) *out_var_inputs = varIn;
  if (out_named_args) *out_named_args = named;
  if (out_var_outputs) *out_var_outputs = varOut;
  return kOk;
}

// Pushes a frame for a compiled definition over the n arguments already on the stack and moves the
// code position to its first instruction. The loop continues there when this returns kOk.
int EnterUserFunction(EngineContext* ctx, int32_t index, int32_t class_id, int n, int r,
                      bool save_caller) {
  // Copied first, because the code position is overwritten below while the frame needs the place
  // to return to.
  const CodePosition caller = ctx->code_position;
  int rc = EnsureCompiled(ctx, index);
  if (rc != kOk) return rc;
  const DefinitionEntry& e = DefinitionTable(ctx)[index];
  const uint16_t* block = BlockOf(ctx, e);
  rc = PushCallFrame(ctx, save_caller ? &caller : nullptr, block, EntryLibrary(e), class_id, r, n);
  if (rc != kOk) {
    // After a failed push there is no frame to run in, so the position is cleared and does not
    // keep pointing at code.
    ctx->code_position.region = kCodeRegionNone;
    return rc;
  }
  const uint16_t flags = block[kBlockFlagsWord];
  int32_t* f = CurrentFrame(ctx);
  // The pushed frame already has a sandbox word, and the block's flags are combined with it. This
  // must follow the push, when CurrentFrame is the callee's.
  f[kFrameSandbox] = BlockSandboxWord(flags, f[kFrameSandbox]);
  ctx->code_position.region = kCodeRegionCodeArea;
  ctx->code_position.data_only = 0;
  // The position counts bytes while the code area counts 16-bit words: a first instruction at word
  // 1020 gives offset 2040.
  ctx->code_position.offset =
      static_cast<uint32_t>(2 * BlockCodeStart(ctx, DefinitionTable(ctx)[index].code));
  return kOk;
}

// A remembered answer returns at once; otherwise the name is looked up and stored for next time.
// The result is -1 when there is no such function.
int32_t CachedUserFunction(EngineContext* ctx, int32_t name_id, int32_t library, int32_t* class_id) {
  if (int32_t function = -1; RememberedUserFunction(ctx, name_id, library, &function, class_id))
    return function;
  if (library < 0) library = 0;
  // The cached answers depend on the set of functions, the number of definitions and the
  // visibility of hidden code. If one of these has changed the whole cache is emptied, since a
  // single entry does not show whether it is still right.
  if (ctx->call_cache_generation != ctx->function_generation ||
      ctx->call_cache_definitions != ctx->definition_count ||
      ctx->call_cache_hidden != ctx->show_hidden_code) {
    for (CallCacheEntry& c : ctx->call_cache) c = CallCacheEntry{};
    ctx->call_cache_generation = ctx->function_generation;
    ctx->call_cache_definitions = ctx->definition_count;
    ctx->call_cache_hidden = ctx->show_hidden_code;
  }
  CallCacheEntry& c = CallCacheSlot(ctx, name_id, library);
  // The name as a call site holds it, cut to the longest callee name.
  const char* text = nullptr;
  int32_t length = 0;
  if (NameText(ctx, name_id, &text, &length) != kOk) return -1;
  int32_t qualifier = 0;
  const int32_t found = FindFunction(ctx, text, std::min(length, kMaxCalleeNameLength), nullptr, 0,
                                     library, true, &qualifier);
  // A miss is stored as well, with function -1 and class 0, so a name that is no user function is
  // not searched again while the cache stays valid. Whatever other name held this slot is
  // replaced.
  c = CallCacheEntry{name_id, library, found, found >= 0 ? qualifier : 0};
  *class_id = c.class_id;
  return c.function;
}

// Resolves name for the top n values and prepares its call. A negative r stands for a statement
// that asks for no particular number of outputs.
int SetUpCallByName(EngineContext* ctx, const char* name, int32_t library, int n, int r,
                    bool user_only, bool builtins_only, bool save_caller) {
  ResolvedCallee callee;
  ResolveKinds kinds;
  kinds.functions = !builtins_only;
  // The output count is passed as unchecked, because a difference is settled below: missing
  // outputs are requested and discarded, and too many give kErrTooManyArgout.
  int rc = ResolveCallee(ctx, name, library, n, -1, kinds, &callee);
  if (rc != kOk) return rc;
  if (callee.function >= 0)
    return EnterUserFunction(ctx, callee.function, callee.class_id, n, r, save_caller);
  const CodePosition caller = ctx->code_position;
  if (user_only) return RaiseNamed(ctx, kErrUndefFunOrVar, name, -1);

  // A built-in: the outputs asked of it, and those discarded afterwards.
  int asked = 0;
  int discard = 0;
  bool variableInputs = true;
  bool variableOutputs = true;
  int16_t opcode = 0;
  if (callee.entry != nullptr) {
    const LibraryEntry& e = *callee.entry;
    // A statement call asks for one output if the built-in has to produce at least one, and
    // otherwise for none.
    asked = r >= 0 ? r : (e.min_outputs > 0 ? 1 : 0);
    if (e.max_outputs < kAnyCount && asked > e.max_outputs) return kErrTooManyArgout;
    // With a minimum of 2 and r = 1, asked is 1 and discard is 1: the stub requests two results
    // and the frame keeps one.
    if (asked < e.min_outputs) discard = e.min_outputs - asked;
    opcode = static_cast<int16_t>(callee.opcode);
  } else if (callee.core != nullptr) {
    const CoreFunctionEntry& c = *callee.core;
    asked = r >= 0 ? r : (SpecMinimum(c.outputs) > 0 ? 1 : 0);
    const int hi = SpecMaximum(c.outputs);
    if (SpecIsVariable(c.outputs) && hi == static_cast<int>(kSpecNoLimit)) {
      if (asked < SpecMinimum(c.outputs)) discard = SpecMinimum(c.outputs) - asked;
    } else {
      if (asked > hi) return kErrTooManyArgout;
      if (asked < SpecMinimum(c.outputs)) discard = SpecMinimum(c.outputs) - asked;
    }
    // A core function with fixed counts has no count operands in its instruction, so the stub must
    // leave them out.
    variableInputs = SpecIsVariable(c.inputs);
    variableOutputs = SpecIsVariable(c.outputs);
    opcode = c.opcode;
  } else {
    return RaiseNamed(ctx, kErrUndefFunOrVar, name, -1);
  }
  // The stub carries the input count in one 16-bit operand word, and a
  // negative count means a resumed call: more inputs than it holds (from an
  // expanded list such as c{:}) cannot be passed.
  if (variableInputs && n > INT16_MAX) return RaiseNamed(ctx, kErrTooManyArgin, name, -1);

  // The stub: opcode, counts, a void result for a statement that asks for
  // none, and the end of the frame. Outputs beyond those asked for lie below
  // the first ones (first result on top), so the frame's end, which keeps
  // the top results, discards them; popping them would drop the first ones.
  int16_t stub[8];
  // The eight words must hold the opcode, its operands, the optional void and the frame end, which
  // leaves room for five operands at most.
  int words = 0;
  stub[words++] = opcode;
  int operands = 0;
  if (variableInputs) stub[words++] = static_cast<int16_t>(n), ++operands;
  if (variableOutputs) stub[words++] = static_cast<int16_t>(asked + discard), ++operands;
  if (callee.core != nullptr) {
    // Operands the call does not use are zero-filled up to the number the opcode table gives.
    // Without them the frame end would be decoded as an operand.
    for (; operands < static_cast<int>(kOpcodeTable[opcode].count); ++operands) stub[words++] = 0;
  }
  // The frame below is pushed with one result when r is negative, and this void supplies it if the
  // built-in returns nothing.
  if (r < 0 && asked == 0) stub[words++] = OpPushVoid;
  stub[words++] = OpLeaveFrame;
  // Rounds the stub up to whole 8-byte words: five instruction words are 10 bytes and take (10 +
  // 7) / 8 = 2.
  const uint32_t stubWords = static_cast<uint32_t>((words * 2 + 7) / 8);

  // Room is checked before the frame is pushed, so running out here returns with no frame to undo.
  rc = CheckDataRoom(ctx, 4 + discard, false);
  if (rc == kOk && CheckDataRoom(ctx, stubWords, false) != kOk) rc = kErrDataOverflow;
  if (rc == kOk) rc = CheckDescriptorRoom(ctx, 3, false);
  if (rc != kOk) return rc;
  rc =
      PushCallFrame(ctx, save_caller ? &caller : nullptr, nullptr, library, 0, r < 0 ? 1 : asked, n);
  if (rc != kOk) {
    ctx->code_position.region = kCodeRegionNone;
    return rc;
  }
  rc = CheckPushRoom(ctx, kDescriptorWords, stubWords, false);
  if (rc != kOk) {
    ctx->code_position.region = kCodeRegionNone;
    return rc;
  }
  uint64_t* data = AppendValue(ctx, 0, stubWords, stubWords);
  // Clears the padding behind the last instruction, which the copy does not reach.
  std::memset(data, 0, 8 * stubWords);
  std::memcpy(data, stub, 2 * static_cast<size_t>(words));
  // Moves the stub from the top to just below the n arguments, so that the built-in finds its
  // inputs on top of the stack.
  RotateValues(ctx, n + 1, n);
  ctx->code_position.region = kCodeRegionDataStack;
  ctx->code_position.data_only = 0;
  // Taken after the rotation, when the stub is at depth n. The index counts 8-byte words and the
  // position counts bytes.
  ctx->code_position.offset = static_cast<uint32_t>(8 * ValueDataIndex(ctx, n));
  // A stub has no source line, so the error position is reset.
  ctx->error_line = 0;
  ctx->error_function = -1;
  return kOk;
}

// Replaces the record at depth by the value bound in it and returns the callee name separately.
// The number of stack values is unchanged. The name buffer needs kMaxCalleeNameLength + 1 bytes.
int UnpackCallRecord(EngineContext* ctx, int32_t depth, char* out_name, int32_t* out_name_id) {
  if (BlockKindAt(ctx, depth) != kBlockCallRecord) return kErrIllegal;
  if (depth > 0) RotateValues(ctx, depth + 1, 1);
  ValueDescriptor d = ReadDescriptor(ctx, 0);
  // Relabelling the block as a list container lets UnpackList spread its elements over the stack.
  d.flags = kFlagContainer;
  d.aux = kContainerList;
  WriteDescriptor(ctx, 0, d);
  int32_t count = 0;
  int rc = UnpackList(ctx, &count);
  if (rc != kOk) return rc;
  uint32_t word = 0;
  // A well-formed record has two elements, the bound value and on top of it a marker carrying the
  // name id. Otherwise the spread elements are dropped before the error is returned.
  if (count != 2 || !GetPayloadMarker(ctx, 0, &word)) {
    DropValues(ctx, 0, count);
    return kErrIllegal;
  }
  PopValue(ctx);
  const int32_t id = static_cast<int32_t>(word);
  const char* text = nullptr;
  int32_t length = 0;
  rc = NameText(ctx, id, &text, &length);
  if (rc != kOk) return kErrIllegal;
  if (length > kMaxCalleeNameLength) length = kMaxCalleeNameLength;
  std::memcpy(out_name, text, static_cast<size_t>(length));
  out_name[length] = 0;
  if (out_name_id) *out_name_id = id;
  // Puts the bound value back where the record was, below the values that had been above it.
  if (depth > 0) RotateValues(ctx, depth + 1, depth);
  return kOk;
}

namespace {

// Points the code position at the code of the inline function whose block
// lies just above the arguments of the frame just pushed.
void EnterInlineFunctionCode(EngineContext* ctx) {
  // The function block is the deepest value of the new frame, so its depth is the number of values
  // from the frame's start upwards, less one.
  const int32_t fn_depth = ValuesAbove(ctx, FrameValuesStart(ctx, ctx->current_frame)) - 1;
  int16_t header[kBlockHeaderWords + 1];
  // The block proper begins two bytes into the value. The header is copied to a local array
  // because that address need not be suitably aligned for direct reads.
  std::memcpy(header, ValueBytes(ctx, fn_depth) + 2, sizeof header);
  ctx->code_position.region = kCodeRegionDataStack;
  ctx->code_position.data_only = 0;
  // Adds the two skipped bytes and the code start in words: a value at index 50 with code starting
  // at word 12 gives 400 + 2 + 24 = 426.
  ctx->code_position.offset = static_cast<uint32_t>(8 * ValueDataIndex(ctx, fn_depth) + 2 +
                                                    2 * FunctionBlockCodeStart(header));
}

}  // namespace

namespace {

// Whether name, called from library with n inputs, is a trusted user function.
bool CalleeIsTrusted(EngineContext* ctx, const char* name, int32_t library, int n) {
  // Resolves with the arguments in place, so a class method is judged by its own flag. Built-ins
  // and names that fail to resolve or compile give false. The check can compile the function as a
  // side effect.
  ResolvedCallee callee;
  if (ResolveCallee(ctx, name, library, n, -1, ResolveKinds{}, &callee) != kOk) return false;
  if (callee.function < 0 || EnsureCompiled(ctx, callee.function) != kOk) return false;
  return (BlockOf(ctx, DefinitionTable(ctx)[callee.function])[kBlockFlagsWord] & kBlockTrusted) != 0;
}

// SetUpCallByName for the function a reference names. A reference made by
// sandboxed code calls its function sandboxed wherever it is called, from a
// trusted function too, unless that function is itself trusted.
int SetUpReferenceCall(EngineContext* ctx, const char* name, int32_t library, int n, int r,
                       bool save_caller, bool sandboxed) {
  // Must be evaluated before the call is set up, while the arguments are still the top n values of
  // the stack.
  const bool trusted = sandboxed && CalleeIsTrusted(ctx, name, library, n);
  const int rc = SetUpCallByName(ctx, name, library, n, r, false, false, save_caller);
  // Set after the call is prepared, because only then is the current frame the callee's.
  if (rc == kOk && sandboxed && !trusted) CurrentFrame(ctx)[kFrameSandbox] = 1;
  return rc;
}

}  // namespace

// Here k counts the function value together with its arguments, so the value lies deepest at k - 1
// and the call has k - 1 inputs. With builtins_only the block kinds are not considered and the
// value must be a name.
int SetUpFunctionValueCall(EngineContext* ctx, bool builtins_only, int32_t library, int k, int r,
                           bool save_caller) {
  if (k < 1) return kErrTooFewArgin;
  const int32_t f = k - 1;
  // g() of a variable (or s.f(), c{1}()) compiles to feval of a reference
  // to the stored value: the call needs the value itself.
  if (IsVarRefValue(ReadDescriptor(ctx, f))) {
    // The reference is brought to the top, replaced by its value and moved back. For k = 3, the
    // value from depth 2 goes to the top and then returns below the two arguments.
    RotateValues(ctx, k, 1);
    if (const int e = DereferenceTop(ctx); e != 0) return e;
    RotateValues(ctx, k, k - 1);
  }
  char name[kMaxCalleeNameLength + 1];
  if (!builtins_only) {
    const uint32_t kind = BlockKindAt(ctx, f);
    if (kind == kBlockInlineFunction) {
      const CodePosition caller = ctx->code_position;
      // The inline function stays on the stack, since its code runs from there; the frame counts
      // the k - 1 values above it as inputs.
      int rc = PushCallFrame(ctx, save_caller ? &caller : nullptr, nullptr, library, 0, r, k - 1,
                             FrameEntry::kInline);
      if (rc != kOk) {
        ctx->code_position.region = kCodeRegionNone;
        return rc;
      }
      EnterInlineFunctionCode(ctx);
      return kOk;
    }
    if (kind == kBlockFunctionRef) {
      int32_t refLibrary = 0;
      bool sandboxed = false;
      int rc = ReadFunctionRef(ctx, f, name, &refLibrary, &sandboxed);
      if (rc != kOk) return rc;
      // The name has been copied out, so the reference can go, leaving the arguments as the top k
      // - 1 values. The call uses the library stored in the reference and not the caller's.
      DropValues(ctx, k - 1, 1);
      return SetUpReferenceCall(ctx, name, refLibrary, k - 1, r, save_caller, sandboxed);
    }
    if (kind == kBlockCallRecord) {
      int rc = UnpackCallRecord(ctx, f, name, nullptr);
      if (rc != kOk) return rc;
      // The value bound in the record has taken the record's place and counts as the first
      // argument, hence k inputs and not k - 1.
      return SetUpCallByName(ctx, name, library, k, r, false, false, save_caller);
    }
  }
  int rc = ReadCalleeName(ctx, f, name, kErrFunNotFound);
  if (rc == kErrWrongType) rc = kErrWrongType46;
  if (rc != kOk) return rc;
  DropValues(ctx, k - 1, 1);
  return SetUpCallByName(ctx, name, library, k - 1, r, false, builtins_only, save_caller);
}

// Reads the function value without removing it, so the stack is ready for the real call
// afterwards. As above, k includes the function value.
bool FunctionValueCallIsTrusted(EngineContext* ctx, int32_t library, int k) {
  if (k < 1) return false;
  const int32_t f = k - 1;
  char name[kMaxCalleeNameLength + 1];
  const uint32_t kind = BlockKindAt(ctx, f);
  if (kind == kBlockFunctionRef) {
    int32_t refLibrary = 0;
    return ReadFunctionRef(ctx, f, name, &refLibrary) == kOk &&
           CalleeIsTrusted(ctx, name, refLibrary, k - 1);
  }
  // These kinds name no function that could be checked without changing the stack, so the answer
  // is false.
  if (kind == kBlockInlineFunction || kind == kBlockCallRecord ||
      IsVarRefValue(ReadDescriptor(ctx, f)))
    return false;
  return ReadCalleeName(ctx, f, name, kErrFunNotFound) == kOk &&
         CalleeIsTrusted(ctx, name, library, k - 1);
}

// Unlike SetUpFunctionValueCall, the function value stays on the stack at depth f, so native code
// can call it repeatedly. The n arguments must be on top.
int CallFunctionValue(EngineContext* ctx, int32_t f, int n, int r, bool reenter) {
  // Polled for each call, so a native routine that calls a function in a loop can be interrupted.
  if (PollInterrupt(ctx)) return kErrHalted;
  const int32_t library = GetCurrentLibrary(ctx);
  char name[kMaxCalleeNameLength + 1];
  const uint32_t kind = BlockKindAt(ctx, f);
  if (kind == kBlockInlineFunction) {
    // The frame needs the code below its own arguments, so a copy is made and rotated under them;
    // the original is kept for the next call.
    int rc = CopyValues(ctx, f, 1);
    if (rc != kOk) return rc;
    RotateValues(ctx, n + 1, n);
    const CodePosition caller = ctx->code_position;
    rc = PushCallFrame(ctx, &caller, nullptr, library, 0, r, n, FrameEntry::kInline | FrameEntry::kResume);
    if (rc != kOk) {
      ctx->code_position.region = kCodeRegionNone;
      return rc;
    }
    EnterInlineFunctionCode(ctx);
    return kOk;
  }
  if (kind == kBlockFunctionRef) {
    int32_t refLibrary = 0;
    bool sandboxed = false;
    int rc = ReadFunctionRef(ctx, f, name, &refLibrary, &sandboxed);
    if (rc != kOk) return rc;
    rc = SetUpReferenceCall(ctx, name, refLibrary, n, r, true, sandboxed);
    if (rc == kOk && reenter) CurrentFrame(ctx)[kFrameResume] |= 1;
    return rc;
  }
  int rc = ReadCalleeName(ctx, f, name, kErrFunNotFound);
  if (rc != kOk) return rc;
  rc = SetUpCallByName(ctx, name, library, n, r, false, false, true);
  if (rc == kOk) CurrentFrame(ctx)[kFrameResume] |= 1;
  return rc;
}

// Reports the declared input and output counts without calling anything. An inline function
// answers from its block header, and other values go through their name. A qualifier id of 0 means
// none.
int GetFunctionValueArgCounts(EngineContext* ctx, int32_t depth, int32_t qualifier_id,
                              int32_t library, int* out_nargin, int* out_nargout) {
  char qualifier[kMaxCalleeNameLength + 1];
  const char* q = nullptr;
  if (qualifier_id != 0) {
    const char* text = nullptr;
    int32_t length = 0;
    int rc = NameText(ctx, qualifier_id, &text, &length);
    if (rc != kOk) return rc;
    if (length > kMaxCalleeNameLength) length = kMaxCalleeNameLength;
    std::memcpy(qualifier, text, static_cast<size_t>(length));
    qualifier[length] = 0;
    q = qualifier;
  }
  char name[kMaxCalleeNameLength + 1];
  const uint32_t kind = BlockKindAt(ctx, depth);
  if (kind == kBlockInlineFunction) {
    const uint8_t* data = ValueBytes(ctx, depth);
    int16_t header[kBlockHeaderWords];
    std::memcpy(header, data + 2, sizeof header);
    *out_nargin = header[kBlockNarginWord];
    *out_nargout = header[kBlockNargoutWord];
    return kOk;
  }
  // The given library applies to plain names; a function reference replaces it with its own.
  int32_t lib = library;
  int rc = kind == kBlockFunctionRef ? ReadFunctionRef(ctx, depth, name, &lib)
                                     : ReadCalleeName(ctx, depth, name, kErrUndefFun);
  if (rc != kOk) return rc;
  return GetFunctionSignature(ctx, name, q, lib, true, out_nargin, out_nargout, nullptr, nullptr,
                              nullptr);
}

namespace {

// Collects matches for a prefix: first points at the text of the first match, and length shrinks
// to what the matches share. The text is borrowed and not terminated at length. The count is of
// offers, so a name coming from two sources counts twice.
struct Completion {
  const char* prefix;
  int32_t prefixLength;
  const char* first = nullptr;
  int32_t length = 0;
  int count = 0;
};

void Offer(Completion* c, const char* text, int32_t length) {
  if (length < c->prefixLength || std::memcmp(text, c->prefix, c->prefixLength) != 0) return;
  if (c->count++ == 0) {
    c->first = text;
    c->length = length;
    return;
  }
  // Shortens the shared part to what the new match agrees with. After plot with length 4, plot3
  // leaves 4 and plus reduces it to 2.
  int32_t common = 0;
  while (common < c->length && common < length && c->first[common] == text[common]) ++common;
  c->length = common;
}

}  // namespace

// Extends the given prefix to the longest start shared by the matching names, and returns true if
// there was exactly one match. Without a match, text and length keep their values. The new text
// may run on past length, so callers must respect the length.
bool CompleteName(EngineContext* ctx, const char** text, int32_t* length) {
  Completion c{*text, *length};
  for (const char* k = nullptr; (k = NextKeyword(k)) != nullptr;) {
    Offer(&c, k, static_cast<int32_t>(strnlen(k, kMaxCalleeNameLength)));
  }
  // Variables of the base workspace: the outermost frame.
  int32_t frame = ctx->current_frame;
  // Follows the links towards older frames until the base frame is found; a link below 1 ends the
  // walk.
  while (frame >= 0 && FrameAt(ctx, frame)[kFrameLink] >= 1 &&
         FrameAt(ctx, frame)[kFrameCallerRegion] != kBaseFrameRegion) {
    frame -= FrameAt(ctx, frame)[kFrameLink];
  }
  // Tested again because the walk can also end without reaching a base frame, in which case no
  // variables are offered.
  if (frame >= 0 && FrameAt(ctx, frame)[kFrameCallerRegion] == kBaseFrameRegion) {
    const char* names = FrameNamesPointer(ctx, frame);
    for (int32_t i = 0; names != nullptr && i < FrameAt(ctx, frame)[kFrameVariables]; ++i) {
      const char* nm = names + kFrameNameBytes * i;
      // Names fill fixed-width slots, and the bounded length also copes with one that takes up the
      // whole slot without a terminator.
      if (nm[0] != 0) Offer(&c, nm, static_cast<int32_t>(strnlen(nm, kFrameNameBytes)));
    }
  }
  for (int32_t i = 0;; ++i) {
    const int32_t id = NthNameId(ctx, i);
    // An id of 0 marks the end of the name table.
    if (id == 0) break;
    const char* nm = nullptr;
    int32_t n = 0;
    if (NameText(ctx, id, &nm, &n) == kOk) Offer(&c, nm, n);
  }
  for (int32_t i = 0;; ++i) {
    const LibraryEntry* e = GetLibraryEntryByIndex(ctx, i);
    if (e == nullptr) break;
    Offer(&c, e->name, static_cast<int32_t>(strnlen(e->name, kLibraryNameBytes)));
  }
  for (int i = 0; i < kCoreFunctionCount; ++i) {
    Offer(&c, kCoreFunctionTable[i].name,
          static_cast<int32_t>(strnlen(kCoreFunctionTable[i].name, sizeof kCoreFunctionTable[i].name)));
  }
  if (c.count > 0) {
    *text = c.first;
    *length = c.length;
  }
  return c.count == 1;
}

}  // namespace kvx
