// The one way programs and hosts start an engine: a context laid out in the
// caller's block, its function vector filled, the workspace reset and the
// engine's own library tables registered. Callers then add the tables of
// the layers above: the numeric libraries, the framework's main table, the
// host's tables.
#pragma once

#include <cstddef>

#include "engine/core/context.h"

namespace kvx {

struct EngineOptions {
  void* block = nullptr;  // the context starts here
  size_t size = 0;        // bytes of the block
  // Registered tables are copied into the block, from the engine's own on.
  bool copy_library_tables = false;
  // The regions' capacities; null gives the standard split of the block.
  const RegionSplit* split = nullptr;
};

// Registers, in registry order: the data-format "!KVX" table, the engine's
// "!KVX" table, then "!threads" (each in front of the ones after it).
// Compiled code numbers library rows by that order, so every program that
// writes or reads compiled code starts its engine here.
// 0, or 600 when the block is unusable or the static tables fail their
// check, or the code of a failed registration; *out is set on success only.
[[nodiscard]] int CreateEngine(const EngineOptions& options, EngineContext** out);

}  // namespace kvx
