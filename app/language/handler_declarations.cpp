/*
 * Turns the textual parts of ZV declarations into record words and declared variables. A handler
 * text is tried as a lone function name, then as outputs before "=", and what remains is compiled
 * as an expression and stored serialised behind a block head. Names go through the block's name
 * table to an id and are then checked against the instance's variables, where implicit mode adds
 * what is not declared. The readers advance the caller's text position and work on copies of it
 * where they may have to go back. While an expression compiles, the record is published so that
 * the generic function hook can append input ids to it.
 */
#include "app/language/handler_declarations.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/store/framework_errors.h"
#include "app/language/generic_function.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/var_store.h"
#include "engine/core/blocks.h"
#include "engine/core/error_codes.h"
#include "engine/core/values.h"
#include "engine/interp/function_values.h"

namespace kvx {

namespace {

// Ids below this one are the special handler variables.
constexpr int32_t kLastSpecialId = 43;

// The standard variables a handler of the kind may set without declaring them.
bool IsAllowedStandardOutput(int32_t kind, const char* name, int32_t length) {
  const std::string n(name, static_cast<size_t>(length));
  // The range test relies on the mouse and drag kinds being numbered without a gap between
  // kRecordMouseDown and kRecordDragOut.
  if (kind >= kRecordMouseDown && kind <= kRecordDragOut)
    return n == "_param" || n == "_msg" || n == "_cursor";
  if (kind == kRecordMenu || kind == kRecordImport) return n == "_param";
  if (kind == kRecordExport) return n == "_xdata" || n == "_xdatatype" || n == "_param";
  if (kind == kRecordIdle) return n == "_idlerate" || n == "_idleamount";
  return false;
}

// Enters the name, or finds it when present.
int EnterName(ZvMemoryBlock* block, const char* name, int32_t length, int32_t* out_id) {
  const int rc = AddNameAutoId(BlockNameTable(block), name, length, out_id, BlockNameIndex(block));
  // A name already in the table is no error here, since the table belongs to the block; whether
  // the instance declares it is a separate question, answered by HasVariable.
  return rc == kZvVarDuplicate ? kOk : rc;
}

// Enters a new name and declares it as a dumpable variable of the instance.
int DeclareImplicit(ZvMemoryBlock* block, int32_t instance, const char* name, int32_t length,
                    int32_t* out_id) {
  if (const int rc = EnterName(block, name, length, out_id); rc != kOk) return rc;
  if (HasVariable(BlockVarStore(block), instance, *out_id, BlockVariableIndex(block))) return kOk;
  return AddVariable(BlockVarStore(block), instance, *out_id, false, BlockVariableIndex(block));
}

// Resolves a variable named by a handler output or a watch list.
int ResolveVariable(ZvMemoryBlock* block, int32_t instance, int32_t kind, bool implicit,
                    const char* name, int32_t length, int32_t* out_id) {
  if (length > static_cast<int32_t>(kNameChars)) return kZvVarNotFound;
  int32_t id = 0;
  if (FindNameId(BlockNameTable(block), name, length, &id, BlockNameIndex(block)) != kOk) {
    if (!implicit) return kZvVarNotFound;
    if (const int rc = DeclareImplicit(block, instance, name, length, &id); rc != kOk) return rc;
  }
  // An allowed standard output passes with its id and is not added to the instance's variables.
  if (!HasVariable(BlockVarStore(block), instance, id, BlockVariableIndex(block)) &&
      !IsAllowedStandardOutput(kind, name, length)) {
    // Ids 1 to 43 are refused before the implicit case, so implicit mode cannot declare a special
    // variable by using it in the wrong kind of handler.
    if (id >= 1 && id <= kLastSpecialId) return kZvUnexpectedStdVar;
    if (!implicit) return kZvVarNotFound;
    if (const int rc = AddVariable(BlockVarStore(block), instance, id, false, BlockVariableIndex(block)); rc != kOk) return rc;
  }
  *out_id = id;
  return kOk;
}

}  // namespace

int ParseHandlerArgList(ZvMemoryBlock* block, RecordWriter& record, const HandlerDeclaration& decl,
                        ZvText& t, bool* out_has_inputs) {
  if (out_has_inputs != nullptr) *out_has_inputs = false;
  SkipZvBlanks(t);
  if (t.AtEnd()) return kZvMissingFunDecl;
  std::vector<int32_t> outputs;
  const char open = t.Peek();
  if (open != '[' && open != '(') {
    // The copy allows a return to the start when the identifier turns out to begin an expression,
    // as in "f(x)".
    const ZvText before = t;
    int32_t start = 0, length = 0;
    if (ParseIdentifier(t, true, &start, &length)) {
      ZvText after = t;
      const bool line_end = SkipZvBlanks(after);
      if (line_end || after.Peek() == ';') {
        if (!line_end) ++after.pos;
        if (length > static_cast<int32_t>(kNameChars)) return kZvBadFunName;
        int32_t id = 0;
        if (const int rc = EnterName(block, t.text + start, length, &id); rc != kOk) return rc;
        // Leave the line break for the statement loop.
        if (!line_end) t = after;
        // A lone name gives a block without arguments. Whether such a function exists is not
        // tested at this point.
        record.PutHandlerBlock(id, 0, nullptr, 0, nullptr);
        return record.overflowed() ? kZvNotEnoughMemForZVFile : kOk;
      }
      // A second "=" makes it a comparison, so "a == b" is left for the expression path while "a =
      // b" yields output a.
      if (after.Peek() == '=' && after.Peek(1) != '=') {
        int32_t id = 0;
        if (const int rc = ResolveVariable(block, decl.instance, decl.kind, decl.implicit,
                                           t.text + start, length, &id);
            rc != kOk)
          return rc;
        outputs.push_back(id);
        t = after;
        ++t.pos;
      } else {
        t = before;
        SkipZvBlanks(t);
      }
    }
  } else {
    const ZvText before = t;
    ++t.pos;
    int32_t start = 0, length = 0;
    // Names first: a "(" may open an expression rather than an output list.
    std::vector<std::pair<int32_t, int32_t>> names;
    bool comma = false;
    while (true) {
      ZvText probe = t;
      SkipZvBlanks(probe);  // a list may run over lines
      // The end is tested on a copy, so t keeps its place before the trailing blanks when the text
      // runs out.
      if (probe.AtEnd()) break;
      t = probe;
      if (!ParseIdentifier(t, comma, &start, &length)) break;
      comma = true;
      names.emplace_back(start, length);
    }
    SkipZvBlanks(t);
    const char close = t.Peek();
    ZvText after = t;
    ++after.pos;
    SkipZvBlanks(after);
    const bool assigned = (close == ']' || close == ')') && after.Peek() == '=' && after.Peek(1) != '=';
    // "(a) + 1" has no "=" after the parenthesis and is read again as an expression. An opening
    // "[" has no such way back: "[a b]" without "=" ends in an error below.
    if (open == '(' && !assigned) {
      t = before;  // an expression in parentheses
    } else {
      if (t.AtEnd()) return kZvUnterminatedOutArgs;
      if (close != ']' && close != ')') return kZvMissingEqualInFunDecl;
      if ((open == '[') != (close == ']')) return kZvUnbalancedParOutArgs;
      if (!assigned) return kZvMissingEqualInFunDecl;
      // Names are resolved only after the "=" is confirmed; done earlier, implicit mode would
      // declare names that merely occur in a parenthesised expression.
      for (const auto& [name_start, name_length] : names) {
        int32_t id = 0;
        if (const int rc = ResolveVariable(block, decl.instance, decl.kind, decl.implicit,
                                           t.text + name_start, name_length, &id);
            rc != kOk)
          return rc;
        outputs.push_back(id);
      }
      t = after;
      ++t.pos;
    }
  }

  // The expression, compiled into an inline function of the instance library.
  while ((t.Peek() == ' ' || t.Peek() == '\t') && !t.AtEnd()) ++t.pos;
  int32_t start = 0, length = 0;
  if (const int rc = ScanExpressionExtent(t, false, &start, &length); rc != kOk) return rc;
  if (length == 0) return kZvMissingFunDecl;
  // The block's head goes into the record, which is published while the
  // expression compiles: the "+genericFun" hook appends the input ids of the
  // variables it names to it.
  const int32_t block_word = record.words();
  // The second word is the input count. It starts at 0 because the inputs become known only as the
  // compiler meets them.
  record.PutWord(kHandlerInline);
  record.PutWord(0);
  record.PutWord(static_cast<int32_t>(outputs.size()));
  for (int32_t id : outputs) record.PutWord(id);
  if (!record.Publish()) return kZvNotEnoughMemForZVFile;
  EngineContext* ctx = BlockEngine(block);
  // The hook reads the instance from the call context, so it is switched to the declaring one for
  // the compilation and put back on success and failure alike.
  const CallContextRecord saved_context = block->call_context;
  block->call_context.instance = decl.instance;
  block->call_context.figure_context = 0;
  BeginInlineHandler(block, decl.instance, record.start() + block_word);
  int rc = CompileInlineFunctionText(ctx, t.text + start, length, decl.library,
                                     static_cast<int>(outputs.size()), t.line);
  EndInlineHandler(block, decl.instance);
  block->call_context = saved_context;
  // Writing resumes before anything else is put, because the hook may have lengthened the record
  // and the code must follow the input ids.
  record.Resume();
  if (rc != kOk) return rc;
  int32_t units = 0;
  // The compiled function is the value on top of the stack. It is popped below whether or not
  // serialising succeeds, which keeps the stack balanced.
  rc = GetSerializedSize(ctx, 0, &units);
  std::vector<uint64_t> serialised;
  if (rc == kOk) {
    serialised.resize(static_cast<size_t>(units));
    rc = SerializeValue(ctx, 0, serialised.data());
  }
  PopValue(ctx);
  if (rc != kOk) return rc;
  // Each 64-bit unit fills two record words, so 5 units become 10 words.
  std::vector<uint32_t> words(serialised.size() * 2);
  std::memcpy(words.data(), serialised.data(), serialised.size() * 8);
  for (uint32_t w : words) record.PutWord(static_cast<int32_t>(w));
  if (record.overflowed()) return kZvNotEnoughMemForZVFile;
  // The count is read back from the record list, since the hook raised it there and not in any
  // local variable.
  if (out_has_inputs != nullptr) *out_has_inputs = BlockRecordList(block)[record.start() + block_word + 1] > 0;
  return kOk;
}

// Names are declared as they are read, so an error at the third name leaves the first two declared
// in the instance.
int ParseDeclarationItem(ZvMemoryBlock* block, int32_t instance, ZvText& t, bool nondumpable,
                         bool* out_has_initial) {
  *out_has_initial = false;
  for (bool first = true;; first = false) {
    int32_t start = 0, length = 0;
    if (!ParseIdentifier(t, !first, &start, &length)) return kZvBadVarDecl;
    if (length > static_cast<int32_t>(kNameChars)) return kZvBadVarDecl;
    int32_t id = 0;
    if (const int rc = EnterName(block, t.text + start, length, &id); rc != kOk) return rc;
    // EnterName hides duplicates in the name table, which makes this the test that catches a
    // second declaration within the instance.
    if (HasVariable(BlockVarStore(block), instance, id, BlockVariableIndex(block))) return kZvVarDuplicate;
    if (const int rc = AddVariable(BlockVarStore(block), instance, id, nondumpable, BlockVariableIndex(block)); rc != kOk)
      return rc;
    ZvText after = t;
    if (SkipZvBlanks(after)) return kOk;  // the line break is the statement loop's
    if (after.Peek() == ';') {
      t = after;
      ++t.pos;
      return kOk;
    }
    // For "x = 5" the position goes back to x, already declared by now, so the text can be read
    // again as an output with its expression. After a later name, as in "a b = 5", "=" is not
    // accepted and the next round reports a bad declaration.
    if (first && after.Peek() == '=' && after.Peek(1) != '=') {
      t.pos = start;
      *out_has_initial = true;
      return kOk;
    }
  }
}

int ParseVariableList(ZvMemoryBlock* block, RecordWriter& record, int32_t instance, ZvText& t,
                      bool implicit) {
  SkipZvBlanks(t);
  if (t.AtEnd()) return kZvMissingListOfVar;
  if (MatchZvKeyword(t, "_all")) {
    // A count of 0 with no ids after it stands for "_all", whereas "{a b}" gives 2 followed by two
    // ids.
    record.PutWord(0);
    return record.overflowed() ? kZvNotEnoughMemForZVFile : kOk;
  }
  if (t.Peek() != '{') return kZvMissingListOfVar;
  ++t.pos;
  std::vector<int32_t> ids;
  for (;;) {
    ZvText probe = t;
    SkipZvBlanks(probe);
    t = probe;
    int32_t start = 0, length = 0;
    if (!ParseIdentifier(t, true, &start, &length)) break;
    int32_t id = 0;
    // Kind 0 allows no standard outputs. The error for a misplaced standard variable is turned
    // into the plain "not found" one, as a watch list has no outputs to speak of.
    if (const int rc = ResolveVariable(block, instance, 0, implicit, t.text + start, length, &id);
        rc != kOk)
      return rc == kZvUnexpectedStdVar ? kZvVarNotFound : rc;
    ids.push_back(id);
  }
  SkipZvBlanks(t);
  if (t.AtEnd()) return kZvUnterminatedListOfVar;
  if (t.Peek() != '}') return kZvUnexpectedCharInListOfVar;
  ++t.pos;
  // The ids are collected first because the count precedes them; a list with an error therefore
  // puts nothing into the record.
  record.PutWord(static_cast<int32_t>(ids.size()));
  for (int32_t id : ids) record.PutWord(id);
  return record.overflowed() ? kZvNotEnoughMemForZVFile : kOk;
}

}  // namespace kvx
