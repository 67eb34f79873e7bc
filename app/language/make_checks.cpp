/*
 * Examines a loaded application's records for mistakes and prints what it finds to the diagnostic
 * channel. One entry point looks for make handlers whose variables depend on themselves and
 * returns an error for them. The other warns about uninitialised variables, wrong argument use in
 * init and terminate handlers, and handler functions whose signature differs from the declaration,
 * without failing for any of these. Both read handler blocks from the block's record list and
 * compare their ids with the instance's declared variables. A Checker holds the state shared by
 * the warnings of one run, so the summary heading appears once, ahead of the first warning.
 */
#include "app/language/make_checks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/store/framework_errors.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/core/error_codes.h"
#include "engine/core/function_block.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/interp/name_resolution.h"

namespace kvx {

namespace {

constexpr int32_t kDiagnosticChannel = 2;

// Stream results are dropped on purpose of the checks: a failed write neither stops them nor
// changes their result.
void Write(EngineContext* ctx, const std::string& text, bool eol = false) {
  (void)StreamWrite(ctx, kDiagnosticChannel, text.data(), static_cast<int32_t>(text.size()));
  if (eol) (void)StreamWriteEol(ctx, kDiagnosticChannel);
}

// An id without a name shows as "?", so a message can still be printed.
std::string VariableName(ZvMemoryBlock* block, int32_t id) {
  const char* name = nullptr;
  if (FindNameById(BlockNameTable(block), id, &name) != kOk) return "?";
  return std::string(name, NameFieldLength(name));
}

// Asks for index 0, 1, 2 and so on until the store reports a failure, which serves as the end of
// the list.
std::vector<int32_t> DeclaredIds(ZvMemoryBlock* block, int32_t instance) {
  std::vector<int32_t> ids;
  for (int32_t n = 0;; ++n) {
    int32_t id = 0;
    if (GetVariableIdByIndex(BlockVarStore(block), instance, n, false, &id) != kOk) break;
    ids.push_back(id);
  }
  return ids;
}

// The word is read as signed, so literals lie at both ends of the range: kLiteralIdBase itself is
// a literal, while its negative is not, being outside the strict comparison.
bool IsLiteral(uint32_t word) {
  const int32_t id = static_cast<int32_t>(word);
  return id >= kLiteralIdBase || id < -kLiteralIdBase;
}

// Walks the records of one kind visible in the current language.
template <typename Visit>
void ForEachRecord(ZvMemoryBlock* block, int32_t instance, int32_t kind, Visit visit) {
  // The search starts before the first record with -1 and continues from the cursor the previous
  // call left, so a visitor should not move records.
  int32_t cursor = -1;
  while (FindNextRecord(block, instance, &cursor, kind) == kOk) visit(cursor);
}

// Collects the warnings for one instance. Warn prints the heading on demand, which keeps the
// channel silent for an application that gives no warning.
class Checker {
 public:
  Checker(ZvMemoryBlock* block, int32_t instance) : block_(block), instance_(instance) {}
  void Heading();
  void Warn(const std::string& text) {
    Heading();
    Write(BlockEngine(block_), text, true);
  }
  void Handler(int32_t record);
  bool wrote() const { return wrote_; }

 private:
  ZvMemoryBlock* block_;
  int32_t instance_;
  bool wrote_ = false;
};

void Checker::Heading() {
  if (wrote_) return;
  // Set before any output, so later warnings skip the heading and wrote() tells the caller that a
  // closing blank line is due.
  wrote_ = true;
  EngineContext* ctx = BlockEngine(block_);
  const RecordText name = GetInstanceName(block_, instance_);
  auto count = [&](int32_t kind) { return std::to_string(CountRecords(block_, instance_, kind)); };
  Write(ctx, "", true);
  Write(ctx, "", true);
  Write(ctx, "WARNING for ZV file " + std::string(name.text, size_t(name.length)) + ": ", true);
  std::string line = std::to_string(CountVariables(block_, instance_, false)) + " var, " +
                     count(kRecordInit) + " init, ";
  // Restore and beforedump counts appear only when such records exist; the other kinds are listed
  // even at 0.
  if (CountRecords(block_, instance_, kRecordRestore) > 0) line += count(kRecordRestore) + " restore, ";
  if (CountRecords(block_, instance_, kRecordBeforeDump) > 0)
    line += count(kRecordBeforeDump) + " beforedump, ";
  line += count(kRecordTerminate) + " terminate, " + count(kRecordKeyDown) + " keydown, " +
          count(kRecordIdle) + " idle, " + count(kRecordMake) + " make,";
  Write(ctx, line, true);
  Write(ctx,
        count(kRecordInput) + " input, " + count(kRecordOutput) + " output, " +
            count(kRecordImport) + " import, " + count(kRecordExport) + " export, " +
            count(kRecordMenu) + " menu, " + count(kRecordFigure) + " figure",
        true);
}

// Compares a handler's declaration with the function it names, in stages: existence, number of
// inputs, number of outputs, then argument order. A failed stage ends the check, because the later
// ones would compare lists that do not correspond.
void Checker::Handler(int32_t record) {
  HandlerBlockView view;
  if (!ReadHandlerBlock(block_, record, HandlerBlockWord(block_, record), &view)) return;
  // A negative id names no function, so there is no signature to compare with.
  if (view.function_id < 0) return;
  const char* field = nullptr;
  if (FindNameById(BlockNameTable(block_), view.function_id, &field) != kOk) return;
  const std::string name(field, NameFieldLength(field));
  EngineContext* ctx = BlockEngine(block_);
  int inputs = 0, outputs = 0;
  bool var_inputs = false, named = false, var_outputs = false;
  const int rc = GetFunctionSignature(ctx, name.c_str(), nullptr,
                                      static_cast<int32_t>(InstanceLibrary(block_, instance_)),
                                      true, &inputs, &outputs, &var_inputs, &named, &var_outputs);
  if (rc != kOk) {
    Warn("Handler function " + name + " is undefined.");
    return;
  }
  // A function with variable inputs accepts differing counts and is exempt. Otherwise two
  // parameters against three declared inputs give a warning.
  if (!var_inputs && inputs != view.inputs) {
    Warn("Handler function " + name + " has " + std::to_string(inputs) +
         " input(s) but is declared with " + std::to_string(view.inputs) + " input(s).");
    return;
  }
  if (!var_outputs && outputs != view.outputs) {
    Warn("Handler function " + name + " has " + std::to_string(outputs) +
         " output(s) but is declared with " + std::to_string(view.outputs) + " output(s).");
    return;
  }
  const uint16_t* code = nullptr;
  // The order check needs the parameter names, so it is silently left out when the function has no
  // user code block or its block carries no names.
  if (GetUserFunctionBlock(ctx, name.c_str(), static_cast<int32_t>(InstanceLibrary(block_, instance_)),
                           &code) != kOk ||
      code == nullptr || (code[kBlockFlagsWord] & kBlockNoNames) != 0)
    return;
  // A parameter at another place than the declared variable of its name
  // means the declaration and the function disagree on the order.
  const int32_t variables = static_cast<int16_t>(code[kBlockVariablesWord]);
  const int32_t nargin = static_cast<int16_t>(code[kBlockNarginWord]);
  // After the header come nargin words with the slot of each parameter, and then the name fields.
  // The offset is counted in 16-bit words before the cast to characters.
  const char* names = reinterpret_cast<const char*>(code + kBlockHeaderWords + nargin);
  auto slot_name = [&](int32_t slot) {
    if (slot < 0 || slot >= variables) return std::string();
    const char* n = names + size_t(slot) * kBlockNameBytes;
    // The length is bounded by the field size because a name may fill its field and leave no room
    // for a terminating zero.
    return std::string(n, strnlen(n, kBlockNameBytes));
  };
  // Warns when a declared variable's name belongs to a parameter at another position. For a
  // declaration f(a, b) and a function f(b, a), a matches position 1 and b position 0, giving two
  // warnings. Parameters with names of their own, such as f(x, y), match nothing and pass.
  auto check = [&](const uint32_t* ids, int32_t declared, int32_t parameters, auto parameter_slot,
                   const char* what) {
    for (int32_t i = 0; i < declared; ++i) {
      const int32_t id = static_cast<int32_t>(ids[i]);
      // Literals have no variable name, and standard variables are exempt from the order check.
      if (IsLiteral(ids[i]) || id < kFirstUserNameId) continue;
      const std::string variable = VariableName(block_, id);
      for (int32_t j = 0; j < parameters; ++j)
        if (j != i && slot_name(parameter_slot(j)) == variable)
          Warn("In handler function " + name + ", " + what + " arg " + variable +
               " doesn't match the handler declaration.");
    }
  };
  if (!var_inputs)
    check(view.input_ids, view.inputs, std::min(nargin, inputs),
          [&](int32_t j) { return static_cast<int32_t>(static_cast<int16_t>(code[kBlockHeaderWords + j])); },
          "input");
  // Outputs take the first variable slots, in order.
  if (!var_outputs)
    check(view.output_ids, view.outputs, outputs, [](int32_t j) { return j; }, "output");
}

}  // namespace

int32_t CountVariables(ZvMemoryBlock* block, int32_t instance, bool all) {
  int32_t n = 0;
  for (int32_t id : DeclaredIds(block, instance))
    if (all || id >= kFirstUserNameId) ++n;
  return n;
}

int32_t CountRecords(ZvMemoryBlock* block, int32_t instance, int32_t kind) {
  int32_t n = 0;
  ForEachRecord(block, instance, kind, [&](int32_t) { ++n; });
  return n;
}

// Word offset of the handler block within its record, or 0 for a kind not listed. Words 0 and 1
// belong to the record itself, so the plain kinds start at 2, and the mouse and drag kinds have
// one more word in front.
int32_t HandlerBlockWord(ZvMemoryBlock* block, int32_t record) {
  const int32_t kind = RecordKindAt(block, record);
  switch (kind) {
    case kRecordInit: case kRecordTerminate: case kRecordInput: case kRecordOutput:
    case kRecordMake: case kRecordMouseOut: case kRecordDraw: case kRecordIdle:
    case kRecordRestore: case kRecordBeforeDump: case kRecordResize: case kRecordFigHandler:
      return 2;
    case kRecordExport: case kRecordMenu: {
      // The block follows a string of varying length that begins at word 2, so its offset must be
      // computed for each record.
      int32_t next = 0;
      (void)RecordString(block, record, 2, &next);
      return next;
    }
    case kRecordImport: {
      // Here the string begins at word 4, two words later than for export and menu.
      int32_t next = 0;
      (void)RecordString(block, record, 4, &next);
      return next;
    }
    default:
      return kind >= kRecordMouseDown && kind <= kRecordDragOut ? 3 : 0;
  }
}

// Finds variables that depend on themselves through make handlers, prints their names and returns
// kZvCircularMakeDep. Without declared variables or make outputs there can be no cycle and the
// result is kOk.
int CheckMakeCycles(ZvMemoryBlock* block, int32_t instance) {
  const std::vector<int32_t> ids = DeclaredIds(block, instance);
  if (ids.empty()) return kOk;
  std::unordered_map<int32_t, size_t> position;
  // Filling from the back lets the lowest index win should an id occur twice: ids 5, 7, 5 give
  // position 0 for id 5.
  for (size_t i = ids.size(); i-- > 0;) position[ids[i]] = i;
  // Position of a handler argument among the declared variables.
  auto index_of = [&](uint32_t word, size_t* out) {
    if (IsLiteral(word)) return false;
    const auto at = position.find(static_cast<int32_t>(word));
    if (at == position.end()) return false;
    *out = at->second;
    return true;
  };
  // Only a variable a make handler sets depends on others, so every
  // variable on a cycle is one of them: the closure runs over those alone,
  // node k standing for the variable at declaration position nodes[k].
  std::vector<int32_t> node_of(ids.size(), -1);
  std::vector<size_t> nodes;
  ForEachRecord(block, instance, kRecordMake, [&](int32_t record) {
    HandlerBlockView view;
    if (!ReadHandlerBlock(block, record, 2, &view)) return;
    for (int32_t o = 0; o < view.outputs; ++o) {
      size_t out = 0;
      if (index_of(view.output_ids[o], &out) && node_of[out] < 0) {
        // The 0 only marks the variable as collected, so one set by several handlers enters nodes
        // once. The real node numbers are assigned after sorting.
        node_of[out] = 0;
        nodes.push_back(out);
      }
    }
  });
  if (nodes.empty()) return kOk;
  // Sorting by declaration position makes the report follow the order of the declarations instead
  // of the order of the handlers.
  std::sort(nodes.begin(), nodes.end());
  for (size_t k = 0; k < nodes.size(); ++k) node_of[nodes[k]] = static_cast<int32_t>(k);
  const size_t n = nodes.size();
  // Row o holds the nodes o depends on, one bit each, in the engine's
  // scratch space (3 when it is too small: the load grows the block).
  const size_t row_words = (n + 63) / 64;
  // The product is passed on as a 32-bit count, so it is tested first. With 100 nodes a row takes
  // (100 + 63) / 64 = 2 words and the matrix 200.
  if (n * row_words > static_cast<size_t>(INT32_MAX)) return kErrDataOverflow;
  uint64_t* depends = nullptr;
  if (const int rc = ReserveScratch(BlockEngine(block), static_cast<int32_t>(n * row_words), &depends);
      rc != kOk)
    return rc;
  // Bits are only ever added below, so the scratch space has to start out as zeros.
  std::memset(depends, 0, n * row_words * sizeof(uint64_t));
  auto row = [&](size_t o) { return depends + o * row_words; };
  auto test = [&](size_t o, size_t i) { return (row(o)[i / 64] >> (i % 64)) & 1u; };
  ForEachRecord(block, instance, kRecordMake, [&](int32_t record) {
    HandlerBlockView view;
    if (!ReadHandlerBlock(block, record, 2, &view)) return;
    for (int32_t o = 0; o < view.outputs; ++o) {
      size_t out = 0;
      if (!index_of(view.output_ids[o], &out)) continue;
      for (int32_t i = 0; i < view.inputs; ++i) {
        size_t in = 0;
        // An input that no make handler sets has no dependencies of its own and cannot close a
        // cycle.
        if (!index_of(view.input_ids[i], &in) || node_of[in] < 0) continue;
        const size_t k = static_cast<size_t>(node_of[in]);
        // Each output depends on every remaining input of its handler. Node 70, for example, is
        // bit 6 of word 1 in the row.
        row(static_cast<size_t>(node_of[out]))[k / 64] |= uint64_t{1} << (k % 64);
      }
    }
  });
  // Transitive closure (Warshall, a row at a time): the same relation as
  // repeated passes that stop when a pass adds nothing.
  for (size_t k = 0; k < n; ++k)
    for (size_t i = 0; i < n; ++i)
      if (test(i, k))
        for (size_t w = 0; w < row_words; ++w) row(i)[w] |= row(k)[w];
  EngineContext* ctx = BlockEngine(block);
  bool printed = false;
  for (size_t i = 0; i < n; ++i) {
    // A set diagonal bit means the node reaches itself. For x = f(y) and y = g(x) the rows start
    // as {y} and {x}; step k = 0 adds y to the row of y, step k = 1 adds x to the row of x, and
    // both are reported. With x = f(x) the bit is set from the start.
    if (!test(i, i)) continue;
    if (!printed) Write(ctx, "Circular make dependence for the following variable(s):", true);
    printed = true;
    Write(ctx, VariableName(block, ids[nodes[i]]), true);
  }
  return printed ? kZvCircularMakeDep : kOk;
}

// Runs the warning checks and returns kOk however many warnings were printed. The search for make
// cycles is not part of it and is called separately.
int CheckApplication(ZvMemoryBlock* block, int32_t instance) {
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, instance, &header); rc != kOk) return rc;
  // A script instance is answered with 1 before the channel's buffering is changed, so that early
  // return has nothing to restore.
  if (IsScriptInstance(block, instance)) return 1;
  EngineContext* ctx = BlockEngine(block);
  (void)StreamSetBuffering(ctx, kDiagnosticChannel, 1);
  Checker checker(block, instance);
  const int32_t ui = CountRecords(block, instance, kRecordUserInterface);
  // Written directly and not through the checker, so this message brings no heading; the end of
  // the function therefore tests ui as well.
  if (ui > 1) Write(ctx, "Multiple userinterface statements (" + std::to_string(ui) + ")", true);

  const std::vector<int32_t> ids = DeclaredIds(block, instance);
  if (CountRecords(block, instance, kRecordInit) > 0) {
    std::vector<uint8_t> initialised(ids.size(), 0);
    std::unordered_map<int32_t, size_t> position;
    for (size_t i = ids.size(); i-- > 0;) position[ids[i]] = i;
    // Standard variables count as initialised from the start, which keeps them out of the warning.
    for (size_t i = 0; i < ids.size(); ++i) initialised[i] = ids[i] < kFirstUserNameId;
    // A variable set by a make handler needs no init. If init sets a, make sets b and nothing sets
    // c, only c is reported.
    for (const int32_t kind : {kRecordInit, kRecordMake}) {
      ForEachRecord(block, instance, kind, [&](int32_t record) {
        HandlerBlockView view;
        if (!ReadHandlerBlock(block, record, 2, &view)) return;
        for (int32_t o = 0; o < view.outputs; ++o)
          if (const auto at = position.find(static_cast<int32_t>(view.output_ids[o]));
              at != position.end())
            initialised[at->second] = 1;
      });
    }
    std::string missing;
    for (size_t i = 0; i < ids.size(); ++i)
      if (!initialised[i]) missing += VariableName(block, ids[i]) + " ";
    if (!missing.empty()) checker.Warn("Variables not initialized by init or make handlers: " + missing);
  } else if (CountVariables(block, instance, false) > 0) {
    checker.Warn("No init to initialize variables.");
  }
  ForEachRecord(block, instance, kRecordInit, [&](int32_t record) {
    HandlerBlockView view;
    if (!ReadHandlerBlock(block, record, 2, &view)) return;
    for (int32_t i = 0; i < view.inputs; ++i) {
      // Literal arguments are accepted in an init handler. The loop stops at the first variable,
      // so a handler gets this warning once.
      if (!IsLiteral(view.input_ids[i])) {
        checker.Warn("Init handler should not have input arguments.");
        break;
      }
    }
    checker.Handler(record);
  });
  ForEachRecord(block, instance, kRecordTerminate, [&](int32_t record) {
    HandlerBlockView view;
    if (ReadHandlerBlock(block, record, 2, &view) && view.outputs > 0)
      checker.Warn("Terminate handler should not have output arguments.");
    checker.Handler(record);
  });
  // Init and terminate records are absent from this list because their handlers were checked
  // above, and listing them would print the warnings twice.
  for (const int32_t kind : {kRecordMake, kRecordIdle, kRecordInput, kRecordOutput,
                             kRecordMouseOut, kRecordDraw, kRecordMouseDown, kRecordMouseDrag,
                             kRecordMouseDragCont, kRecordMouseUp, kRecordMouseDoubleClick,
                             kRecordMouseOver, kRecordMouseScroll, kRecordDragIn, kRecordDragOut,
                             kRecordExport, kRecordMenu, kRecordImport})
    ForEachRecord(block, instance, kind, [&](int32_t record) { checker.Handler(record); });
  // The closing blank line is written only after some output, so a run without findings prints
  // nothing at all.
  if (checker.wrote() || ui > 1) (void)StreamWriteEol(ctx, kDiagnosticChannel);
  (void)StreamSetBuffering(ctx, kDiagnosticChannel, 0);
  return kOk;
}

}  // namespace kvx
