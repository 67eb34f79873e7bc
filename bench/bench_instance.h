// An application instance laid out by hand for the framework benchmarks:
// its header record, declared variables and level table, and its own
// library "_ZV_" + name compiled from source.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/builtins/application_host.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/store/record_list.h"
#include "app/store/var_store.h"
#include "app/store/zv_memory.h"
#include "engine/compiler/library_text.h"

namespace kvx_bench {

// Host options for a block of `bytes` bytes.
inline kvx::ApplicationHostOptions BlockOptions(size_t bytes) {
  kvx::ApplicationHostOptions o;
  o.block_bytes = bytes;
  return o;
}

inline bool NewBenchInstance(kvx::ZvMemoryBlock* block, const char* name, const int32_t* variables,
                             int count, const std::string& source, int32_t* instance,
                             int32_t* library) {
  using namespace kvx;
  EngineContext* ctx = BlockEngine(block);
  if (CreateInstanceMemory(block, instance) != 0) return false;
  if (AppendInstanceHeader(block, *instance, name, -1) != 0) return false;
  for (int i = 0; i < count; ++i)
    if (AddVariable(BlockVarStore(block), *instance, variables[i], false) != 0) return false;
  if (ResetInstanceLevels(BlockVarStore(block), *instance) != 0) return false;
  const std::string library_name = std::string("_ZV_") + name;
  if (FindOrAddLibrary(ctx, library_name.c_str(), -1, true, library) != 0) return false;
  int32_t header = 0;
  if (FindInstanceHeader(block, *instance, &header) != 0) return false;
  BlockRecordList(block)[header + 3] = static_cast<uint32_t>(*library);
  NoteRecordListChange(block);
  return CompileLibraryText(ctx, *library, source.data(), static_cast<int32_t>(source.size()),
                            nullptr, 1, false, false, true) == 0;
}

// Checks that the host of `app` started and builds the application; says
// "set-up failed" when either does not.
template <class App>
bool SetUpApplication(App& app) {
  if (app.host.init_result() == 0 && app.Build()) return true;
  std::fprintf(stderr, "set-up failed\n");
  return false;
}

}  // namespace kvx_bench
