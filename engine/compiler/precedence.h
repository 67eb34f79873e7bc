// Precedence levels of the expression compiler, lowest first. Each token
// record carries one, and ReduceTokens, given one as its limit, pops the
// records at or above it; equal levels reduce first, so operators associate
// to the left. The operator table takes its operators' levels from here.
#pragma once

#include <cstdint>

namespace kvx {

enum Precedence : int32_t {
  kPrecAll = 0,                  // a limit that reduces everything down to a stop kind
  kPrecOpenCall = 2,             // open calls, index chains and dynamic fields
  kPrecGroup = 4,                // "(" where an operand is expected
  kPrecCellLiteral = 5,          // "{" where an operand is expected
  kPrecMatrixLiteral = 6,        // "[" where an operand is expected
  kPrecVerbatimFilter = 7,       // the filter suffix of a verbatim text literal
  kPrecRowSeparator = 8,         // ";" (vertcat)
  kPrecRow = 9,                  // one row of a matrix or cell literal
  kPrecElementSeparator = 10,    // "," (horzcat)
  kPrecAnonymousFunction = 11,   // "@(" up to the end of its body
  kPrecRange = 12,               // ":" and the conditional "?"
  kPrecOrElse = 13,              // "||"
  kPrecAndThen = 14,             // "&&"
  kPrecOr = 15,                  // "|"
  kPrecAnd = 17,                 // "&"
  kPrecNot = 18,                 // prefix "~"
  kPrecComparison = 19,          // "<=" "<" ">=" ">" "===" "==" "~==" "~="
  kPrecAdditive = 20,            // "+" "-"
  kPrecMultiplicative = 21,      // "*" "/" "\" ".*" "./" ".\"
  kPrecSign = 22,                // prefix "-" "+"
  kPrecPower = 23,               // "^" ".^"
  kPrecPostfix = 24,             // "'" ".'"
  kPrecRefChain = 25,            // a variable's open index chain
};

}  // namespace kvx
