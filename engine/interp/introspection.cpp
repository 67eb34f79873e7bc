#include "engine/interp/introspection.h"

#include <cstdio>
#include <cstring>

#include "engine/compiler/function_table.h"
#include "engine/compiler/jump_optimizer.h"
#include "engine/compiler/opcodes.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/definition_table.h"
#include "engine/core/engine_services.h"
#include "engine/core/error_codes.h"
#include "engine/core/name_table.h"
#include "engine/core/named_args.h"
#include "engine/core/registry.h"
#include "engine/core/stack_ops.h"
#include "engine/core/stream.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/core/variable_heap.h"
#include "engine/interp/debugger_commands.h"
#include "engine/interp/name_resolution.h"
#include "engine/interp/scope_variables.h"

namespace kvx {
namespace {

inline constexpr int kNameBytes = 101;
inline constexpr int kMaxVariableName = 32;

int ReadName(EngineContext* ctx, int depth, char* buf, int cap, int* len) {
  int n = 0;
  if (const int rc = CopyTextToBuffer(ctx, depth, buf, cap - 1, &n); rc != kOk) return rc;
  buf[n] = 0;
  *len = n;
  return kOk;
}

// Slot of the scope variable named exactly name (at most 32 characters), -1.
int ScopeVariableSlot(EngineContext* ctx, const char* name, int len) {
  if (len > kMaxVariableName) return -1;
  const char* names = nullptr;
  int32_t count = 0;
  GetScopeVariableNames(ctx, &names, &count);
  for (int32_t i = 0; names != nullptr && i < count; ++i) {
    const char* v = names + static_cast<size_t>(kFrameNameBytes) * i;
    if (std::strncmp(v, name, kFrameNameBytes) == 0 && (len == kFrameNameBytes || v[len] == 0) &&
        std::memcmp(v, name, static_cast<size_t>(len)) == 0)
      return i;
  }
  return -1;
}

bool IsKeyword(const char* name) {
  for (const char* k = NextKeyword(nullptr); k != nullptr; k = NextKeyword(k))
    if (std::strcmp(k, name) == 0) return true;
  return false;
}

int WriteLine(EngineContext* ctx, int32_t fd, const char* text) {
  const int rc = StreamWrite(ctx, fd, text, static_cast<int32_t>(std::strlen(text)));
  return rc != kOk ? rc : StreamWriteEol(ctx, fd);
}

int WriteLabelledBytes(EngineContext* ctx, int32_t fd, const char* label, int64_t n) {
  int rc = StreamWrite(ctx, fd, label, static_cast<int32_t>(std::strlen(label)));
  if (rc == kOk) rc = FormatByteCount(ctx, fd, n);
  if (rc == kOk) rc = StreamWriteEol(ctx, fd);
  return rc;
}

// A struct of named doubles on top.
int PushNumberStruct(EngineContext* ctx, const char* const* names, const double* values, int n) {
  for (int i = 0; i < n; ++i) {
    int32_t id = 0;
    int rc = InternName(ctx, names[i], -1, kMaxVariableName, &id);
    if (rc == kOk) rc = PushReal(ctx, values[i]);
    if (rc == kOk) rc = i == 0 ? PackList(ctx, 1, false, names[0], static_cast<int>(std::strlen(names[0])))
                               : AppendListElement(ctx, id);
    if (rc != kOk) return rc;
  }
  return kOk;
}

int Memory(EngineContext* ctx, int nargin, int nargout, int32_t fd) {
  bool details = false;
  if (nargin >= 1) {
    char word[16];
    int n = 0;
    if (const int rc = ReadName(ctx, 0, word, sizeof word, &n); rc != kOk) return rc;
    if (std::strcmp(word, "details") != 0) return kErrUnknownOpt;
    DropValues(ctx, 0, nargin);
    details = true;
  }
  const double data = 8.0 * ctx->data_top;
  const double descr = 4.0 * ctx->descriptor_top;
  const double vars = 8.0 * CountHeapUsed(ctx);
  const double used = data + descr + vars;
  const double max = 4.0 * ctx->descriptor_capacity + 8.0 * ctx->data_capacity +
                     8.0 * ctx->heap_capacity;
  if (nargout >= 1) {
    static constexpr const char* kNames[] = {"used", "max", "data", "descr", "variables"};
    const double values[] = {used, max, data, descr, vars};
    return PushNumberStruct(ctx, kNames, values, details ? 5 : 2);
  }
  int rc = WriteLabelledBytes(ctx, fd, "Used: ", static_cast<int64_t>(used));
  if (rc == kOk) rc = WriteLabelledBytes(ctx, fd, "Max: ", static_cast<int64_t>(max));
  if (rc == kOk && details) {
    rc = WriteLabelledBytes(ctx, fd, "Data: ", static_cast<int64_t>(data));
    if (rc == kOk) rc = WriteLabelledBytes(ctx, fd, "Descr: ", static_cast<int64_t>(descr));
    if (rc == kOk) rc = WriteLabelledBytes(ctx, fd, "Variables: ", static_cast<int64_t>(vars));
  }
  if (rc != kOk) return rc;
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// info('s'): the sizes of this platform (64-bit pointers, little-endian).
int Sizes(EngineContext* ctx, int nargout, int32_t fd) {
  if (nargout >= 1) {
    static constexpr const char* kNames[] = {"int", "double", "ptr"};
    const double values[] = {sizeof(int32_t), sizeof(double), sizeof(void*)};
    int32_t be = 0;
    int rc = PushNumberStruct(ctx, kNames, values, 3);
    if (rc == kOk) rc = InternName(ctx, "be", 2, kMaxVariableName, &be);
    if (rc == kOk) rc = PushLogical(ctx, 0);
    if (rc == kOk) rc = AppendListElement(ctx, be);
    return rc;
  }
  char line[32];
  int rc = kOk;
  std::snprintf(line, sizeof line, "int: %zu bytes", sizeof(int32_t));
  if (rc == kOk) rc = WriteLine(ctx, fd, line);
  std::snprintf(line, sizeof line, "double: %zu bytes", sizeof(double));
  if (rc == kOk) rc = WriteLine(ctx, fd, line);
  std::snprintf(line, sizeof line, "ptr: %zu bytes", sizeof(void*));
  if (rc == kOk) rc = WriteLine(ctx, fd, line);
  if (rc == kOk) rc = WriteLine(ctx, fd, "little-endian");
  if (rc != kOk) return rc;
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace

int FormatByteCount(EngineContext* ctx, int32_t fd, int64_t n) {
  static constexpr int64_t kMB = 1048576;
  const char* unit = " bytes";
  int64_t shown = n;
  if (n >= 64 * kMB) {
    shown = n / kMB;
    unit = " MB";
  } else if (n >= 65536) {
    shown = n / 1024;
    unit = " KB";
  }
  const int rc = StreamWriteNumber(ctx, fd, static_cast<double>(shown));
  return rc != kOk ? rc : StreamWrite(ctx, fd, unit, static_cast<int32_t>(std::strlen(unit)));
}

int BuiltinExist(EngineContext* ctx, int32_t library, int nargin) {
  char kind = 0;
  if (nargin >= 2) {
    char k[16];
    int n = 0;
    if (const int rc = ReadName(ctx, 0, k, sizeof k, &n); rc != kOk) return rc;
    kind = k[0];
  }
  char name[kNameBytes];
  int len = 0;
  if (const int rc = ReadName(ctx, nargin - 1, name, sizeof name, &len); rc != kOk) return rc;
  DropValues(ctx, 0, nargin);
  const bool all = kind != 'v' && kind != 'f' && kind != 'b';
  bool found = false;
  if (all || kind == 'v') found = ScopeVariableSlot(ctx, name, len) >= 0;
  if (!found && (all || kind == 'f')) {
    const int32_t f = FindFunction(ctx, name, len, nullptr, 0, library, true, nullptr);
    found = f >= 0 && DefinitionTable(ctx)[f].code > 0;
  }
  if (!found && (all || kind == 'b')) found = IsNativeName(ctx, name);
  return PushLogical(ctx, found ? 1 : 0);
}

int BuiltinInfo(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  int32_t fd = kFdStdout;
  if (const int rc = TakeFdArgument(ctx, &nargin, &fd); rc != kOk) return rc;
  if (selector == 'M') return Memory(ctx, nargin, nargout, fd);
  if (selector == 'i' && nargin == 0) {
    if (nargout >= 1) return PushText(ctx, static_cast<int>(sizeof kEngineVersion - 1), kEngineVersion);
    if (const int rc = WriteLine(ctx, fd, kEngineVersion); rc != kOk) return rc;
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  if (selector != 'i' || nargin != 1) return selector == 'm' && nargin == 0 ? kErrNotSupported : kErrBadArg;
  char kind[16];
  int n = 0;
  if (const int rc = ReadName(ctx, 0, kind, sizeof kind, &n); rc != kOk) return rc;
  if (n == 0 || kind[0] == 'I') return kErrUnknownOpt;
  if (std::strcmp(kind, "s") == 0 || (kind[0] == 's' && std::strcmp(kind, "internal") != 0)) {
    PopValue(ctx);
    return Sizes(ctx, nargout, fd);
  }
  // The listings of variables, functions, libraries, built-ins, operators and
  // threads are not built yet.
  return std::strchr("vlfmgpubot", kind[0]) != nullptr || std::strcmp(kind, "internal") == 0
             ? kErrNotSupported
             : kErrUnknownOpt;
}

int BuiltinPlatform(EngineContext* ctx, int, int, uintptr_t selector) {
  return PushLogical(ctx, selector == 't' ? 1 : 0);
}

int BuiltinWhich(EngineContext* ctx, int nargin, int, uintptr_t) {
  char name[kNameBytes];
  int len = 0;
  if (const int rc = ReadName(ctx, nargin - 1, name, sizeof name, &len); rc != kOk) return rc;
  DropValues(ctx, 0, nargin);
  char out[kNameBytes + 16];
  size_t n = 0;
  if (ScopeVariableSlot(ctx, name, len) >= 0) {
    n = static_cast<size_t>(std::snprintf(out, sizeof out, "(var)/%s", name));
  } else if (const int32_t f = FindQualifiedFunction(ctx, name, len, GetCurrentLibrary(ctx)); f >= 0) {
    if (const int rc = FormatQualifiedFunctionName(ctx, f, out, kNameBytes, &n); rc != kOk) return rc;
  } else if (IsNativeName(ctx, name)) {
    n = static_cast<size_t>(std::snprintf(out, sizeof out, "(native)/%s", name));
  } else if (IsKeyword(name)) {
    n = static_cast<size_t>(std::snprintf(out, sizeof out, "(keyword)/%s", name));
  }
  return PushText(ctx, static_cast<int>(n < sizeof out ? n : sizeof out - 1), out);
}

int BuiltinIsglobal(EngineContext* ctx, int nargin, int, uintptr_t) {
  char name[kNameBytes];
  int len = 0;
  if (const int rc = ReadName(ctx, nargin - 1, name, sizeof name, &len); rc != kOk) return rc;
  DropValues(ctx, 0, nargin);
  const int slot = ScopeVariableSlot(ctx, name, len);
  return PushLogical(ctx, slot >= 0 && IsSlotBoundToGlobal(ctx, slot) ? 1 : 0);
}

int BuiltinIskeyword(EngineContext* ctx, int nargin, int, uintptr_t) {
  if (nargin == 0) {
    int count = 0;
    for (const char* k = NextKeyword(nullptr); k != nullptr; k = NextKeyword(k), ++count)
      if (const int rc = PushText(ctx, static_cast<int>(std::strlen(k)), k); rc != kOk) return rc;
    return PackList(ctx, count, false, nullptr, 0);
  }
  char name[kNameBytes];
  int len = 0;
  const bool text = IsChar(ctx, 0) && ReadName(ctx, 0, name, sizeof name, &len) == kOk;
  DropValues(ctx, 0, nargin);
  return PushLogical(ctx, text && IsKeyword(name) ? 1 : 0);
}

}  // namespace kvx
