// The driver's engine set-up: compiled code calls library entries by their
// position over all registered tables, so the place of each table is fixed.
#include "tools/engine_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/registry.h"

namespace kvx {
namespace {

// The marker names of the registered tables, in registry order.
std::vector<std::string> TableMarkers(EngineContext* ctx) {
  std::vector<std::string> names;
  const LibraryRecord* records = GetLibraryRecords(ctx);
  for (int32_t r = 0; r < ctx->library_count; ++r)
    names.emplace_back(GetRecordTable(ctx, records[r])[0].name);
  return names;
}

// "!quaternion" follows every "!KVX" table and comes before "!xml".
TEST(EngineSession, QuaternionTableBetweenEngineAndXmlTables) {
  EngineSession session;
  ASSERT_EQ(session.Create(size_t{8} << 20), 0);
  const std::vector<std::string> markers = TableMarkers(session.ctx());
  int quaternion = -1, last_kvx = -1, first_xml = -1;
  for (int r = 0; r < static_cast<int>(markers.size()); ++r) {
    if (markers[r] == "!quaternion") {
      EXPECT_EQ(quaternion, -1) << "registered twice";
      quaternion = r;
    }
    if (markers[r] == "!KVX") last_kvx = r;
    if (markers[r] == "!xml" && first_xml < 0) first_xml = r;
  }
  ASSERT_GE(quaternion, 0);
  ASSERT_GE(last_kvx, 0);
  EXPECT_LT(last_kvx, quaternion);
  if (first_xml >= 0) {
    EXPECT_LT(quaternion, first_xml);
  }
  // The type takes its name from the first entry with slot 1.
  EXPECT_STREQ(GetLibraryTypeName(session.ctx(), LibraryTypeId(quaternion, 1)), "quaternion");
}

}  // namespace
}  // namespace kvx
