// Loading a ZV application: a generated application of 300 variables, each
// computed from the one before by a make handler calling a function of its
// own, parsed into a fresh block (records, variables, handler blocks with
// their inline calls, the make-cycle check), against compiling the same
// 300 KVX functions as a plain library into a fresh block, in the same run.
// Target: within 3x.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/language/application_loading.h"
#include "app/store/main_table.h"
#include "app/store/zv_memory.h"
#include "bench/kvx_timing.h"
#include "engine/compiler/library_text.h"

namespace {

constexpr int kVariables = 300;
constexpr size_t kBlockBytes = size_t{8} << 20;
constexpr int kRepeats = 20;

std::string Functions() {
  std::string text;
  for (int i = 1; i < kVariables; ++i)
    text += "function r = step" + std::to_string(i) + "(x)\n  r = x + " + std::to_string(i) +
            ";\nendfunction\n";
  return text;
}

std::string Application(const std::string& functions) {
  // The functions come first: a handler's call is compiled against them.
  std::string text = "title \"Chain\"\nfunction {@\n" + functions + "@}\nvariable v0 = 1\n";
  for (int i = 1; i < kVariables; ++i) text += "variable v" + std::to_string(i) + "\n";
  for (int i = 1; i < kVariables; ++i)
    text += "make v" + std::to_string(i) + " = step" + std::to_string(i) + "(v" +
            std::to_string(i - 1) + ")\n";
  return text;
}

// A fresh block for each run, so every run compiles everything.
struct FreshBlock {
  std::vector<uint64_t> memory = std::vector<uint64_t>(kBlockBytes / 8);
  kvx::ZvMemoryBlock* block = nullptr;
  bool ok = kvx::InitZvMemory(&block, memory.data(), kBlockBytes, false, false, nullptr, 1, kvx::MorvalenMainTable()) == 0;
};

// Best time of `timed` on a fresh block; negative when a run fails.
template <typename F>
double BestOnFreshBlocks(F timed) {
  double best = 1e30;
  for (int r = 0; r < kRepeats; ++r) {
    FreshBlock fresh;
    if (!fresh.ok) return -1;
    const double t0 = kvx_bench::CpuSeconds();
    if (!timed(&fresh.block)) return -1;
    best = std::min(best, kvx_bench::CpuSeconds() - t0);
  }
  return best;
}

}  // namespace

int main() {
  const std::string functions = Functions();
  const std::string app = Application(functions);
  const double load = BestOnFreshBlocks([&](kvx::ZvMemoryBlock** block) {
    kvx::ZvParseRequest request;
    request.name = "chain.zv";
    request.text = app.data();
    request.text_length = static_cast<int32_t>(app.size());
    request.keep_source = true;
    int32_t id = -1;
    return kvx::LoadApplicationWithRetry(block, &id, request) == kvx::kOk && id >= 0;
  });
  const double library = BestOnFreshBlocks([&](kvx::ZvMemoryBlock** block) {
    kvx::EngineContext* ctx = kvx::BlockEngine(*block);
    int32_t handle = 0;
    if (kvx::FindOrAddLibrary(ctx, "chain", -1, true, &handle) != kvx::kOk) return false;
    return kvx::CompileLibraryText(ctx, handle, functions.data(),
                                   static_cast<int32_t>(functions.size()), nullptr, 1, false, true,
                                   false) == kvx::kOk;
  });
  if (load < 0 || library < 0) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("load of %d variables in a make chain: %.4f s\n", kVariables, load);
  std::printf("the same functions as a plain library: %.4f s\n", library);
  std::printf("ratio load / library: %.2f (target <= 3)\n", load / library);
  return 0;
}
