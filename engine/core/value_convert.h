// Class conversions of values in place (the value keeps its depth and the
// values above it are not disturbed), complex/real changes of the top value,
// and the common shape of element-wise operands.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/value_access.h"

namespace kvx {

// Converts the value at depth `selector` (>= 0), or the top n values
// (selector -n), to double, or to single when to_single is set. *out_changed
// (optional) is set when a value was converted. 45 for values that are not
// numeric, char or logical arrays; 3 when the data stack lacks room.
[[nodiscard]] int ConvertToDoubleOrSingle(EngineContext* ctx, int32_t selector, bool to_single,
                                          bool* out_changed);

// Converts a double, single, integer, char or logical array to the integer
// class of element_size bytes. With `strict`, elements that are not integers
// give 102 and elements out of the class's range 103. 1000 for an element
// size other than 1, 2, 4, 8; 45 for other values.
[[nodiscard]] int ConvertToIntClass(EngineContext* ctx, int32_t depth, int32_t element_size,
                                    bool is_unsigned, bool strict);

// Converts a double, integer, char or logical array to a logical array
// (1 where an element is non-zero). 45 for single arrays and other values.
[[nodiscard]] int ConvertToLogical(EngineContext* ctx, int32_t depth);

// Converts the top n values to their common class: double if any is double,
// else single if any is single, else the widest integer class.
[[nodiscard]] int PromoteToCommonClass(EngineContext* ctx, int32_t n);

// Gives the top double or single value an imaginary block of zeros;
// *out_im (optional) is its start, also when the value was complex already.
[[nodiscard]] int MakeComplex(EngineContext* ctx, void** out_im);

// Removes the imaginary block of the top double or single value.
[[nodiscard]] int DropImaginaryPart(EngineContext* ctx);

// Which readers GetCommonSize applies to each argument.
struct CommonSizeRequest {
  bool want_double = false;
  bool want_single = false;
  bool want_int = false;
};

// What GetCommonSize gives for one argument.
struct CommonSizeArg {
  double* re = nullptr;
  double* im = nullptr;
  float* single_re = nullptr;
  float* single_im = nullptr;
  uint8_t* data = nullptr;
  int32_t element_size = 0;
  bool is_unsigned = false;
  bool non_scalar = false;
};

// Checks the top n arguments of an element-wise operation (args[i] is the
// argument at depth i; args may be null) and gives their common shape: every
// argument with an element count other than 1 must have the same dims (20
// otherwise). Without such an argument the shape is 1 x 1.
[[nodiscard]] int GetCommonSize(EngineContext* ctx, int32_t n, const CommonSizeRequest& request,
                                CommonSizeArg* args, const DimsOut& out);

}  // namespace kvx
