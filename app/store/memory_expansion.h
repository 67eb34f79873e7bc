// Growth of the memory block: an operation that ends with a memory-class
// code asks the host, through the block's memory-expansion callback, to
// enlarge the block, spreads the areas over the new size and is run again.
#pragma once

#include <cstddef>

#include "app/store/zv_memory.h"

namespace kvx {

// The codes that ask for a larger block: the engine's 1 to 6, 185 and 205,
// and the framework's 10000, 10001, 10003, 10006, 10008 and 10009.
bool IsMemoryClassCode(int code);

// Asks the host for a larger block for the error `code`: true when the block
// was enlarged and its areas redistributed; *block_ref then names the block
// at its new address. A size over which the areas would not fit without
// one shrinking is asked to grow again. Reports the new size on channel 2.
bool ExpandZvMemory(ZvMemoryBlock** block_ref, int code);

// Attempts of an operation that runs again after growth, through the host's
// attempt hooks (nothing when it has none). BeginAttempt starts one, with
// the block's state kept for a command line (whole_block); RewindAttempt,
// after it failed for a memory-class code, answers whether it may run again
// (kNoHost: the host takes no part); EndAttempt ends it, run_again dropping
// its messages up to the rewind.
enum class RetryAnswer { kNoHost, kRunAgain, kKeep };
void BeginAttempt(ZvMemoryBlock* block, bool whole_block);
RetryAnswer RewindAttempt(ZvMemoryBlock* block);
void EndAttempt(ZvMemoryBlock* block, bool run_again);

// The message for a new size: "ZV memory expanded to 12.0 MB" from 1 MiB
// up, "... 900 KB" below; at most 80 bytes, written into out.
void FormatExpansionMessage(size_t size, char* out, size_t capacity);

}  // namespace kvx
