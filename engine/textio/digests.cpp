/*
 * Computes MD5 and SHA-1 digests incrementally and exposes them as a built-in that hashes a byte
 * argument or the rest of a stream. Both algorithms share one buffering layer, UpdateBlocks and
 * FinalBlocks, which is handed the block transform and the writer of the length field. A state
 * must pass through Init, its Updates and one Final, in that order, before digest bytes or hex are
 * taken from it. BuiltinDigest keeps that order through DigestRun, whose hex text becomes the
 * result.
 */
#include "engine/textio/digests.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/interruption.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/textio/base64.h"
#include "engine/textio/stream.h"

namespace kvx {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// n must lie in 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t Rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

// Going byte by byte needs no alignment of p and gives the same word on any host byte order.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Writes 2 * n characters, high nibble first, without a terminator: 0xa7 gives 'a', '7'.
void HexBytes(const uint8_t* bytes, int n, char* out) {
  for (int i = 0; i < n; ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
}

// ---- MD5 --------------------------------------------------------------------------

constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};
// The row is the round and the column the step modulo 4: step 17 uses row 1, column 1, a rotation
// by 9.
constexpr int kMd5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Md5Transform(Md5State* s, const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
  uint32_t a = s->a, b = s->b, c = s->c, d = s->d;
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    const int round = i >> 4;
    if (round == 0) {
      f = d ^ (b & (c ^ d));
      g = i;
    } else if (round == 1) {
      f = c ^ (d & (b ^ c));
      // Step 17 reads word 86 & 15 = 6; since 5 is odd, the 16 steps of the round visit each word
      // once.
      g = (5 * i + 1) & 15;
    } else if (round == 2) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The old d is saved before it is overwritten, and a is assigned last because the new b still
    // needs its old value.
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kMd5Sines[i] + x[g], kMd5Shifts[round][i & 3]);
    a = t;
  }
  s->a += a;
  s->b += b;
  s->c += c;
  s->d += d;
}

// ---- SHA-1 ----------------------------------------------------------------------------

void Sha1Transform(Sha1State* s, const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
  // Each word is built from four earlier ones, so the schedule must be filled in ascending order.
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = d ^ (b & (c ^ d));
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (d & (b | c));
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  s->h[0] += a;
  s->h[1] += b;
  s->h[2] += c;
  s->h[3] += d;
  s->h[4] += e;
}

// Buffers bytes and transforms each full block: whole blocks straight from
// the input, the rest through the state's buffer.
template <typename State, typename Transform>
void UpdateBlocks(State* s, const uint8_t* bytes, int64_t length, Transform transform) {
  s->byte_count += static_cast<uint64_t>(length);
  // With 60 bytes buffered and 100 arriving, 4 complete the block, the next 64 are transformed in
  // place and 32 stay in the buffer.
  if (s->buffered > 0) {
    const int64_t take = std::min<int64_t>(kDigestBlockBytes - s->buffered, length);
    std::memcpy(s->buffer + s->buffered, bytes, static_cast<size_t>(take));
    s->buffered += static_cast<int32_t>(take);
    bytes += take;
    length -= take;
    if (s->buffered < kDigestBlockBytes) return;
    transform(s, s->buffer);
    s->buffered = 0;
  }
  for (; length >= kDigestBlockBytes; bytes += kDigestBlockBytes, length -= kDigestBlockBytes)
    transform(s, bytes);
  std::memcpy(s->buffer, bytes, static_cast<size_t>(length));
  // This is less than a full block, so FinalBlocks can append 0x80 without checking for room.
  s->buffered = static_cast<int32_t>(length);
}

// Appends 0x80, zeros and the 8-byte bit length (written by put_length into
// the block's last 8 bytes) and transforms the last block or two.
template <typename State, typename Transform, typename PutLength>
void FinalBlocks(State* s, Transform transform, PutLength put_length) {
  const uint64_t bits = s->byte_count * 8;
  s->buffer[s->buffered++] = 0x80;
  // With 55 bytes buffered the marker makes 56 and the length still fits; with 56 it makes 57, so
  // the padding spills into a second block.
  if (s->buffered > kDigestBlockBytes - 8) {
    std::memset(s->buffer + s->buffered, 0, static_cast<size_t>(kDigestBlockBytes - s->buffered));
    transform(s, s->buffer);
    s->buffered = 0;
  }
  std::memset(s->buffer + s->buffered, 0, static_cast<size_t>(kDigestBlockBytes - 8 - s->buffered));
  put_length(s->buffer + kDigestBlockBytes - 8, bits);
  transform(s, s->buffer);
  s->buffered = 0;
}

}  // namespace

void Md5Init(Md5State* s) {
  // Clearing also zeroes buffered and byte_count, which UpdateBlocks starts from.
  std::memset(s, 0, sizeof *s);
  s->a = 0x67452301;
  s->b = 0xefcdab89;
  s->c = 0x98badcfe;
  s->d = 0x10325476;
}

void Md5Update(Md5State* s, const uint8_t* bytes, int64_t length) {
  UpdateBlocks(s, bytes, length, &Md5Transform);
}

// Feeds the runs between blanks, so "a b" hashes like "ab". The loop goes one step past the end to
// flush the last run, and testing i first keeps bytes[length] from being read.
void Md5UpdateSkipBlanks(Md5State* s, const uint8_t* bytes, int64_t length) {
  int64_t start = 0;
  for (int64_t i = 0; i <= length; ++i) {
    const bool blank = i < length && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' ||
                                      bytes[i] == '\n');
    if (i == length || blank) {
      if (i > start) Md5Update(s, bytes + start, i - start);
      start = i + 1;
    }
  }
}

// The bit length goes low byte first: a 3-byte message has 24 bits, so the field starts with 0x18.
// Padding changes the state, so this must run once, after the last update.
void Md5Final(Md5State* s) {
  FinalBlocks(s, &Md5Transform, [](uint8_t* p, uint64_t bits) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
  });
}

// Words go out low byte first. Before Md5Final they lack the buffered bytes and the padding, so
// they are not yet the digest.
void Md5DigestBytes(const Md5State* s, uint8_t out[16]) {
  const uint32_t words[4] = {s->a, s->b, s->c, s->d};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) out[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
}

void Md5HexDigest(const Md5State* s, char out[kMd5HexLength]) {
  uint8_t bytes[16];
  Md5DigestBytes(s, bytes);
  HexBytes(bytes, 16, out);
}

void Md5HexFirstWord(const Md5State* s, char out[8]) {
  uint8_t bytes[16];
  Md5DigestBytes(s, bytes);
  HexBytes(bytes, 4, out);
}

// Six bytes cover the word a and the low half of b; the 12 characters have no terminator.
void Md5HexShort(const Md5State* s, char out[12]) {
  uint8_t bytes[16];
  Md5DigestBytes(s, bytes);
  HexBytes(bytes, 6, out);
}

void Sha1Init(Sha1State* s) {
  std::memset(s, 0, sizeof *s);
  s->h[0] = 0x67452301;
  s->h[1] = 0xefcdab89;
  s->h[2] = 0x98badcfe;
  s->h[3] = 0x10325476;
  s->h[4] = 0xc3d2e1f0;
}

void Sha1Update(Sha1State* s, const uint8_t* bytes, int64_t length) {
  UpdateBlocks(s, bytes, length, &Sha1Transform);
}

void Sha1Final(Sha1State* s) {
  // Unlike MD5, the length goes high byte first, so 24 bits put 0x18 in the block's last byte.
  FinalBlocks(s, &Sha1Transform, [](uint8_t* p, uint64_t bits) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  });
}

void Sha1DigestBytes(const Sha1State* s, uint8_t out[20]) {
  for (int w = 0; w < 5; ++w)
    for (int i = 0; i < 4; ++i) out[4 * w + i] = static_cast<uint8_t>(s->h[w] >> (24 - 8 * i));
}

void Sha1HexDigest(const Sha1State* s, char out[kSha1HexLength]) {
  uint8_t bytes[20];
  Sha1DigestBytes(s, bytes);
  HexBytes(bytes, 20, out);
}

namespace {

// One of the two digests behind the built-in.
struct DigestRun {
  bool sha1;
  Md5State md5;
  Sha1State sha;

  explicit DigestRun(bool use_sha1) : sha1(use_sha1) {
    Md5Init(&md5);
    Sha1Init(&sha);
  }
  void Update(const uint8_t* bytes, int64_t length) {
    if (sha1) Sha1Update(&sha, bytes, length);
    else Md5Update(&md5, bytes, length);
  }
  // Finishes the digest, so it may be called only once per run. The buffer is sized for SHA-1, the
  // longer text, and the length is passed because there is no terminator.
  int PushHex(EngineContext* ctx) {
    char hex[kSha1HexLength];
    if (sha1) {
      Sha1Final(&sha);
      Sha1HexDigest(&sha, hex);
      return PushText(ctx, kSha1HexLength, hex);
    }
    Md5Final(&md5);
    Md5HexDigest(&md5, hex);
    return PushText(ctx, kMd5HexLength, hex);
  }
};

// Hashes what remains of the stream, read through the free data stack.
int HashStream(EngineContext* ctx, int32_t fd, DigestRun* run) {
  (void)StreamIoControl(ctx, fd, kIocBeforeRead, 0, nullptr, nullptr);
  int64_t free_bytes = 0;
  uint64_t* top = nullptr;
  GetFreeDataSpace(ctx, &free_bytes, &top);
  if (free_bytes < 8) return kErrStackOverflow;
  const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(free_bytes, INT32_MAX & ~7));
  // The free stack space is only borrowed: this function pushes nothing, and the result is pushed
  // after the last chunk has been hashed.
  char* buffer = reinterpret_cast<char*>(top);
  for (;;) {
    int32_t count = 0;
    const int rc = StreamRead(ctx, fd, buffer, capacity, 0, &count);
    if (rc == kErrEof) return kOk;
    if (rc != kOk) return rc;
    if (count <= 0) return kOk;
    run->Update(reinterpret_cast<const uint8_t*>(buffer), count);
    if (PollInterrupt(ctx)) return kErrHalted;
  }
}

}  // namespace

// Selector 's' picks SHA-1, any other value MD5. An argument that GetByteArgument refuses is tried
// as an integer stream descriptor.
int BuiltinDigest(EngineContext* ctx, int, int, uintptr_t selector) {
  DigestRun run(selector == 's');
  const uint8_t* bytes = nullptr;
  int64_t length = 0;
  if (GetByteArgument(ctx, 0, &bytes, &length) == kOk) {
    // The bytes are hashed before the pop, while their argument is still on the stack.
    run.Update(bytes, length);
    PopValue(ctx);
    return run.PushHex(ctx);
  }
  int32_t fd = 0;
  if (PopIntScalar(ctx, false, &fd) != kOk) return kErrWrongType46;
  if (int rc = HashStream(ctx, fd, &run)) return rc;
  return run.PushHex(ctx);
}

}  // namespace kvx
