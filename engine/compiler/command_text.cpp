// Command text compiled onto the data stack and run in a frame: the command
// line with its "_cli" library, eval-style text, text in the caller's scope,
// code frames, and the test for code that only builds data.
#include "engine/compiler/command_text.h"

#include <algorithm>
#include <cstring>

#include "engine/compiler/compile_function.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/library_text.h"
#include "engine/compiler/opcodes.h"
#include "engine/compiler/scanner.h"
#include "engine/core/registry.h"
#include "engine/compiler/statement_codegen.h"
#include "engine/core/call_frame.h"
#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"
#include "engine/core/values.h"

namespace kvx {

const int16_t kDataOnlyOpcodeList[] = {
    OpNop, OpPushZero, OpPushOne, OpPushSmallInt, OpPushSmallImag, OpPushDouble, OpPushImag,
    OpPushSingle, OpPushSingleImag, OpPushInt8, OpPushInt16, OpPushInt32Short, OpPushUint8,
    OpPushUint16, OpPushUint32Short, OpPushInt64Short, OpPushUint64Short,
    // The long integer forms: the value writer emits them for 32- and 64-bit
    // integers outside the short range, and such saved values must read back.
    OpPushInt32, OpPushUint32, OpPushInt64, OpPushUint64,
    OpPushText, OpPushText16, OpPushBytes, OpPushEmpty, OpMakeList, OpMakeFunctionRef,
    // {…}{:}: a long cell row's pieces (the expression compiler's), spread.
    OpSelectBrace,
    OpLeaveFrame, OpLine,
    CoreOpcode("j"), CoreOpcode("pi"), CoreOpcode("goldenratio"), CoreOpcode("Inf"),
    CoreOpcode("NaN"), CoreOpcode("eps"), CoreOpcode("true"), CoreOpcode("false"),
    CoreOpcode("horzcat"), CoreOpcode("vertcat"), CoreOpcode("cat"), CoreOpcode("structmerge"),
    CoreOpcode("reshape"), CoreOpcode("zeros"), CoreOpcode("ones"), CoreOpcode("eye"),
    CoreOpcode("colon"), CoreOpcode("uminus"), CoreOpcode("ctranspose"), CoreOpcode("transpose"),
    CoreOpcode("diag"), CoreOpcode("single"), CoreOpcode("int8"), CoreOpcode("int16"),
    CoreOpcode("int32"), CoreOpcode("uint8"), CoreOpcode("uint16"), CoreOpcode("uint32"),
    CoreOpcode("int64"), CoreOpcode("uint64"), CoreOpcode("plus"), CoreOpcode("minus"),
    CoreOpcode("mtimes"), CoreOpcode("times"), CoreOpcode("logical"), CoreOpcode("struct"),
    CoreOpcode("structarray"), CoreOpcode("struct2cell"), CoreOpcode("cell2struct"),
    CoreOpcode("class"), CoreOpcode("inline"), CoreOpcode("str2fun"),
    OpEndThread,
};

namespace {

constexpr int kVariablesOpcode = 123;  // core built-in "variables"
constexpr int kNameWords = kFrameNameWords;

bool IsBaseFrame(EngineContext* ctx) {
  return ctx->current_frame == 0 && FrameAt(ctx, 0)[kFrameCallerRegion] == kBaseFrameRegion;
}

void ClearCommandErrorPosition(EngineContext* ctx) {
  ctx->error_function = -1;
  ctx->error_line = 0;
  ctx->error_callee_name[0] = 0;
}

char* FrameNames(EngineContext* ctx, int32_t frame) {
  int32_t* f = FrameAt(ctx, frame);
  return reinterpret_cast<char*>(f + kFrameHeaderWords + f[kFrameCapacity]);
}

// Drops the undefined variables of the base workspace with their names;
// slot 0 stays when it is "ans". The slots the last compaction kept, and
// that nothing unbound since, are not looked at again, so that a line costs
// what it added, not the size of the workspace.
void CompactWorkspace(EngineContext* ctx, int32_t frame) {
  int32_t* f = FrameAt(ctx, frame);
  char* names = FrameNames(ctx, frame);
  const int32_t count = f[kFrameVariables];
  auto kept = [&](int32_t i) {
    return f[kFrameHeaderWords + i] != kUnboundSlot ||
           (i == 0 && std::strncmp(names, "ans", kFrameNameBytes) == 0);
  };
  // The names before the first one dropped keep their slots.
  int32_t keep = std::clamp(ctx->workspace_kept_slots, 0, count);
  // Each slot looked at is a step.
  CountWorkSteps(ctx, count - keep);
  while (keep < count && kept(keep)) ++keep;
  if (keep == count) {
    ctx->workspace_kept_slots = keep;
    return;
  }
  NoteFrameNamesChanged(ctx);
  for (int32_t i = keep; i < count; ++i) {
    const int32_t slot = f[kFrameHeaderWords + i];
    const char* name = names + kFrameNameBytes * i;
    if (!kept(i)) continue;
    if (keep != i) {
      f[kFrameHeaderWords + keep] = slot;
      std::memcpy(names + kFrameNameBytes * keep, name, kFrameNameBytes);
    }
    ++keep;
  }
  for (int32_t i = keep; i < count; ++i) {
    f[kFrameHeaderWords + i] = kUnboundSlot;
    std::memset(names + kFrameNameBytes * i, 0, kFrameNameBytes);
  }
  f[kFrameVariables] = keep;
  ctx->workspace_kept_slots = keep;
}

// Adds e variable slots (and names) to a workspace frame, moving what lies
// above its names; the frame becomes one that keeps its names inline.
void GrowFrameSlots(EngineContext* ctx, int32_t frame, int32_t e) {
  NoteFrameNamesGrown(ctx);
  uint32_t* base = DescriptorBase(ctx);
  int32_t* f = FrameAt(ctx, frame);
  const int32_t cap = f[kFrameCapacity];
  const int32_t slots_end = frame + kFrameHeaderWords + cap;
  const int32_t names_end = slots_end + kNameWords * cap;
  const int32_t above = ctx->descriptor_top - names_end;
  // Each slot and name moved is a step.
  CountWorkSteps(ctx, cap);
  std::memmove(base + names_end + (1 + kNameWords) * e, base + names_end, 4 * static_cast<size_t>(above));
  std::memmove(base + slots_end + e, base + slots_end, 4 * static_cast<size_t>(kNameWords * cap));
  std::memset(base + slots_end + e + kNameWords * cap, 0, 4 * static_cast<size_t>(kNameWords * e));
  for (int32_t k = cap; k < cap + e; ++k) f[kFrameHeaderWords + k] = kUnboundSlot;
  f[kFrameCapacity] = cap + e;
  f[kFrameNames] = 0;
  ctx->descriptor_top += (1 + kNameWords) * e;
}

// The slots a workspace frame should gain so that it has g free ones,
// within the descriptor stack's reserve; 0 when it has them or no room. A
// frame of many variables gains half as many again, within half the room
// left, so that adding them one at a time (eval in a loop) does not move
// all the names for each one.
int32_t WorkspaceGrowth(EngineContext* ctx, int32_t frame, int32_t g) {
  const int32_t* f = FrameAt(ctx, frame);
  const int32_t free_slots = f[kFrameCapacity] - f[kFrameVariables];
  if (free_slots >= g) return 0;
  const int64_t limit = int64_t{ctx->descriptor_capacity} - kWorkspaceGrowthReserve;
  const int64_t room = std::max<int64_t>(0, (limit - ctx->descriptor_top) / (1 + kNameWords));
  const int64_t e =
      std::max(int64_t{g} - free_slots, std::min<int64_t>(f[kFrameVariables] / 2, room / 2));
  // Slots past the most that code can name would never be used.
  const int64_t addressable = std::max<int64_t>(0, kMaxFrameVariables - f[kFrameCapacity]);
  return static_cast<int32_t>(std::min({e, room, addressable}));
}

// Whether a frame that cannot grow lacks descriptor-stack room, which a
// larger block gives, rather than holding the most slots code can name.
bool LacksRoomToGrow(EngineContext* ctx, int32_t frame) {
  return FrameAt(ctx, frame)[kFrameCapacity] < kMaxFrameVariables;
}

// Adds e slots to the workspace frame `scope` while the frames of running
// command text (eval at the prompt, in a loop) lie above it: they move up
// with everything above the names. Their links are relative, so only the
// lowest one's link and the current frame change; slots of the workspace
// keep their places, so references to them stay valid. Not while other
// threads keep stacks of their own.
bool GrowWorkspaceUnderFrames(EngineContext* ctx, int32_t scope, int32_t e) {
  if (e < 1 || ctx->thread_list != 0 || ctx->current_thread != 0) return false;
  int32_t lowest = -1;
  for (int32_t frame = ctx->current_frame; frame > scope;) {
    const int32_t link = FrameAt(ctx, frame)[kFrameLink];
    if (link < 1) return false;
    lowest = frame;
    frame -= link;
    if (frame < scope) return false;
  }
  GrowFrameSlots(ctx, scope, e);
  if (lowest >= 0) {
    const int32_t moved = (1 + kNameWords) * e;
    FrameAt(ctx, lowest + moved)[kFrameLink] += moved;
    ctx->current_frame += moved;
  }
  return true;
}

bool HasReadFunctionHook(EngineContext* ctx) {
  int32_t index = 0;
  return FindBuiltin(ctx, "+readfn", nullptr, 0, &index) != nullptr;
}

// What CompileOntoDataStack compiles, with the caller's variable names.
struct DataStackCompile {
  int32_t library = 0;
  const char* text = nullptr;
  int32_t length = 0;
  char* names = nullptr;  // the frame's variable names, or null
  int* count = nullptr;   // in/out: names in use
  int capacity = 0;       // names the frame holds (0: only those in use)
  int values_wanted = 0;
  int* value_count = nullptr;
  bool results_to_ans = false;
  bool defer = false;
  bool skip_definitions = false;
};

// Where the compiled code lies on the data stack.
struct DataStackCode {
  int32_t start = 0;  // data-stack index of the first code word
  int words = 0;      // code words written
  int capacity = 0;   // code words reserved
};

// Compiles text into the free data stack at the data top: half of the free
// stack holds the code, the compiler works in the rest.
int CompileOntoDataStack(EngineContext* ctx, const DataStackCompile& c, DataStackCode* out) {
  // The compiler gives new variables their names in the frame's free slots.
  NoteFrameNamesGrown(ctx);
  const int32_t start = ctx->data_top;
  const int32_t reserve = (ctx->data_capacity - ctx->data_top) / 2;
  auto* block = reinterpret_cast<int16_t*>(DataStackBase(ctx) + start);
  const int capacity16 = static_cast<int>(std::min<int64_t>(int64_t{reserve} * 4, INT32_MAX));
  ctx->code_position = CodePosition{kCodeRegionDataStack, 0, {0, 0, 0}, static_cast<uint32_t>(8 * start)};
  ctx->data_top += reserve;
  int words = 0;
  const int rc = CompileFunction(ctx, {.library_index = c.library,
                                       .text = c.text,
                                       .length = c.length,
                                       .block = block,
                                       .block_capacity = capacity16,
                                       .block_length = &words,
                                       .caller_names = c.names,
                                       .caller_count = c.count,
                                       .caller_capacity = c.capacity,
                                       .mode = kModeCommandText,
                                       .first_line = 1,
                                       .values_wanted = c.values_wanted,
                                       .value_count = c.value_count,
                                       .results_to_ans = c.results_to_ans,
                                       .defer_unknown = c.defer,
                                       .skip_nested_definitions = c.skip_definitions});
  ctx->data_top -= reserve;
  *out = DataStackCode{start, words, capacity16};
  return rc;
}

// Pushes the compiled words at the data top as the frame's code value.
int PushCompiledCode(EngineContext* ctx, int32_t start, int words) {
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, false)) return rc;
  const uint32_t n = static_cast<uint32_t>((2 * static_cast<int64_t>(words) + 7) / 8);
  if (int rc = CheckDataRoom(ctx, n, false)) return rc;
  auto* bytes = reinterpret_cast<uint8_t*>(DataStackBase(ctx) + start);
  std::memset(bytes + 2 * static_cast<size_t>(words), 0, 8 * static_cast<size_t>(n) - 2 * static_cast<size_t>(words));
  AppendValue(ctx, 0, n, n);
  ctx->code_position = CodePosition{kCodeRegionDataStack, 0, {0, 0, 0}, static_cast<uint32_t>(8 * start)};
  return kOk;
}

double RecordCode(EngineContext* ctx, int32_t block) {
  double code = 0;
  std::memcpy(&code, HeapBase(ctx) + block, sizeof code);
  return code;
}

// Prints an error of the command line on channel 2 with its location; the
// record of this error (current, or just moved to the last error) gives
// the message.
void ReportCommandError(EngineContext* ctx, int code) {
  if (ctx->current_error_record < 0 && ctx->last_error_record > 0 &&
      RecordCode(ctx, ctx->last_error_record) == code) {
    ctx->current_error_record = ctx->last_error_record;
    ctx->last_error_record = -1;
  }
  if (ctx->current_error_record < 0) {
    const int32_t line = ctx->error_line, function = ctx->error_function;
    RecordError(ctx, code, nullptr, -1, false);
    ctx->error_line = line;
    ctx->error_function = function;
  }
  PrintError(ctx, code, false);
}

// Start and end of the code at the current position.
const int16_t* CurrentCode(EngineContext* ctx, const int16_t** end) {
  const CodePosition& p = ctx->code_position;
  const uint8_t* base = nullptr;
  size_t size = 0;
  switch (p.region) {
    case kCodeRegionCodeArea:
      base = reinterpret_cast<const uint8_t*>(CodeBase(ctx));
      size = 2 * static_cast<size_t>(ctx->code_used);
      break;
    case kCodeRegionDataStack:
      base = reinterpret_cast<const uint8_t*>(DataStackBase(ctx));
      size = 8 * static_cast<size_t>(ctx->data_top);
      break;
    case kCodeRegionHeap:
      base = reinterpret_cast<const uint8_t*>(HeapBase(ctx));
      size = 8 * static_cast<size_t>(ctx->heap_capacity);
      break;
    default:
      return nullptr;
  }
  if (p.offset >= size || p.offset % 2 != 0) return nullptr;
  *end = reinterpret_cast<const int16_t*>(base + size);
  return reinterpret_cast<const int16_t*>(base + p.offset);
}

bool InDataOnlyList(int op) {
  for (const int16_t* o = kDataOnlyOpcodeList; *o != OpEndThread; ++o) {
    if (*o == op) return true;
  }
  return false;
}

// A library call in data text: a constructor of a "!" library stands for
// itself (kDataOnlyConstructor); an entry that shares its name with an
// allowed core built-in stands for that built-in (its opcode); anything
// else is no data (0).
constexpr int kDataOnlyConstructor = -1;
int DataOnlyLibraryCall(EngineContext* ctx, int32_t n) {
  const LibraryEntry* e = GetLibraryEntryByIndex(ctx, n);
  if (e == nullptr) return 0;
  if (e->aux < 0) {
    const int32_t r = GetEntryRecordIndex(ctx, e);
    if (r < 0) return 0;
    const LibraryEntry* table = GetRecordTable(ctx, GetLibraryRecords(ctx)[r]);
    for (const LibraryEntry* m = e; m-- != table;) {
      if (IsLibraryMarker(*m)) return m->name[0] == '!' ? kDataOnlyConstructor : 0;
    }
    return 0;
  }
  const CoreFunctionEntry* core = FindCoreFunction(std::string_view(e->name, strnlen(e->name, kLibraryNameBytes)));
  return core != nullptr && InDataOnlyList(core->opcode) ? core->opcode : 0;
}

// The core opcodes that data arithmetic names, found once at compile time
// (looked up per instruction, the names cost more than the rest of the
// check).
constexpr int kCoreJ = CoreOpcode("j");
constexpr int kCoreInt64 = CoreOpcode("int64");
constexpr int kCoreUint64 = CoreOpcode("uint64");
constexpr int kCorePlus = CoreOpcode("plus");
constexpr int kCoreMinus = CoreOpcode("minus");
constexpr int kCoreMtimes = CoreOpcode("mtimes");
constexpr int kCoreTimes = CoreOpcode("times");
constexpr int kCoreOnes = CoreOpcode("ones");

// Whether an instruction pushes an imaginary literal (the unit j included).
bool IsImaginaryLiteral(int op) {
  return op == OpPushSmallImag || op == OpPushImag || op == OpPushSingleImag || op == kCoreJ;
}

// Whether an instruction gives a 64-bit integer: a literal or a conversion.
bool IsInt64Value(int op) {
  return op == OpPushInt64Short || op == OpPushUint64Short || op == OpPushInt64 ||
         op == OpPushUint64 || op == kCoreInt64 || op == kCoreUint64;
}

// The arithmetic of the list builds data only in the forms the value writer
// writes, told by the instruction before it (its right operand): "+" and
// "-" joining an imaginary part to a real one ("1-2j"; "3+0j", whose zero
// the compiler pushes as a plain 0, so "3+0" passes too), "*" and ".*"
// scaling a run ("7*ones(1,5)") or the imaginary unit ("2.5*1j", an
// imaginary part in turn), and "*", ".*" and "+" composing a 64-bit integer
// of two halves ("(int64(h).*int64(4294967296)+int64(l))"). Any other use
// is an operation ("1+1", "[1 2]+[3 4]"), which data must not hold. Gives
// what the instruction's value stands for as a later right operand, or
// kNotData.
constexpr int kNotData = -2;
int DataArithmetic(int op, int previous) {
  if (op == kCorePlus || op == kCoreMinus)
    return IsImaginaryLiteral(previous) || previous == OpPushZero || IsInt64Value(previous) ? op
                                                                                             : kNotData;
  if (op == kCoreMtimes || op == kCoreTimes) {
    if (previous == kCoreJ) return OpPushImag;
    return previous == kCoreOnes || IsInt64Value(previous) ? op : kNotData;
  }
  return op;
}

}  // namespace

int CompileCommandText(EngineContext* ctx, const char* text, int32_t length,
                       const CommandTextOptions& o) {
  const int r = o.return_variables ? 1 : o.outputs;
  const CodePosition caller = ctx->code_position;
  if (o.new_frame) {
    if (int rc = PushCallFrame(ctx, o.save_caller ? &caller : nullptr, nullptr, o.library, 0, r, 0,
                               o.workspace ? FrameEntry::kWorkspace : FrameEntry::kPlain)) {
      MoveErrorToLast(ctx);
      ctx->code_position.region = kCodeRegionNone;
      return rc;
    }
  }
  const bool defer = o.always_defer || !o.resolve_pending || HasReadFunctionHook(ctx);
  int rc = kOk;
  DataStackCode code;
  // Set when a workspace needed more slots than the descriptor stack had
  // room for: a text that then adds too many names has run out of that
  // stack, which a larger block mends.
  bool out_of_room = false;
  // A text that needs more slots is compiled again with twice the growth, so
  // that many new variables cost a few compiles, not one per 16 of them.
  for (int32_t g = kCommandTextSlotGrowth;; g = g > INT32_MAX / 2 ? INT32_MAX : 2 * g) {
    const bool base = IsBaseFrame(ctx);
    const int32_t frame = ctx->current_frame;
    if (base) CompactWorkspace(ctx, frame);
    bool growable = base || o.new_frame;
    if (growable) {
      const int32_t* f = FrameAt(ctx, frame);
      if (f[kFrameCapacity] - f[kFrameVariables] < g) {
        const int32_t e = WorkspaceGrowth(ctx, frame, g);
        if (e < 1) {
          growable = false;
          out_of_room = LacksRoomToGrow(ctx, frame);
        } else {
          GrowFrameSlots(ctx, frame, e);
        }
      }
    }
    char* names = nullptr;
    int count = 0, capacity = 0;
    int32_t* names_frame = nullptr;
    if (base || o.new_frame) {
      int32_t* f = FrameAt(ctx, frame);
      names = FrameNames(ctx, frame);
      count = f[kFrameVariables];
      capacity = f[kFrameCapacity];
      names_frame = f;
      if (o.new_frame && o.results_to_ans && count < capacity) {
        bool has_ans = false;
        for (int i = 0; i < count; ++i)
          has_ans = has_ans || std::strncmp(names + kFrameNameBytes * i, "ans", kFrameNameBytes) == 0;
        if (!has_ans) {
          NoteFrameNamesChanged(ctx);
          std::memmove(names + kFrameNameBytes, names, kFrameNameBytes * static_cast<size_t>(count));
          std::memset(names, 0, kFrameNameBytes);
          std::memcpy(names, "ans", 3);
          for (int i = count; i > 0; --i) f[kFrameHeaderWords + i] = f[kFrameHeaderWords + i - 1];
          f[kFrameHeaderWords] = kUnboundSlot;
          f[kFrameVariables] = ++count;
        }
      }
    } else {
      const int32_t scope = NearestFunctionFrame(ctx);
      // A workspace that keeps its names inline grows under the running
      // frames above it, so that text run there (eval in a loop at the
      // prompt) may add any number of variables, as at the prompt itself.
      if (scope >= 0 && FrameAt(ctx, scope)[kFrameCapacity] > 0 &&
          FrameAt(ctx, scope)[kFrameNames] == 0) {
        const int32_t e = WorkspaceGrowth(ctx, scope, g);
        growable = GrowWorkspaceUnderFrames(ctx, scope, e) ||
                   FrameAt(ctx, scope)[kFrameCapacity] - FrameAt(ctx, scope)[kFrameVariables] >= g;
        if (!growable && e < 1 && ctx->thread_list == 0 && ctx->current_thread == 0)
          out_of_room = LacksRoomToGrow(ctx, scope);
      }
      if (scope >= 0) {
        names = const_cast<char*>(FrameNamesPointer(ctx, scope));
        count = names ? FrameAt(ctx, scope)[kFrameVariables] : 0;
        // A workspace (the base one) takes new variables into its free
        // slots; a function's frame has exactly its block's slots.
        int32_t* f = FrameAt(ctx, scope);
        // Out of room, or holding the most slots code can name, a full
        // workspace still takes its names as a table that is full, so that a
        // new name is an overflow, not unknown.
        if (names != nullptr &&
            (f[kFrameCapacity] > count || out_of_room || !LacksRoomToGrow(ctx, scope)) &&
            names == FrameNames(ctx, scope)) {
          capacity = f[kFrameCapacity];
          names_frame = f;
        }
      }
    }
    if (CheckDescriptorRoom(ctx, kFrameHeaderWords + std::max(length, 0), false) != kOk) {
      rc = kErrStackOverflow;
      break;
    }
    if (!o.new_frame) {
      rc = PushCallFrame(ctx, o.save_caller ? &caller : nullptr, nullptr, o.library, 0, r, 0);
      if (rc != kOk) break;
    }
    rc = CompileOntoDataStack(ctx,
                              {.library = o.library,
                               .text = text,
                               .length = length,
                               .names = names,
                               .count = &count,
                               .capacity = capacity,
                               .values_wanted = o.return_variables ? 0 : r,
                               .value_count = nullptr,
                               .results_to_ans = o.results_to_ans,
                               .defer = defer,
                               .skip_definitions = o.skip_definitions},
                              &code);
    if (names_frame != nullptr) names_frame[kFrameVariables] = count;
    if (rc == kOk) break;
    if (base) UnwindFrames(ctx, 0);
    if (rc != kErrVarTableOverflow || !growable) break;
    if (!base && !o.new_frame) {
      // The frame pushed for the text goes again before the next attempt.
      if (DiscardTextFrame(ctx) != kOk) break;
    }
  }
  if (rc == kErrVarTableOverflow && out_of_room) rc = kErrStackOverflow;
  if (rc == kOk && o.return_variables) {
    auto* block = reinterpret_cast<int16_t*>(DataStackBase(ctx) + code.start);
    if (code.words < 1 || block[code.words - 1] != OpLeaveFrame || code.words + 1 > code.capacity) {
      rc = kErrIllegal;
    } else {
      block[code.words - 1] = static_cast<int16_t>(kVariablesOpcode);
      block[code.words++] = OpLeaveFrame;
    }
  }
  if (rc == kOk) rc = PushCompiledCode(ctx, code.start, code.words);
  if (rc != kOk) {
    MoveErrorToLast(ctx);
    ctx->code_position.region = kCodeRegionNone;
    return rc;
  }
  CurrentFrame(ctx)[kFrameOwnValues] = 1;
  if (o.resolve_pending) {
    rc = ResolvePendingFunctions(ctx, false);
    if (rc != kOk && rc != kErrFunNotFound) {
      PopValue(ctx);
      CurrentFrame(ctx)[kFrameOwnValues] = 0;
      ctx->code_position.region = kCodeRegionNone;
      return rc;
    }
    ctx->code_position = CodePosition{kCodeRegionDataStack, 0, {0, 0, 0}, static_cast<uint32_t>(8 * code.start)};
  }
  return kOk;
}

int PushCodeFrame(EngineContext* ctx, const int16_t* code, int32_t words, int inputs, int outputs,
                  int extra_slots, int32_t library, bool save_caller) {
  const CodePosition caller = ctx->code_position;
  if (int rc = PushCallFrame(ctx, save_caller ? &caller : nullptr, nullptr, library, 0,
                             outputs < 0 ? 1 : outputs, inputs))
    return rc;
  const int32_t frame = ctx->current_frame;
  if (extra_slots > 0) {
    if (int rc = CheckDescriptorRoom(ctx, extra_slots, false)) return rc;
    int32_t* f = FrameAt(ctx, frame);
    const int32_t from = frame + kFrameHeaderWords + f[kFrameVariables];
    uint32_t* base = DescriptorBase(ctx);
    std::memmove(base + from + extra_slots, base + from, 4 * static_cast<size_t>(ctx->descriptor_top - from));
    for (int k = 0; k < extra_slots; ++k) f[kFrameHeaderWords + f[kFrameVariables] + k] = kUnboundSlot;
    f[kFrameVariables] += extra_slots;
    ctx->descriptor_top += extra_slots;
  }
  const uint32_t n = static_cast<uint32_t>((2 * static_cast<int64_t>(words) + 8) / 8);
  if (int rc = CheckDataRoom(ctx, n, false)) return rc;
  if (int rc = CheckDescriptorRoom(ctx, kDescriptorWords, false)) return rc;
  auto* bytes = reinterpret_cast<uint8_t*>(DataStackBase(ctx) + ctx->data_top);
  std::memset(bytes, 0, 8 * static_cast<size_t>(n));
  std::memcpy(bytes, code, 2 * static_cast<size_t>(words));
  const int16_t leave = OpLeaveFrame;
  std::memcpy(bytes + 2 * static_cast<size_t>(words), &leave, sizeof leave);
  AppendValue(ctx, 0, n, n);
  RotateValues(ctx, inputs + 1, inputs);
  ctx->code_position = CodePosition{kCodeRegionDataStack, 0, {0, 0, 0},
                                    static_cast<uint32_t>(8 * ValueDataIndex(ctx, inputs))};
  ClearCommandErrorPosition(ctx);
  return kOk;
}

int ExecuteCommandLine(EngineContext* ctx, const char* text, int32_t length, bool results_to_ans) {
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  const bool suspended = ctx->error_code == kErrDebugging;
  if (suspended) {
    bool blank = true;
    for (int32_t i = 0; i < length && blank; ++i)
      blank = text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r';
    if (blank) {
      text = "dbstep";
      length = 6;
    }
  } else {
    int32_t cli = -1;
    int rc = FindOrAddLibrary(ctx, kCommandLineLibrary, -1, true, &cli);
    if (rc == kOk) rc = DefineLibraryText(ctx, cli, text, length, nullptr, 1, false, false);
    if (rc == kOk) rc = RegisterLibraryUses(ctx, 0, text, length, nullptr, 1, false, true);
    if (rc != kOk && rc != kErrExpectedFunHeader) {
      ReportCommandError(ctx, rc);
      return rc;
    }
    rc = CompileLibraryText(ctx, cli, text, length, nullptr, 1, false, true, true);
    if (rc == kErrFunNotFound) rc = kOk;
    if (rc == kOk && !IsLibraryUsedBy(ctx, cli, 0)) {
      static constexpr char kUseCli[] = "use _cli";
      rc = DefineLibraryText(ctx, 0, kUseCli, sizeof kUseCli - 1, nullptr, 1, false, false);
    }
    if (rc != kOk) {
      ReportCommandError(ctx, rc);
      MoveErrorToLast(ctx);
      return rc;
    }
  }
  CommandTextOptions o;
  o.library = suspended ? GetCurrentLibrary(ctx) : 0;
  o.resolve_pending = true;
  o.always_defer = true;
  o.results_to_ans = results_to_ans;
  o.skip_definitions = true;
  int rc = CompileCommandText(ctx, text, length, o);
  if (rc == kOk) {
    if (ctx->error_code == kErrDebugging) ctx->error_code = 0;
    return kErrSuspended;
  }
  if (ctx->error_line <= 0 && ctx->error_function < 0) {
    const int32_t line = ctx->error_line;
    SetErrorLocation(ctx, rc, 0);
    if (line == 0 && ctx->error_line < 0) ctx->error_line = 0;
  }
  UnwindFrames(ctx, -1);
  if (rc != kErrDebugging) {
    ReportCommandError(ctx, rc);
    UnwindFrames(ctx, -1);
  }
  return rc;
}

int CompileTextInCallerScope(EngineContext* ctx, const char* text, int32_t length, int* out_values) {
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  char* names = nullptr;
  int count = 0;
  for (int32_t frame = ctx->current_frame; frame >= 0;) {
    const int32_t* f = FrameAt(ctx, frame);
    if (f[kFrameVariables] > 0) {
      names = const_cast<char*>(FrameNamesPointer(ctx, frame));
      count = names != nullptr ? f[kFrameVariables] : 0;
      break;
    }
    if (f[kFrameLink] < 1) break;
    frame -= f[kFrameLink];
  }
  if (CheckDescriptorRoom(ctx, kFrameHeaderWords + length, false) != kOk) return kErrStackOverflow;
  if (int rc = PushCallFrame(ctx, nullptr, nullptr, 0, 0, 1, 0)) return rc;
  int values = 0;
  DataStackCode code;
  int rc = CompileOntoDataStack(ctx,
                                {.library = 0,
                                 .text = text,
                                 .length = length,
                                 .names = names,
                                 .count = &count,
                                 .capacity = 0,
                                 .values_wanted = 1,
                                 .value_count = &values,
                                 .results_to_ans = true,
                                 .defer = HasReadFunctionHook(ctx),
                                 .skip_definitions = false},
                                &code);
  if (rc == kOk) rc = PushCompiledCode(ctx, code.start, code.words);
  if (rc != kOk) {
    ClearCommandErrorPosition(ctx);
    (void)DiscardTextFrame(ctx);
    return rc;
  }
  CurrentFrame(ctx)[kFrameNargout] = values;
  if (out_values != nullptr) *out_values = values;
  return kOk;
}

int DiscardTextFrame(EngineContext* ctx) {
  int32_t* f = CurrentFrame(ctx);
  if (f == nullptr || f[kFrameCallerRegion] == kBaseFrameRegion) return kOk;
  f[kFrameNargout] = 0;
  return PopCallFrame(ctx);
}

bool IsDataOnlyCode(EngineContext* ctx) {
  const int16_t* end = nullptr;
  const int16_t* pc = CurrentCode(ctx, &end);
  if (pc == nullptr) return false;
  int previous = OpNop;  // what the last instruction other than a line record stands for
  while (pc < end) {
    const int16_t op = *pc;
    if (op == OpLeaveFrame) {
      ctx->code_position.data_only = 1;
      // Whatever the data text creates (inline functions) runs sandboxed.
      if (int32_t* f = CurrentFrame(ctx)) f[kFrameSandbox] = 1;
      return true;
    }
    const uint16_t u = static_cast<uint16_t>(op);
    int stands_for = op;
    if (u < kFirstLibraryOpcode) {
      if (!InDataOnlyList(op)) return false;
    } else if ((stands_for = DataOnlyLibraryCall(ctx, static_cast<int32_t>(u) - kFirstLibraryOpcode)) ==
               0) {
      return false;
    }
    stands_for = DataArithmetic(stands_for, previous);
    if (stands_for == kNotData) return false;
    if (op != OpLine && op != OpNop) previous = stands_for;
    const int64_t length = InstructionLength(pc);
    if (length < 1 || length > end - pc) return false;
    pc += length;
  }
  return false;
}

void SandboxNewFunctionBlock(EngineContext* ctx, uint16_t* block) {
  const int32_t* f = CurrentFrame(ctx);
  if (ctx->code_position.data_only != 0 || (f != nullptr && f[kFrameSandbox] != 0)) {
    block[kBlockFlagsWord] = static_cast<uint16_t>((block[kBlockFlagsWord] | kBlockSandboxed) &
                                                   ~static_cast<uint16_t>(kBlockTrusted));
  }
}

}  // namespace kvx
