// Where a program's set-up puts the quaternion library among the registered
// tables: after every "!KVX" table and before "!xml", once. Compiled code
// calls library entries by their position, so every set-up must agree.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/registry.h"

namespace kvx::testing {

// The marker names of the registered tables, in registry order.
inline std::vector<std::string> TableMarkers(EngineContext* ctx) {
  std::vector<std::string> names;
  const LibraryRecord* records = GetLibraryRecords(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r)
    names.emplace_back(GetRecordTable(ctx, records[r])[0].name);
  return names;
}

// Checks the placement; the quaternion table's record index, -1 without one.
inline int CheckQuaternionPlacement(EngineContext* ctx) {
  const std::vector<std::string> markers = TableMarkers(ctx);
  int quaternion = -1, last_kvx = -1, first_xml = -1;
  for (int r = 0; r < static_cast<int>(markers.size()); ++r) {
    if (markers[r] == "!quaternion") {
      EXPECT_EQ(quaternion, -1) << "registered twice";
      quaternion = r;
    }
    if (markers[r] == "!KVX") last_kvx = r;
    if (markers[r] == "!xml" && first_xml < 0) first_xml = r;
  }
  EXPECT_GE(quaternion, 0) << "not registered";
  EXPECT_GE(last_kvx, 0);
  EXPECT_LT(last_kvx, quaternion);
  EXPECT_LT(quaternion, first_xml);
  return quaternion;
}

}  // namespace kvx::testing
