/*
 * Lets inline handler code read an application's declared variables by bare name, in two phases
 * that share one hook. During compilation the instance's pending_handler, set by
 * BeginInlineHandler, points at a handler block, and each variable found has its id appended there
 * once. At run time the hook finds the name again and pushes the variable's value in place of its
 * inputs. Both phases take the instance from the call context and accept user variables alone, so
 * the caller must set that context and bracket the compilation with Begin and End.
 */
#include "app/store/instance_handle.h"
#include "app/language/generic_function.h"

#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/instances.h"
#include "app/store/name_table.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"

namespace kvx {
namespace {

// Appends the variable to the inputs of the handler being compiled, unless
// it is there already.
int AddInlineInput(ZvMemoryBlock* block, int32_t instance, const InstanceRecord& record,
                   int32_t variable) {
  // Offset 0 means that no inline handler is being compiled, which is the state EndInlineHandler
  // leaves behind.
  const int32_t at = static_cast<int32_t>(record.pending_handler);
  if (at == 0) return kZvVarNotFound;
  int32_t header = 0;
  if (const int rc = FindInstanceHeader(block, instance, &header); rc != kOk) return rc;
  const int32_t fill = RecordListFill(block);
  // The record holding the block must be the last one and end with it.
  int32_t p = header;
  while (p < fill && p + RecordLengthAt(block, p) <= at) {
    const int32_t length = RecordLengthAt(block, p);
    if (length < 2) return kZvVarNotFound;
    p += length;
  }
  // An id can be written at the fill position only if nothing follows the block; otherwise the
  // word would land outside this record.
  if (p >= fill || p + RecordLengthAt(block, p) != fill || at < p + 2) return kZvVarNotFound;
  HandlerBlockView hb;
  // A block head is three words, then the output ids, then the input ids. With the block at 20,
  // one output and two inputs, the fill must be 20 + 3 + 1 + 2 = 26.
  if (!ReadHandlerBlock(block, p, at - p, &hb) || at + 3 + hb.outputs + hb.inputs != fill)
    return kZvVarNotFound;
  for (int32_t i = 0; i < hb.inputs; ++i)
    if (static_cast<int32_t>(hb.input_ids[i]) == variable) return kOk;
  if (fill >= RecordListCapacity(block)) return kZvNotEnoughMemForZVFile;
  uint32_t* words = BlockRecordList(block);
  words[fill] = static_cast<uint32_t>(variable);
  // The block's input count and the record's length grow together with the list's fill, so the
  // next call finds the record still ending at the fill.
  words[at + 1] += 1;
  words[p + 1] += 1;
  SetRecordWordsUsed(block, fill + 1);
  return kOk;
}

}  // namespace

int GenericFunctionHook(EngineContext* ctx, const char* name, int32_t length, int32_t scope,
                        int flag, int nargin, int, uintptr_t selector) {
  const CallContextRecord* context = CallContextFromSelector(selector);
  ZvMemoryBlock* block = context->block;
  const int32_t instance = context->instance;
  const InstanceRecord* record = RunningInstanceRecord(block, instance);
  if (record == nullptr) return kErrBadContext;
  char text[kNameChars + 1];
  if (name == nullptr) {
    // At run time the identifier is the deepest input.
    if (nargin < 1) return kZvVarNotFound;
    int n = 0;
    if (CopyTextToBuffer(ctx, nargin - 1, text, sizeof text, &n) != kOk) return kZvVarNotFound;
    name = text;
    length = n;
  } else if (scope != static_cast<int32_t>(InstanceLibrary(block, instance))) {
    return kZvVarNotFound;
  }
  if (length < 1 || length > static_cast<int32_t>(kNameChars)) return kZvVarNotFound;
  int32_t id = 0;
  if (FindNameId(BlockNameTable(block), name, length, &id, BlockNameIndex(block)) != kOk) return kZvVarNotFound;
  // Ids below kFirstUserNameId are the standard variables, which are turned down here even when
  // the instance has them.
  if (id < kFirstUserNameId || !HasVariable(BlockVarStore(block), instance, id, BlockVariableIndex(block)))
    return kZvVarNotFound;
  if (flag == 0) return AddInlineInput(block, instance, *record, id);
  DropValues(ctx, 0, nargin);
  return PushVariableValue(block, instance, record->inline_level, id);
}

void BeginInlineHandler(ZvMemoryBlock* block, int32_t instance, int32_t handler_block) {
  if (InstanceRecord* r = FindInstance(block, instance))
    r->pending_handler = static_cast<uint32_t>(handler_block);
}

void EndInlineHandler(ZvMemoryBlock* block, int32_t instance) { BeginInlineHandler(block, instance, 0); }

namespace {
const MainTableRow kGenericFunctionRows[] = {
    {"+genericFun", reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&GenericFunctionHook))},
};
}  // namespace

const MainTableRow* GenericFunctionRows(size_t* count) {
  *count = sizeof kGenericFunctionRows / sizeof kGenericFunctionRows[0];
  return kGenericFunctionRows;
}

}  // namespace kvx
