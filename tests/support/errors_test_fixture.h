// A context with a base frame, for the tests of error records, reporting
// and the error built-ins: captures stream 2 and reads the current error text.
#pragma once

#include "tests/support/frames_test_support.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/stream.h"
#include "tests/support/captured_output.h"

namespace kvx {

class ErrorsTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  testing::Captured output;
  std::vector<LibraryEntry> writer;
  void SetUp() override { ResetWorkspace(ctx); }
  // Text written on stream 2 collects in output.out[2].
  void CaptureStderr() {
    writer = output.Table();
    ASSERT_EQ(RegisterLibrary(ctx, writer.data(), true), kOk);
  }
  const std::string& Captured() const { return output.out[2]; }
  std::string LastText(int code) {
    char buf[200];
    size_t len = 0;
    GetErrorText(ctx, code, true, buf, sizeof buf, &len);
    return std::string(buf, len);
  }
  void NameBaseSlot(int slot, const char* name) {
    char* names = const_cast<char*>(GetVariableNamePtr(ctx, 0));
    std::memcpy(names + 32 * slot, name, std::strlen(name) + 1);
  }
};

}  // namespace kvx
