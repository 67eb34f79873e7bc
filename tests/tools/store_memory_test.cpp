// The memory a stored array takes: a new array built on the data stack and
// stored in a variable is resident once, not once on the stack and once in
// the heap. Each case runs in a child process of its own, whose peak
// resident size (getrusage) grows only by what the case does.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine/core/error_codes.h"
#include "tools/engine_session.h"

namespace kvx {
namespace {

// The growth of the peak resident size, in KiB, over running `text` in a
// fresh engine (after a small command that brings the engine's own pages
// in); -1 when the child failed.
long PeakGrowthKiB(const std::string& text) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(pipe_ends[0]);
    long growth = -1;
    EngineSession session;
    const std::string warm = "w = ones(1, 10); w = w + 1;";
    if (session.Create() == kOk &&
        session.Run(warm.data(), static_cast<int32_t>(warm.size())) == kOk) {
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      if (session.Run(text.data(), static_cast<int32_t>(text.size())) == kOk) {
        getrusage(RUSAGE_SELF, &after);
        growth = after.ru_maxrss - before.ru_maxrss;
      }
    }
    (void)!write(pipe_ends[1], &growth, sizeof growth);
    _exit(0);
  }
  close(pipe_ends[1]);
  long growth = -1;
  if (read(pipe_ends[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return growth;
}

TEST(StoreMemory, NewArrayIsResidentOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory makes resident sizes meaningless";
#endif
  // 1e7 doubles are 78125 KiB; each case may take 0.3 of that beyond the
  // copies it must keep.
  constexpr long kArrayKiB = 78125;
  struct Case {
    const char* text;
    int copies;  // arrays that must be resident at once
  };
  const Case cases[] = {
      {"x = zeros(1, 1e7);", 1},
      {"x = rand(1e7, 1);", 1},
      {"x = ones(1e7, 1) * 2;", 1},
      {"x = zeros(1, 1e7); y = x; y(1) = 1;", 2},
  };
  for (const Case& c : cases) {
    const long growth = PeakGrowthKiB(c.text);
    ASSERT_GE(growth, 0) << c.text;
    EXPECT_LT(growth, c.copies * kArrayKiB + 3 * kArrayKiB / 10)
        << c.text << " grew the peak resident size by " << growth << " KiB";
  }
}

}  // namespace
}  // namespace kvx
