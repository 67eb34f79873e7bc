// Representation of values on the stacks: the three-word descriptor, its
// flags, block kinds, array class codes, containers and markers. Saved images
// and serialised values carry exactly these bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvx {

// One value's descriptor on the descriptor stack.
struct ValueDescriptor {
  uint32_t flags;  // ValueFlags
  uint32_t size;   // data words (8 bytes each) on the data stack
  uint32_t aux;    // columns, BlockKind, ContainerKind / class id, name id or payload
};
inline constexpr int kDescriptorWords = 3;
static_assert(sizeof(ValueDescriptor) == 4 * kDescriptorWords);
// Its words, for code that reads them in place (a descriptor on the stack,
// the header of an element or of a stored value, which begin the same).
enum DescriptorWord : int { kFlagsWord = 0, kSizeWord = 1, kAuxWord = 2 };
static_assert(offsetof(ValueDescriptor, flags) == 4 * kFlagsWord &&
              offsetof(ValueDescriptor, size) == 4 * kSizeWord &&
              offsetof(ValueDescriptor, aux) == 4 * kAuxWord);

// ValueFlags: one kind, plus bit 0 for a complex plain matrix.
inline constexpr uint32_t kFlagComplex = 1;
inline constexpr uint32_t kFlagBlock = 2;
inline constexpr uint32_t kFlagContainer = 4;
inline constexpr uint32_t kFlagVarRef = 8;
inline constexpr uint32_t kFlagVoid = 16;
inline constexpr uint32_t kFlagNamedArg = 32;
inline constexpr uint32_t kFlagPayload = 64;
// Any of these bits set: not a plain matrix.
inline constexpr uint32_t kNotPlainMask = 126;

// BlockKind: aux of a block value.
enum BlockKind : uint32_t {
  kBlockRaw = 0,             // raw buffer without type
  kBlockInlineFunction = 1,  // InlineFunctionBlock
  kBlockFunctionRef = 2,     // FunctionRefBlock
  kBlockNumericArray = 3,    // ArrayBlockHeader + numeric elements
  kBlockCharArray = 4,       // ArrayBlockHeader class 130, UTF-16 units
  kBlockLogicalArray = 5,    // ArrayBlockHeader class 129, one byte per element
  kBlockCallRecord = 6,      // CallRecord
  kBlockFirstLibraryType = 7,  // 7 + 128 * record index + |aux word|
};

// ClassCode: word 0 of an ArrayBlockHeader.
enum ClassCode : uint32_t {
  kClassInt8 = 1,
  kClassInt16 = 2,
  kClassInt32 = 4,
  kClassInt64 = 8,
  kClassUnsignedBit = 128,
  kClassUint8 = 129,
  kClassUint16 = 130,
  kClassUint32 = 132,
  kClassUint64 = 136,
  kClassDouble = 64,
  kClassDoubleComplex = 65,
  kClassSingle = 66,
  kClassSingleComplex = 67,
  kClassChar = kClassUint16,     // with block kind 4
  kClassLogical = kClassUint8,   // with block kind 5
};

inline constexpr bool IsIntegerClass(uint32_t c) {
  return c == 1 || c == 2 || c == 4 || c == 8 || c == 129 || c == 130 || c == 132 ||
         c == 136;
}
inline constexpr bool IsDoubleClass(uint32_t c) { return c == 64 || c == 65; }
inline constexpr bool IsSingleClass(uint32_t c) { return c == 66 || c == 67; }
// Bytes of one element (of one part for complex classes); 0 for unknown codes.
inline constexpr int ClassElementBytes(uint32_t c) {
  return IsIntegerClass(c) ? static_cast<int>(c & 127u)
         : IsDoubleClass(c) ? 8
         : IsSingleClass(c) ? 4
                            : 0;
}

// ContainerKind: aux of a container; any other aux is an object's class id.
enum ContainerKind : uint32_t {
  kContainerList = 0,
  kContainerStruct = 1,
  kContainerCell = 2,
  kContainerStructArray = 3,
  kContainerFreeList = 4,
};
inline constexpr bool IsObjectAux(uint32_t aux) {
  return static_cast<int32_t>(aux) < 0 || static_cast<int32_t>(aux) > 4;
}

// Header of each element of a container's data.
struct ElementHeader {
  uint32_t flags;
  uint32_t size;   // element data in 8-byte words
  uint32_t aux;
  int32_t name_id; // field name id of a struct element, 0 otherwise
};
inline constexpr int kElementHeaderWords = 2;  // in 8-byte words
static_assert(sizeof(ElementHeader) == 8 * kElementHeaderWords);
// The name id word, after the descriptor's words.
inline constexpr int kNameIdWord = 3;
static_assert(offsetof(ElementHeader, flags) == 4 * kFlagsWord &&
              offsetof(ElementHeader, size) == 4 * kSizeWord &&
              offsetof(ElementHeader, aux) == 4 * kAuxWord &&
              offsetof(ElementHeader, name_id) == 4 * kNameIdWord);

// ---- What a value's flags say ------------------------------------------------
// Every test of a value's kind goes through these, so that a change of the
// flags' layout is one edit here. Each takes a descriptor, an element header
// (a stored value's header words have that layout) or the flags word itself.
inline constexpr uint32_t ValueFlags(uint32_t flags) { return flags; }
inline constexpr uint32_t ValueFlags(const ValueDescriptor& d) { return d.flags; }
inline constexpr uint32_t ValueFlags(const ElementHeader& h) { return h.flags; }

// A plain matrix: doubles, real or complex (no kind bit set).
template <class V>
inline constexpr bool IsPlainValue(const V& v) {
  return (ValueFlags(v) & kNotPlainMask) == 0;
}
// A real plain matrix (no flag at all).
template <class V>
inline constexpr bool IsRealPlainValue(const V& v) {
  return ValueFlags(v) == 0;
}
// A real double scalar: a real plain matrix of one data word in one column
// (a descriptor or an element header).
template <class V>
inline constexpr bool IsRealScalarValue(const V& v) {
  return IsRealPlainValue(v) && v.size == 1 && v.aux == 1;
}
// A plain matrix with complex parts (its imaginary parts after the real).
template <class V>
inline constexpr bool IsComplexValue(const V& v) {
  return (ValueFlags(v) & kFlagComplex) != 0;
}
// A block: aux is its BlockKind.
template <class V>
inline constexpr bool IsBlockValue(const V& v) {
  return ValueFlags(v) == kFlagBlock;
}
// A container (list, struct, cell, struct array, free list or object): aux
// is its ContainerKind or class id.
template <class V>
inline constexpr bool IsContainerValue(const V& v) {
  return ValueFlags(v) == kFlagContainer;
}
// A variable reference (on the stack) or a global binding (a stored block).
template <class V>
inline constexpr bool IsVarRefValue(const V& v) {
  return ValueFlags(v) == kFlagVarRef;
}
// The void value of a call that gave no output.
template <class V>
inline constexpr bool IsVoidValue(const V& v) {
  return ValueFlags(v) == kFlagVoid;
}
// A named-argument marker: aux is the name id.
template <class V>
inline constexpr bool IsNamedArgValue(const V& v) {
  return ValueFlags(v) == kFlagNamedArg;
}
// A library payload value.
template <class V>
inline constexpr bool IsPayloadValue(const V& v) {
  return ValueFlags(v) == kFlagPayload;
}

// The flags of a plain matrix given complex parts, or made real.
inline constexpr uint32_t WithComplexParts(uint32_t flags) { return flags | kFlagComplex; }
inline constexpr uint32_t WithoutComplexParts(uint32_t flags) { return flags & ~kFlagComplex; }

// A for loop's value on the stack counts its passes in its flags word, in
// units of kStepCounterUnit above the flag bits (kRealFlagsMask).
inline constexpr uint32_t kRealFlagsMask = 127;
inline constexpr uint32_t kStepCounterUnit = 128;

// ArrayBlockHeader: class, k dimensions, k dims, a zero pad word when k is odd.
inline constexpr uint32_t ArrayHeaderWords32(uint32_t ndims) {
  return ((ndims + 3) / 2) * 2;
}
inline constexpr uint32_t ArrayHeaderBytes(uint32_t ndims) {
  return 8 * ((ndims + 3) / 2);
}

// Limits of array element counts.
inline constexpr int64_t kMaxPlainWords = 2147483647 - 1;      // count (doubled) below 2^31-1
inline constexpr int64_t kMaxFloatArrayElements = (1LL << 30) - 1;
inline constexpr int64_t kMaxIntArrayElements = (1LL << 28) - 1;

// Bit pattern of the quiet NaN the engine produces.
inline constexpr uint64_t kQuietNaNBits = 0xFFF8000000000000ULL;

}  // namespace kvx
