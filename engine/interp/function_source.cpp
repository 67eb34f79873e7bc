/*
 * Reads a function's source into the upper half of the free data stack and walks it as lines that
 * point into that buffer rather than being copied. GetSourceLine and FunctionBodyLength both
 * advance through NextSourceLine, the one place that decides where a line ends. Nothing reserves
 * the buffer on the stack, so callers must finish with the text before they push.
 */
#include "engine/interp/function_source.h"

#include <cstring>

#include "engine/compiler/library_text.h"
#include "engine/core/stack_ops.h"

namespace kvx {

int FetchFunctionSource(EngineContext* ctx, int32_t function, FunctionSource* out) {
  int64_t bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, &bytes, &top);
  // The upper half, so that a reader's own scratch below it is left alone.
  const int64_t half = (bytes / 2) & ~int64_t{7};
  const int32_t size = half > INT32_MAX ? INT32_MAX : static_cast<int32_t>(half);
  // With 4096 free bytes, half is 2048 and the text starts 2048 bytes above the stack top.
  char* buffer = reinterpret_cast<char*>(top) + (bytes - half);
  int32_t length = 0, first = 1;
  if (const int rc = GetFunctionSource(ctx, function, buffer, size, &length, &first); rc != 0)
    return rc;
  out->text = buffer;
  out->length = length;
  out->first_line = first;
  return 0;
}

bool NextSourceLine(const FunctionSource& src, int32_t* pos, const char** line, int32_t* length) {
  int32_t p = *pos;
  if (p >= src.length) return false;
  const int32_t start = p;
  while (p < src.length && src.text[p] != '\r' && src.text[p] != '\n') ++p;
  *line = src.text + start;
  *length = p - start;
  if (p < src.length && src.text[p] == '\r') {
    ++p;
    if (p < src.length && src.text[p] == '\n') ++p;
  } else if (p < src.length) {
    ++p;
  }
  *pos = p;
  return true;
}

bool GetSourceLine(EngineContext* ctx, int32_t function, int32_t line, const char** text,
                   int32_t* length) {
  FunctionSource src;
  if (function < 0 || FetchFunctionSource(ctx, function, &src) != 0) return false;
  int32_t pos = 0;
  for (int32_t l = src.first_line; NextSourceLine(src, &pos, text, length); ++l)
    if (l == line) return true;
  return false;
}

bool LineStartsWithWord(const char* line, int32_t length, const char* keyword) {
  int32_t i = 0;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  const int32_t n = static_cast<int32_t>(std::strlen(keyword));
  if (length - i < n || std::memcmp(line + i, keyword, static_cast<size_t>(n)) != 0) return false;
  if (i + n == length) return true;
  const char c = line[i + n];
  // A longer identifier is no match: "functions" fails on its "s", while "function(" passes.
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
}

int32_t FunctionBodyLength(const FunctionSource& src) {
  int32_t pos = 0;
  const char* line = nullptr;
  int32_t n = 0;
  bool first = true;
  for (;;) {
    // Kept because NextSourceLine moves pos past the line, and the body ends before it.
    const int32_t start = pos;
    if (!NextSourceLine(src, &pos, &line, &n)) return src.length;
    if (!first && (LineStartsWithWord(line, n, "function") || LineStartsWithWord(line, n, "define")))
      return start;
    first = false;
  }
}

}  // namespace kvx
