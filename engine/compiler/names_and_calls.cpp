// Names and calls in expressions.
#include "engine/compiler/names_and_calls.h"

#include <cstring>

#include "engine/compiler/compiler_settings.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/compiler/precedence.h"
#include "engine/core/registry.h"
#include "engine/compiler/scanner.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/name_table.h"

namespace kvx {

namespace {

// EmitCallWord stores without looking at the capacity, so every emitter asks here first for the
// most words it may write.
bool HasCallRoom(const ExpressionState& s, int words) { return s.pc + words <= s.code_capacity; }
void EmitCallWord(ExpressionState& s, int word) { s.code[s.pc++] = static_cast<int16_t>(word); }

// The last stack record is never filled: with a capacity of 8 a push works at top 6 and fails at
// top 7. records_pushed stays set after the record is popped, and CompileIdentifier reads it to
// tell the first reference chain of an assignment target from later ones.
int Push(ExpressionState& s, int precedence, int kind, int ref, int count) {
  if (s.top >= s.stack_capacity - 1) return kErrTooManyNestedSubexpr;
  s.stack[s.top++] = TokenRecord{precedence, kind, ref, 0, count, 0};
  s.records_pushed = true;
  return kOk;
}

// A maximum at or above kAnyCount means no upper limit, so only the minimum counts then.
bool LibraryAcceptsInputs(const LibraryEntry& e, int n) {
  return n >= e.min_inputs && (e.max_inputs >= kAnyCount || n <= e.max_inputs);
}
// A negative n is a result count left open until the call runs; there is nothing to compare yet,
// so it passes.
bool LibraryAcceptsOutputs(const LibraryEntry& e, int n) {
  return n < 0 || (n >= e.min_outputs && (e.max_outputs >= kAnyCount || n <= e.max_outputs));
}

// Result count of a whole-expression call of a built-in with the given
// output bounds (max < 0: no maximum).
int BuiltinResultCount(ExpressionState& s, bool inner, int min_out, int max_out) {
  // A call inside a larger expression supplies one operand. value_count describes the whole
  // expression, so it is left alone here.
  if (inner) return 1;
  int n;
  // An explicit count is taken over even when it is outside the bounds; the callers compare the
  // result with them and raise the error.
  if (s.wanted >= 1) n = s.wanted;
  else if (!s.statement) n = min_out >= 1 ? 1 : 0;
  else n = min_out >= 1 ? 1 : (max_out == 0 ? 0 : -1);
  // An open count (-1) is recorded as one value. As a statement with no count wanted, a built-in
  // with bounds 0 to 3 returns -1 and sets 1, while one with bounds 0 to 0 returns 0 and sets 0.
  s.value_count = n < 0 ? 1 : n;
  return n;
}

// Translates the packed output spec into the convention of BuiltinResultCount, where -1 means no
// maximum.
int CoreMaxOutputs(uint32_t spec) {
  if (!SpecIsVariable(spec)) return static_cast<int>(spec);
  int m = SpecMaximum(spec);
  return m == static_cast<int>(kSpecNoLimit) ? -1 : m;
}

// The copy always ends in NUL, and a longer text is cut to kMaxIdentifierLength, so out needs room
// for one byte more than that.
void CopyName(const char* text, int length, char out[kMaxIdentifierLength + 1]) {
  int n = length < kMaxIdentifierLength ? length : kMaxIdentifierLength;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// The call carries the name's id and not the index of a definition, which is why a name that has
// no definition yet can be compiled with it too. A results word of -1 leaves the count open.
int EmitUserCall(ExpressionState& s, int32_t name_id, int count, int results) {
  if (!HasCallRoom(s, 5)) return kErrCodeOverflow;
  EmitCallWord(s, OpCallFunction);
  EmitCallWord(s, name_id);
  EmitCallWord(s, count);
  EmitCallWord(s, results);
  return kOk;
}

// Whether a user function of that name is visible in the scope.
bool FindUser(ExpressionState& s, const char* name, int32_t* name_id) {
  // Without a context or any definition there is nothing to search. *name_id is written only when
  // a function is found.
  if (!s.ctx || s.ctx->definition_count <= 0) return false;
  int32_t qualifier = 0;
  int32_t index = FindFunction(s.ctx, name, static_cast<int32_t>(std::strlen(name)), nullptr, 0, s.scope,
                               true, &qualifier);
  if (index < 0) return false;
  *name_id = DefinitionTable(s.ctx)[index].head;
  return true;
}

// Both late-binding paths ask this before they intern a name that may have no definition, and give
// kErrTooManyUserFun when the table is full.
bool DefinitionTableFull(EngineContext* ctx) {
  return ctx->definition_count >= ctx->definition_capacity;
}

// Library entry that the name resolves to: the first with aux <= 0, else
// the last one with aux > 0 (a method) in *method.
const LibraryEntry* FindLibrary(ExpressionState& s, const char* name, int32_t* index,
                                const LibraryEntry** method, int32_t* method_index) {
  *method = nullptr;
  const LibraryEntry* e = nullptr;
  int32_t i = 0;
  // Handing the previous entry back to FindBuiltin continues the search behind it, so the loop
  // walks all entries of the same name.
  while ((e = FindBuiltin(s.ctx, name, e, 0, &i)) != nullptr) {
    // An ordinary entry ends the search at once, even when a method was met before it. *method may
    // therefore be set together with a result, and the caller has to look at the result first.
    if (e->aux <= 0) {
      *index = i;
      return e;
    }
    *method = e;
    *method_index = i;
  }
  return nullptr;
}

// Whether the text from position on ends the whole body of an anonymous
// function whose record lies depth records below the top: a call there may
// give no result (the function value then gives none either).
bool EndsAnonymousBody(const ExpressionState& s, int depth, int position) {
  // depth is 0 for a call without arguments, which has pushed no record, and 1 in CloseCall, where
  // the call's own record still lies above that of the anonymous function.
  if (s.top < depth + 1 || s.stack[s.top - 1 - depth].kind != kTokAnonymousFunction) return false;
  while (position < s.end && (s.text[position] == ' ' || s.text[position] == '\t')) ++position;
  // strchr also finds the terminating NUL of its list, so a NUL in the text ends the body as well.
  return position >= s.end || std::strchr(",;)]}", s.text[position]) != nullptr;
}

// Settles the number of results before any word is written, so that a call with a wrong count
// leaves the code as it was. whole_body is tested before inner because a function without outputs
// is allowed as the entire body of an anonymous function but not as an operand.
int EmitArgumentlessCore(ExpressionState& s, const CoreFunctionEntry& c, bool inner, bool whole_body) {
  const int len = static_cast<int>(std::strlen(c.name));
  if (!SpecAccepts(c.inputs, 0)) return RaiseCompileError(s.ctx, kErrIncorrectNargin, 0, c.name, len);
  int results;
  if (whole_body && CoreMaxOutputs(c.outputs) == 0) {
    results = 0;
  } else if (inner) {
    if (!SpecAccepts(c.outputs, 1)) return RaiseCompileError(s.ctx, kErrIncorrectNargout, 1, c.name, len);
    results = 1;
  } else if (SpecAccepts(c.outputs, s.wanted)) {
    results = s.wanted;
  } else if (s.wanted != 0) {
    // An explicitly wanted count that the function cannot give is an error. Only a wanted count of
    // 0 goes on to the next case, where a function that must return something gets one result.
    return RaiseCompileError(s.ctx, kErrIncorrectNargout, s.wanted, c.name, len);
  } else if (SpecAccepts(c.outputs, 1)) {
    results = 1;
  } else {
    return RaiseCompileError(s.ctx, kErrIncorrectNargout, s.wanted, c.name, len);
  }
  if (!inner && !whole_body) s.value_count = results;
  if (!HasCallRoom(s, 3)) return kErrCodeOverflow;
  EmitCallWord(s, c.opcode);
  // Count words follow the opcode only where the spec leaves a choice; a fixed count is implied by
  // the opcode. The instruction is thus one to three words long, and a reader of the code must
  // know the specs to step over it.
  if (SpecIsVariable(c.inputs)) EmitCallWord(s, 0);
  if (SpecIsVariable(c.outputs)) EmitCallWord(s, results);
  NotifyCompileListener(s.ctx, 'c', 0, results, c.name, len);
  return kOk;
}

// arguments is 0 for a plain call and 1 when a generic-function hook took the name, which has then
// already been emitted as a text literal.
int EmitArgumentlessLibrary(ExpressionState& s, const LibraryEntry& e, int32_t index, bool inner,
                            bool whole_body, int arguments) {
  const int len = static_cast<int>(strnlen(e.name, kLibraryNameBytes));
  if (e.min_inputs > arguments) return RaiseCompileError(s.ctx, kErrIncorrectNargin, arguments, e.name, len);
  // The library marks "no maximum" with kAnyCount or more, BuiltinResultCount with a negative
  // number, hence the conversion.
  int results = BuiltinResultCount(s, inner, e.min_outputs, e.max_outputs >= kAnyCount ? -1 : e.max_outputs);
  if (whole_body && e.max_outputs == 0) results = 0;
  if (results >= 0 && (results < e.min_outputs || (e.max_outputs < kAnyCount && results > e.max_outputs)))
    return RaiseCompileError(s.ctx, kErrIncorrectNargout, results, e.name, len);
  if (!HasCallRoom(s, 3)) return kErrCodeOverflow;
  // The entry's index is part of the opcode itself. Unlike core calls, library calls carry both
  // count words every time.
  EmitCallWord(s, kFirstLibraryOpcode + index);
  EmitCallWord(s, arguments);
  EmitCallWord(s, results);
  NotifyCompileListener(s.ctx, 'c', arguments, results, e.name, len);
  return kOk;
}

}  // namespace

// A fixed spec is compared by its low seven bits only, so higher bits do not disturb the count. A
// variable spec gives a range whose maximum may be kSpecNoLimit.
bool SpecAccepts(uint32_t spec, int count) {
  if (!SpecIsVariable(spec)) return count == static_cast<int>(spec & 0x7F);
  int max = SpecMaximum(spec);
  return count >= SpecMinimum(spec) && (max == static_cast<int>(kSpecNoLimit) || count <= max);
}

// The outputs of a user function are not consulted here. With wanted 3 the result is 3; with
// wanted 0 a statement gets -1 (open, recorded as one value) and any other expression 0.
int UserResultCount(ExpressionState& s, bool inner) {
  if (inner) return 1;
  if (s.wanted >= 1) {
    s.value_count = s.wanted;
    return s.wanted;
  }
  s.value_count = s.statement ? 1 : 0;
  return s.statement ? -1 : 0;
}

int FindVariableSlot(EngineContext* ctx, const char* names, int count, const char* ident, int remaining,
                     int* length) {
  int n = 0;
  while (n < remaining && IsIdentChar(ident[n])) ++n;
  // The length is reported even when the name is not found, so a caller can step over the
  // identifier either way.
  if (length) *length = n;
  // A name longer than a table entry cannot be in the table, and the lookup compares n bytes of an
  // entry, so it must not see such a name.
  if (!names || n > kVariableNameBytes) return -1;
  return LookUpVariableName(ctx, names, count, ident, n);
}

// Searches the parameter lists of the enclosing anonymous functions from the innermost outwards,
// reading them again from the source text. Returns -2 for a match, whichever parameter it is, and
// -1 for none, so both differ from a real slot.
int FindAnonymousParameter(const TokenRecord* stack, int top, const char* text, const char* ident,
                           int remaining, int* length, bool include_innermost) {
  int n = 0;
  while (n < remaining && IsIdentChar(ident[n])) ++n;
  if (length) *length = n;
  bool skipped = include_innermost;
  for (int i = top - 1; i >= 0; --i) {
    if (stack[i].kind != kTokAnonymousFunction) continue;
    // Without include_innermost the first anonymous function met is passed over and only those
    // around it are searched.
    if (!skipped) {
      skipped = true;
      continue;
    }
    // ref is the text position of the first parameter. For "x,y)" the loop compares x, steps over
    // the comma, compares y and stops at the parenthesis. Anything but a comma directly after a
    // name ends the list, a blank included.
    for (int p = stack[i].ref;;) {
      int q = p;
      while (IsIdentChar(text[q])) ++q;
      // The test n > 0 keeps an empty identifier from matching an empty parameter list.
      if (q - p == n && n > 0 && std::memcmp(text + p, ident, n) == 0) return -2;
      if (text[q] != ',') break;
      p = q + 1;
    }
  }
  return -1;
}

// Turns a pending call into one made by name at run time, needed when an argument such as c{:} may
// expand to several values and the count is not known while compiling. User calls already hold a
// name id in ref; core and library calls hold a table index, which is replaced by the id of their
// name. Records that are no calls stay unchanged.
int MakeCallExpandable(ExpressionState& s, int record_index) {
  TokenRecord& r = s.stack[record_index];
  if (r.kind == kTokUserCall) {
    r.kind = kTokExpandingCall;
    return kOk;
  }
  const char* name = nullptr;
  if (r.kind == kTokCoreCall) {
    name = kCoreFunctionTable[r.ref].name;
  } else if (r.kind == kTokLibraryCall || r.kind == kTokLibraryCallNamed) {
    const LibraryEntry* e = GetLibraryEntryByIndex(s.ctx, r.ref);
    if (!e) return kErrUndefFun;
    name = e->name;
  } else {
    return kOk;
  }
  int32_t id = 0;
  int n = static_cast<int>(strnlen(name, kMaxIdentifierLength));
  if (int e = InternName(s.ctx, name, n, kMaxIdentifierLength, &id)) return e;
  // kind and ref change together, and only after the name was interned, because CloseCall reads
  // ref according to kind.
  r.kind = kTokExpandingCall;
  r.ref = id;
  return kOk;
}

// Resolves one identifier; the first of the numbered cases that matches wins, so a variable hides
// any function of its name. An opened call pushes a record that CloseCall later completes, and
// leaves operand_expected alone because an argument comes next. A finished operand clears it.
int CompileIdentifier(ExpressionState& s) {
  const char* t = s.text;
  const char* ident = t + s.pos;
  int n = 0;
  while (s.pos + n < s.end && IsIdentChar(ident[n])) ++n;
  // Checked before CopyName, which would otherwise cut the name and let it match a shorter one.
  if (n > kMaxIdentifierLength) return RaiseCompileError(s.ctx, kErrNameTooLong, -1, ident, n);
  const int after = s.pos + n;
  const unsigned char follow = after < s.end ? t[after] : 0;
  TokenRecord* top = s.top > 0 ? &s.stack[s.top - 1] : nullptr;
  char name[kMaxIdentifierLength + 1];
  CopyName(ident, n, name);

  // 1. Named argument.
  if (follow == '=' && after + 1 < s.end && t[after + 1] != '=' && top) {
    // Only these records can take name=value. For a core call the input spec decides.
    bool accepts = top->kind == kTokUserCall || top->kind == kTokLibraryCallNamed ||
                   top->kind == kTokExpandingCall || top->kind == kTokCellRow ||
                   (top->kind == kTokCoreCall && (kCoreFunctionTable[top->ref].inputs & kSpecNamedArgs));
    if (accepts) {
      int32_t id = 0;
      if (int e = InternName(s.ctx, ident, n, kMaxIdentifierLength, &id)) return e;
      if (!HasCallRoom(s, 2)) return kErrCodeOverflow;
      EmitCallWord(s, OpPushNamedArg);
      EmitCallWord(s, id);
      // The name counts as an argument of its own beside its value: in f(a=3) the count goes from
      // 0 to 1 here and to 2 in CloseCall.
      ++top->count;
      s.pos = after + 1;
      return kOk;
    }
    // These calls take no named arguments, which is reported with the function's name. With any
    // other record on top the identifier is handled as an ordinary name.
    if (top->kind == kTokLibraryCall || top->kind == kTokCoreCall) {
      const char* fn = top->kind == kTokCoreCall ? kCoreFunctionTable[top->ref].name : "";
      if (top->kind == kTokLibraryCall) {
        const LibraryEntry* e = GetLibraryEntryByIndex(s.ctx, top->ref);
        if (e) fn = e->name;
      }
      return RaiseCompileError(s.ctx, kErrNamedArg, -1, fn, static_cast<int>(std::strlen(fn)));
    }
  }

  // 2. Variable or parameter of an anonymous function.
  int slot = FindVariableSlot(s.ctx, s.var_names, s.var_count, ident, s.end - s.pos, nullptr);
  if (slot < 0) slot = FindAnonymousParameter(s.stack, s.top, t, ident, s.end - s.pos, nullptr, true);
  // Compared with -1 and not with 0, since -2 stands for a parameter of an anonymous function and
  // is emitted in the place of a slot.
  if (slot != -1) {
    // A period starts a field access only before an identifier or "(", so that in a.*b the
    // variable is loaded as a plain operand.
    bool chain = follow == '(' || follow == '{' ||
                 (follow == '.' && after + 1 < s.end && (IsIdentStart(t[after + 1]) || t[after + 1] == '('));
    s.pos = after;
    s.operand_expected = false;
    NotifyCompileListener(s.ctx, 'v', 0, 1, ident, n);
    if (chain) {
      // Braces and fields may give several values, so the call around them must be able to take a
      // varying number of arguments. Indexing with "(" does not need this.
      if (!s.target_mode && (follow == '{' || follow == '.') && top)
        if (int e = MakeCallExpandable(s, s.top - 1)) return e;
      if (!HasCallRoom(s, 2)) return kErrCodeOverflow;
      // Only the first chain of a target is written to. In A(B(2)) = 1 the record pushed for A
      // sets records_pushed, so B is read.
      bool for_write = s.target_mode && !s.records_pushed;
      // Has to be noted before the emission below moves pc past the instruction.
      if (for_write && s.lone_var) *s.lone_var = s.pc;
      EmitCallWord(s, for_write ? OpPushVarRefForWrite : OpPushVarRef);
      EmitCallWord(s, slot);
      return Push(s, kPrecRefChain, for_write ? kTokRefChainForWrite : kTokRefChain, slot, 0);
    }
    // isdefined must not load its argument, which may have no value. Its opcode is emitted here
    // with the slot as operand, and isdefined_seen tells CloseCall that the call is already
    // complete.
    if (top && top->kind == kTokCoreCall && std::strcmp(kCoreFunctionTable[top->ref].name, "isdefined") == 0) {
      if (!HasCallRoom(s, 2)) return kErrCodeOverflow;
      EmitCallWord(s, kCoreFunctionTable[top->ref].opcode);
      EmitCallWord(s, slot);
      s.isdefined_seen = true;
      return kOk;
    }
    if (!HasCallRoom(s, 2)) return kErrCodeOverflow;
    if (s.lone_var && s.top == 0 && (follow == 0 || follow == ',' || follow == ')' || follow == ']'))
      *s.lone_var = s.pc;
    EmitCallWord(s, OpLoadVar);
    EmitCallWord(s, slot);
    return kOk;
  }

  // "f()" does not open a call: it is compiled like a bare f, with call_end moved past both
  // parentheses.
  const bool opens = follow == '(' && !(after + 1 < s.end && t[after + 1] == ')');
  int call_end = after;
  if (follow == '(' && !opens) call_end = after + 2;  // "()" is skipped
  // Text behind the call or a pending record makes the call an operand, which must give one value.
  auto inner_after = [&](int position) { return position < s.end || s.top > 0; };
  const bool whole_body = EndsAnonymousBody(s, 0, call_end);

  // 3. Generic-function hooks.
  {
    const LibraryEntry* e = nullptr;
    int32_t index = 0;
    // Each registered hook is offered the name in turn, and one that returns 0 takes it. This
    // comes before user functions, so a hook can claim their names too.
    while ((e = FindBuiltin(s.ctx, "+genericFun", e, 0, &index)) != nullptr) {
      if (!e->function) continue;
      auto hook = reinterpret_cast<GenericFunHook>(reinterpret_cast<void (*)()>(e->function));
      if (hook(s.ctx, ident, n, s.scope, 0, 0, 0, EntrySelector(s.ctx, *e)) != 0) continue;
      if (int err = EmitTextLiteral(s.ctx, ident, n, s.code, s.code_capacity, &s.pc)) return err;
      // A hook whose row takes the name alone resolves it to a value: a "("
      // after the name indexes that value, as it would index a variable.
      if (opens && e->max_inputs <= 1) {
        // The position stays on "(" so that the parenthesis is read next as an index into the
        // value. For the same reason the call is compiled as inner, with one result.
        s.pos = after;
        s.operand_expected = false;
        return EmitArgumentlessLibrary(s, *e, index, true, false, 1);
      }
      if (opens) {
        s.pos = after + 1;
        // The count starts at 1 for the name literal already emitted; with one argument in the
        // parentheses CloseCall arrives at 2.
        return Push(s, kPrecOpenCall, kTokLibraryCallNamed, index, 1);
      }
      s.pos = call_end;
      s.operand_expected = false;
      return EmitArgumentlessLibrary(s, *e, index, inner_after(call_end), whole_body, 1);
    }
  }

  // 4. User function.
  int32_t user_id = 0;
  // Tested before the index keywords and the built-ins, so a visible user function replaces
  // either.
  if (FindUser(s, name, &user_id)) {
    if (opens) {
      s.pos = after + 1;
      return Push(s, kPrecOpenCall, kTokUserCall, user_id, 0);
    }
    s.pos = call_end;
    s.operand_expected = false;
    NotifyCompileListener(s.ctx, 'c', 0, 0, "???", 3);
    return EmitUserCall(s, user_id, 0, UserResultCount(s, inner_after(call_end)));
  }

  // 5. Index keywords.
  static const char* const kKeywords[] = {"beginning", "end", "matrixrow", "matrixcol"};
  // k is handed on as the keyword's number, so the order of kKeywords must agree with
  // CompileIndexKeyword.
  for (int k = 0; k < 4; ++k) {
    if (std::strcmp(name, kKeywords[k]) == 0) {
      s.pos = after;
      return CompileIndexKeyword(s, k);
    }
  }

  // 6-8. Library built-ins, then core functions, then a library method.
  const LibraryEntry* method = nullptr;
  int32_t lib_index = 0, method_index = 0;
  const LibraryEntry* lib = FindLibrary(s, name, &lib_index, &method, &method_index);
  const CoreFunctionEntry* core = lib ? nullptr : FindCoreFunction(name);
  // A method entry is the last resort: it serves only when neither an ordinary library entry nor a
  // core function has the name.
  if (!lib && !core && method) {
    lib = method;
    lib_index = method_index;
  }
  if (lib) {
    if (opens) {
      s.pos = after + 1;
      return Push(s, kPrecOpenCall, lib->max_inputs == kAnyNamedCount ? kTokLibraryCallNamed : kTokLibraryCall, lib_index, 0);
    }
    s.pos = call_end;
    s.operand_expected = false;
    return EmitArgumentlessLibrary(s, *lib, lib_index, inner_after(call_end), whole_body, 0);
  }
  if (core) {
    if (opens) {
      s.pos = after + 1;
      // ref is the index into kCoreFunctionTable, from which CloseCall fetches the entry again.
      return Push(s, kPrecOpenCall, kTokCoreCall, static_cast<int>(core - kCoreFunctionTable), 0);
    }
    s.pos = call_end;
    s.operand_expected = false;
    return EmitArgumentlessCore(s, *core, inner_after(call_end), whole_body);
  }

  // 9. Nothing known.
  int32_t id = 0;
  // Without late binding an unknown name is an error, except within an anonymous function, where
  // the call is emitted with name id 0 because nothing is interned.
  if (!s.late_binding) {
    bool in_anonymous = false;
    for (int i = 0; i < s.top; ++i)
      if (s.stack[i].kind == kTokAnonymousFunction) in_anonymous = true;
    if (!in_anonymous) return RaiseCompileError(s.ctx, kErrUnknownFun, n, ident, n);
  } else {
    if (DefinitionTableFull(s.ctx)) return kErrTooManyUserFun;
    if (int e = InternName(s.ctx, ident, n, kMaxIdentifierLength, &id)) return e;
  }
  if (opens) {
    s.pos = after + 1;
    return Push(s, kPrecOpenCall, kTokUserCall, id, 0);
  }
  s.pos = call_end;
  s.operand_expected = false;
  return EmitUserCall(s, id, 0, UserResultCount(s, inner_after(call_end)));
}

// Completes the call whose record is on top, with s.pos on the closing parenthesis and the
// arguments already emitted. The record is popped only on success.
int CloseCall(ExpressionState& s) {
  TokenRecord& r = s.stack[s.top - 1];
  // No separator follows the last argument, so it is counted here. An expanding call leaves it out
  // and makes up for it when it writes its count below.
  if (r.kind != kTokExpandingCall) ++r.count;
  const int count = r.count;
  const int after = s.pos + 1;
  // Inner when text follows or other records are pending; the reference
  // chain of a variable called with no arguments (g() is feval of g) is no
  // pending record.
  const bool chainOnly = s.top == 2 && s.stack[0].kind == kTokRefChain;
  const bool inner = after < s.end || (s.top > 1 && !chainOnly);
  const bool wholeBody = EndsAnonymousBody(s, 1, after);
  if (r.kind == kTokCoreCall) {
    const CoreFunctionEntry& c = kCoreFunctionTable[r.ref];
    const int len = static_cast<int>(std::strlen(c.name));
    // A removed assertion must be the entire expression. Resetting pc to start_pc then drops the
    // code of its arguments too, so they are not evaluated.
    if (std::strcmp(c.name, "assert") == 0 && AssertionRemoval(s.ctx) && s.top == 1 && after == s.end) {
      s.pc = s.start_pc;
      --s.top;
      s.pos = after;
      s.value_count = 0;
      s.operand_expected = false;
      return kOk;
    }
    if (std::strcmp(c.name, "isdefined") == 0) {
      // The flag is set only when the argument was a plain variable or parameter. It is cleared
      // for the next isdefined, and no code is emitted as CompileIdentifier has done that.
      if (!s.isdefined_seen) return kErrBadIsDefArg;
      s.isdefined_seen = false;
      s.value_count = 1;
      --s.top;
      s.pos = after;
      s.operand_expected = false;
      NotifyCompileListener(s.ctx, 'c', 1, 1, "isdefined", 9);
      return kOk;
    }
    int results = BuiltinResultCount(s, inner, SpecMinimum(c.outputs), CoreMaxOutputs(c.outputs));
    if (wholeBody && CoreMaxOutputs(c.outputs) == 0) results = 0;
    if (!SpecAccepts(c.inputs, count)) return RaiseCompileError(s.ctx, kErrIncorrectNargin, count, c.name, len);
    // An open count is tested as one result, the number that value_count records for it.
    if (!SpecAccepts(c.outputs, results < 0 ? 1 : results))
      return RaiseCompileError(s.ctx, kErrIncorrectNargout, results, c.name, len);
    if (!HasCallRoom(s, 3)) return kErrCodeOverflow;
    EmitCallWord(s, c.opcode);
    if (SpecIsVariable(c.inputs)) EmitCallWord(s, count);
    if (SpecIsVariable(c.outputs)) EmitCallWord(s, results);
    NotifyCompileListener(s.ctx, 'c', count, results, c.name, len);
  } else if (r.kind == kTokLibraryCall || r.kind == kTokLibraryCallNamed) {
    const LibraryEntry* e = GetLibraryEntryByIndex(s.ctx, r.ref);
    if (!e) return kErrUndefFun;
    const int len = static_cast<int>(strnlen(e->name, kLibraryNameBytes));
    int results = BuiltinResultCount(s, inner, e->min_outputs, e->max_outputs >= kAnyCount ? -1 : e->max_outputs);
    if (wholeBody && e->max_outputs == 0) results = 0;
    // When the counts do not fit the library entry, the call goes to a user function of the same
    // name instead. Without late binding that function must be visible now; with it, the name is
    // interned and left to be resolved later.
    if (LibraryAcceptsInputs(*e, count) && LibraryAcceptsOutputs(*e, results)) {
      if (!HasCallRoom(s, 3)) return kErrCodeOverflow;
      EmitCallWord(s, kFirstLibraryOpcode + r.ref);
      EmitCallWord(s, count);
      EmitCallWord(s, results);
    } else {
      char name[kMaxIdentifierLength + 1];
      CopyName(e->name, len, name);
      int32_t id = 0;
      if (!s.late_binding) {
        if (!FindUser(s, name, &id)) {
          return LibraryAcceptsInputs(*e, count)
                     ? RaiseCompileError(s.ctx, kErrIncorrectNargout, results, e->name, len)
                     : RaiseCompileError(s.ctx, kErrIncorrectNargin, count, e->name, len);
        }
      } else {
        if (DefinitionTableFull(s.ctx)) return kErrTooManyUserFun;
        if (int err = InternName(s.ctx, name, static_cast<int>(std::strlen(name)), kMaxIdentifierLength, &id))
          return err;
      }
      if (int err = EmitUserCall(s, id, count, results)) return err;
    }
    NotifyCompileListener(s.ctx, 'c', count, results, e->name, len);
  } else if (r.kind == kTokUserCall) {
    if (int e = EmitUserCall(s, r.ref, count, UserResultCount(s, inner))) return e;
  } else {
    // Expanding call: the arguments, then the name (empty for feval).
    const char* text = nullptr;
    int32_t length = 0;
    if (int e = NameText(s.ctx, r.ref, &text, &length)) return e;
    // feval has its function among the arguments, so an empty value takes the place of the name.
    if (length == 5 && std::memcmp(text, "feval", 5) == 0) {
      if (!HasCallRoom(s, 1)) return kErrCodeOverflow;
      EmitCallWord(s, OpPushEmpty);
    } else {
      if (int e = EmitTextLiteral(s.ctx, text, length, s.code, s.code_capacity, &s.pc)) return e;
    }
    if (!HasCallRoom(s, 3)) return kErrCodeOverflow;
    EmitCallWord(s, OpCallValue);
    // The two extra values are the last argument, not counted above, and the name. A count of 2
    // here means three arguments, and the word written is 4.
    EmitCallWord(s, count + 2);
    EmitCallWord(s, UserResultCount(s, inner));
  }
  --s.top;
  s.pos = after;
  s.operand_expected = false;
  return kOk;
}

// True when neither a user function nor an ordinary library entry with an output replaces the
// operator's function. Methods (aux > 0) do not count, and EmitOperatorCall passes over them as
// well.
bool OperatorIsCore(ExpressionState& s, int operator_index) {
  const char* fn = kOperatorTable[operator_index].function;
  int32_t id = 0;
  if (FindUser(s, fn, &id)) return false;
  int32_t index = 0;
  for (const LibraryEntry* e = nullptr; (e = FindBuiltin(s.ctx, fn, e, 0, &index)) != nullptr;) {
    if (e->aux <= 0 && e->max_outputs >= 1) return false;
  }
  return true;
}

int EmitOperatorCall(ExpressionState& s, int operator_index, int arguments) {
  // Leaves room for the longest form, the four words of a user call, so the library and core forms
  // below write without asking again.
  if (s.pc + 4 >= s.code_capacity) return kErrCodeOverflow;
  const char* fn = kOperatorTable[operator_index].function;
  int32_t id = 0;
  if (FindUser(s, fn, &id)) return EmitUserCall(s, id, arguments, 1);
  const LibraryEntry* e = nullptr;
  int32_t index = 0;
  while ((e = FindBuiltin(s.ctx, fn, e, 0, &index)) != nullptr) {
    // An entry that does not take this number of operands is passed over, so one name may have
    // separate entries for one and two operands.
    if (e->aux <= 0 && LibraryAcceptsInputs(*e, arguments) && e->max_outputs >= 1) {
      EmitCallWord(s, kFirstLibraryOpcode + index);
      EmitCallWord(s, arguments);
      EmitCallWord(s, 1);
      return kOk;
    }
  }
  const CoreFunctionEntry* c = FindCoreFunction(fn);
  if (!c) return kErrUndefFun;
  if (!SpecAccepts(c->inputs, arguments))
    return RaiseCompileError(s.ctx, kErrIncorrectNargin, arguments, c->name, static_cast<int>(std::strlen(c->name)));
  EmitCallWord(s, c->opcode);
  if (SpecIsVariable(c->inputs)) EmitCallWord(s, arguments);
  if (SpecIsVariable(c->outputs)) EmitCallWord(s, 1);
  NotifyCompileListener(s.ctx, 'c', arguments, 1, c->name, static_cast<int>(std::strlen(c->name)));
  return kOk;
}

// True unless the instruction is known to give exactly one value, so no result counts as "several"
// too. User, library and by-value calls are always included, since their count is not fixed by the
// opcode.
bool MayYieldSeveral(int opcode) {
  if (opcode >= kFirstLibraryOpcode || opcode == OpCallFunction || opcode == OpCallValue) return true;
  if (opcode < 0 || opcode >= kOpcodeTableSize || kCoreIndexByOpcode[opcode] < 0) return false;
  int32_t sig = kOpcodeTable[opcode].signature;
  if (sig == kNoCall) return false;
  // The low four bits of the signature hold the outputs: 1 gives false, 0 and 2 or more give true.
  int outputs = sig & 15;
  return outputs >= 2 || outputs == 0;
}

// Recognizes two shapes: a single push of one or zero, and a call of true or false with the
// argument count 0. Any other code is reported as not constant, even if it would always give the
// same value.
bool IsConstantTruth(const int16_t* code, int length, bool truth) {
  if (length == 1) return code[0] == (truth ? OpPushOne : OpPushZero);
  const int op = CoreOpcode(truth ? "true" : "false");
  return length == 2 && code[0] == op && code[1] == 0;
}

// code must begin at an instruction, because operands are skipped by instruction length and would
// otherwise be read as opcodes. Empty code passes, and an opcode outside the table counts as
// having effects.
bool IsSideEffectFree(const int16_t* code, int length) {
  for (int p = 0; p < length; p += static_cast<int>(InstructionLength(code + p))) {
    int op = code[p];
    if (op < 0 || op >= kOpcodeTableSize) return false;
    if (!(kOpcodeTable[op].flags & kOpcodeNoSideEffects)) return false;
  }
  return true;
}

}  // namespace kvx
