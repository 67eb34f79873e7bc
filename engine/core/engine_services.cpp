// Engine services for hosts, debugger, profiler and extension modules.
#include "engine/core/engine_services.h"

#include <algorithm>
#include <cstring>

#include "engine/core/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/definition_table.h"
#include "engine/core/name_table.h"

#include "engine/core/blocks.h"
#include "engine/core/containers.h"
#include "engine/core/named_args.h"

namespace kvx {

namespace {


// Appends at most `limit` bytes (and never past cap - 1).
void AppendCut(char* buf, size_t cap, size_t* len, const char* text, size_t n, size_t limit) {
  // limit bounds the length buf reaches, not the bytes added by this call: with *len 7 and limit
  // 10, at most 3 bytes go in. Callers keep cap at least 1 and *len at most cap - 1, otherwise the
  // unsigned subtraction below would wrap.
  size_t room = limit > *len ? limit - *len : 0;
  n = std::min(n, room);
  if (*len + n > cap - 1) n = cap - 1 - *len;
  std::memcpy(buf + *len, text, n);
  *len += n;
}

bool AppendName(EngineContext* ctx, int32_t id, char* buf, size_t cap, size_t* len, size_t limit) {
  const char* t = nullptr;
  int32_t n = 0;
  // False means nothing was appended, so the caller leaves out the separator too; a name that was
  // cut still returns true.
  if (id == 0 || NameText(ctx, id, &t, &n) != 0) return false;
  AppendCut(buf, cap, len, t, static_cast<size_t>(n), limit);
  return true;
}

EngineContext* RecordContext(uintptr_t map, uintptr_t host_data) {
  // Without a map, host_data is the context pointer itself, as FillDeferredCallHeader stores it.
  if (map == 0) return reinterpret_cast<EngineContext*>(host_data);
  return reinterpret_cast<DeferredCallHostMap>(map)(host_data);
}

bool Enqueue(EngineContext* ctx, uintptr_t callback, uintptr_t argument) {
  // A map may find no context, so null is refused here like a full queue, with nothing changed.
  if (ctx == nullptr || ctx->deferred_call_count >= kDeferredCallCapacity) return false;
  ctx->deferred_calls[ctx->deferred_call_count++] = DeferredCallEntry{callback, argument};
  return true;
}

}  // namespace

int GetFunctionName(EngineContext* ctx, int32_t index, const char** text, size_t* len) {
  static constexpr char kNone[] = "(none)";
  static constexpr char kBase[] = "(base)";
  if (index < 0) {
    *text = kNone;
    *len = sizeof kNone - 1;
    return 0;
  }
  if (index >= ctx->definition_count) return kErrUndefFun;
  const DefinitionEntry& e = DefinitionTable(ctx)[index];
  // A function's name is its head; a library's or variable's is its info word.
  const int32_t id = IsFunctionEntry(e) ? e.head
                     : (e.head == kDefHeadLibrary || e.head == kDefHeadVariable) ? e.info : 0;
  // A class-precedence entry has no name id; it and a failed lookup give "(base)", still with
  // return 0.
  const char* t = nullptr;
  int32_t n = 0;
  if (id != 0 && NameText(ctx, id, &t, &n) == 0) {
    *text = t;
    *len = static_cast<size_t>(n);
  } else {
    *text = kBase;
    *len = sizeof kBase - 1;
  }
  return 0;
}

// Builds library, "/", "." for a private function, qualifier, "::" and name, for example
// "lib/.cls::f". Text that does not fit is cut and the call still returns 0.
int FormatQualifiedFunctionName(EngineContext* ctx, int32_t index, char* buf, size_t cap,
                                size_t* out_len) {
  size_t len = 0;
  if (cap == 0) return kErrBadArg;
  buf[0] = 0;
  if (index < 0 || index >= ctx->definition_count) {
    if (out_len) *out_len = 0;
    return kErrUndefFun;
  }
  const DefinitionEntry& e = DefinitionTable(ctx)[index];
  if (IsFunctionEntry(e)) {
    const int32_t lib = EntryLibrary(e);
    // Library index 0 means no prefix. The test on cap keeps cap - 3 from wrapping; that limit
    // leaves room for the "/", one more character and the terminator.
    if (lib != 0 && lib < ctx->definition_count && cap > 2) {
      const int32_t lib_name = DefinitionTable(ctx)[lib].info;
      if (AppendName(ctx, lib_name, buf, cap, &len, cap - 3)) AppendCut(buf, cap, &len, "/", 1, cap - 1);
    }
    if (EntryHasFlag(e, kDefPrivate)) AppendCut(buf, cap, &len, ".", 1, cap - 1);
    if (e.extra != 0 && cap > 3 && AppendName(ctx, e.extra, buf, cap, &len, cap - 4))
      AppendCut(buf, cap, &len, "::", 2, cap - 1);
  }
  const char* t = nullptr;
  size_t n = 0;
  (void)GetFunctionName(ctx, index, &t, &n);
  AppendCut(buf, cap, &len, t, n, cap - 1);
  // AppendCut never takes len past cap - 1, so the terminator has its byte.
  buf[len] = 0;
  if (out_len) *out_len = len;
  return 0;
}

int32_t CountFunctions(EngineContext* ctx) {
  int32_t count = 0;
  // Counts from entry 1, as GetNthFunctionName does, so its n runs from 0 to this count less one.
  // Functions that are only referenced count too.
  for (int32_t i = 1; i < ctx->definition_count; ++i) {
    if (IsFunctionEntry(DefinitionTable(ctx)[i])) ++count;
  }
  return count;
}

int GetNthFunctionName(EngineContext* ctx, int32_t n, char* buf, size_t cap) {
  for (int32_t i = 1, k = 0; i < ctx->definition_count; ++i) {
    if (!IsFunctionEntry(DefinitionTable(ctx)[i])) continue;
    // k numbers the function entries alone: with functions at entries 2, 3 and 5, n = 1 gives
    // entry 3. A negative or too large n falls through to the error.
    if (k++ == n) return FormatQualifiedFunctionName(ctx, i, buf, cap, nullptr);
  }
  return kErrBadArg;
}

void SetCompilerMarkers(EngineContext* ctx, const char* open, const char* close, uint8_t flag) {
  std::memset(ctx->block_comment_open, 0, kCommentMarkerSize);
  std::memset(ctx->block_comment_close, 0, kCommentMarkerSize);
  // The markers are set only as a pair; if either is null or empty, both stay cleared. Copying at
  // most kCommentMarkerSize - 1 bytes over the zeroed arrays keeps them terminated.
  if (open != nullptr && close != nullptr && open[0] != 0 && close[0] != 0) {
    std::memcpy(ctx->block_comment_open, open, strnlen(open, kCommentMarkerSize - 1));
    std::memcpy(ctx->block_comment_close, close, strnlen(close, kCommentMarkerSize - 1));
  }
  ctx->comment_flag = flag;
}

void SetCompilerEventCallback(EngineContext* ctx, HostFunction callback, uintptr_t argument) {
  ctx->compiler_hook = callback;
  ctx->compiler_hook_arg = argument;
}

void SetDisplayFormat(EngineContext* ctx, uint8_t letter, int32_t digits, uint8_t imaginary,
                      uint8_t flag, int32_t width, int32_t loose) {
  ctx->display.letter = letter;
  ctx->display.digits = digits;
  ctx->display.imaginary = imaginary;
  ctx->display.flag = flag;
  ctx->display.width = width;
  ctx->display.loose = loose;
}

void GetDisplayFormat(const EngineContext* ctx, uint8_t* letter, int32_t* digits,
                      uint8_t* imaginary, uint8_t* flag, int32_t* width, int32_t* loose) {
  if (letter) *letter = ctx->display.letter;
  if (digits) *digits = ctx->display.digits;
  if (imaginary) *imaginary = ctx->display.imaginary;
  if (flag) *flag = ctx->display.flag;
  if (width) *width = ctx->display.width;
  if (loose) *loose = ctx->display.loose;
}

bool IsSuspendedInDebugger(EngineContext* ctx) {
  const int32_t* f = CurrentFrame(ctx);
  return f != nullptr && f[kFrameSuspRegion] != 0;
}

int ResumeSuspendedFrame(EngineContext* ctx) {
  if (ctx->current_frame < 0) return kErrBadContext;
  UnwindFrames(ctx, -1);
  // The frame is read only after the unwinding, which may change which one is current. An error
  // from here on does not undo the unwinding.
  int32_t* f = CurrentFrame(ctx);
  if (f == nullptr || f[kFrameSuspRegion] == 0) return kErrBadContext;
  ctx->code_position.region = static_cast<uint32_t>(f[kFrameSuspRegion]);
  ctx->code_position.data_only = 0;
  ctx->code_position.offset = static_cast<uint32_t>(f[kFrameSuspOffset]);
  // Clearing the region ends the suspension: IsSuspendedInDebugger turns false for this frame, and
  // another resume of it fails.
  f[kFrameSuspRegion] = 0;
  return 0;
}

void SetDeferredCallHost(EngineContext* ctx, DeferredCallHostMap map, uintptr_t host_data) {
  ctx->deferred_host_map = map;
  ctx->deferred_host_data = host_data;
}

void FillDeferredCallHeader(EngineContext* ctx, DeferredCallRecord* out) {
  out->host_map = reinterpret_cast<uintptr_t>(ctx->deferred_host_map);
  out->queue_native = reinterpret_cast<uintptr_t>(&QueueNativeCallback);
  out->queue_kvx = reinterpret_cast<uintptr_t>(&QueueKvxCall);
  out->host_data = ctx->deferred_host_map != nullptr ? ctx->deferred_host_data
                                                     : reinterpret_cast<uintptr_t>(ctx);
}

// Adds up the serialized arguments, at depths 0 to argc - 1, and the function. The record and the
// packed header that PackDeferredCall also writes are not in the sum. On an error out_bytes is
// left unset.
int GetDeferredCallSize(EngineContext* ctx, int fn_depth, int argc, int64_t* out_bytes) {
  int64_t words = 0;
  for (int d = 0; d < argc; ++d) {
    int32_t w = 0;
    int err = GetSerializedSize(ctx, d, &w);
    if (err != 0) return err;
    words += w;
  }
  int32_t w = 0;
  int err = GetSerializedSize(ctx, fn_depth, &w);
  if (err != 0) return err;
  words += w;
  *out_bytes = words * kDeferredBytesPerWord;
  return 0;
}

int PackDeferredCall(EngineContext* ctx, int fn_depth, int argc, DeferredCallRecord* out_record,
                     uint8_t** out_packed) {
  FillDeferredCallHeader(ctx, out_record);
  // The packed call starts right behind the record, so out_record must point to a buffer with room
  // for both; nothing here checks its size.
  uint8_t* packed = reinterpret_cast<uint8_t*>(out_record + 1);
  uint32_t head[2] = {static_cast<uint32_t>(argc), 0};
  std::memcpy(packed, head, sizeof head);
  uint8_t* p = packed + kPackedCallHeaderBytes;
  // The function goes first, then the arguments from the deepest up: argc = 2 visits fn_depth, 1,
  // 0. With argc = 0 the loop still runs once, for the function.
  for (int d = fn_depth, i = -1; i < argc; ++i, d = argc - 1 - i) {
    int32_t w = 0;
    int err = GetSerializedSize(ctx, d, &w);
    if (err == 0) err = SerializeValue(ctx, d, p);
    if (err != 0) return err;
    p += 8 * static_cast<size_t>(w);
  }
  if (out_packed) *out_packed = packed;
  return 0;
}

bool QueueNativeCallback(uintptr_t w0, uintptr_t, uintptr_t, uintptr_t w3, uintptr_t function,
                         uintptr_t argument) {
  // w0 and w3 are the record's host_map and host_data; the two words between them are not needed.
  return Enqueue(RecordContext(w0, w3), function, argument);
}

bool QueueKvxCall(uintptr_t w0, uintptr_t, uintptr_t, uintptr_t w3, uintptr_t packed) {
  // Callback 0 sets a packed call apart from a native one. The queue keeps only the address, so
  // the packed bytes must outlive the entry.
  return Enqueue(RecordContext(w0, w3), 0, packed);
}

int CallHookWithSelector(EngineContext* ctx, const char* hook, int32_t aux_value,
                         uintptr_t argument) {
  for (const LibraryEntry* e = FindBuiltin(ctx, hook, nullptr, 0, nullptr); e != nullptr;
       e = FindBuiltin(ctx, hook, e, 0, nullptr)) {
    // Several builtins may share the hook name; the first with this aux value and a function is
    // called, and its result ends the search.
    if (e->aux != aux_value || e->function == nullptr) continue;
    auto fn = reinterpret_cast<SelectorHook>(reinterpret_cast<void (*)()>(e->function));
    return fn(ctx, argument, EntrySelector(ctx, *e));
  }
  return kErrUnknownFun;
}

bool FindNamedMemoryBlock(EngineContext* ctx, const char* name, void** out, uint64_t* bytes) {
  char key[kNamedBlockNameBytes] = {0};
  // The key is zero-padded and compared at full width, so "ab" does not match "abc", while names
  // that differ only beyond kNamedBlockNameBytes mean the same block.
  std::memcpy(key, name, strnlen(name, kNamedBlockNameBytes));
  if (ctx->named_blocks_offset == 0) return false;
  uint64_t* p = reinterpret_cast<uint64_t*>(ContextPointerAt(ctx, ctx->named_blocks_offset));
  uint64_t* end = p + ctx->named_block_words;
  while (p < end) {
    uint32_t words;
    std::memcpy(&words, p + 4, 4);
    if (std::memcmp(p, key, kNamedBlockNameBytes) == 0) {
      *out = p + kNamedBlockHeaderWords;
      if (bytes != nullptr) *bytes = 8 * uint64_t{words};
      return true;
    }
    // Blocks lie back to back, so the stored word count, which excludes the header, leads to the
    // next one.
    p += kNamedBlockHeaderWords + words;
  }
  return false;
}

int GetNamedMemoryBlock(EngineContext* ctx, const char* name, uint64_t size, void** out) {
  // An existing block is returned whatever its size; the requested size matters only on creation.
  if (FindNamedMemoryBlock(ctx, name, out, nullptr)) return 0;
  char key[kNamedBlockNameBytes] = {0};
  std::memcpy(key, name, strnlen(name, kNamedBlockNameBytes));
  // Rounds up to whole words: 13 bytes take 2.
  uint64_t w = (size + 7) / 8;  // 64-bit: a huge request cannot wrap around
  int64_t room = static_cast<int64_t>(ctx->data_capacity) - kNamedBlockReserveWords;
  if (room < 0 || w + kNamedBlockHeaderWords > static_cast<uint64_t>(room) ||
      static_cast<int64_t>(w) + kNamedBlockHeaderWords + ctx->data_top > ctx->data_capacity)
    return kErrInit;
  int32_t grow = static_cast<int32_t>(w) + kNamedBlockHeaderWords;
  uint64_t* base = DataStackBase(ctx);
  // The new block takes the place of the data stack's base, and the stack's contents move up by
  // grow words. Raw pointers into the stack are stale afterwards; positions relative to its base
  // still hold.
  std::memmove(base + grow, base, 8 * static_cast<size_t>(ctx->data_top));
  ctx->data_base_offset += 8 * static_cast<uintptr_t>(grow);
  // The base rose by grow words, so the capacity falls by as many and the stack's upper end stays
  // put.
  ctx->data_capacity -= grow;
  std::memset(base, 0, 8 * static_cast<size_t>(grow));
  std::memcpy(base, key, kNamedBlockNameBytes);
  uint32_t words32 = static_cast<uint32_t>(w);
  std::memcpy(base + 4, &words32, 4);
  // Only the first block sets the start. Later ones are made at the raised base, right behind the
  // one before, which the walk in FindNamedMemoryBlock relies on.
  if (ctx->named_blocks_offset == 0) ctx->named_blocks_offset = ContextOffsetOf(ctx, base);
  ctx->named_block_words += grow;
  *out = base + kNamedBlockHeaderWords;
  return 0;
}

}  // namespace kvx
