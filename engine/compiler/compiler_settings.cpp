// The compiler's view of the engine context.
#include "engine/compiler/compiler_settings.h"

#include <cstring>

#include "engine/core/registry.h"
#include "engine/core/context.h"
#include "engine/core/errors.h"

namespace kvx {

namespace {

constexpr int kMaxNameText = 127;

// strnlen bounds the read because a marker that fills its field has no closing zero. An empty
// field gives null and length 0, the same result as a null context.
const char* Marker(const char* text, size_t* length) {
  size_t n = strnlen(text, kCommentMarkerSize);
  *length = n;
  return n > 0 ? text : nullptr;
}

}  // namespace

const char* VerbatimBegin(EngineContext* ctx, size_t* length) {
  *length = 0;
  return ctx ? Marker(ctx->block_comment_open, length) : nullptr;
}

const char* VerbatimEnd(EngineContext* ctx, size_t* length) {
  *length = 0;
  return ctx ? Marker(ctx->block_comment_close, length) : nullptr;
}

bool VerbatimFlag(EngineContext* ctx) { return ctx && ctx->comment_flag != 0; }

int VerbatimFilterIndex(EngineContext* ctx, const char* text, int length) {
  if (!ctx) return -1;
  const LibraryEntry* e = nullptr;
  int32_t index = 0;
  // FindBuiltin resumes behind the entry it returned last, so the first fitting suffix in that
  // order wins, not the longest. An empty suffix is passed over, as it would match every text, and
  // the length test keeps memcmp inside the text.
  while ((e = FindBuiltin(ctx, "?", e, 0, &index)) != nullptr) {
    const char* suffix = e->name + 2;
    size_t n = strnlen(suffix, kLibraryNameBytes - 2);
    if (n > 0 && static_cast<int>(n) <= length && std::memcmp(text, suffix, n) == 0) return index;
  }
  return -1;
}

// Runs the same search again, so the length belongs to the filter that VerbatimFilterIndex gives
// for the same text.
int VerbatimSuffixLength(EngineContext* ctx, const char* text, int length) {
  int index = VerbatimFilterIndex(ctx, text, length);
  if (index < 0) return 0;
  const LibraryEntry* e = GetLibraryEntryByIndex(ctx, index);
  return e ? static_cast<int>(strnlen(e->name + 2, kLibraryNameBytes - 2)) : 0;
}

bool LineInformationEnabled(EngineContext* ctx) { return ctx && ctx->line_info != 0; }
int OptimizationLevel(EngineContext* ctx) { return ctx ? ctx->optimization_level : 0; }
bool AssertionRemoval(EngineContext* ctx) { return ctx && ctx->syntax_option != 0; }

void SetCompileLine(EngineContext* ctx, int line) {
  if (ctx) ctx->error_line = line;
}

int RaiseCompileError(EngineContext* ctx, int code, int number, const char* text, int text_length) {
  char name[kMaxNameText + 1];
  const char* t = nullptr;
  // The name is a slice of the source that need not end in a zero, so it is copied and cut at 127
  // characters; with no text or no length the error carries no name.
  if (text && text_length > 0) {
    int n = text_length < kMaxNameText ? text_length : kMaxNameText;
    std::memcpy(name, text, n);
    name[n] = 0;
    t = name;
  }
  // Recording the error places it in the running frame; a compile error
  // belongs to the line being compiled, which the compiler keeps there.
  const int line = ctx->error_line;
  const int rc = RaiseErrorCode(ctx, code, -1, 0, number, t);
  ctx->error_line = line;
  return rc;
}

void NotifyCompileListener(EngineContext* ctx, char event, int a, int b, const void* data, int length) {
  // Without a listener the event is dropped. The hook is cast from its stored form, so whatever
  // sets it has to store a function of exactly the CompileListener type.
  if (!ctx || !ctx->compiler_hook) return;
  auto listener = reinterpret_cast<CompileListener>(ctx->compiler_hook);
  listener(ctx, event, a, b, data, length, ctx->compiler_hook_arg);
}

}  // namespace kvx
