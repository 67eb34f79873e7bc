/*
 * Turns a memory-class failure into a larger block: the code is classified, the host's callback is
 * asked for bytes until the areas can be spread over them, the areas are moved and the new size is
 * reported. The block may change its address on the way, so the caller goes on with *block_ref.
 * The attempt functions pass the start, rewind and end of a repeatable operation to hooks the host
 * may have left out.
 */
#include "app/store/memory_expansion.h"

#include <cstring>

#include "app/store/framework_errors.h"
#include "engine/core/number_format.h"
#include "engine/core/stream.h"

namespace kvx {
namespace {

constexpr size_t kExpansionMessageBytes = 80;
constexpr double kMegabyte = 1048576.0;
constexpr double kKilobyte = 1024.0;
constexpr int32_t kExpansionDiagnosticChannel = 2;

}  // namespace

bool IsMemoryClassCode(int code) {
  switch (code) {
    case kErrStackOverflow:
    case kErrStackOverflow2:
    case kErrDataOverflow:
    case kErrDataOverflow4:
    case kErrVarOverflow:
    case kErrCodeOverflow:
    case kErrCompOutOfMemory:
    case kErrTooManyUserFun:
    case kZvExhaustedRsrc:
    case kZvPlotOverflow:
    case kZvNoMoreNameSlot:
    case kZvNotEnoughMemForZVFile:
    case kZvTooManyVarInUndoBuf:
    case kZvVarTooLargeForUndo:
      return true;
    default:
      return false;
  }
}

// Text that does not fit is cut, and one byte stays reserved for the NUL. 12582912 bytes divide by
// 1048576 to "12.0 MB"; 921600 bytes lie below one megabyte and divide by 1024 to "900 KB".
void FormatExpansionMessage(size_t size, char* out, size_t capacity) {
  if (capacity == 0) return;
  if (capacity > kExpansionMessageBytes) capacity = kExpansionMessageBytes;
  static constexpr char kPrefix[] = "ZV memory expanded to ";
  int n = 0;
  const int cap = static_cast<int>(capacity) - 1;
  for (const char* p = kPrefix; *p != 0 && n < cap; ++p) out[n++] = *p;
  const bool mega = static_cast<double>(size) >= kMegabyte;
  FormatDouble(out, &n, static_cast<double>(size) / (mega ? kMegabyte : kKilobyte), mega ? 1 : 0,
               'f', 0, false, false, false, false, false, false, cap);
  for (const char* p = mega ? " MB" : " KB"; *p != 0 && n < cap; ++p) out[n++] = *p;
  out[n] = 0;
}

bool ExpandZvMemory(ZvMemoryBlock** block_ref, int code) {
  ZvMemoryBlock* block = *block_ref;
  if (block == nullptr || block->memory_expansion.function == nullptr) return false;
  size_t size = TotalAreaBytes(block) + static_cast<size_t>(block->record_words_used);
  // Must come before the callback, which may hand back the block at another address. When it
  // fails, the host is not asked at all.
  if (StoreZvMemoryOffsets(block) != kOk) return false;
  // Copied out of the block, because the loop calls it again after the block may have moved.
  const auto callback = block->memory_expansion;
  // A size over which the areas cannot be spread without shrinking one
  // (an area that grew alone before is larger than its standard share) is
  // asked to grow again, until they can or the host refuses.
  bool grown = false;
  for (;;) {
    void* memory = block;
    const size_t asked = size;
    const bool more = callback.function(&memory, &size, callback.argument);
    block = static_cast<ZvMemoryBlock*>(memory);
    *block_ref = block;
    // An answer that is not larger than the size asked with counts as a refusal, so the loop
    // cannot spin on an unchanged size.
    if (!more || size <= asked) break;
    grown = true;
    ZvAreaSizes sizes;
    if (PlanAreaGrowth(block, size, code, &sizes)) break;
  }
  // Runs after a refusal too, then with size 0, since the offsets were stored and the address may
  // differ.
  if (!MoveZvMemoryAreas(block, grown ? size : 0, code)) return false;
  char message[kExpansionMessageBytes];
  FormatExpansionMessage(size, message, sizeof message);
  EngineContext* ctx = BlockEngine(block);
  (void)StreamWrite(ctx, kExpansionDiagnosticChannel, message, -1);
  (void)StreamWriteEol(ctx, kExpansionDiagnosticChannel);
  return true;
}

void BeginAttempt(ZvMemoryBlock* block, bool whole_block) {
  const AttemptHooks* hooks = BlockAttemptHooks(block);
  if (hooks != nullptr && hooks->begin != nullptr) hooks->begin(block, whole_block, hooks->argument);
}

// A missing rewind hook is told apart from one that declines: kNoHost against kKeep.
RetryAnswer RewindAttempt(ZvMemoryBlock* block) {
  const AttemptHooks* hooks = BlockAttemptHooks(block);
  if (hooks == nullptr || hooks->rewind == nullptr) return RetryAnswer::kNoHost;
  return hooks->rewind(block, hooks->argument) ? RetryAnswer::kRunAgain : RetryAnswer::kKeep;
}

void EndAttempt(ZvMemoryBlock* block, bool run_again) {
  const AttemptHooks* hooks = BlockAttemptHooks(block);
  if (hooks != nullptr && hooks->end != nullptr) hooks->end(run_again, hooks->argument);
}

}  // namespace kvx
