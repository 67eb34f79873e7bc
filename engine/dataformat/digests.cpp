/*
 * Computes MD5 and SHA-1 digests piece by piece and serves the built-in that returns them as hex
 * text. A state holds the chaining words, a byte count and a partly filled block; callers run
 * Init, then Update as often as needed, then Final once, and only then read the digest. Both
 * algorithms share UpdateBlocks and FinalBlocks and differ in their transform and byte order.
 * BuiltinDigest feeds a DigestRun from a byte argument or, failing that, from a stream.
 */
#include "engine/dataformat/digests.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/interruption.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/dataformat/base64.h"
#include "engine/core/stream.h"

namespace kvx {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// n must be 1 to 31: a rotation by 0 would shift right by 32, which is undefined for a 32-bit
// value.
inline uint32_t Rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

// Built from single bytes, so neither host byte order nor alignment matters. Bytes 01 02 03 04
// load as 0x04030201 here, for MD5, and as 0x01020304 in LoadBe32, for SHA-1.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Writes exactly 2 * n characters, high nibble first, and no terminating zero; callers must pass
// the length along.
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

// One step of each MD5 round: a = b + ((a + f(b, c, d) + x + t) <<< r).
#define KVX_MD5_STEP(f, a, b, c, d, x, t, r) \
  a += f(b, c, d) + (x) + (t);               \
  a = Rotl(a, r) + b;

// Picks the bit of c where b is 1 and of d where b is 0. Md5G is the same choice steered by d,
// between b and c.
inline uint32_t Md5F(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t Md5G(uint32_t b, uint32_t c, uint32_t d) { return c ^ (d & (b ^ c)); }
inline uint32_t Md5H(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t Md5I(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }

// The four rounds of sixteen steps, each step's word index and shift fixed
// by the standard.
void Md5Transform(Md5State* s, const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
  // The rounds work on copies because the incoming state is added back at the end.
  uint32_t a = s->a, b = s->b, c = s->c, d = s->d;
  const uint32_t* t = kMd5Sines;
  // Each pass does four steps with the registers renamed in turn, so the names line up again when
  // the next pass starts.
  for (int i = 0; i < 16; i += 4) {
    KVX_MD5_STEP(Md5F, a, b, c, d, x[i], t[i], 7)
    KVX_MD5_STEP(Md5F, d, a, b, c, x[i + 1], t[i + 1], 12)
    KVX_MD5_STEP(Md5F, c, d, a, b, x[i + 2], t[i + 2], 17)
    KVX_MD5_STEP(Md5F, b, c, d, a, x[i + 3], t[i + 3], 22)
  }
  // Step j of this round reads word (5j + 1) mod 16. The fourth step of a pass would be 5i + 16,
  // which the mask reduces to 5i; the order starts 1, 6, 11, 0, 5, 10, 15, 4.
  for (int i = 0; i < 16; i += 4) {
    KVX_MD5_STEP(Md5G, a, b, c, d, x[(5 * i + 1) & 15], t[16 + i], 5)
    KVX_MD5_STEP(Md5G, d, a, b, c, x[(5 * i + 6) & 15], t[17 + i], 9)
    KVX_MD5_STEP(Md5G, c, d, a, b, x[(5 * i + 11) & 15], t[18 + i], 14)
    KVX_MD5_STEP(Md5G, b, c, d, a, x[(5 * i) & 15], t[19 + i], 20)
  }
  // Step j reads word (3j + 5) mod 16, so the order starts 5, 8, 11, 14, 1.
  for (int i = 0; i < 16; i += 4) {
    KVX_MD5_STEP(Md5H, a, b, c, d, x[(3 * i + 5) & 15], t[32 + i], 4)
    KVX_MD5_STEP(Md5H, d, a, b, c, x[(3 * i + 8) & 15], t[33 + i], 11)
    KVX_MD5_STEP(Md5H, c, d, a, b, x[(3 * i + 11) & 15], t[34 + i], 16)
    KVX_MD5_STEP(Md5H, b, c, d, a, x[(3 * i + 14) & 15], t[35 + i], 23)
  }
  // Step j reads word 7j mod 16; the fourth offset, 21, is written as 5.
  for (int i = 0; i < 16; i += 4) {
    KVX_MD5_STEP(Md5I, a, b, c, d, x[(7 * i) & 15], t[48 + i], 6)
    KVX_MD5_STEP(Md5I, d, a, b, c, x[(7 * i + 7) & 15], t[49 + i], 10)
    KVX_MD5_STEP(Md5I, c, d, a, b, x[(7 * i + 14) & 15], t[50 + i], 15)
    KVX_MD5_STEP(Md5I, b, c, d, a, x[(7 * i + 5) & 15], t[51 + i], 21)
  }
  s->a += a;
  s->b += b;
  s->c += c;
  s->d += d;
}

#undef KVX_MD5_STEP

// ---- SHA-1 ----------------------------------------------------------------------------

// The message schedule is kept as a ring of sixteen words.
#define KVX_SHA1_W(i) \
  (w[(i) & 15] = Rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
// The new leading value is formed in e and b is rotated in place; the next step must therefore
// name the registers one place on, with e as its a.
#define KVX_SHA1_STEP(f, k, a, b, c, d, e, wi) \
  e += Rotl(a, 5) + (f) + (k) + (wi);          \
  b = Rotl(b, 30);

// Five steps with the registers renamed in turn, so no value moves.
#define KVX_SHA1_FIVE(F, k, i, W)                                   \
  KVX_SHA1_STEP(F(b, c, d), k, a, b, c, d, e, W(i))                 \
  KVX_SHA1_STEP(F(a, b, c), k, e, a, b, c, d, W((i) + 1))           \
  KVX_SHA1_STEP(F(e, a, b), k, d, e, a, b, c, W((i) + 2))           \
  KVX_SHA1_STEP(F(d, e, a), k, c, d, e, a, b, W((i) + 3))           \
  KVX_SHA1_STEP(F(c, d, e), k, b, c, d, e, a, W((i) + 4))

inline uint32_t Sha1Ch(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t Sha1Parity(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
// A result bit is 1 where at least two of the three inputs have it set.
inline uint32_t Sha1Maj(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

void Sha1Transform(Sha1State* s, const uint8_t* block) {
  // Step t needs the words of steps t-3, t-8, t-14 and t-16, which sit at (t+13), (t+8), (t+2) and
  // t modulo 16. The new word overwrites the oldest, so KVX_SHA1_W must be expanded once per step
  // and in rising order.
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
  uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4];
#define KVX_SHA1_W0(i) w[(i) & 15]
  // Steps 0 to 15 use the loaded words as they are. The schedule starts at step 16, inside a group
  // of five, so steps 15 to 19 are written out singly.
  KVX_SHA1_FIVE(Sha1Ch, 0x5a827999u, 0, KVX_SHA1_W0)
  KVX_SHA1_FIVE(Sha1Ch, 0x5a827999u, 5, KVX_SHA1_W0)
  KVX_SHA1_FIVE(Sha1Ch, 0x5a827999u, 10, KVX_SHA1_W0)
  KVX_SHA1_STEP(Sha1Ch(b, c, d), 0x5a827999u, a, b, c, d, e, w[15])
  KVX_SHA1_STEP(Sha1Ch(a, b, c), 0x5a827999u, e, a, b, c, d, KVX_SHA1_W(16))
  KVX_SHA1_STEP(Sha1Ch(e, a, b), 0x5a827999u, d, e, a, b, c, KVX_SHA1_W(17))
  KVX_SHA1_STEP(Sha1Ch(d, e, a), 0x5a827999u, c, d, e, a, b, KVX_SHA1_W(18))
  KVX_SHA1_STEP(Sha1Ch(c, d, e), 0x5a827999u, b, c, d, e, a, KVX_SHA1_W(19))
#undef KVX_SHA1_W0
  for (int i = 20; i < 40; i += 5) { KVX_SHA1_FIVE(Sha1Parity, 0x6ed9eba1u, i, KVX_SHA1_W) }
  for (int i = 40; i < 60; i += 5) { KVX_SHA1_FIVE(Sha1Maj, 0x8f1bbcdcu, i, KVX_SHA1_W) }
  for (int i = 60; i < 80; i += 5) { KVX_SHA1_FIVE(Sha1Parity, 0xca62c1d6u, i, KVX_SHA1_W) }
  // Eighty steps are a whole number of groups of five, so each name again holds its own register
  // here.
  s->h[0] += a;
  s->h[1] += b;
  s->h[2] += c;
  s->h[3] += d;
  s->h[4] += e;
}

#undef KVX_SHA1_FIVE
#undef KVX_SHA1_STEP
#undef KVX_SHA1_W

// Buffers bytes and transforms each full block: whole blocks straight from
// the input, the rest through the state's buffer.
template <typename State, typename Transform>
void UpdateBlocks(State* s, const uint8_t* bytes, int64_t length, Transform transform) {
  // Counts the message bytes, buffered ones included; FinalBlocks derives the length field from
  // it.
  s->byte_count += static_cast<uint64_t>(length);
  // A partial block is filled first, to keep the bytes in order. With 60 of 64 bytes buffered and
  // 10 arriving, 4 complete the block and 6 end up in the buffer.
  if (s->buffered > 0) {
    const int64_t take = std::min<int64_t>(kDigestBlockBytes - s->buffered, length);
    std::memcpy(s->buffer + s->buffered, bytes, static_cast<size_t>(take));
    s->buffered += static_cast<int32_t>(take);
    bytes += take;
    length -= take;
    // The input is used up here; going on would copy to the start of the buffer and reset its fill
    // count.
    if (s->buffered < kDigestBlockBytes) return;
    transform(s, s->buffer);
    s->buffered = 0;
  }
  for (; length >= kDigestBlockBytes; bytes += kDigestBlockBytes, length -= kDigestBlockBytes)
    transform(s, bytes);
  std::memcpy(s->buffer, bytes, static_cast<size_t>(length));
  s->buffered = static_cast<int32_t>(length);
}

// Appends 0x80, zeros and the 8-byte bit length (written by put_length into
// the block's last 8 bytes) and transforms the last block or two.
template <typename State, typename Transform, typename PutLength>
void FinalBlocks(State* s, Transform transform, PutLength put_length) {
  // Padding goes straight into the buffer, not through UpdateBlocks, so it is never counted as
  // message.
  const uint64_t bits = s->byte_count * 8;
  // There is room for this byte because UpdateBlocks leaves less than a full block buffered.
  s->buffer[s->buffered++] = 0x80;
  // The marker may leave too little room for the length. A 55-byte message fills 56 bytes and fits
  // in one block; a 56-byte one fills 57 and needs a second.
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
  std::memset(s, 0, sizeof *s);
  s->a = 0x67452301;
  s->b = 0xefcdab89;
  s->c = 0x98badcfe;
  s->d = 0x10325476;
}

void Md5Update(Md5State* s, const uint8_t* bytes, int64_t length) {
  UpdateBlocks(s, bytes, length, &Md5Transform);
}

// Gives the digest of the input with spaces, tabs, CR and LF removed, by passing on each run
// between them: "a b" hashes like "ab".
void Md5UpdateSkipBlanks(Md5State* s, const uint8_t* bytes, int64_t length) {
  int64_t start = 0;
  // Runs one position past the end to flush the last run; the test of i < length keeps that pass
  // from reading a byte.
  for (int64_t i = 0; i <= length; ++i) {
    const bool blank = i < length && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' ||
                                      bytes[i] == '\n');
    if (i == length || blank) {
      if (i > start) Md5Update(s, bytes + start, i - start);
      start = i + 1;
    }
  }
}

// The bit length is stored low byte first: 3 message bytes are 24 bits, stored as 18 00 00 00 00
// 00 00 00 in hex.
void Md5Final(Md5State* s) {
  FinalBlocks(s, &Md5Transform, [](uint8_t* p, uint64_t bits) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
  });
}

// Reads the words as they stand, low byte first, so the result is the message's digest only after
// Md5Final.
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

// The first 8 characters of the full hex digest, from its first 4 bytes.
void Md5HexFirstWord(const Md5State* s, char out[8]) {
  uint8_t bytes[16];
  Md5DigestBytes(s, bytes);
  HexBytes(bytes, 4, out);
}

// The first 12 characters of the full hex digest, from its first 6 bytes.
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

// Unlike MD5, the bit length is stored high byte first: 24 bits end the block with 00 18.
void Sha1Final(Sha1State* s) {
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
  // Chooses which of the two states is used; both are initialised, but the other one stays
  // untouched afterwards.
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
  // Finishes the state by padding it, so it may be called only once and after the last Update.
  int PushHex(EngineContext* ctx) {
    // Sized for the longer SHA-1 text; MD5 fills just the first part.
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
  // The space above the stack top serves as the read buffer without being reserved, so nothing may
  // be pushed while the loop uses it.
  GetFreeDataSpace(ctx, &free_bytes, &top);
  if (free_bytes < 8) return kErrStackOverflow;
  // Capped at the largest multiple of 8 that a 32-bit count can hold.
  const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(free_bytes, INT32_MAX & ~7));
  char* buffer = reinterpret_cast<char*>(top);
  for (;;) {
    int32_t count = 0;
    const int rc = StreamRead(ctx, fd, buffer, capacity, 0, &count);
    // End of file is the normal way out; an empty read also ends the loop, which could otherwise
    // spin without progress.
    if (rc == kErrEof) return kOk;
    if (rc != kOk) return rc;
    if (count <= 0) return kOk;
    // Must come before the next read, which overwrites the buffer.
    run->Update(reinterpret_cast<const uint8_t*>(buffer), count);
    if (PollInterrupt(ctx)) return kErrHalted;
  }
}

}  // namespace

int BuiltinDigest(EngineContext* ctx, int, int, uintptr_t selector) {
  DigestRun run(selector == 's');
  const uint8_t* bytes = nullptr;
  int64_t length = 0;
  // The bytes may lie in the argument itself, so they are hashed before it is popped.
  if (GetByteArgument(ctx, 0, &bytes, &length) == kOk) {
    run.Update(bytes, length);
    PopValue(ctx);
    return run.PushHex(ctx);
  }
  // Whatever could not be read as bytes must be an integer stream number; any failure to pop one
  // is reported as a wrong type.
  int32_t fd = 0;
  if (PopIntScalar(ctx, false, &fd) != kOk) return kErrWrongType46;
  if (int rc = HashStream(ctx, fd, &run)) return rc;
  return run.PushHex(ctx);
}

}  // namespace kvx
