#include "tools/zvrun_vars.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/handlers/host_access.h"
#include "app/store/framework_errors.h"
#include "app/store/name_table.h"
#include "app/store/var_store.h"
#include "engine/compiler/command_text.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/unicode.h"
#include "engine/core/values.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/textio/value_source.h"

namespace kvx {
namespace {

// The value on top as one line of source text, removed.
int PopSourceText(EngineContext* ctx, std::string* out) {
  std::vector<char16_t> units(size_t{1} << 16);
  int32_t length = 0;
  if (const int rc = DumpValue(ctx, units.data(), static_cast<int32_t>(units.size()), &length, -1,
                               nullptr, 0, true, 15);
      rc != kOk)
    return rc;
  out->clear();
  for (int32_t i = 0; i < length; ++i) {
    char32_t c = units[static_cast<size_t>(i)];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && units[size_t(i) + 1] >= 0xDC00 &&
        units[size_t(i) + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[size_t(++i)] - 0xDC00);
    uint8_t bytes[4];
    const int n = EncodeUtf8CodePoint(c, bytes);
    out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  return kOk;
}

int ListVariables(ZvMemoryBlock* block, int32_t instance) {
  for (int32_t n = 0;; ++n) {
    const char* name = nullptr;
    const int rc = GetUserVariableName(block, instance, n, &name);
    if (rc == kZvVarNotFound) return kOk;
    if (rc != kOk) return rc;
    int32_t id = 0;
    if (const int found = FindNthUserVariable(BlockVarStore(block), instance, n, false, &id);
        found != kOk)
      return found;
    std::string text = "<unset>";
    if (HasVariableValue(BlockVarStore(block), instance, 0, id)) {
      if (const int pushed = PushUserVariable(block, instance, n); pushed != kOk) return pushed;
      if (const int dumped = PopSourceText(GetEngineContext(block), &text); dumped != kOk)
        return dumped;
    }
    std::printf("%.*s %s\n", static_cast<int>(strnlen(name, kNameChars)), name, text.c_str());
  }
}

int SetVariable(ZvMemoryBlock* block, int32_t instance, std::string_view rest) {
  const size_t gap = rest.find(' ');
  if (gap == std::string_view::npos || gap == 0) return kErrBadArg;
  const std::string_view name = rest.substr(0, gap);
  const std::string_view value = rest.substr(gap + 1);
  const int32_t n =
      FindUserVariableIndex(block, instance, name.data(), static_cast<int32_t>(name.size()));
  if (n < 0) return kZvVarNotFound;
  EngineContext* ctx = GetEngineContext(block);
  const int32_t base = ctx->descriptor_top;
  int values = 0;
  int rc = CompileTextInCallerScope(ctx, value.data(), static_cast<int32_t>(value.size()), &values);
  if (rc == kOk) rc = ExecuteBytecode(ctx, 0);
  if (rc == kOk && ValuesAbove(ctx, base) != 1) rc = kErrBadArg;
  if (rc == kOk) rc = PushHostUndoLevel(block, instance);
  if (rc == kOk) rc = SetUserVariable(block, instance, n);
  if (rc == kOk) (void)RequestInstanceRedraw(block, instance);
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
