// What the resumable solvers share: the optimset option table and built-in,
// option folding and reading, the depth of the function value, one
// evaluation request, the trace writer and the outputs of a finished solve.
//
// A solver keeps all of its working data in a real row vector (its state) on
// the value stack above its inputs. To evaluate the KVX function it pushes
// the point, any inputs its method adds and copies of the extra arguments,
// asks CallFunctionValue for the call and returns; the interpreter enters the
// built-in again with the result on top and nargin = ~(number of results).
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/option_table.h"

namespace kvx {

// Display, MaxFunEvals, MaxIter, TolX.
extern const OptionEntry kOptimsetOptionTable[];

// The smallest tolerances the solvers accept.
inline constexpr double kSqrtEps = 1.4901161193847656e-08;  // 2^-26
inline constexpr double kEps = 2.220446049250313e-16;       // 2^-52

// optimset(...): the default options struct, or one with the given pairs,
// named arguments or base struct applied.
[[nodiscard]] int BuiltinOptimset(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);

// The layout of one solve's inputs: `leading` inputs before the options
// position, `kept` values the solver keeps above them (its state and work
// matrices) and `added` callee inputs besides the point and the extras.
struct SolveLayout {
  int32_t inputs = 0;   // after option folding
  int32_t leading = 0;
  int32_t kept = 1;
  int32_t added = 0;
  bool pass_extras = true;  // false: the inputs after the options are ignored
};

// Extra arguments: the inputs after the options position.
int32_t ExtraArgCount(const SolveLayout& l);
// Depth of the function value (input 1) once the point, the added inputs and
// the extras are pushed: (n-1) + R + P + E.
int32_t FunctionValueDepth(const SolveLayout& l);
// Depth of input i (1-based) with `above` values on top of the kept ones.
int32_t InputDepth(const SolveLayout& l, int32_t input, int32_t above = 0);
// Whether the inputs reach the options position.
inline bool HasOptionsInput(const SolveLayout& l) { return l.inputs > l.leading; }

// Folds the options argument at input leading + 1 into one options struct
// (named arguments after it move in) when the inputs reach it; updates *n.
[[nodiscard]] int FoldSolverOptions(EngineContext* ctx, int32_t* n, int32_t leading,
                                    const OptionEntry* table);

// The optimset options of a solve, with the solver's defaults.
struct OptimsetValues {
  double tol_x = 0;
  double max_iter = 0;
  double max_fun_evals = 0;
  bool display = false;
};
// Reads them from the options struct at depth (the defaults stay when the
// inputs do not reach the options position: pass depth -1).
[[nodiscard]] int ReadOptimsetOptions(EngineContext* ctx, int32_t depth, OptimsetValues* v);

// Reads the options of a solve whose options input may follow its leading
// inputs (the defaults stay otherwise), raises TolX to `floor` and stores
// TolX, MaxIter, MaxFunEvals and Display in four consecutive state slots.
[[nodiscard]] int StoreOptimsetOptions(EngineContext* ctx, const SolveLayout& l,
                                       OptimsetValues v, double floor, double* slots);

// The start point or interval of fminbnd and fzero: a real double matrix
// of 1 or 2 elements (45 otherwise, 21 for another count, 107 when
// decreasing); two equal elements are one start point.
struct ScalarBounds {
  double low = 0, high = 0;
  bool interval = false;
};
[[nodiscard]] int ReadScalarBounds(EngineContext* ctx, int32_t depth, ScalarBounds* out);

// Copies the extras (lying below the kept values and the point and added
// inputs already pushed) and calls the function value for one result.
[[nodiscard]] int RequestEvaluation(EngineContext* ctx, const SolveLayout& l);

// The state row vector pushed at the first entry (zeroed), and read again.
[[nodiscard]] int PushSolverState(EngineContext* ctx, int32_t elements, double** out);
[[nodiscard]] int GetSolverState(EngineContext* ctx, int32_t depth, int32_t elements,
                                 double** out);

// A real scalar, or a one-element integer, char or logical array as double;
// empty gives the default, other sizes 21, other kinds 45.
[[nodiscard]] int GetOptionalRealArg(EngineContext* ctx, int32_t depth, double default_value,
                                     double* out);

// Drops `count` values from the top, then pushes the outputs x, fx and the
// logical flag, as many as nargout asks (at least x), x ending on top.
[[nodiscard]] int FinishScalarSolve(EngineContext* ctx, int32_t count, int nargout, double x,
                                    double fx, bool flag);

// One trace line on channel 2; numbers in the 'g' conversion. The first
// failing write's code is kept and returned by End.
class TraceLine {
 public:
  explicit TraceLine(EngineContext* ctx) : ctx_(ctx) {}
  TraceLine& Text(const char* text);
  TraceLine& Number(double x);
  // Numbers separated by "," with no blank.
  TraceLine& Numbers(const double* xs, int count);
  [[nodiscard]] int End();

 private:
  EngineContext* ctx_;
  int rc_ = 0;
};

}  // namespace kvx
