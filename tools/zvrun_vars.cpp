/*
 * Lists a figure's user variables and assigns to one of them, passing values over the engine's
 * value stack. A listing pushes a value and dumps it as text, one variable at a time. An
 * assignment compiles and runs its text, then stores the single value this leaves. The first error
 * ends the work and becomes the command's code.
 */
#include "tools/zvrun_vars.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/handlers/host_access.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_values.h"
#include "app/store/name_table.h"
#include "app/store/var_store.h"
#include "engine/compiler/command_text.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/unicode.h"
#include "engine/core/values.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/textio/value_source.h"

namespace kvx {
namespace {

int ListVariables(ZvMemoryBlock* block, int32_t instance) {
  std::vector<UserVariableEntry> variables;
  if (const int rc = ListUserVariables(block, instance, &variables); rc != kOk) return rc;
  for (const UserVariableEntry& entry : variables) {
    // A name may fill all kNameChars without a terminator, so its length is bounded here and given
    // to printf.
    const int name_length = static_cast<int>(strnlen(entry.name, kNameChars));
    if (GetVariableReference(BlockVarStore(block), instance, 0, entry.variable) < kRefEmpty) {
      std::printf("%.*s <unset>\n", name_length, entry.name);
      continue;
    }
    if (const int pushed = PushVariableValue(block, instance, 0, entry.variable); pushed != kOk)
      return pushed;
    // The value's source text goes to channel 1 as it is made, so that a
    // value of any size is listed.
    std::printf("%.*s ", name_length, entry.name);
    // The name sits in stdio's buffer while the dump goes to the channel itself; without the flush
    // the value could come out before its name.
    std::fflush(stdout);
    const int dumped = DumpValue(GetEngineContext(block), nullptr, 0, nullptr, kFdStdout, nullptr,
                                 0, true, 15);
    std::printf("\n");
    if (dumped != kOk) return dumped;
  }
  return kOk;
}

int SetVariable(ZvMemoryBlock* block, int32_t instance, std::string_view rest) {
  const size_t gap = rest.find(' ');
  // Only the first space splits, so "a 1 + 2" gives the name "a" and the expression "1 + 2". A
  // leading space would mean an empty name and is refused.
  if (gap == std::string_view::npos || gap == 0) return kErrBadArg;
  const std::string_view name = rest.substr(0, gap);
  const std::string_view value = rest.substr(gap + 1);
  const int32_t n =
      FindUserVariableIndex(block, instance, name.data(), static_cast<int32_t>(name.size()));
  if (n < 0) return kZvVarNotFound;
  EngineContext* ctx = GetEngineContext(block);
  // Marks the stack height before evaluation; what lies above it belongs to this command.
  const int32_t base = ctx->descriptor_top;
  int values = 0;
  int rc = CompileTextInCallerScope(ctx, value.data(), static_cast<int32_t>(value.size()), &values);
  if (rc == kOk) rc = ExecuteBytecode(ctx, 0);
  if (rc == kOk && ValuesAbove(ctx, base) != 1) rc = kErrBadArg;
  // The undo level is pushed only once exactly one value is ready, so a failing expression adds
  // none.
  if (rc == kOk) rc = PushHostUndoLevel(block, instance);
  if (rc == kOk) rc = SetUserVariable(block, instance, n);
  if (rc == kOk) (void)RequestInstanceRedraw(block, instance);
  // Runs on success and failure alike: an expression leaving two values gets kErrBadArg, and both
  // are dropped here.
  if (const int32_t above = ValuesAbove(ctx, base); above > 0) DropValues(ctx, 0, above);
  return rc;
}

}  // namespace

bool RunVariableCommand(ZvMemoryBlock** block_ref, std::string_view line, int* rc) {
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
  ZvMemoryBlock* block = *block_ref;
  if (name == ":vars") {
    *rc = rest.empty() ? ListVariables(block, block->current_figure) : kErrBadArg;
  } else if (name == ":setvar") {
    *rc = SetVariable(block, block->current_figure, rest);
  } else {
    return false;
  }
  return true;
}

}  // namespace kvx
