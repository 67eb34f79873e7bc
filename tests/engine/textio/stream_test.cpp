// Stream layer: hook order, redirection, capture, end of line and line reads,
// against a test provider table registered with the engine.
#include "engine/core/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/call_frame.h"
#include "engine/core/registry.h"
#include "engine/core/context.h"
#include "tests/engine/textio/textio_test_fixture.h"

namespace kvx {
namespace {

// What the test providers saw and what they serve.
struct ProviderState {
  std::vector<std::string> writes;          // "<tag><fd>:<text>"
  std::map<int32_t, std::string> input;     // bytes each readable fd still holds
  std::vector<std::string> closes;          // "<tag><fd>"
  // Descriptors the write hooks accept; a test may narrow the list.
  std::vector<int32_t> owned = {1, 2, 3, 7};
};
// Hooks are plain functions, so they find the running test's state through this pointer, which is
// valid between SetUp and TearDown.
ProviderState* g_state = nullptr;

bool Owns(int32_t fd) {
  for (int32_t f : g_state->owned) {
    if (f == fd) return true;
  }
  return false;
}

int WriteHook(const char* tag, int32_t fd, const char* bytes, int32_t length) {
  if (!Owns(fd)) return kErrBadFileID;
  // A write of zero bytes still reports whether the descriptor is owned but leaves no record, so a
  // mere probe can be told from real output.
  if (length > 0) g_state->writes.push_back(tag + std::to_string(fd) + ":" + std::string(bytes, length));
  return kOk;
}
// The two write hooks differ only in their tag, which shows in the record which of them served a
// call.
int WriteA(EngineContext*, int32_t fd, const char* b, int32_t n, uintptr_t) {
  return WriteHook("A", fd, b, n);
}
int WriteB(EngineContext*, int32_t fd, const char* b, int32_t n, uintptr_t) {
  return WriteHook("B", fd, b, n);
}

// Serves the bytes of g_state->input, at most `capacity` per call.
int ReadBytes(EngineContext*, int32_t fd, char* buffer, int32_t capacity, int32_t* count,
              uintptr_t) {
  // An unknown descriptor is declined, a known one with nothing left reports end of file, and
  // otherwise the bytes handed out are removed from the front, so the next call continues after
  // them.
  auto it = g_state->input.find(fd);
  if (it == g_state->input.end()) return kErrBadFileID;
  if (it->second.empty()) return kErrEof;
  int32_t n = std::min<int32_t>(capacity, static_cast<int32_t>(it->second.size()));
  std::memcpy(buffer, it->second.data(), n);
  it->second.erase(0, n);
  *count = n;
  return kOk;
}

// Accepts any descriptor, while CloseB notes the call but accepts only -1. Together they show
// whether the search goes on after a hook has declined.
int CloseA(EngineContext*, int32_t fd, uintptr_t) {
  g_state->closes.push_back("A" + std::to_string(fd));
  return kOk;
}
int CloseB(EngineContext*, int32_t fd, uintptr_t) {
  g_state->closes.push_back("B" + std::to_string(fd));
  return fd == -1 ? kOk : kErrBadFileID;
}

int IoControlHook(EngineContext*, int32_t fd, int32_t request, int32_t* word, uintptr_t) {
  if (fd != 7) return kErrBadFileID;
  if (request == kIocTell) *word = 42;
  if (request == kIocEof) *word = 1;
  // Fails without touching the word, so the caller's default value stays visible.
  if (request == kIocBytesAvailable) return kErrNotSupported;
  return kOk;
}

// Fails in two ways: on descriptor 1 with a real error, which must end the search, and elsewhere
// with kErrBadFileID, which passes the call on to the next hook.
int FailingWrite(EngineContext*, int32_t fd, const char*, int32_t, uintptr_t) {
  return fd == 1 ? kErrIoErr : kErrBadFileID;
}

std::vector<std::string>* g_buffering = nullptr;
// Notes the descriptor and the new state; only 9 is declined.
int BufferingHook(EngineContext*, int32_t fd, uint8_t on, uintptr_t) {
  if (fd == 9) return kErrBadFileID;
  g_buffering->push_back(std::to_string(fd) + (on ? "on" : "off"));
  return kOk;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { g_state = &state; }
  void TearDown() override { g_state = nullptr; }
  // Registers one table at the front of the registry.
  void Register(std::vector<LibraryEntry>& table) {
    // Adds the empty end entry, so the tests list just their hooks. The vector is taken by
    // reference because its own data is what gets registered; a copy would be gone on return.
    table.push_back(LibraryEntry{});
    ASSERT_EQ(RegisterLibrary(fx.ctx, table.data(), true), kOk);
  }
  std::vector<std::string> Writes() { return state.writes; }

  TextioFixture fx;
  ProviderState state;
  std::vector<LibraryEntry> table1, table2;
};

TEST_F(StreamTest, WithoutHooksStandardDescriptorsDiscardAndOthersFail) {
  // Descriptors 1 to 3 swallow output when nobody serves them, and reading 0 reports end of file
  // at once. Descriptor 7 has no such fallback and is an error.
  EXPECT_EQ(StreamWrite(fx.ctx, 1, "x", 1), kOk);
  EXPECT_EQ(StreamWrite(fx.ctx, 2, "x", 1), kOk);
  EXPECT_EQ(StreamWrite(fx.ctx, 3, "x", 1), kOk);
  EXPECT_EQ(StreamWrite(fx.ctx, 7, "x", 1), kErrBadFileID);
  char line[8];
  int32_t n = 0;
  EXPECT_EQ(StreamRead(fx.ctx, 0, line, 8, 1, &n), kErrEof);
  EXPECT_EQ(StreamRead(fx.ctx, 7, line, 8, 1, &n), kErrBadFileID);
  EXPECT_EQ(StreamClose(fx.ctx, 7), kErrBadFileID);
  // Room for the two characters of CR LF and the terminator.
  char eol[3];
  GetHostEolSequence(fx.ctx, eol);
  EXPECT_STREQ(eol, "\n");
}

TEST_F(StreamTest, HooksAreVisitedInRegistryOrderUntilOneServes) {
  table1 = {HookEntry("+write", WriteA, kEolModeLf)};
  Register(table1);
  table2 = {HookEntry("+write", WriteB, kEolModeLf)};
  Register(table2);  // at the front: B is asked first
  state.owned = {1};
  // A length of -1 means that the text runs up to its terminating zero.
  EXPECT_EQ(StreamWrite(fx.ctx, 1, "hi", -1), kOk);
  // Both hooks decline 9, so the write fails and nothing is recorded.
  EXPECT_EQ(StreamWrite(fx.ctx, 9, "no", 2), kErrBadFileID);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"B1:hi"}));
}

// Copy and plain redirections of fd 1 and 2: which descriptors the text
// reaches, in order.
TEST_F(StreamTest, RedirectionRoutesWrites) {
  struct Case {
    const char* name;
    int32_t target1;
    int copy1;
    int32_t target2;
    int copy2;
    int32_t fd;
    std::vector<std::string> expected;
  };
  // A target equal to the descriptor itself means no redirection. A plain one replaces the
  // destination and is followed for one step: with 1 to 2 and 2 to 3, both plain, the text stops
  // at 2. A copying one writes to the descriptor and then moves on to its target, so in the loop 1
  // to 2 to 1 the text reaches 1 and 2 once each and then ends.
  const Case cases[] = {
      {"none", 1, 0, 2, 0, 1, {"A1:t"}},
      {"plain 1->2", 2, 0, 2, 0, 1, {"A2:t"}},
      {"plain is one step", 2, 0, 3, 0, 1, {"A2:t"}},
      {"copy 1->2", 2, 1, 2, 0, 1, {"A1:t", "A2:t"}},
      {"copy to a file", 7, 1, 2, 0, 1, {"A1:t", "A7:t"}},
      // A chain of copies reaches every descriptor on it.
      {"copy chain 1->2->3", 2, 1, 3, 1, 1, {"A1:t", "A2:t", "A3:t"}},
      {"copy loop ends", 2, 1, 1, 1, 1, {"A1:t", "A2:t"}},
      {"plain then copy", 2, 0, 3, 1, 1, {"A2:t", "A3:t"}},
  };
  table1 = {HookEntry("+write", WriteA, kEolModeLf)};
  Register(table1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.writes.clear();
    // Both redirections are set in each case, since the context is shared and would otherwise keep
    // those of the case before.
    ASSERT_EQ(StreamSetRedirect(fx.ctx, 1, c.target1, c.copy1), kOk);
    ASSERT_EQ(StreamSetRedirect(fx.ctx, 2, c.target2, c.copy2), kOk);
    EXPECT_EQ(StreamWrite(fx.ctx, c.fd, "t", 1), kOk);
    EXPECT_EQ(Writes(), c.expected);
  }
  // Descriptor 3 can be a target but cannot be redirected itself.
  EXPECT_EQ(StreamSetRedirect(fx.ctx, 3, 1, 0), kErrBadFileID);
}

// A sandboxed frame writes to the display channels and the capture buffer
// only: every other descriptor, also one a redirection leads to, is refused
// in the stream layer, whichever built-in writes.
TEST_F(StreamTest, SandboxedFramesWriteToTheDisplayChannelsOnly) {
  table1 = {HookEntry("+write", WriteA, kEolModeLf)};
  Register(table1);
  ASSERT_EQ(PushCallFrame(fx.ctx, nullptr, nullptr, 0, 0, 0, 0), kOk);
  // The mark belongs to the call frame, so a frame has to be pushed before it can be set.
  CurrentFrame(fx.ctx)[kFrameSandbox] = 1;
  struct Case {
    int32_t fd;
    int32_t target1;  // where fd 1 is sent (copying)
    int result;
    std::vector<std::string> written;
  };
  // Descriptor 9 belongs to no hook, yet the answer is a security error and not a bad file id, so
  // the refusal comes before the hooks are asked. In the last case descriptor 1 has already been
  // written when the copy is refused; the caller gets the error although part of the output went
  // out.
  const Case cases[] = {
      {1, 1, kOk, {"A1:t", "A1:\n"}},
      {2, 1, kOk, {"A2:t", "A2:\n"}},
      {3, 1, kOk, {"A3:t", "A3:\n"}},
      {7, 1, kErrSecViolation, {}},
      {9, 1, kErrSecViolation, {}},
      {1, 7, kErrSecViolation, {"A1:t", "A1:\n"}},  // the copies to fd 7 are refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fd);
    state.writes.clear();
    // Copying is on only when the target differs from 1; a target of 1 clears the redirection left
    // by an earlier case.
    ASSERT_EQ(StreamSetRedirect(fx.ctx, 1, c.target1, c.target1 != 1), kOk);
    EXPECT_EQ(StreamWrite(fx.ctx, c.fd, "t", 1), c.result);
    // The end of line must be refused in just the cases where the text was.
    EXPECT_EQ(StreamWriteEol(fx.ctx, c.fd) == kErrSecViolation, c.result == kErrSecViolation);
    EXPECT_EQ(Writes(), c.written);
  }
  // With the mark cleared, the same frame may write to 7 again.
  CurrentFrame(fx.ctx)[kFrameSandbox] = 0;
  state.writes.clear();
  EXPECT_EQ(StreamWrite(fx.ctx, 7, "t", 1), kOk);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"A7:t"}));
}

TEST_F(StreamTest, EndOfLineFollowsEachHooksMode) {
  struct Case {
    int8_t mode;
    const char* expected;
  };
  for (const Case& c : {Case{1, "A1:\n"}, Case{2, "A1:\r\n"}, Case{3, "A1:\r"}}) {
    std::vector<LibraryEntry> table = {HookEntry("+write", WriteA, c.mode)};
    // A new context for each mode keeps the hook of the previous round out of the registry.
    TextioFixture local;
    table.push_back(LibraryEntry{});
    ASSERT_EQ(RegisterLibrary(local.ctx, table.data(), true), kOk);
    state.writes.clear();
    EXPECT_EQ(StreamWriteEol(local.ctx, 1), kOk);
    EXPECT_EQ(Writes(), (std::vector<std::string>{c.expected}));
    char eol[3];
    GetHostEolSequence(local.ctx, eol);
    // Skips the three characters "A1:" so that only the end of line is compared.
    EXPECT_EQ(std::string(eol), std::string(c.expected + 3));
  }
}

TEST_F(StreamTest, CaptureAppendsToTheCallersBuffer) {
  uint8_t buf[10] = {};
  int32_t len = 0;
  EXPECT_EQ(StreamWrite(fx.ctx, 6, "dropped", -1), kOk);  // no buffer: dropped
  // The buffer holds 10 bytes. After abcde the length is 5; six more would make 11, so that write
  // is refused whole and the length stays at 5. Four more make 9, and the line feed makes 10. From
  // then on a line feed is refused, while an empty write still succeeds.
  StreamSetCapture(fx.ctx, buf, 10, &len);
  EXPECT_EQ(StreamWrite(fx.ctx, 6, "abcde", -1), kOk);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(StreamWrite(fx.ctx, 6, "123456", 6), kErrDataOverflow);
  EXPECT_EQ(len, 5);
  // Text that fits the capacity is kept whole.
  EXPECT_EQ(StreamWrite(fx.ctx, 6, "1234", 4), kOk);
  EXPECT_EQ(len, 9);
  EXPECT_EQ(StreamWriteEol(fx.ctx, 6), kOk);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "abcde1234\n");
  EXPECT_EQ(StreamWriteEol(fx.ctx, 6), kErrDataOverflow);
  EXPECT_EQ(StreamWrite(fx.ctx, 6, "", 0), kOk);
  // Taking the buffer away returns descriptor 6 to dropping its text, and the caller's length is
  // no longer updated.
  StreamSetCapture(fx.ctx, nullptr, 0, nullptr);
  EXPECT_EQ(StreamWrite(fx.ctx, 6, "x", 1), kOk);
  EXPECT_EQ(len, 10);
}

// Line reads from a provider that is read byte by byte.
TEST_F(StreamTest, LineReadsByBytes) {
  struct Case {
    const char* name;
    std::string data;
    int32_t capacity;
    std::vector<std::string> lines;  // then end of file
  };
  // A line longer than the buffer comes in pieces that use the full capacity, with no byte kept
  // for a terminator. CR LF and a lone CR both arrive as one LF. After a lone CR the following
  // byte belongs to the next line, so b in "a\rb" must not be lost.
  const Case cases[] = {
      {"no final end of line", "ab", 8, {"ab"}},
      {"line longer than the buffer", "abcdef\n", 3, {"abc", "def", "\n"}},
      {"CR LF is one line end", "a\r\nb\r\n\r\nc", 8, {"a\n", "b\n", "\n", "c"}},
      {"CR alone ends a line", "a\rb\n", 8, {"a\n", "b\n"}},
  };
  // The 0 marks a hook that cannot find line ends itself, so the stream layer has to look for
  // them; the next test registers the same function with 1.
  table1 = {HookEntry("+read", ReadBytes, 0)};
  Register(table1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.input[7] = c.data;
    for (const std::string& expected : c.lines) {
      char buf[16];
      int32_t n = -1;
      ASSERT_EQ(StreamRead(fx.ctx, 7, buf, c.capacity, 1, &n), kOk);
      EXPECT_EQ(std::string(buf, n), expected);
    }
    int32_t n = -1;
    char buf[16];
    EXPECT_EQ(StreamRead(fx.ctx, 7, buf, c.capacity, 1, &n), kErrEof);
  }
}

TEST_F(StreamTest, BlockReadsAndLineCapableHooksAreCalledOnce) {
  table1 = {HookEntry("+read", ReadBytes, 1)};
  Register(table1);
  state.input[7] = "abc\ndef";
  char buf[16];
  int32_t n = 0;
  // Asks for a line but gets both, because a hook marked as line capable is trusted to stop where
  // it wants and its bytes are passed on unchanged.
  EXPECT_EQ(StreamRead(fx.ctx, 7, buf, 16, 1, &n), kOk);
  EXPECT_EQ(std::string(buf, n), "abc\ndef");
  // The hook has no input for descriptor 0 and declines, which leads to the same end of file as
  // with no hook.
  EXPECT_EQ(StreamRead(fx.ctx, 0, buf, 16, 0, &n), kErrEof);
}

TEST_F(StreamTest, CloseAllVisitsEveryHook) {
  table1 = {HookEntry("+fclose", CloseA, 0)};
  Register(table1);
  table2 = {HookEntry("+fclose", CloseB, 0)};
  Register(table2);
  // B accepts -1, but A is still asked: closing all does not stop at the first success.
  EXPECT_EQ(StreamClose(fx.ctx, -1), kOk);
  EXPECT_EQ(state.closes, (std::vector<std::string>{"B-1", "A-1"}));
  state.closes.clear();
  EXPECT_EQ(StreamClose(fx.ctx, 9), kOk);  // B declines, A closes
  EXPECT_EQ(state.closes, (std::vector<std::string>{"B9", "A9"}));
}

TEST_F(StreamTest, IoControlOutputs) {
  table1 = {HookEntry("+iocontrol", IoControlHook, 0)};
  Register(table1);
  int32_t word = 0;
  uint8_t flag = 0;
  EXPECT_EQ(StreamIoControl(fx.ctx, 7, kIocTell, 0, &word, &flag), kOk);
  EXPECT_EQ(word, 42);
  EXPECT_EQ(StreamIoControl(fx.ctx, 7, kIocEof, 0, &word, &flag), kOk);
  // The hook answers through its word, and the end-of-file state reaches the caller as the flag.
  EXPECT_EQ(flag, 1);
  // The 5 is the start value of the word. It comes back unchanged because the hook fails before
  // storing anything.
  EXPECT_EQ(StreamIoControl(fx.ctx, 7, kIocBytesAvailable, 5, &word, nullptr),
            kErrNotSupported);
  EXPECT_EQ(word, 5);
  // Both outputs may be null.
  EXPECT_EQ(StreamIoControl(fx.ctx, 8, kIocTell, 0, nullptr, nullptr), kErrBadFileID);
}

TEST_F(StreamTest, HookErrorsPassThroughAndEndACopyChain) {
  table1 = {HookEntry("+write", WriteA, kEolModeLf)};
  Register(table1);
  table2 = {HookEntry("+write", FailingWrite, kEolModeLf)};
  Register(table2);
  ASSERT_EQ(StreamSetRedirect(fx.ctx, 1, 2, 1), kOk);
  // The front hook answers for descriptor 1 with an I/O error. That is not a refusal of the
  // descriptor, so A is not asked, and the copy to 2 is not made either.
  EXPECT_EQ(StreamWrite(fx.ctx, 1, "t", 1), kErrIoErr);
  EXPECT_TRUE(Writes().empty());
  // For descriptor 2 the front hook declines, and A serves the write.
  EXPECT_EQ(StreamWrite(fx.ctx, 2, "t", 1), kOk);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"A2:t"}));
}

TEST_F(StreamTest, BufferingFollowsCopyRedirection) {
  std::vector<std::string> seen;
  g_buffering = &seen;
  table1 = {HookEntry("+iocbuffering", BufferingHook, 0)};
  Register(table1);
  // With 1 copying to 3, one buffering call has to reach both descriptors, in that order.
  ASSERT_EQ(StreamSetRedirect(fx.ctx, 1, 3, 1), kOk);
  EXPECT_EQ(StreamSetBuffering(fx.ctx, 1, 1), kOk);
  // The capture descriptor succeeds without reaching the hook, which is why 6 is absent from the
  // list below.
  EXPECT_EQ(StreamSetBuffering(fx.ctx, 6, 1), kOk);
  EXPECT_EQ(StreamSetBuffering(fx.ctx, 9, 0), kErrBadFileID);
  EXPECT_EQ(seen, (std::vector<std::string>{"1on", "3on"}));
  // The list is local to this test, so the pointer is cleared before it goes out of scope.
  g_buffering = nullptr;
}

TEST_F(StreamTest, NumbersUseTheContextsDigitCount) {
  table1 = {HookEntry("+write", WriteA, kEolModeLf)};
  Register(table1);
  // The new context has 4 digits after the point, so 3.14159 becomes 3.1416, and 3.14 once the
  // count is 2. A whole number gets no trailing zeros.
  EXPECT_EQ(StreamWriteNumber(fx.ctx, 1, 3.14159), kOk);
  EXPECT_EQ(StreamWriteNumber(fx.ctx, 1, 100), kOk);
  fx.ctx->display.digits = 2;
  EXPECT_EQ(StreamWriteNumber(fx.ctx, 1, 3.14159), kOk);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"A1:3.1416", "A1:100", "A1:3.14"}));
}

TEST_F(StreamTest, WritabilityAndFileIds) {
  table1 = {HookEntry("+write", WriteA, kEolModeLf)};
  Register(table1);
  EXPECT_EQ(CheckWritableFd(fx.ctx, 2), kOk);
  EXPECT_EQ(CheckWritableFd(fx.ctx, 7), kOk);
  EXPECT_EQ(CheckWritableFd(fx.ctx, 8), kErrBadFileID);
  // Checking for writability produces no output.
  EXPECT_TRUE(Writes().empty());
  // Returns the first id of the reserved block. The ids start at 1024, and after 1024 of them are
  // taken the next block begins at 2048.
  EXPECT_EQ(ReserveFileIds(fx.ctx, 1024), 1024);
  EXPECT_EQ(ReserveFileIds(fx.ctx, 1024), 2048);
}

}  // namespace
}  // namespace kvx
