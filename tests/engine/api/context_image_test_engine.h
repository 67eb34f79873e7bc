// An engine in a growable host block that runs command text with its
// channel 1 and 2 output captured, saves and loads images and moves itself
// into new blocks: the fixture of the image and relocation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/compiler/command_text.h"
#include "engine/core/registry.h"
#include "engine/core/call_frame.h"
#include "engine/core/context.h"
#include "engine/core/context_image.h"
#include "engine/core/errors.h"
#include "engine/core/relocation.h"
#include "engine/core/thread_state.h"
#include "engine/core/workspace.h"
#include "engine/interp/interpreter_loop.h"
#include "engine/interp/threads.h"
#include "engine/core/stream.h"
#include "tests/support/command_runner.h"

namespace kvx {

// Output of the engine that is running (tests run one engine at a time).
inline std::string* g_image_test_output = nullptr;

inline int ImageTestWrite(EngineContext*, int32_t, const char* bytes, int32_t length, uintptr_t) {
  if (length < 0) length = static_cast<int32_t>(std::strlen(bytes));
  if (g_image_test_output) g_image_test_output->append(bytes, static_cast<size_t>(length));
  return kOk;
}

inline LibraryEntry ImageTestEntry(BuiltinFunction fn, const char* name, int8_t mode) {
  LibraryEntry e{};
  e.function = fn;
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.min_inputs = mode;
  return e;
}

inline const LibraryEntry kImageTestHost[] = {
    ImageTestEntry(nullptr, "!imagehost", 0),
    ImageTestEntry(reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(
                       const_cast<ErrorMessageRecord*>(kEngineErrorTable))),
                   "+errmsgtable", 0),
    ImageTestEntry(reinterpret_cast<BuiltinFunction>(reinterpret_cast<void (*)()>(&ImageTestWrite)),
                   "+write", kEolModeLf),
    LibraryEntry{},
};

class ImageEngine {
 public:
  // With threads, the thread built-ins are registered too and the running
  // thread gives way after every instruction.
  explicit ImageEngine(size_t size, bool threads = false) : words_(size / 8) {
    EXPECT_EQ(CreateEngineContext(words_.data(), size, &ctx), kOk);
    ResetWorkspace(ctx);
    EXPECT_EQ(RegisterLibrary(ctx, kImageTestHost, true), kOk);
    if (threads) {
      EXPECT_EQ(RegisterLibrary(ctx, ThreadLibraryTable(), true), kOk);
      SetThreadSwitchCallback(ctx, &AlwaysYield, 0);
    }
    SetLineInfoEnabled(ctx, true);
  }

  // Runs command text; its output, with "error <code>" appended on failure.
  std::string Run(const std::string& text) {
    std::string out;
    g_image_test_output = &out;
    const int rc = testing::RunCommandLine(ctx, text);
    g_image_test_output = nullptr;
    if (rc != kOk) out += "error " + std::to_string(rc);
    return out;
  }

  // Compiles command text and runs it, returning at backward jumps, until a
  // cooperative thread is the one running; the output goes to `output`.
  int StartUntilAThreadRuns(const std::string& text) {
    g_image_test_output = &output;
    int rc = ExecuteCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()), true);
    while (rc == kErrSuspended && ctx->current_thread == 0) rc = ExecuteBytecode(ctx, 1);
    g_image_test_output = nullptr;
    return rc;
  }

  // Runs whatever code is left, every thread's, to its end; output as above.
  int Finish() {
    g_image_test_output = &output;
    int rc;
    do rc = ExecuteBytecode(ctx, 0);
    while (rc == kErrSuspended || rc == kErrRunAgain);
    g_image_test_output = nullptr;
    return rc;
  }

  std::vector<uint8_t> Save() {
    std::vector<uint8_t> image;
    EXPECT_EQ(SaveContext(ctx, &Append, nullptr, reinterpret_cast<uintptr_t>(&image)), kOk);
    return image;
  }

  int Load(const std::vector<uint8_t>& image) {
    Reader r{&image, 0};
    return LoadContext(ctx, &Take, reinterpret_cast<uintptr_t>(&r));
  }

  // Copies the block into one of new_size bytes at another address and
  // relocates; on refusal the old block stays in use.
  int MoveTo(size_t new_size, int code) {
    int rc = StoreContextOffsets(ctx);
    if (rc != kOk) return rc;
    std::vector<uint64_t> moved(new_size / 8);
    std::memcpy(moved.data(), words_.data(), std::min(new_size, words_.size() * 8));
    auto* next = reinterpret_cast<EngineContext*>(moved.data());
    rc = RelocateContext(next, new_size == words_.size() * 8 ? 0 : new_size, code);
    if (rc != kOk) return rc;
    words_.swap(moved);
    ctx = next;
    return kOk;
  }

  EngineContext* ctx = nullptr;
  std::string output;

 private:
  static bool AlwaysYield(uintptr_t) { return true; }
  struct Reader {
    const std::vector<uint8_t>* image;
    size_t at;
  };
  static bool Append(const void* bytes, size_t length, uintptr_t arg) {
    auto* image = reinterpret_cast<std::vector<uint8_t>*>(arg);
    const auto* b = static_cast<const uint8_t*>(bytes);
    image->insert(image->end(), b, b + length);
    return true;
  }
  static bool Take(void* dst, size_t length, uintptr_t arg) {
    auto* r = reinterpret_cast<Reader*>(arg);
    if (r->image->size() - r->at < length) return false;
    std::memcpy(dst, r->image->data() + r->at, length);
    r->at += length;
    return true;
  }

  std::vector<uint64_t> words_;
};

// A thread that sums 1 to n in a loop, then prints tag * 1000 + the sum;
// the command that starts it goes on to a loop of its own.
inline const char kThreadFunctions[] =
    "function summer(n, tag)\n  acc = 0;\n  for i = 1:n\n    acc = acc + i;\n  end\n"
    "  disp(tag * 1000 + acc);\nendfunction\n";
inline const char kThreadCommand[] =
    "b = 0; t = threadnew('summer', [], 6, 1);\nfor k = 1:3\n  b = b + k;\nend\ndisp(b);\n";

// The used parts of thread id's descriptor and data stacks, read from its
// record, or from the context when it is the running thread.
inline std::vector<uint8_t> ThreadStackBytes(EngineContext* ctx, int32_t id) {
  uint8_t rec[kThreadRecordSize] = {};
  if (id == ctx->current_thread) {
    SaveThreadState(ctx, rec);
  } else if (const uint8_t* r = ThreadRecordOf(ctx, id); r != nullptr) {
    std::memcpy(rec, r, sizeof rec);
  } else {
    return {};
  }
  auto word = [&](int at) {
    uint32_t w;
    std::memcpy(&w, rec + at, sizeof w);
    return w;
  };
  const uint8_t* desc = ContextPointerAt(ctx, word(kThreadDescStart));
  const uint8_t* data = ContextPointerAt(ctx, word(kThreadDataStart));
  std::vector<uint8_t> bytes(desc, desc + 4 * size_t{word(kThreadDescTop)});
  bytes.insert(bytes.end(), data, data + 8 * size_t{word(kThreadDataTop)});
  return bytes;
}

// What the thread scenario prints when nothing interrupts it.
inline std::string ThreadScenarioOutput(size_t size) {
  ImageEngine e(size, true);
  EXPECT_EQ(e.Run(kThreadFunctions), "");
  return e.Run(kThreadCommand);
}

}  // namespace kvx
