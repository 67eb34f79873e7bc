// MD5 and SHA-1 message digests and the md5 and sha1 built-ins, which hash a
// string, a byte array or the rest of an open stream.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

inline constexpr int32_t kDigestBlockBytes = 64;
inline constexpr int32_t kMd5HexLength = 32;
inline constexpr int32_t kSha1HexLength = 40;

// Field order as the state records have always had it. The byte count is 64
// bits wide so that inputs of any length hash to the standard digests.
struct Md5State {
  uint32_t d;
  uint8_t buffer[kDigestBlockBytes];
  uint32_t c;
  uint64_t byte_count;
  uint32_t a;
  int32_t buffered;
  uint32_t b;
};

struct Sha1State {
  uint32_t h[5];
  uint8_t buffer[kDigestBlockBytes];
  uint64_t byte_count;
  int32_t buffered;
};

void Md5Init(Md5State* s);
void Md5Update(Md5State* s, const uint8_t* bytes, int64_t length);
// Md5Update leaving out spaces, tabs, CR and LF (neither hashed nor counted).
void Md5UpdateSkipBlanks(Md5State* s, const uint8_t* bytes, int64_t length);
void Md5Final(Md5State* s);
// Lower-case hexadecimal digits of the digest (no NUL written): all 16
// bytes, the first 4 or the first 6.
void Md5HexDigest(const Md5State* s, char out[kMd5HexLength]);
void Md5HexFirstWord(const Md5State* s, char out[8]);
void Md5HexShort(const Md5State* s, char out[12]);
void Md5DigestBytes(const Md5State* s, uint8_t out[16]);

void Sha1Init(Sha1State* s);
void Sha1Update(Sha1State* s, const uint8_t* bytes, int64_t length);
void Sha1Final(Sha1State* s);
void Sha1HexDigest(const Sha1State* s, char out[kSha1HexLength]);
void Sha1DigestBytes(const Sha1State* s, uint8_t out[20]);

// md5(data) (selector 'm') and sha1(data) (selector 's'): data is text, an
// integer or logical array (all its data bytes) or a stream descriptor,
// read from its current position to its end.
[[nodiscard]] int BuiltinDigest(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

}  // namespace kvx
