// The driver's engine set-up: compiled code calls library entries by their
// position over all registered tables, so the place of each table is fixed.
#include "tools/engine_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/registry.h"
#include "tests/numeric/quaternion_placement.h"

namespace kvx {
namespace {

// "!quaternion" follows every "!KVX" table and comes before "!xml".
TEST(EngineSession, QuaternionTableBetweenEngineAndXmlTables) {
  EngineSession session;
  ASSERT_EQ(session.Create(size_t{8} << 20), 0);
  const int quaternion = testing::CheckQuaternionPlacement(session.ctx());
  ASSERT_GE(quaternion, 0);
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
