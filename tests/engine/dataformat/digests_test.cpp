// MD5 and SHA-1: the kernels against the standards' values, pieces of any
// size, and md5/sha1 of a stream read through the free data stack from a
// provider of zero bytes (the 600 MiB case runs by hand:
// --gtest_also_run_disabled_tests).
#include "engine/dataformat/digests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/error_codes.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/stream.h"
#include "tests/support/captured_output.h"
#include "tests/support/context_fixture.h"

namespace kvx {
namespace {

std::string Md5Hex(const std::string& text, size_t piece = 1 << 30) {
  Md5State s;
  Md5Init(&s);
  for (size_t i = 0; i < text.size(); i += piece)
    Md5Update(&s, reinterpret_cast<const uint8_t*>(text.data()) + i,
              static_cast<int64_t>(std::min(piece, text.size() - i)));
  Md5Final(&s);
  char hex[kMd5HexLength];
  Md5HexDigest(&s, hex);
  return std::string(hex, kMd5HexLength);
}

std::string Sha1Hex(const std::string& text, size_t piece = 1 << 30) {
  Sha1State s;
  Sha1Init(&s);
  for (size_t i = 0; i < text.size(); i += piece)
    Sha1Update(&s, reinterpret_cast<const uint8_t*>(text.data()) + i,
               static_cast<int64_t>(std::min(piece, text.size() - i)));
  Sha1Final(&s);
  char hex[kSha1HexLength];
  Sha1HexDigest(&s, hex);
  return std::string(hex, kSha1HexLength);
}

TEST(Digests, StandardTestVectors) {
  const struct {
    std::string text;
    const char* md5;
    const char* sha1;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", nullptr},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1} << 30, size_t{1}, size_t{7}, size_t{64}, size_t{65}}) {
      if (c.text.size() > 100000 && piece < 64) continue;
      EXPECT_EQ(Md5Hex(c.text, piece), c.md5) << c.text.size() << " bytes in pieces of " << piece;
      if (c.sha1 != nullptr) {
        EXPECT_EQ(Sha1Hex(c.text, piece), c.sha1) << c.text.size() << " bytes in pieces of " << piece;
      }
    }
  }
}

TEST(Digests, ShortFormsAndBlankSkipping) {
  Md5State s;
  Md5Init(&s);
  const char text[] = " a b\tc\r\nd e f\n";
  Md5UpdateSkipBlanks(&s, reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
  Md5Final(&s);
  char hex[kMd5HexLength];
  Md5HexDigest(&s, hex);
  EXPECT_EQ(std::string(hex, kMd5HexLength), "e80b5017098950fc58aad83c8c14978e");  // "abcdef"
  char word[8], shorter[12];
  Md5HexFirstWord(&s, word);
  Md5HexShort(&s, shorter);
  EXPECT_EQ(std::string(word, 8), "e80b5017");
  EXPECT_EQ(std::string(shorter, 12), "e80b50170989");
  uint8_t bytes[16];
  Md5DigestBytes(&s, bytes);
  EXPECT_EQ(bytes[0], 0xe8);
  EXPECT_EQ(bytes[15], 0x8e);
}

// A stream provider on descriptor kZeroFd that delivers `remaining` zero
// bytes in reads of at most `piece` bytes, then end of file; a stop request
// is raised after `stop_after` reads.
constexpr int32_t kZeroFd = 4000;
struct ZeroStream {
  int64_t remaining;
  int32_t piece;
  int32_t reads = 0;
  int32_t stop_after = -1;
};

int ReadZeros(EngineContext*, int32_t fd, char* buffer, int32_t capacity, int32_t* count,
              uintptr_t aux) {
  if (fd != kZeroFd) return kErrBadFileID;
  auto* z = reinterpret_cast<ZeroStream*>(aux);
  if (z->remaining == 0) return kErrEof;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>({z->remaining, capacity, z->piece}));
  std::memset(buffer, 0, static_cast<size_t>(n));
  z->remaining -= n;
  ++z->reads;
  *count = n;
  return kOk;
}

bool StopAfterReads(uintptr_t argument) {
  auto* z = reinterpret_cast<ZeroStream*>(argument);
  return z->stop_after >= 0 && z->reads >= z->stop_after;
}

// md5 (selector 'm') or sha1 ('s') of the zero stream; the text, or the
// error code in braces.
std::string DigestOfZeros(ZeroStream* z, uintptr_t selector) {
  ContextFixture f(4 << 20);
  LibraryEntry table[] = {LibraryEntry{}, HookEntry("+read", &ReadZeros, 0), LibraryEntry{}};
  std::strcpy(table[0].name, "!zeros");
  table[1].selector = reinterpret_cast<uintptr_t>(z);
  EXPECT_EQ(RegisterLibrary(f.ctx, table, true), kOk);
  SetStopCallback(f.ctx, &StopAfterReads, reinterpret_cast<uintptr_t>(z));
  EXPECT_EQ(PushReal(f.ctx, kZeroFd), kOk);
  const int rc = BuiltinDigest(f.ctx, 1, 1, selector);
  if (rc != kOk) return "{" + std::to_string(rc) + "}";
  char text[64];
  int length = 0;
  EXPECT_EQ(PopTextToBuffer(f.ctx, text, sizeof text, &length), kOk);
  return std::string(text, static_cast<size_t>(length));
}

TEST(Digests, StreamOf64KiBInUnevenReads) {
  ZeroStream z{65536, 1000};
  EXPECT_EQ(DigestOfZeros(&z, 'm'), "fcd6bcb56c1689fcef28b57c22475bad");
  EXPECT_EQ(z.reads, 66);
  ZeroStream y{65536, 1 << 30};
  EXPECT_EQ(DigestOfZeros(&y, 's'), "1adc95bebe9eea8c112d40cd04ab7a8d75c4f961");
}

TEST(Digests, StopRequestEndsTheStreamWith501) {
  ZeroStream z{1 << 20, 4096};
  z.stop_after = 3;
  EXPECT_EQ(DigestOfZeros(&z, 'm'), "{501}");
  EXPECT_EQ(z.reads, 3);
}

// Long-running: 600 MiB passes the 2^29 bytes where a 32-bit byte count
// would wrap; the digests must still be the standard ones.
TEST(Digests, DISABLED_StreamOf600MiBOfZeros) {
  ZeroStream z{int64_t{600} << 20, 1 << 30};
  EXPECT_EQ(DigestOfZeros(&z, 'm'), "e4d6540f99f187bab7d5e0f47e5969a9");
  ZeroStream y{int64_t{600} << 20, 1 << 30};
  EXPECT_EQ(DigestOfZeros(&y, 's'), "a7bc5ad8146f9bf4d14f7c80a5cff5a1659fe007");
}

}  // namespace
}  // namespace kvx
