/*
 * Turns result codes into display text and fills in call context records. FrameworkErrorText picks
 * the source by the code's range, the framework's own table or the engine, and builds its own
 * texts with Append, which cuts at the capacity and keeps the buffer terminated after each piece.
 */
#include "app/store/framework_errors.h"

#include <cstring>

#include "app/store/zv_memory.h"
#include "engine/core/number_format.h"

namespace kvx {

// Expands the same list that gives the header its constants, so codes and messages cannot drift
// apart; the constant's name is not used here.
const ErrorMessageRecord kFrameworkErrorTable[] = {
#define ZV_ERROR(code, name, ident, msg) {code, ident, msg},
#include "app/store/framework_errors.def"
#undef ZV_ERROR
    {0, nullptr, nullptr},
};

namespace {

constexpr size_t kEngineTextMax = 251;  // characters of an engine message

// Appends a NUL-terminated text within the capacity.
void Append(char* out, size_t capacity, size_t* length, const char* text) {
  while (*text != 0 && *length + 1 < capacity) out[(*length)++] = *text++;
  out[*length] = 0;
}

void AppendNumber(char* out, size_t capacity, size_t* length, int32_t value) {
  char digits[16];
  int n = 0;
  FormatDecimal(digits, &n, value, false, 0, false, false, false, 0, sizeof digits);
  digits[n] = 0;
  Append(out, capacity, length, digits);
}

}  // namespace

const char* FrameworkErrorText(ZvMemoryBlock* block, int code, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return out;
  if (capacity > kFrameworkErrorTextBytes) capacity = kFrameworkErrorTextBytes;
  size_t length = 0;
  out[0] = 0;
  // Tested first because 600 lies below the framework's range and would otherwise be handled as an
  // engine code.
  if (code == kErrInit) {
    Append(out, capacity, &length, "Initialization error");
    return out;
  }
  if (code >= kZvExhaustedRsrc) {
    if (const char* message = FindTableMessage(code, kFrameworkErrorTable)) {
      Append(out, capacity, &length, message);
    } else {
      Append(out, capacity, &length, "Error ");
      AppendNumber(out, capacity, &length, code);
    }
    if (block != nullptr) {
      const int line = GetErrorLocation(BlockEngine(block), nullptr, 0, nullptr, 0);
      if (line > 0) {
        Append(out, capacity, &length, " (line ");
        AppendNumber(out, capacity, &length, line);
        Append(out, capacity, &length, ")");
      }
    }
    return out;
  }
  if (block != nullptr) {
    size_t n = 0;
    // At most 252 bytes, the 251 characters and the NUL, even when the buffer is larger.
    const size_t cap = capacity < kEngineTextMax + 1 ? capacity : kEngineTextMax + 1;
    GetErrorText(BlockEngine(block), code, true, out, cap, &n);
    return out;
  }
  Append(out, capacity, &length, "KVX error ");
  AppendNumber(out, capacity, &length, code);
  return out;
}

// The code alone is not enough: without a block, or with its cancel flag clear, 402 is not a
// silent cancel.
bool IsSilentCancel(const ZvMemoryBlock* block, int code) {
  return code == kErrSilentEnd && block != nullptr && block->cancel_flag != 0;
}

int GetFrameworkErrorLine(ZvMemoryBlock* block, char* name, size_t name_capacity, char* callee,
                          size_t callee_capacity) {
  return GetErrorLocation(BlockEngine(block), name, name_capacity, callee, callee_capacity);
}

// Unlike SetCallContext, keeps the instance, figure flag and reserved value.
void SetCallContextBlock(CallContextRecord* record, ZvMemoryBlock* block) { record->block = block; }

CallContextRecord* SetCallContextReserved(CallContextRecord* record, uint32_t value) {
  record->reserved = value;
  return record;
}

}  // namespace kvx
