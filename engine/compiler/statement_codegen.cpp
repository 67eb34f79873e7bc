// Statement code generator.
#include "engine/compiler/statement_codegen.h"

#include <algorithm>
#include <cstring>

#include "engine/compiler/compiler_settings.h"
#include "engine/compiler/expression_compiler.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/names_and_calls.h"
#include "engine/compiler/opcodes.h"
#include "engine/compiler/scanner.h"
#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/name_table.h"
#include "engine/core/variables.h"

namespace kvx {

namespace {

// The control stack is measured in 32-bit words, so the token record size is converted to the same
// unit.
constexpr int kTokenRecordWords = static_cast<int>(sizeof(TokenRecord) / 4);

using Generator = StatementGenerator;

// The last code position a 16-bit jump operand or pending-jump link can hold.
constexpr int kMaxJumpPosition = 32767;

// Room is counted in 16-bit code words. Emit does no check of its own, so an emitting caller asks
// here first for at least as many words as it writes.
bool Left(const Generator& g, int words) { return g.capacity - g.pc >= words; }
// Only the low 16 bits are kept: variable slot 40000 is stored as -25536, the same bit pattern.
void Emit(Generator& g, int word) { g.code[g.pc++] = static_cast<int16_t>(word); }

// A jump offset or a pending-jump link (a code position) as a 16-bit word;
// one that does not fit marks the construct, whose compilation then fails.
int16_t JumpWord(Generator& g, int value, int construct) {
  // The -1 returned for a value that does not fit also ends a pending chain, so patching stops
  // there. That does no harm, because CompileStatements sees long_jump after the record and fails.
  // The first construct marked is the one reported.
  if (value < -32768 || value > kMaxJumpPosition) {
    if (g.long_jump < 0) g.long_jump = construct;
    return -1;
  }
  return static_cast<int16_t>(value);
}

ControlEntry* EntryAt(Generator& g, int index) {
  return reinterpret_cast<ControlEntry*>(g.control + index * kControlEntryWords);
}
int EntryCount(const Generator& g) { return g.control_top / kControlEntryWords; }
ControlEntry* TopEntry(Generator& g) {
  return EntryCount(g) > 0 ? EntryAt(g, EntryCount(g) - 1) : nullptr;
}

// The three positions depend on the construct. pending is the loop start for while, for and
// repeat, the unpatched false jump for if and switch, and the chain of OpTry operands for try.
// exit heads the chain of jumps to the construct's end, -1 when empty. second heads the chain of
// continue jumps in a repeat.
int PushEntry(Generator& g, int construct, int line, int pending, int exit, int second) {
  if (g.control_top + kControlEntryWords > g.control_capacity) return kErrTooManyNestedBlocks;
  ControlEntry* e = EntryAt(g, EntryCount(g));
  *e = ControlEntry{3, construct, line, pending, exit, second, 0};
  g.control_top += kControlEntryWords;
  return kOk;
}
void PopEntry(Generator& g) { g.control_top -= kControlEntryWords; }

// Patches a chain of jump operands of the construct to the target.
void PatchChain(Generator& g, int head, int target, int construct) {
  for (int link = head; link >= 0;) {
    int next = g.code[link];
    g.code[link] = JumpWord(g, target - link - 1, construct);
    link = next;
  }
}

// Patches a chain of OpTry first operands to the handler and sets their
// second operands to the number of values to drop.
void PatchTryChain(Generator& g, int head, int target, int n) {
  for (int link = head; link >= 0;) {
    int next = g.code[link];
    // OpTry has two operands, so its offset counts from the word after the second one: an operand
    // at 5 with its handler at 20 gets 13.
    g.code[link] = JumpWord(g, target - link - 2, kCtlTry);
    g.code[link + 1] = static_cast<int16_t>(n);
    link = next;
  }
}

// Runs the expression compiler on one text and appends its code at g.pc. With pos given,
// compilation starts there and the stopping place is written back, which lets CompileAssignment
// take the targets of a left part one after another. The error is both returned and stored in
// error_out.
int Compile(Generator& g, const char* text, int length, int wanted, bool statement, int* values,
            int* lone_var, bool target_mode, int* pos, int* error_out,
            int* row_first_load = nullptr) {
  int free_words = g.control_capacity - g.control_top;
  // The free space above the control entries serves as the token stack, so deep nesting leaves
  // less room for expressions. The tokens are scratch: an entry pushed after the call may
  // overwrite them.
  auto* stack = reinterpret_cast<TokenRecord*>(g.control + g.control_top);
  ExpressionState s{.ctx = g.ctx,
                    .scope = g.library,
                    .text = text,
                    .pos = pos ? *pos : 0,
                    .end = length,
                    .stack = stack,
                    .stack_capacity = free_words / kTokenRecordWords,
                    .code = g.code,
                    .code_capacity = g.capacity,
                    .pc = g.pc,
                    .wanted = wanted,
                    .statement = statement,
                    .late_binding = g.defer,
                    .var_names = g.names,
                    .var_count = g.nvars,
                    .values_out = values,
                    .lone_var = lone_var,
                    .row_first_load = row_first_load,
                    .target_mode = target_mode};
  const int e = CompileExpression(s);
  // The position is taken over even after an error.
  g.pc = s.pc;
  if (pos) *pos = s.pos;
  *error_out = e;
  return e;
}

const char* ConstructKeyword(int construct) {
  switch (construct) {
    case kCtlIf: return "if";
    case kCtlSwitch: return "switch";
    case kCtlWhile: return "while";
    case kCtlFor: return "for";
    case kCtlParfor: return "parfor";
    case kCtlTry: return "try";
    default: return nullptr;
  }
}

// A condition or value that must give exactly one value.
int CompileValue(Generator& g, const char* text, int length, const char* keyword) {
  int values = 0, e = 0;
  Compile(g, text, length, 1, false, &values, nullptr, false, nullptr, &e);
  if (e == kErrIncorrectNargout || (!e && values != 1))
    return RaiseCompileError(g.ctx, kErrIncorrectNargout, values, keyword, static_cast<int>(std::strlen(keyword)));
  return e;
}

// Emits the conditional jump after a condition compiled from cond_start;
// constant conditions drop their code. Returns the operand position.
int EmitConditionJump(Generator& g, int cond_start, int* operand) {
  int op = OpJumpIfFalse;
  // cond_start must be where the condition's code begins, since a constant condition is removed by
  // moving pc back to it. The jump keeps its operand in all three forms, so callers can link and
  // patch it without knowing which one was chosen.
  if (OptimizationLevel(g.ctx) >= 1) {
    if (IsConstantTruth(g.code + cond_start, g.pc - cond_start, false)) {
      g.pc = cond_start;
      op = OpJump;
    } else if (IsConstantTruth(g.code + cond_start, g.pc - cond_start, true)) {
      g.pc = cond_start;
      op = OpJumpNever;
    }
  }
  if (!Left(g, 4)) return kErrCodeOverflow;
  Emit(g, op);
  *operand = g.pc;
  Emit(g, -1);
  return kOk;
}

void EmitLine(Generator& g, int line) {
  // Line information is optional: when it does not fit, it is left out without an error.
  if (LineInformationEnabled(g.ctx) && Left(g, 4)) {
    Emit(g, OpLine);
    Emit(g, g.mode);
    Emit(g, line);
  }
}

// Entries below the top that keep one value on the stack.
int ValuesKept(Generator& g, int below) {
  int n = 0;
  for (int i = 0; i < below; ++i) {
    int c = EntryAt(g, i)->construct;
    // A for loop keeps its range and a switch its tested value on the stack while the body runs.
    // For a try inside a switch inside a for the result is 2.
    if (c == kCtlFor || c == kCtlParfor || c == kCtlSwitch) ++n;
  }
  return n;
}

// Emits OpTry linked into the chain of the nearest try in its try part
// among the entries below `below`, or with 0 when there is none.
int EmitTryRestore(Generator& g, int below) {
  if (!Left(g, 3)) return kErrCodeOverflow;
  ControlEntry* outer = nullptr;
  for (int i = below - 1; i >= 0; --i) {
    ControlEntry* e = EntryAt(g, i);
    // An exit of -1 means that the catch has not been reached, so this try still guards the code
    // being generated. A try already in its catch part is passed over in favour of one further
    // out.
    if (e->construct == kCtlTry && e->exit == -1) {
      outer = e;
      break;
    }
  }
  Emit(g, OpTry);
  int operand = g.pc;
  if (outer) {
    // The new operand becomes the head of the outer try's chain, so it is patched to that try's
    // handler together with the try's own OpTry.
    Emit(g, JumpWord(g, outer->pending, kCtlTry));
    outer->pending = operand;
  } else {
    Emit(g, 0);
  }
  Emit(g, 0);
  return kOk;
}

// x = [x, a, b]: the row's first element, x's load at `load`, becomes a
// reference to x, which horzcat reads where it lies and appends a and b to
// in place when it can, so that a row grown by computed pieces grows in
// its block and is not copied whole by every append. The reference is read
// after the pieces: not for a variable that a global or persistent
// declaration may bind, which other functions reach (the pieces may call
// them) and whose value must be the one before the pieces.
void ReferAppendedVariable(Generator& g, int load) {
  if (OptimizationLevel(g.ctx) < 1 || g.declares) return;
  // Outside functions a variable may already be bound by an earlier declaration that this text
  // does not contain, so the binding is looked up as well as g.declares.
  if (g.mode < 0 && IsBoundVariable(g.ctx, g.code[load + 1])) return;
  // Only the opcode word changes; the slot operand after it stays, so no code moves and positions
  // taken earlier remain valid.
  g.code[load] = OpPushVarRef;
}

// Compiles the right part first, then one store per target. An expression without targets takes
// the branch where values exceed targets, which drops, stores or shows the result; an assignment
// goes on to the left part.
int CompileAssignment(Generator& g, const StatementRecord& r, const char* left, const char* right) {
  // The number of results asked of a call is a 16-bit operand.
  if (r.targets > INT16_MAX) return kErrTooManyArgout;
  const int stmt_start = g.pc;
  bool statement = (r.kind == kStmtShown && !g.expression_text) ||
                   (r.kind == kStmtQuiet && g.results_to_ans && g.nvars > 0 && std::strcmp(g.names, "ans") == 0);
  int values = 0, lone = -1, first_load = -1, e = 0;
  // first_load and lone receive code positions of variable loads, or stay -1; they decide below
  // whether an append can use a reference and whether the result is just a variable.
  if (Compile(g, right, r.right_length, r.targets, statement, &values, &lone, false, nullptr, &e,
              &first_load))
    return e;
  if (values == 0 && r.targets > 0) return kErrIncorrectNargout;
  if (values > r.targets) {
    if (!Left(g, 2)) return kErrCodeOverflow;
    if (r.kind == kStmtQuiet && !g.results_to_ans) {
      // At level 4 and above a quiet expression without side effects leaves no code at all, as pc
      // returns to the statement's start; otherwise its value is computed and popped.
      if (OptimizationLevel(g.ctx) >= 4 && IsSideEffectFree(g.code + stmt_start, g.pc - stmt_start)) {
        g.pc = stmt_start;
      } else {
        Emit(g, OpPop);
      }
    } else if (r.kind == kStmtQuiet) {
      Emit(g, OpStoreVar);
      Emit(g, 0);
    } else if (lone >= 0 && lone == g.pc - 2 && g.code[lone] == OpLoadVar) {
      Emit(g, OpDisplayResult);
      Emit(g, g.code[lone + 1]);
    } else if (!g.results_to_ans) {
      Emit(g, CoreOpcode("disp"));
      Emit(g, 1);
    } else {
      Emit(g, OpStoreDisplayVar);
      Emit(g, 0);
    }
    return kOk;
  }
  int p = 0;
  if (r.left_length > 0 && (left[0] == '[' || left[0] == '(')) ++p;
  for (int k = 0; k < r.targets; ++k) {
    if (!Left(g, 3)) return kErrCodeOverflow;
    // A "~" target stores nothing: the result meant for it is popped, and the comma after it is
    // skipped so that the next target starts cleanly.
    if (p < r.left_length && left[p] == '~') {
      Emit(g, OpPop);
      ++p;
      if (p < r.left_length && left[p] == ',') ++p;
      continue;
    }
    int first = g.pc;
    int err = 0;
    Compile(g, left, r.left_length, r.targets, false, nullptr, nullptr, true, &p, &err);
    // Reaching the end of the expression early is normal here, because a target in a list such as
    // "[a,b]" ends at a comma or bracket.
    if (err && err != kErrUnexpectedExprEnd) return err;
    int op = g.code[first];
    // The target's first instruction tells its form. A plain name compiles to a load, which is
    // turned into a store in place; an indexed target begins with a variable reference and keeps
    // its code. Anything else cannot be assigned to.
    if (op == OpLoadVar) {
      g.code[first] = OpStoreVar;
      // True for forms like x = [x, a]: one target, the row's first element loaded by the
      // statement's very first instruction, and the same slot on both sides.
      if (r.targets == 1 && first_load == stmt_start && g.code[first_load + 1] == g.code[first + 1])
        ReferAppendedVariable(g, first_load);
    } else if (op != OpPushVarRef && op != OpPushVarRefForWrite) {
      return kErrBadAsgnVar;
    }
    if (p < r.left_length && left[p] == ',') ++p;
    if (r.kind == kStmtShown) {
      if (!Left(g, 2)) return kErrCodeOverflow;
      Emit(g, OpDisplayVar);
      // Both a plain and an indexed target have the variable's slot in the word after the first
      // opcode, so the whole variable is shown either way.
      Emit(g, g.code[first + 1]);
    }
  }
  return kOk;
}

// Finds the variable that must cover the whole left part.
int WholeVariable(Generator& g, const char* left, int length, int error, int* slot) {
  int p = 0, count = g.nvars;
  // Capacity 0 only searches, so an unknown name is an error and gets no slot. The final length
  // check refuses a left part with more after the name, such as "k(1)".
  int e = FindOrAddVariable(left, length, &p, g.names, &count, 0, false, false, slot, nullptr, g.ctx);
  if (e) return e == kErrVarNotFound ? e : error;
  return p == length ? kOk : error;
}

// Walks outwards from the innermost entry to the nearest loop, emitting what must be undone on the
// way, then the jump. An if is passed without code.
int CompileLoopExit(Generator& g, int kind) {
  if (!Left(g, 3)) return kErrCodeOverflow;
  int n = EntryCount(g);
  int i = n - 1;
  bool passed_try = false;
  for (; i >= 0; --i) {
    ControlEntry* e = EntryAt(g, i);
    int c = e->construct;
    if (c == kCtlWhile || c == kCtlFor || c == kCtlParfor || c == kCtlRepeat || c == kCtlSpmd) break;
    if (c == kCtlSwitch) {
      if (!Left(g, 4)) return kErrCodeOverflow;
      // The jump skips the switch's own end, where its value is normally dropped, so the value is
      // dropped here.
      Emit(g, OpPop);
    }
    if (c == kCtlTry && e->exit == -1) passed_try = true;
  }
  if (i < 0) return kErrUnexpectedBreak;
  ControlEntry* loop = EntryAt(g, i);
  if (loop->construct == kCtlParfor || loop->construct == kCtlSpmd) return kErrIllegalParBreak;
  if (passed_try) {
    if (!Left(g, 5)) return kErrCodeOverflow;
    // Leaving a try part also skips the code that hands control back to the outer handler. Only
    // entries below the loop are searched, since those inside it are being left.
    if (int e = EmitTryRestore(g, i)) return e;
  }
  if (!Left(g, 2)) return kErrCodeOverflow;
  Emit(g, OpJump);
  int operand = g.pc;
  if (kind == kStmtBreak) {
    // The loop's end is not known yet, so the jump joins the exit chain.
    Emit(g, JumpWord(g, loop->exit, loop->construct));
    loop->exit = operand;
  } else if (loop->construct == kCtlRepeat) {
    // continue in a repeat must go forward to the condition after until, which has no position
    // yet, so it gets a chain of its own. The other loops jump straight back to their start.
    Emit(g, JumpWord(g, loop->second, loop->construct));
    loop->second = operand;
  } else {
    Emit(g, JumpWord(g, loop->pending - operand - 1, loop->construct));
  }
  return kOk;
}

int CompileEnd(Generator& g) {
  ControlEntry* e = TopEntry(g);
  // A repeat is closed by until, so an end that meets one is refused.
  if (!e || e->construct == kCtlRepeat) return kErrUnexpectedEnd;
  switch (e->construct) {
    case kCtlIf:
      // pending is still open only when there was no else; the last failed condition then jumps to
      // the end.
      if (e->pending >= 0) PatchChain(g, e->pending, g.pc, e->construct);
      PatchChain(g, e->exit, g.pc, e->construct);
      break;
    case kCtlSwitch:
      if (!Left(g, 2)) return kErrCodeOverflow;
      // The chains are patched before the pop is emitted, so every way out of the switch lands on
      // the pop and the tested value is dropped once.
      PatchChain(g, e->exit, g.pc, e->construct);
      if (e->pending >= 0) PatchChain(g, e->pending, g.pc, e->construct);
      Emit(g, OpPop);
      break;
    case kCtlWhile:
      if (!Left(g, 3)) return kErrCodeOverflow;
      Emit(g, OpJump);
      // The offset is computed while pc still points at the operand, so it counts from the word
      // after it, back to the condition's first instruction.
      Emit(g, JumpWord(g, e->pending - g.pc - 1, e->construct));
      PatchChain(g, e->exit, g.pc, e->construct);
      break;
    case kCtlFor: case kCtlParfor: {
      if (!Left(g, 4)) return kErrCodeOverflow;
      // Here the opcode is not emitted yet, so the operand will be at pc + 1 and the offset counts
      // from pc + 2. With the loop step at 10 and pc at 30 it is -22.
      int offset = e->pending - (g.pc + 1) - 1;
      if (offset < -32768) return kErrCompOutOfMemory;
      Emit(g, OpJump);
      Emit(g, offset);
      // Both the finished loop and a break land on the pop that follows, which removes the range
      // from the stack.
      PatchChain(g, e->exit, g.pc, e->construct);
      Emit(g, OpPop);
      break;
    }
    case kCtlTry:
      // With a catch, only the jump over it is left to patch. Without one, the handler is the end
      // itself, and the restoring OpTry emitted there is reached both normally and after an error.
      if (e->exit != -1) {
        PatchChain(g, e->exit, g.pc, e->construct);
      } else {
        if (!Left(g, 3)) return kErrCodeOverflow;
        int below = EntryCount(g) - 1;
        PatchTryChain(g, e->pending, g.pc, ValuesKept(g, below));
        if (int err = EmitTryRestore(g, below)) return err;
      }
      break;
    default:
      break;
  }
  PopEntry(g);
  return kOk;
}

// Finds or appends the function-table entry of a global (owner -1) or
// persistent variable.
int DeclareGlobalVariable(EngineContext* ctx, int32_t name_id, int32_t owner) {
  DefinitionEntry* t = DefinitionTable(ctx);
  // Declaring the same variable again adds nothing: an entry counts as the same only when name and
  // owner both match, so functions can have persistent variables of equal names.
  for (int i = 0; i < ctx->definition_count; ++i)
    if (t[i].head == kDefHeadVariable && t[i].info == name_id && t[i].extra == owner) return kOk;
  if (ctx->definition_count >= ctx->definition_capacity) return kErrTooManyUserFun;
  t[ctx->definition_count++] = DefinitionEntry{kDefHeadVariable, name_id, -1, owner};
  return kOk;
}

int CompileDeclarations(Generator& g, const StatementRecord& r, const char* left) {
  int p = 0;
  while (p < r.left_length) {
    if (left[p] == ',') {
      ++p;
      continue;
    }
    if (!Left(g, 4)) return kErrCodeOverflow;
    int start = p, slot = 0, count = g.nvars;
    // Declared names must already have a slot, because this lookup cannot add any. It also moves p
    // past the name, which gives the length of the text interned next.
    if (int e = FindOrAddVariable(left, r.left_length, &p, g.names, &count, 0, false, false, &slot, nullptr, g.ctx))
      return e;
    int32_t id = 0;
    if (int e = InternName(g.ctx, left + start, p - start, kMaxIdentifierLength, &id)) return e;
    int kind = r.kind == kStmtGlobal ? 0 : 1;
    Emit(g, OpDeclareGlobal);
    Emit(g, slot);
    Emit(g, kind);
    // A global is entered with owner -1, a persistent variable with the current mode as its owner.
    if (int e = DeclareGlobalVariable(g.ctx, id, kind == 0 ? -1 : g.mode)) return e;
  }
  return kOk;
}

// Reports the statement's keyword to the compile listener.
void NotifyKeyword(Generator& g, const StatementRecord& r) {
  const char* word = nullptr;
  int a = 0;
  switch (r.kind) {
    case kStmtIf: word = "if"; a = 1; break;
    case kStmtElseif: word = "elseif"; a = 1; break;
    case kStmtSwitch: word = "switch"; a = 1; break;
    case kStmtCase: word = "case"; a = 1; break;
    case kStmtWhile: word = "while"; a = 1; break;
    case kStmtUntil: word = "until"; a = 1; break;
    case kStmtFor: case kStmtParfor: word = "for"; a = 2; break;
    case kStmtElse: word = "else"; break;
    case kStmtOtherwise: word = "otherwise"; break;
    case kStmtRepeat: word = "repeat"; break;
    case kStmtBreak: case kStmtContinue: word = "break"; break;
    case kStmtReturn: word = "return"; break;
    case kStmtTry: word = "try"; break;
    case kStmtCatch: word = "catch"; break;
    case kStmtEnd:
      if (ControlEntry* e = TopEntry(g)) {
        switch (e->construct) {
          case kCtlIf: word = "endif"; break;
          case kCtlSwitch: word = "endswitch"; break;
          case kCtlWhile: word = "endwhile"; break;
          case kCtlFor: case kCtlParfor: word = "endfor"; break;
          case kCtlTry: word = "endtry"; break;
          default: break;
        }
      }
      break;
    default: break;
  }
  if (word) NotifyCompileListener(g.ctx, ':', a, 0, word, static_cast<int>(std::strlen(word)));
}

int CompileRecord(Generator& g, const StatementRecord& r, const char* left, const char* right) {
  NotifyKeyword(g, r);
  switch (r.kind) {
    case kStmtQuiet: case kStmtShown:
      return CompileAssignment(g, r, left, right);
    case kStmtIf: {
      int start = g.pc, operand = 0;
      if (int e = CompileValue(g, right, r.right_length, "if")) return e;
      if (int e = EmitConditionJump(g, start, &operand)) return e;
      // The false jump stays pending until the next elseif, else or end gives it a target.
      return PushEntry(g, kCtlIf, r.line, operand, -1, 0);
    }
    case kStmtElseif: case kStmtElse: {
      ControlEntry* e = TopEntry(g);
      // else clears pending, so a second else or an elseif after it is refused here.
      if (!e || e->construct != kCtlIf || e->pending < 0) return kErrUnexpectedElse;
      if (!Left(g, r.kind == kStmtElseif ? 6 : 4)) return kErrCodeOverflow;
      Emit(g, OpJump);
      int operand = g.pc;
      // The finished branch jumps to the end of the whole if. Only after this jump is the previous
      // condition's false jump patched, so a failed test lands behind it.
      Emit(g, JumpWord(g, e->exit, e->construct));
      e->exit = operand;
      PatchChain(g, e->pending, g.pc, e->construct);
      e->pending = -1;
      if (r.kind == kStmtElse) return kOk;
      EmitLine(g, r.line);
      int start = g.pc, cond = 0;
      if (int err = CompileValue(g, right, r.right_length, "elseif")) return err;
      if (int err = EmitConditionJump(g, start, &cond)) return err;
      TopEntry(g)->pending = cond;
      return kOk;
    }
    case kStmtEnd:
      return CompileEnd(g);
    case kStmtSwitch: {
      if (int e = CompileValue(g, right, r.right_length, "switch")) return e;
      if (!Left(g, 4)) return kErrCodeOverflow;
      // This jump leads to the first case, so statements between switch and that case are not run.
      Emit(g, OpJump);
      int operand = g.pc;
      Emit(g, -1);
      return PushEntry(g, kCtlSwitch, r.line, operand, -1, 0);
    }
    case kStmtCase: case kStmtOtherwise: {
      ControlEntry* e = TopEntry(g);
      if (!e || e->construct != kCtlSwitch) return kErrUnexpectedCase;
      if (!Left(g, 4)) return kErrCodeOverflow;
      Emit(g, OpJump);
      int operand = g.pc;
      Emit(g, JumpWord(g, e->exit, e->construct));
      e->exit = operand;
      // Sends the failed test of the previous case, or the switch's opening jump for the first
      // one, to this case. After otherwise nothing is pending.
      if (e->pending >= 0) PatchChain(g, e->pending, g.pc, e->construct);
      e->pending = -1;
      if (r.kind == kStmtOtherwise) return kOk;
      EmitLine(g, r.line);
      if (int err = CompileValue(g, right, r.right_length, "case")) return err;
      if (!Left(g, 4)) return kErrCodeOverflow;
      Emit(g, OpCaseTest);
      TopEntry(g)->pending = g.pc;
      Emit(g, -1);
      return kOk;
    }
    case kStmtWhile: {
      // Pushed before the condition is compiled, so that pending marks the loop start with the
      // line information inside the loop: each pass reports the line again.
      if (int e = PushEntry(g, kCtlWhile, r.line, g.pc, -1, 0)) return e;
      EmitLine(g, r.line);
      int start = g.pc, operand = 0;
      if (int e = CompileValue(g, right, r.right_length, "while")) return e;
      if (int e = EmitConditionJump(g, start, &operand)) return e;
      TopEntry(g)->exit = operand;
      return kOk;
    }
    case kStmtFor: case kStmtParfor: {
      if (g.control_top + kControlEntryWords > g.control_capacity) return kErrTooManyNestedBlocks;
      int start = g.pc;
      if (int e = CompileValue(g, right, r.right_length, "for")) return e;
      int last = -1;
      // Instructions differ in length, so the last one can only be found by walking from the start
      // of the range's code.
      for (int q = start; q < g.pc; q += static_cast<int>(InstructionLength(g.code + q))) last = q;
      int step = OpForStep;
      // For a range such as 1:3 the final colon call is replaced by an instruction that packs the
      // range, with a matching step. This keeps the length, as only the opcode changes.
      if (last >= 0 && g.code[last] == CoreOpcode("colon")) {
        g.code[last] = OpPackRange;
        step = OpForStepRange;
      }
      // Pushed after the range's code, so the loop returns to the step and the range is evaluated
      // once.
      if (int e = PushEntry(g, r.kind == kStmtFor ? kCtlFor : kCtlParfor, r.line, g.pc, -1, 0)) return e;
      if (!Left(g, 6)) return kErrCodeOverflow;
      Emit(g, step);
      TopEntry(g)->exit = g.pc;
      Emit(g, -1);
      int slot = 0;
      if (int e = WholeVariable(g, left, r.left_length, kErrBadForVar, &slot)) return e;
      Emit(g, OpStoreVar);
      Emit(g, slot);
      return kOk;
    }
    case kStmtRepeat:
      return PushEntry(g, kCtlRepeat, r.line, g.pc, -1, -1);
    case kStmtUntil: {
      ControlEntry* e = TopEntry(g);
      if (!e || e->construct != kCtlRepeat) return kErrUnexpectedUntil;
      // Every continue in the body lands on the first instruction of the condition.
      PatchChain(g, e->second, g.pc, e->construct);
      int start = g.pc, operand = 0;
      if (int err = CompileValue(g, right, r.right_length, "until")) return err;
      if (int err = EmitConditionJump(g, start, &operand)) return err;
      e = TopEntry(g);
      // A false condition jumps back to the loop start. Breaks are patched to the word after this
      // jump, where the loop is over.
      g.code[operand] = JumpWord(g, e->pending - operand - 1, e->construct);
      PatchChain(g, e->exit, g.pc, e->construct);
      PopEntry(g);
      return kOk;
    }
    case kStmtBreak: case kStmtContinue:
      return CompileLoopExit(g, r.kind);
    case kStmtSpmd:
      return PushEntry(g, kCtlSpmd, r.line, -1, -1, -1);
    case kStmtReturn:
      if (!Left(g, 2)) return kErrCodeOverflow;
      // Functions and inline text end with a return, other modes by leaving the frame.
      Emit(g, (g.mode >= 0 || g.mode == kModeInline) ? OpReturn : OpLeaveFrame);
      return kOk;
    case kStmtTry: {
      if (!Left(g, 9)) return kErrCodeOverflow;
      Emit(g, OpTry);
      int operand = g.pc;
      Emit(g, -1);
      Emit(g, 0);
      return PushEntry(g, kCtlTry, r.line, operand, -1, 0);
    }
    case kStmtCatch: {
      ControlEntry* e = TopEntry(g);
      if (!e || e->construct != kCtlTry || e->exit != -1) return kErrUnexpectedCatch;
      if (!Left(g, 11)) return kErrCodeOverflow;
      int below = EntryCount(g) - 1;
      // Ends the try part when no error occurred: the outer handler is set again, then the jump
      // skips the catch part.
      if (int err = EmitTryRestore(g, below)) return err;
      Emit(g, OpJump);
      e = TopEntry(g);
      e->exit = g.pc;
      Emit(g, -1);
      // The handler starts here. Setting exit and clearing pending marks the try part as over, so
      // an error in the catch part goes to the outer try, which the next restore puts in force.
      PatchTryChain(g, e->pending, g.pc, ValuesKept(g, below));
      e->pending = -1;
      if (int err = EmitTryRestore(g, below)) return err;
      // Without a variable, or with "~", the caught error is not fetched.
      if (r.targets > 0 && !(r.left_length == 1 && left[0] == '~')) {
        int slot = 0;
        if (int err = WholeVariable(g, left, r.left_length, kErrBadCatchVar, &slot)) return err;
        if (!Left(g, 3)) return kErrCodeOverflow;
        Emit(g, OpPushCaughtError);
        Emit(g, OpStoreVar);
        Emit(g, slot);
      }
      return kOk;
    }
    case kStmtGlobal: case kStmtPersistent:
      return CompileDeclarations(g, r, left);
    default:
      return kErrUnexpectedStatement;
  }
}

const StatementRecord* RecordAt(const int32_t* records, int offset) {
  return reinterpret_cast<const StatementRecord*>(records + offset);
}
const char* LeftText(const int32_t* records, int offset) {
  return reinterpret_cast<const char*>(records + offset + kStatementRecordHeaderWords);
}
const char* RightText(const int32_t* records, int offset) {
  const StatementRecord* r = RecordAt(records, offset);
  // The left text is padded to whole words: a left part of 5 bytes takes two, so the right part
  // begins 8 bytes after it.
  return LeftText(records, offset) + 4 * StatementTextWords(r->left_length);
}

// 210 for a statement where the text must give values, naming it in the
// scanner's form ("x = 1+1", "for k = 1:3"), so that an error of eval or
// sandbox text points into the text.
int UnexpectedStatement(Generator& g, const int32_t* records, int offset) {
  const StatementRecord* r = RecordAt(records, offset);
  char text[128];
  size_t n = 0;
  auto put = [&](const char* part, size_t length) {
    // Clips each piece to the room left of the 128 bytes, so a long statement is reported by its
    // beginning.
    length = std::min(length, sizeof text - n);
    std::memcpy(text + n, part, length);
    n += length;
  };
  const size_t left = static_cast<size_t>(r->left_length), right = static_cast<size_t>(r->right_length);
  if (const char* keyword = StatementKeyword(r->kind)) {
    put(keyword, std::strlen(keyword));
    if (left + right > 0) put(" ", 1);
  }
  put(LeftText(records, offset), left);
  if (left > 0 && right > 0) put(" = ", 3);
  put(RightText(records, offset), right);
  SetCompileLine(g.ctx, r->line);
  return RaiseCompileError(g.ctx, kErrUnexpectedStatement, -1, text, static_cast<int>(n));
}

// Compiles text that must yield values instead of running statements. Either one record supplies
// all the wanted values, or each record supplies exactly one and value_count receives how many
// there were. Any record other than a shown expression without targets is refused by name.
int CompileExpressionMode(Generator& g, const int32_t* records, int record_words, bool constant,
                          int values_wanted, int* value_count) {
  if (LineInformationEnabled(g.ctx) && Left(g, 3)) {
    Emit(g, OpLine);
    Emit(g, constant ? g.mode : -1);
    // An expression text's errors name the line it starts on (an
    // application's handler: its line in the application's file).
    Emit(g, g.expression_text && record_words > 0 ? RecordAt(records, 0)->line : 0);
  }
  // One expression that must give several values (a handler's output list):
  // its call asks for all of them, as the single-value path does.
  const bool one_record = record_words > 0 && StatementRecordWords(*RecordAt(records, 0)) >= record_words;
  // Without value_count there is nowhere to report a count, so the first record must give exactly
  // the number wanted.
  if (!value_count || (g.expression_text && values_wanted > 1 && one_record)) {
    if (record_words <= 0) return kErrUnexpectedStatement;
    const StatementRecord* r = RecordAt(records, 0);
    if (r->kind != kStmtShown || r->targets != 0) return UnexpectedStatement(g, records, 0);
    SetCompileLine(g.ctx, r->line);
    int values = 0, e = 0;
    Compile(g, RightText(records, 0), r->right_length, values_wanted, false, &values, nullptr, false,
            nullptr, &e);
    if (e) return e;
    if (values < values_wanted) return kErrTooManyArgout;
    if (values > values_wanted) return kErrTooFewArgout;
    if (value_count) *value_count = values;
  } else {
    int count = 0;
    for (int off = 0; off < record_words; off += StatementRecordWords(*RecordAt(records, off))) {
      const StatementRecord* r = RecordAt(records, off);
      if (r->kind != kStmtShown || r->targets != 0) return UnexpectedStatement(g, records, off);
      SetCompileLine(g.ctx, r->line);
      int values = 0, e = 0;
      Compile(g, RightText(records, off), r->right_length, 1, false, &values, nullptr, false, nullptr, &e);
      if (e == kErrIncorrectNargout || (!e && values != 1)) return kErrTooManyArgout;
      if (e) return e;
      ++count;
    }
    *value_count = count;
  }
  if (!Left(g, 1)) return kErrCodeOverflow;
  Emit(g, OpLeaveFrame);
  NotifyCompileListener(g.ctx, ':', 0, 0, "return", 6);
  return kOk;
}

}  // namespace

// Compiles the records in order into g.code, or hands them to the expression mode when values are
// wanted. Each statement record is compiled against the control stack left by those before it, so
// blocks must be properly nested; the first error stops the loop.
int CompileStatements(StatementGenerator& g, const int32_t* records, int record_words,
                      bool constant, int values_wanted, int* value_count) {
  EngineContext* ctx = g.ctx;
  const int mode = g.mode;
  g.control_top = 0;
  g.long_jump = -1;
  int error = kOk;
  if ((mode == kModeCommandText || mode == kModeExpressionText || constant) && values_wanted >= 1) {
    error = CompileExpressionMode(g, records, record_words, constant, values_wanted, value_count);
  } else {
    // The whole text is searched for declarations before any code is made, because one that
    // follows an append, for instance later in a loop body, must also prevent the reference.
    g.declares = false;
    for (int off = 0; off < record_words; off += StatementRecordWords(*RecordAt(records, off))) {
      const int kind = RecordAt(records, off)->kind;
      g.declares = g.declares || kind == kStmtGlobal || kind == kStmtPersistent;
    }
    for (int off = 0; off < record_words && !error; off += StatementRecordWords(*RecordAt(records, off))) {
      const StatementRecord* r = RecordAt(records, off);
      SetCompileLine(ctx, r->line);
      // An elseif or case must first end the branch before it, and a while must have its line
      // inside the loop, so these emit their own line information. repeat gets none.
      if (r->kind != kStmtElseif && r->kind != kStmtCase && r->kind != kStmtWhile && r->kind != kStmtRepeat)
        EmitLine(g, r->line);
      error = CompileRecord(g, *r, LeftText(records, off), RightText(records, off));
      // A jump may turn out too long only when a later record patches it, so this is tested after
      // each record and names the construct that owns the jump.
      if (!error && g.long_jump >= 0) {
        const char* keyword = ConstructKeyword(g.long_jump);
        error = RaiseCompileError(ctx, kErrExprTooLarge, -1, keyword,
                                  keyword ? static_cast<int>(std::strlen(keyword)) : 0);
      }
    }
    if (!error) {
      // An entry left on the stack is a block without its end. The error is placed at the line
      // where the innermost such block began.
      if (ControlEntry* open = TopEntry(g)) {
        SetCompileLine(ctx, open->line);
        const char* keyword = ConstructKeyword(open->construct);
        error = RaiseCompileError(ctx, kErrUnboundedConstruct, -1, keyword,
                                  keyword ? static_cast<int>(std::strlen(keyword)) : 0);
      } else if (Left(g, 3)) {
        bool function_mode = mode >= 0 || mode == kModeInline;
        // A closing return is added even when the text ends with one, so that execution cannot run
        // past the code.
        Emit(g, function_mode ? OpReturn : OpLeaveFrame);
        if (function_mode) NotifyCompileListener(ctx, ':', 0, 0, "return", 6);
      } else {
        error = kErrCodeOverflow;
      }
    }
  }
  return error;
}

}  // namespace kvx
