// The driver's engine set-up: compiled code calls library entries by their
// position over all registered tables, so the place of each table is fixed.
#include "tools/engine_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error_codes.h"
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

// The block grows for a command that ran out of room, not for one refused
// whatever the room: an "if" whose jumps do not fit 16 bits.
TEST(EngineSession, GrowsOnlyWhenMoreRoomHelps) {
  EngineSession session;
  const size_t start = kSessionBlockBytes;
  ASSERT_EQ(session.Create(start), 0);
  std::string body;
  for (int k = 0; k < 6000; ++k) body += "x = x + 1;\n";
  const std::string long_if = "x = 0;\nif x == 0\n" + body + "end\n";
  EXPECT_EQ(session.Run(long_if.data(), static_cast<int32_t>(long_if.size())), kErrExprTooLarge);
  EXPECT_EQ(session.block_bytes(), start);
  const std::string big = "z = zeros(1, 1e7);";
  EXPECT_EQ(session.Run(big.data(), static_cast<int32_t>(big.size())), 0);
  EXPECT_GT(session.block_bytes(), start);
}

}  // namespace
}  // namespace kvx
