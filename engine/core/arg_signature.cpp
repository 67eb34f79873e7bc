/*
 * Decides whether the inputs of a call have the types a signature string asks for. CheckArgs walks
 * the string from left to right and the inputs from the deepest, at depth n - 1, up to depth 0.
 * For each input it tests, ReadInput gathers the descriptor, data pointer and array view, and
 * MatchLetter applies one letter to them. The values are only read, so a refused call finds its
 * inputs as they were.
 */
#include "engine/core/arg_signature.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/values.h"

namespace kvx {
namespace {

// What a letter test needs to know of one input.
struct Input {
  ValueDescriptor desc;
  const uint64_t* data;
  bool is_array;  // a well-formed block of kind 3, 4 or 5
  // Meaningful only when is_array is true; the letter tests check that flag before they use the
  // view.
  ArrayBlockView array;
};

Input ReadInput(EngineContext* ctx, int32_t depth) {
  Input in{ReadDescriptor(ctx, depth), ValueData(ctx, depth), false, {}};
  in.is_array = ReadArrayBlock(ctx, depth, &in.array);
  return in;
}

// Every element of a plain real matrix is an integer in the signed 32-bit
// range (NaN and non-integers fail).
bool AllInt32(const Input& in) {
  // An empty matrix passes, since there is nothing to test. NaN fails because both comparisons are
  // false for it and the result is negated. 2147483647.0 passes, 2147483648.0 fails the range
  // test, and 2.5 fails because trunc gives 2.
  for (uint32_t k = 0; k < in.desc.size; ++k) {
    double x;
    std::memcpy(&x, in.data + k, 8);
    if (!(x >= -2147483648.0 && x <= 2147483647.0) || x != std::trunc(x)) return false;
  }
  return true;
}

bool IsArrayOf(const Input& in, uint32_t kind) { return in.is_array && in.array.kind == kind; }

// The test of one signature letter: 1 pass, 0 fail, -1 not a letter.
int MatchLetter(char c, const Input* in) {
  // A null input asks only whether c is a letter at all. The list must name the same letters as
  // the switch below, or a letter missing here would work alone but be refused before "+". strchr
  // also finds the terminating zero, hence the extra test.
  if (in == nullptr) {
    static constexpr char kLetters[] = "?AaBbCcRrIiLSsjEleTtf";
    return std::strchr(kLetters, c) != nullptr && c != '\0' ? 1 : -1;
  }
  const ValueDescriptor& v = in->desc;
  const bool plain = IsRealPlainValue(v) || IsComplexValue(v);
  const bool real = IsRealPlainValue(v);
  const bool container = IsContainerValue(v);
  const uint32_t cls = in->is_array ? in->array.cls : 0;
  const bool numeric = IsArrayOf(*in, kBlockNumericArray);
  switch (c) {
    case '?': return 1;
    case 'A': return plain || (numeric && IsDoubleClass(cls));
    case 'a': return real || (numeric && cls == kClassDouble);
    case 'B': return numeric && IsSingleClass(cls);
    case 'b': return numeric && cls == kClassSingle;
    case 'C': return plain;
    // Size counts 8-byte words: a real scalar takes one and a complex scalar two, so a real value
    // of size 2 fails.
    case 'c': return plain && v.size == (real ? 1u : 2u);
    case 'R': return real;
    case 'r': return real && v.size == 1;
    case 'I': return real && AllInt32(*in);
    case 'i': return real && v.size == 1 && AllInt32(*in);
    case 'L': return IsArrayOf(*in, kBlockLogicalArray);
    case 'S': return IsArrayOf(*in, kBlockCharArray);
    case 's': return IsArrayOf(*in, kBlockCharArray) && in->array.count == 1;
    case 'j': return in->is_array && IsIntegerClass(cls);
    case 'E': return container && (v.aux == kContainerList || v.aux == kContainerCell);
    case 'l': return container && v.aux == kContainerList;
    case 'e': return container && v.aux == kContainerCell;
    case 'T': return container && (v.aux == kContainerStruct || v.aux == kContainerStructArray);
    case 't': return container && v.aux == kContainerStruct;
    case 'f':
      return IsBlockValue(v) && (v.aux == kBlockInlineFunction || v.aux == kBlockFunctionRef);
    default: return -1;
  }
}

}  // namespace

int CheckArgs(EngineContext* ctx, int n, const char* signature) {
  if (signature == nullptr) {
    for (int d = 0; d < n; ++d) {
      const ValueDescriptor v = ReadDescriptor(ctx, d);
      if (IsContainerValue(v) && IsObjectAux(v.aux)) return kErrWrongType46;
      if (IsBlockValue(v) && v.aux >= kBlockFirstLibraryType) return kErrWrongType46;
    }
    return kOk;
  }
  const char* p = signature;
  const bool skip_named = *p == '$';
  if (skip_named) ++p;
  const char* const letters = p;
  bool optional = false;
  int d = n - 1;
  for (;;) {
    // This test comes before the one on d, so a signature that is used up accepts whatever inputs
    // are left, and an empty one accepts any n.
    if (*p == '\0') return kOk;
    if (skip_named && d >= 0 && IsNamedArgValue(ReadDescriptor(ctx, d))) {
      // A named argument takes up two values, so both are passed over while p stays put. With "$r"
      // and a pair at depths 2 and 1, d goes from 2 to 0 and "r" tests the top value. d may also
      // drop below zero here.
      d -= 2;
      continue;
    }
    if (d < 0) break;
    const char* q = p;
    if (*q == '+') {
      // "+" checks this input against the letter before it and stays in
      // place. Anything else before it makes the signature malformed ("[+"
      // would otherwise never consume an input).
      if (q == letters || MatchLetter(q[-1], nullptr) < 0) return kErrWrongType46;
      // Only q steps back; p stays on "+" for the remaining inputs. With "rS+" and four inputs,
      // "r" tests depth 3 and "S" tests depths 2, 1 and 0.
      --q;
    }
    if (*q == '*') return kOk;
    if (*q == '[') {
      optional = true;
      ++p;
      continue;
    }
    const Input in = ReadInput(ctx, d);
    // Zero and -1 are both refused, so an unknown letter in the signature fails the call like a
    // wrong type.
    if (MatchLetter(*q, &in) <= 0) return kErrWrongType46;
    if (*p != '+') ++p;
    --d;
  }
  // The inputs ran out before the signature did. With "r[S" and one input, the loop stops on "["
  // before it sets optional, so *p has to be tested as well. "rr" with one input stops on a letter
  // and is refused.
  if (optional || *p == '[' || *p == '*' || *p == '+') return kOk;
  return kErrWrongType46;
}

}  // namespace kvx
