// Values written byte by byte onto a context's stacks, and read back, for the
// tests of containers, blocks, signatures and named arguments.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/blocks.h"
#include "engine/core/context.h"
#include "engine/core/named_args.h"

namespace kvx::testvalues {

// Depth 0 is the top value. descriptor_top counts 32-bit words, three per value, so with three
// values (top 9) depth 1 starts at word 3. The depth must be below Count().
inline ValueDescriptor Desc(EngineContext* ctx, int depth) {
  ValueDescriptor v;
  std::memcpy(&v, DescriptorBase(ctx) + ctx->descriptor_top - 3 - 3 * depth, sizeof v);
  return v;
}

// Descriptors hold sizes, not positions, so the start is found by walking down from data_top. With
// sizes 1, 3, 2 from the bottom up and data_top 6, depth 1 starts at 6 - 2 - 3 = 1.
inline uint64_t* Data(EngineContext* ctx, int depth) {
  int64_t pos = ctx->data_top;
  for (int d = 0; d <= depth; ++d) pos -= Desc(ctx, d).size;
  return DataStackBase(ctx) + pos;
}

inline std::vector<uint64_t> Words(EngineContext* ctx, int depth) {
  const uint64_t* p = Data(ctx, depth);
  return std::vector<uint64_t>(p, p + Desc(ctx, depth).size);
}

inline int Count(EngineContext* ctx) { return ctx->descriptor_top / 3; }

// Moves both tops without checking capacity, so the caller must leave room on both stacks. The
// flags, size and aux are stored as given, which lets a test build malformed values too.
inline void PushRaw(EngineContext* ctx, uint32_t flags, uint32_t aux,
                    const std::vector<uint64_t>& words) {
  if (!words.empty()) std::memcpy(DataStackBase(ctx) + ctx->data_top, words.data(), 8 * words.size());
  ctx->data_top += static_cast<int32_t>(words.size());
  uint32_t* d = DescriptorBase(ctx) + ctx->descriptor_top;
  d[0] = flags;
  d[1] = static_cast<uint32_t>(words.size());
  d[2] = aux;
  ctx->descriptor_top += 3;
}

inline uint64_t Bits(double x) {
  uint64_t w;
  std::memcpy(&w, &x, 8);
  return w;
}
inline double Real(uint64_t w) {
  double x;
  std::memcpy(&x, &w, 8);
  return x;
}

// Plain matrix, row by row; a non-empty `im` makes it complex.
inline void PushMat(EngineContext* ctx, uint32_t rows, uint32_t cols, const std::vector<double>& re,
                    const std::vector<double>& im = {}) {
  std::vector<uint64_t> w;
  for (double x : re) w.push_back(Bits(x));
  for (double x : im) w.push_back(Bits(x));
  // The aux word holds the column count; the row count is not stored and follows from the size. A
  // matrix without elements gets 0, whatever its rows and cols were.
  PushRaw(ctx, im.empty() ? 0 : kFlagComplex, rows * cols == 0 ? 0 : cols, w);
}
inline void PushScalar(EngineContext* ctx, double x) { PushMat(ctx, 1, 1, {x}); }

// Array block of the kind and class with the dims and raw element bytes.
inline void PushArray(EngineContext* ctx, uint32_t kind, uint32_t cls,
                      const std::vector<uint32_t>& dims, const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> head = {cls, static_cast<uint32_t>(dims.size())};
  head.insert(head.end(), dims.begin(), dims.end());
  // Pads the 32-bit head to whole 64-bit words, so the elements start on a word boundary: class,
  // dim count and three dims make 5, padded to 6.
  if (head.size() % 2 != 0) head.push_back(0);
  std::vector<uint8_t> all(head.size() * 4 + bytes.size());
  std::memcpy(all.data(), head.data(), head.size() * 4);
  if (!bytes.empty()) std::memcpy(all.data() + head.size() * 4, bytes.data(), bytes.size());
  // Zero filling the last word makes the unused bytes predictable, so tests can compare whole
  // words.
  std::vector<uint64_t> w((all.size() + 7) / 8, 0);
  std::memcpy(w.data(), all.data(), all.size());
  PushRaw(ctx, kFlagBlock, kind, w);
}

// Each UTF-16 unit takes two bytes: u"ab" gives two head words and one data word, 0x00620061.
inline void PushText(EngineContext* ctx, const std::u16string& s) {
  std::vector<uint8_t> bytes(2 * s.size());
  if (!s.empty()) std::memcpy(bytes.data(), s.data(), bytes.size());
  PushArray(ctx, kBlockCharArray, kClassChar, {1, static_cast<uint32_t>(s.size())}, bytes);
}

inline void PushNamed(EngineContext* ctx, int32_t id, double value) {
  // A failed ASSERT returns from this helper only: the value is then not pushed, but the calling
  // test goes on.
  ASSERT_EQ(PushNamedArgMarker(ctx, id), kOk);
  PushScalar(ctx, value);
}

// Element header as four words, for comparing container bytes.
inline std::vector<uint64_t> Header(uint32_t flags, uint32_t size, uint32_t aux, int32_t name) {
  std::vector<uint64_t> w(2);
  // The size counts the data words after the header and leaves out the header's own two.
  const ElementHeader h{flags, size, aux, name};
  std::memcpy(w.data(), &h, 16);
  return w;
}

// Two 32-bit words packed into one data word (low word first).
inline uint64_t Pair(uint32_t lo, uint32_t hi) { return lo | (static_cast<uint64_t>(hi) << 32); }

inline std::vector<uint64_t> Cat(std::initializer_list<std::vector<uint64_t>> parts) {
  std::vector<uint64_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace kvx::testvalues
