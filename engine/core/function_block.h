// The header of a compiled function (FunctionBlock): five 16-bit words
// {flags, variables, inputs, outputs, first line}, then the input slots, the
// variable names (unless kBlockNoNames) and the bytecode.
#pragma once

#include <cstdint>

namespace kvx {

inline constexpr int kBlockFlagsWord = 0;
inline constexpr int kBlockVariablesWord = 1;
inline constexpr int kBlockNarginWord = 2;
inline constexpr int kBlockNargoutWord = 3;
inline constexpr int kBlockFirstLineWord = 4;
inline constexpr int kBlockHeaderWords = 5;       // input slots follow
inline constexpr int kBlockNameWords = 16;        // one 32-byte name per variable
inline constexpr int kBlockNameBytes = 32;
inline constexpr int kBlockAlignWords = 4;        // blocks start at multiples of 4 words

enum FunctionBlockFlag : uint16_t {
  kBlockVarargin = 0x01,
  kBlockNamedargin = 0x02,
  kBlockVarargout = 0x04,
  kBlockConstant = 0x08,
  kBlockNoNames = 0x10,
  kBlockTrusted = 0x20,
  kBlockSandboxed = 0x40,
  kBlockHideImplementation = 0x80,
};

// Word offset of a block's first instruction (where a call begins).
constexpr int FunctionBlockCodeStart(const int16_t* block) {
  const int nargin = block[kBlockNarginWord];
  const int names = (static_cast<uint16_t>(block[kBlockFlagsWord]) & kBlockNoNames)
                        ? 0 : kBlockNameWords * block[kBlockVariablesWord];
  return kBlockHeaderWords + nargin + names;
}

}  // namespace kvx
