// A context with a base frame, for the tests of error records, reporting
// and the error built-ins: captures stream 2 and reads the current error text.
#pragma once

#include "tests/engine/core/frames_test_support.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/stream.h"

namespace kvx {

class ErrorsTest : public ::testing::Test {
 protected:
  ContextFixture fx{65536};
  EngineContext* ctx = fx.ctx;
  std::string captured;
  LibraryEntry writer[2] = {};
  void SetUp() override { ResetWorkspace(ctx); }
  static int WriteHook(EngineContext*, int32_t fd, const char* bytes, int32_t length,
                       uintptr_t aux) {
    if (fd != kFdStderr) return kErrBadFileID;
    reinterpret_cast<std::string*>(aux)->append(bytes, static_cast<size_t>(length));
    return kOk;
  }
  // Text written on stream 2 collects in `captured`.
  void CaptureStderr() {
    writer[0].function = reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&WriteHook));
    writer[0].selector = reinterpret_cast<uintptr_t>(&captured);
    std::strcpy(writer[0].name, "+write");
    writer[0].min_inputs = kEolModeLf;
    ASSERT_EQ(RegisterLibrary(ctx, writer, true), kOk);
  }
  const std::string& Captured() const { return captured; }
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
