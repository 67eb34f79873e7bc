// How the loop's scalar paths read their operands: the arithmetic operator
// opcodes with the ScalarArithmetic selector each gives on two real double
// scalars, and the real literal pushes with the passes the loop counts for
// them. Shared by the loop and the call path that computes a one-statement
// function without its frame, so that both read the code alike.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/compiler/opcodes.h"

namespace kvx {

inline constexpr int kOpPlus = CoreOpcode("plus");
inline constexpr int kOpMinus = CoreOpcode("minus");
inline constexpr int kOpMtimes = CoreOpcode("mtimes");
inline constexpr int kOpMrdivide = CoreOpcode("mrdivide");
inline constexpr int kOpMldivide = CoreOpcode("mldivide");
inline constexpr int kOpTimes = CoreOpcode("times");
inline constexpr int kOpRdivide = CoreOpcode("rdivide");
inline constexpr int kOpLdivide = CoreOpcode("ldivide");
inline constexpr int kOpRem = CoreOpcode("rem");
inline constexpr int kOpMod = CoreOpcode("mod");
inline constexpr int kOpEq = CoreOpcode("eq");
inline constexpr int kOpNe = CoreOpcode("ne");
inline constexpr int kOpLt = CoreOpcode("lt");
inline constexpr int kOpGt = CoreOpcode("gt");
inline constexpr int kOpLe = CoreOpcode("le");
inline constexpr int kOpGe = CoreOpcode("ge");

// Selector of the scalar arithmetic that an operator opcode gives on two
// real double scalars (matrix and element-wise forms agree there).
constexpr int ScalarArithmeticSelector(int op) {
  switch (op) {
    case kOpPlus: return '+';
    case kOpMinus: return '-';
    case kOpMtimes: case kOpTimes: return '*';
    case kOpMrdivide: case kOpRdivide: return '/';
    case kOpMldivide: case kOpLdivide: return '\\';
    case kOpRem: return '%';
    case kOpMod: return 'o';
    default: return 0;
  }
}

inline double ReadDoubleOperand(const int16_t* p) {
  double x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// A literal push (OpPushZero, OpPushOne, OpPushSmallInt, OpPushDouble) at
// pc, past the OpNops that may pad it: its words (nops included, 0 for any
// other instruction), the passes the loop counts for it (OpNop, OpPushZero
// and OpPushOne count none) and its value.
struct LiteralOperand {
  int words = 0;
  int passes = 1;
  double value = 0.0;
};
inline LiteralOperand LiteralPushAt(const int16_t* pc) {
  int nops = 0;
  while (static_cast<uint16_t>(pc[nops]) == OpNop) ++nops;
  const int16_t* p = pc + nops;
  switch (static_cast<uint16_t>(p[0])) {
    case OpPushZero: return {nops + 1, 0, 0.0};
    case OpPushOne: return {nops + 1, 0, 1.0};
    case OpPushSmallInt: return {nops + 2, 1, static_cast<double>(p[1])};
    case OpPushDouble: return {nops + 5, 1, ReadDoubleOperand(p + 1)};
    default: return {};
  }
}

}  // namespace kvx
