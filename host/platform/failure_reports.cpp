/*
 * Reduces failure text to one copy of its message, hashes the variables of the instance it came
 * from, and compares that pair with the one remembered before. The functions keep no state of
 * their own: the memory between calls is the caller's ShownFailure, which TakeNewFailure
 * overwrites only when it accepts a failure.
 */
#include "host/platform/failure_reports.h"

#include <vector>

#include "app/store/var_store.h"
#include "engine/core/error_codes.h"

namespace kvx {
namespace {

constexpr uint64_t kHashStart = 14695981039346656037ull;
constexpr uint64_t kHashFactor = 1099511628211ull;

// FNV-1a over the bytes; unsigned arithmetic wraps.
uint64_t HashBytes(uint64_t hash, const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * kHashFactor;
  return hash;
}

}  // namespace

uint64_t InstanceStateHash(ZvMemoryBlock* block, int32_t instance) {
  if (block == nullptr) return 0;
  const uint8_t* store = BlockVarStore(block);
  std::vector<VariableHandle> variables;
  // A failed listing gives the same 0 as a null block, so between two such states the message
  // alone decides.
  if (ListDeclaredVariables(store, instance, &variables) != kOk) return 0;
  uint64_t hash = kHashStart;
  for (const VariableHandle& var : variables) {
    int32_t units = 0;
    uint64_t* data = nullptr;
    hash = HashBytes(hash, &var.id, sizeof var.id);
    // An unset value hashes as its id alone, an empty one with its zero size.
    if (GetVariableValue(store, instance, 0, var, &units, &data) != kOk) continue;
    hash = HashBytes(hash, &units, sizeof units);
    if (data != nullptr && units > 0) hash = HashBytes(hash, data, static_cast<size_t>(units) * 8);
  }
  return hash;
}

// Trimming comes first because a line end left on "E\nE\n" would split into E, E and an empty
// line, which has no shorter period.
std::string OneFailureText(std::string written) {
  while (!written.empty() && (written.back() == '\n' || written.back() == ' ')) written.pop_back();
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = written.find('\n', start);
    lines.push_back(written.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The shortest run of lines that the whole text repeats.
  const size_t n = lines.size();
  for (size_t period = 1; period < n; ++period) {
    if (n % period != 0) continue;
    bool repeats = true;
    // For lines A, B, A, B, period 1 fails at i = 1; period 2 matches throughout and gives "A\nB".
    for (size_t i = period; i < n && repeats; ++i) repeats = lines[i] == lines[i - period];
    if (!repeats) continue;
    std::string one = lines[0];
    for (size_t i = 1; i < period; ++i) one += '\n' + lines[i];
    return one;
  }
  return written;
}

bool TakeNewFailure(ShownFailure* last, const std::string& message, uint64_t state) {
  if (message.empty()) return false;
  // Only the latest pair is kept, so failures A, B, A over one state are all new.
  if (message == last->message && state == last->state) return false;
  last->message = message;
  last->state = state;
  return true;
}

}  // namespace kvx
