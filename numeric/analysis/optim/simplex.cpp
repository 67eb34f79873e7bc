/*
 * Minimises a function by a Nelder-Mead search in which each evaluation ends the handler and the
 * result arrives with a later call. FirstEntry pushes the start simplex, its work matrices and a
 * state vector, then asks for the first vertex's value. Reentry finds them again below the result,
 * turns the result into a cost and hands it to Search::Advance, which picks the next point from
 * the stored step or finishes. No C++ variable survives between calls, so whatever a later step
 * needs must lie in the kept values, in the order Search::Bind reads them.
 */
#include "numeric/analysis/optim/simplex.h"

#include <algorithm>
#include <cmath>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "numeric/analysis/optim/solver_protocol.h"

namespace kvx {
// The solver's own names, apart from those of the other solvers.
namespace simplex {
namespace {

// The state is one row of doubles, so counts, indices and the step are cast back when read. kK is
// the vertex the pending evaluation belongs to, and kKept the one a shrink leaves in place. A new
// slot goes before kSlots, which is also the length checked on re-entry.
enum Slot : int32_t {
  kStep, kInputs, kK, kKept, kRows, kCols, kTolX, kDisplay, kMaxIter, kMaxFunEvals,
  kIterations, kEvaluations, kViolation, kWeight, kSlots
};

// The evaluation being waited for, stored in kStep. Numbering starts at 1, so a zeroed state
// matches no step and Advance answers kErrIllegal.
enum Wait : int {
  kWaitVertices = 1,  // the initial vertices
  kWaitReflected,
  kWaitExpanded,
  kWaitContracted,
  kWaitShrunk,        // the vertices after a shrink
};

// The state and the four work matrices below it: simplex, costs, centroid,
// direction (deepest first).
constexpr int32_t kKeptValues = 5;

// The function's result lies on top (depth 0) when a cost operation runs;
// `layout` places the inputs below the kept values and that result.
using CostFn = int (*)(EngineContext* ctx, const SolveLayout& layout, double weight,
                       double* cost);
// Runs with the point on top.
using PushInputsFn = int (*)(EngineContext* ctx, const SolveLayout& layout);
using ViolationFn = int (*)(EngineContext* ctx, const SolveLayout& layout, const double* x,
                            int32_t n, double* violation);

// What differs between the solvers; the search itself looks only at these fields and never at the
// selector.
struct SimplexMethod {
  char selector;
  // Inputs ahead of the options; the extra arguments for the function follow the options.
  int32_t leading_inputs;
  // Counts the point itself, so the layout's number of added inputs is this minus one.
  int32_t callee_inputs;
  bool returns_residual;
  // Lets Finish clear the flag when the residual is still large, even though the simplex has
  // converged. It has effect only together with returns_residual.
  bool checks_residual;
  // On entry *cost holds the constraint violation of the point; a method without constraints
  // simply overwrites it.
  CostFn cost;
  PushInputsFn push_method_inputs;
  ViolationFn constraint_violation;
};

// ---- Costs -------------------------------------------------------------------

int CostScalar(EngineContext* ctx, const SolveLayout&, double, double* cost) {
  return GetRealScalar(ctx, 0, cost);
}

int ReadDoubles(EngineContext* ctx, int32_t depth, double** re, int64_t* count) {
  DimsOut dims;
  dims.count = count;
  double* im = nullptr;
  return GetRealArray(ctx, depth, dims, re, &im);
}

// An empty result sums to 0, the lowest cost possible.
int CostSumOfSquares(EngineContext* ctx, const SolveLayout&, double, double* cost) {
  double* r = nullptr;
  int64_t count = 0;
  if (int rc = ReadDoubles(ctx, 0, &r, &count)) return rc;
  double sum = 0;
  for (int64_t i = 0; i < count; ++i) sum += r[i] * r[i];
  *cost = sum;
  return kOk;
}

// Sum of squared differences between the function's result and input 4. Only the element counts
// must agree, so a row can be compared with a column. The extra 1 in the depth stands for the
// result on top.
int CostCurveFit(EngineContext* ctx, const SolveLayout& l, double, double* cost) {
  double *r = nullptr, *y = nullptr;
  int64_t count = 0, ycount = 0;
  if (int rc = ReadDoubles(ctx, 0, &r, &count)) return rc;
  if (int rc = ReadDoubles(ctx, InputDepth(l, 4, 1), &y, &ycount)) return rc;
  if (count != ycount) return kErrIncompSize;
  double sum = 0;
  for (int64_t i = 0; i < count; ++i) sum += (r[i] - y[i]) * (r[i] - y[i]);
  *cost = sum;
  return kOk;
}

// Reads the violation from *cost before replacing it. With f = 2, a violation of 0.25 and a weight
// of 9 the cost is 4.25. The weight triples in ConvergenceTest, so points outside the constraints
// grow dearer as the search goes on.
int CostPenalized(EngineContext* ctx, const SolveLayout&, double weight, double* cost) {
  double f = 0;
  if (int rc = GetRealScalar(ctx, 0, &f)) return rc;
  *cost = f + weight * *cost;
  return kOk;
}

// ---- Method inputs and constraints ---------------------------------------------

int PushCurveFitXData(EngineContext* ctx, const SolveLayout& l) {
  return CopyValues(ctx, InputDepth(l, 3, 1), 1);
}

// Fails while the first point is being prepared, so a call with nonlinear constraints stops before
// the function is ever called.
int NonlinearConstraintsUnsupported(EngineContext*, const SolveLayout&) {
  return kErrNotSupported;
}

struct Matrix {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
};

int ReadConstraintMatrix(EngineContext* ctx, const SolveLayout& l, int32_t input, Matrix* m) {
  double* im = nullptr;
  return GetMatrix(ctx, InputDepth(l, input, 1), &m->rows, &m->cols, &m->re, &im);
}

// Squares of A x - b: only the parts >= 0 (inequalities) or every row.
int LinearRows(EngineContext* ctx, const SolveLayout& l, int32_t input, bool inequality,
               const double* x, int32_t n, double* violation) {
  // Trailing constraint inputs may be left out; one that is absent adds nothing.
  if (l.inputs < input) return kOk;
  Matrix a, b;
  if (int rc = ReadConstraintMatrix(ctx, l, input, &a)) return rc;
  // A may have fewer columns than there are unknowns; the remaining unknowns then do not enter the
  // row. More columns would read past the end of x.
  if (a.cols > n) return kErrBadSize;
  // Without b the right-hand side counts as zero.
  const bool haveB = l.inputs >= input + 1;
  if (haveB) {
    if (int rc = ReadConstraintMatrix(ctx, l, input + 1, &b)) return rc;
    if (b.cols > 1) return kErrBadSize;
    if (b.rows * b.cols != a.rows) return kErrIncompSize;
  }
  for (int32_t i = 0; i < a.rows; ++i) {
    double r = 0;
    // Matrices are stored row by row. For the row [1 1], b = 3 and x = (2, 2), r is 4 - 3 = 1 and
    // adds 1 to the violation; with b = 5 it is -1, which adds 1 for an equality and nothing for
    // an inequality.
    for (int32_t j = 0; j < a.cols; ++j) r += a.re[int64_t{i} * a.cols + j] * x[j];
    if (haveB) r -= b.re[i];
    if (!inequality || r >= 0) *violation += r * r;
  }
  return kOk;
}

// Squares of the parts of x outside lb (sign +1: lb - x) or ub (-1: x - ub).
int BoundRows(EngineContext* ctx, const SolveLayout& l, int32_t input, double sign,
              const double* x, int32_t n, double* violation) {
  if (l.inputs < input) return kOk;
  Matrix m;
  if (int rc = ReadConstraintMatrix(ctx, l, input, &m)) return rc;
  const int64_t count = int64_t{m.rows} * m.cols;
  // A shorter bound vector limits only the first unknowns, and an empty one limits none.
  if (count > n) return kErrBadSize;
  for (int64_t i = 0; i < count; ++i) {
    // With lb = 2 and x = 1.5 the excess is 0.5 and adds 0.25. An infinite bound on the open side
    // gives minus infinity and adds nothing.
    const double r = sign * (m.re[i] - x[i]);
    if (r >= 0) *violation += r * r;
  }
  return kOk;
}

// fmincon(fun, x0, A, b, Aeq, beq, lb, ub): the sum of squares of the
// violated parts of the constraints given.
int LinearConstraintViolation(EngineContext* ctx, const SolveLayout& l, const double* x,
                              int32_t n, double* violation) {
  *violation = 0;
  // Inputs are numbered from 1, as in the call: A and b are 3 and 4, Aeq and beq 5 and 6.
  if (int rc = LinearRows(ctx, l, 3, true, x, n, violation)) return rc;
  if (int rc = LinearRows(ctx, l, 5, false, x, n, violation)) return rc;
  if (int rc = BoundRows(ctx, l, 7, 1, x, n, violation)) return rc;
  return BoundRows(ctx, l, 8, -1, x, n, violation);
}

// FindMethod refers to the last row by its index, so rows must not be moved or inserted without
// adjusting it.
constexpr SimplexMethod kMethods[] = {
    {'m', 2, 1, false, false, &CostScalar, nullptr, nullptr},
    {'s', 2, 1, true, true, &CostSumOfSquares, nullptr, nullptr},
    {'l', 2, 1, true, false, &CostSumOfSquares, nullptr, nullptr},
    {'c', 4, 2, false, false, &CostCurveFit, &PushCurveFitXData, nullptr},
    {'o', 8, 1, false, false, &CostPenalized, nullptr, &LinearConstraintViolation},
    {'o', 9, 2, false, false, &CostPenalized, &NonlinearConstraintsUnsupported, nullptr},
};
// fmincon's inputs up to ub; a ninth would be nonlinear constraints.
constexpr int32_t kFminconLinearInputs = 8;

// Two rows share the selector 'o' and the loop would stop at the first, so the form with a ninth
// input is chosen beforehand. Reentry repeats the lookup with the stored input count and must
// arrive at the same row.
const SimplexMethod* FindMethod(uintptr_t selector, int32_t inputs) {
  if (selector == 'o' && inputs > kFminconLinearInputs) return &kMethods[5];
  for (const SimplexMethod& m : kMethods) {
    if (static_cast<uintptr_t>(m.selector) == selector) return &m;
  }
  return nullptr;
}

// ---- The search ------------------------------------------------------------------

struct Search {
  // Pointers into the kept values, valid for one call of the handler; Bind sets them anew on each
  // entry.
  EngineContext* ctx;
  const SimplexMethod* method;
  int nargout;
  SolveLayout layout;
  double* s = nullptr;
  double* simplex = nullptr;  // n rows, n + 1 columns: column j is vertex j
  double* costs = nullptr;
  double* centroid = nullptr;
  double* direction = nullptr;
  int32_t n = 0;
  bool result_on_top = false;  // the last result, kept for residual methods

  double& At(int32_t i, int32_t j) const { return simplex[int64_t{i} * (n + 1) + j]; }
  bool Display() const { return s[kDisplay] != 0; }

  // Reads the state and work matrices lying at depth `above` and deeper.
  int Bind(int32_t above) {
    // `above` is the number of values over the state: 0 right after it was pushed, 1 when a
    // function result lies on top. The matrices follow in the reverse of the order in which
    // FirstEntry pushed them.
    if (int rc = GetSolverState(ctx, above, kSlots, &s)) return rc;
    const int32_t cols = static_cast<int32_t>(s[kCols]);
    n = static_cast<int32_t>(s[kRows]) * cols;
    int32_t r = 0, c = 0;
    double* im = nullptr;
    if (int rc = GetMatrix(ctx, above + 1, &r, &c, &direction, &im)) return rc;
    if (int rc = GetMatrix(ctx, above + 2, &r, &c, &centroid, &im)) return rc;
    if (int rc = GetMatrix(ctx, above + 3, &r, &c, &costs, &im)) return rc;
    return GetMatrix(ctx, above + 4, &r, &c, &simplex, &im);
  }

  int Trace(const char* label, double number) const {
    return Display() ? TraceLine(ctx).Text(label).Number(number).End() : kOk;
  }

  // Pushes the point (x0's shape), its constraint violation and the method's
  // inputs, and asks for the value.
  template <typename Coordinate>
  int Evaluate(Wait next, Coordinate coordinate) {
    // The old result must go before the point is pushed, because the layout's depths allow for
    // nothing else between the kept values and the point.
    if (result_on_top) {
      PopValue(ctx);
      result_on_top = false;
    }
    // Recorded before the request, since Advance has only this slot to tell what the next result
    // is for.
    s[kStep] = next;
    double* x = nullptr;
    if (int rc = PushMatrix(ctx, static_cast<int32_t>(s[kRows]), static_cast<int32_t>(s[kCols]),
                            &x, nullptr))
      return rc;
    for (int32_t i = 0; i < n; ++i) x[i] = coordinate(i);
    s[kViolation] = 0;
    if (method->constraint_violation != nullptr) {
      // Runs while the point is the top value, which is why the constraint readers use a depth
      // offset of 1. Reentry reads the violation back from the state.
      if (int rc = method->constraint_violation(ctx, layout, x, n, &s[kViolation])) return rc;
    }
    if (method->push_method_inputs != nullptr) {
      if (int rc = method->push_method_inputs(ctx, layout)) return rc;
    }
    return RequestEvaluation(ctx, layout);
  }
  int EvaluateVertex(Wait next, int32_t j) {
    // Advance takes the vertex index from this slot when the cost arrives.
    s[kK] = j;
    return Evaluate(next, [&](int32_t i) { return At(i, j); });
  }
  // The point centroid + t * direction.
  int EvaluateAlong(Wait next, double t) {
    // The direction runs from the centroid to the worst vertex, so negative t lies on the far
    // side. With centroid 2 and worst vertex 5 the direction is 3: t = -1 reflects to -1, t = -2
    // expands to -4 and t = 0.5 contracts to 3.5.
    return Evaluate(next, [&](int32_t i) { return centroid[i] + t * direction[i]; });
  }

  // On equal costs the lowest index wins, here and in Best.
  int32_t Worst() const {
    int32_t h = 0;
    for (int32_t j = 1; j <= n; ++j) {
      if (costs[j] > costs[h]) h = j;
    }
    return h;
  }
  int32_t Best() const {
    int32_t l = 0;
    for (int32_t j = 1; j <= n; ++j) {
      if (costs[j] < costs[l]) l = j;
    }
    return l;
  }

  int StartIteration();
  int NextShrunkVertex();
  int ConvergenceTest();
  int Finish(bool flag);
  int Advance(double cost);
};

// Reflection of the worst vertex through the centroid of the others.
int Search::StartIteration() {
  const int32_t h = Worst();
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int32_t j = 0; j <= n; ++j) {
      if (j != h) sum += At(i, j);
    }
    // The simplex has n + 1 vertices, so n remain without the worst. FirstEntry returns early for
    // an empty x0, which keeps n above zero.
    centroid[i] = sum / n;
    direction[i] = At(i, h) - centroid[i];
  }
  // The vertex under trial stays fixed through reflection, expansion and contraction; none of them
  // looks for the worst vertex again.
  s[kK] = h;
  return EvaluateAlong(kWaitReflected, -1);
}

// Evaluates the moved vertices one per call and skips the kept one, whose cost still holds. With n
// = 2 and vertex 1 kept, the indices are 0 and 2; then k is 3 and the convergence test follows.
int Search::NextShrunkVertex() {
  int32_t k = static_cast<int32_t>(s[kK]);
  if (k == static_cast<int32_t>(s[kKept])) ++k;
  s[kK] = k;
  if (k <= n) return EvaluateVertex(kWaitShrunk, k);
  return ConvergenceTest();
}

// An absolute test on x alone: every vertex within TolX of vertex 0.
int Search::ConvergenceTest() {
  bool converged = true;
  for (int32_t j = 1; j <= n && converged; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      // Negated so that a NaN coordinate counts as not converged.
      if (!(std::fabs(At(i, j) - At(i, 0)) <= s[kTolX])) {
        converged = false;
        break;
      }
    }
  }
  if (converged) return Finish(true);
  s[kIterations] += 1;
  s[kWeight] *= 3;
  // The count was raised just before, so a MaxIter of 200 stops at the 201st failed test, and 0
  // stops at the first.
  const bool iterationsLeft = s[kIterations] <= s[kMaxIter];
  if (iterationsLeft && s[kEvaluations] <= s[kMaxFunEvals]) return StartIteration();
  if (Display()) {
    TraceLine line(ctx);
    if (!iterationsLeft) line.Text("Too many iterations (").Number(s[kIterations]);
    else line.Text("Too many evaluations (").Number(s[kEvaluations]);
    if (int rc = line.Text(")").End()) return rc;
  }
  // Without a third output the caller could not see the failure, so it becomes an error; otherwise
  // the best vertex is returned with a false flag.
  if (nargout < 3) return kErrNoConvergence;
  return Finish(false);
}

// Writes the best vertex into x0 and leaves x, fval and the flag.
int Search::Finish(bool flag) {
  const int32_t l = Best();
  const int32_t above = result_on_top ? 1 : 0;
  double* x0 = nullptr;
  int32_t rows = 0, cols = 0;
  double* im = nullptr;
  if (int rc = GetMatrix(ctx, InputDepth(layout, 2, above), &rows, &cols, &x0, &im)) return rc;
  for (int32_t i = 0; i < n; ++i) x0[i] = At(i, l);
  // Read before the drops below, which remove the cost matrix.
  const double fval = costs[l];
  // The values between x0 and the top, apart from a result: the inputs after x0 and the kept
  // values.
  const int32_t aboveX = (layout.inputs - 2) + kKeptValues;
  int32_t outputs = 1;
  // The residual handed back is the result of the last evaluation, still on the stack. With a
  // single output this branch is skipped and the result is dropped with the rest.
  if (method->returns_residual && nargout >= 2 && result_on_top) {
    if (method->checks_residual) {
      double* r = nullptr;
      int64_t count = 0;
      if (int rc = ReadDoubles(ctx, 0, &r, &count)) return rc;
      const int64_t checked = std::min<int64_t>(count, n);
      for (int64_t i = 0; i < checked; ++i) {
        // At most the first n entries are checked, each against twice TolX. This must precede the
        // drops, which remove the state holding TolX.
        if (std::fabs(r[i]) > 2 * s[kTolX]) flag = false;
      }
    }
    DropValues(ctx, 1, aboveX);  // fun, x0, result
    DropValues(ctx, 2, 1);
    outputs = 2;
    if (nargout >= 3) {
      if (int rc = PushLogical(ctx, flag ? 1 : 0)) return rc;
      outputs = 3;
    }
    // The first output has to end on top: x, residual, flag becomes flag, residual, x.
    ReverseValues(ctx, outputs);
  } else {
    DropValues(ctx, 0, aboveX + above);
    DropValues(ctx, 1, 1);
    if (nargout >= 3) {
      if (int rc = PushLogical(ctx, flag ? 1 : 0)) return rc;
      ++outputs;
    }
    if (nargout >= 2) {
      if (int rc = PushReal(ctx, fval)) return rc;
      ++outputs;
    }
    // Brings x from below the flag and fval to the top.
    RotateValues(ctx, outputs, 1);
  }
  // Only the real part of a complex start point holds unknowns.
  return im != nullptr ? DropImaginaryPart(ctx) : kOk;
}

// Handles the cost of the point requested last. Each case either requests another evaluation or
// ends in Finish or an error, so one call consumes exactly one result.
int Search::Advance(double cost) {
  const int32_t h = static_cast<int32_t>(s[kK]);
  switch (static_cast<int>(s[kStep])) {
    case kWaitVertices: {
      costs[h] = cost;
      if (h + 1 <= n) return EvaluateVertex(kWaitVertices, h + 1);
      return StartIteration();
    }
    case kWaitReflected:
      if (cost < costs[h]) {
        // The reflected cost is stored before the vertex moves. The expanded point must then beat
        // the reflected one, and if it fails, the vertex moves to t = -1, where this cost belongs.
        costs[h] = cost;
        return EvaluateAlong(kWaitExpanded, -2);
      }
      return EvaluateAlong(kWaitContracted, 0.5);
    case kWaitExpanded: {
      const bool expand = cost < costs[h];
      const double t = expand ? -2 : -1;
      for (int32_t i = 0; i < n; ++i) At(i, h) = centroid[i] + t * direction[i];
      if (expand) costs[h] = cost;
      if (int rc = Trace(expand ? "Expanding vertex " : "Reflecting vertex ", h + 1)) return rc;
      return ConvergenceTest();
    }
    case kWaitContracted: {
      if (cost < costs[h]) {
        for (int32_t i = 0; i < n; ++i) At(i, h) = centroid[i] + 0.5 * direction[i];
        costs[h] = cost;
        if (int rc = Trace("Contracting vertex ", h + 1)) return rc;
        // Goes straight to the next reflection; the iteration count, the weight and the limits
        // change or are checked only in ConvergenceTest.
        return StartIteration();
      }
      const int32_t l = Best();
      for (int32_t j = 0; j <= n; ++j) {
        // The best vertex must stay unchanged during the loop, as the others are halved towards
        // it.
        if (j == l) continue;
        for (int32_t i = 0; i < n; ++i) At(i, j) = (At(i, l) + At(i, j)) / 2;
      }
      s[kKept] = l;
      s[kK] = 0;
      if (int rc = Trace("Shrinking around vertex ", l + 1)) return rc;
      return NextShrunkVertex();
    }
    case kWaitShrunk:
      costs[h] = cost;
      s[kK] = h + 1;
      return NextShrunkVertex();
    default:
      return kErrIllegal;
  }
}

int FirstEntry(EngineContext* ctx, int32_t n, int nargout, uintptr_t selector) {
  const SimplexMethod* method = FindMethod(selector, n);
  if (method == nullptr) return kErrIllegal;
  // May change n, so the layout is built only afterwards.
  if (int rc = FoldSolverOptions(ctx, &n, method->leading_inputs, kOptimsetOptionTable)) return rc;
  SolveLayout layout{n, method->leading_inputs, kKeptValues, method->callee_inputs - 1};
  int32_t rows = 0, cols = 0;
  double *x0 = nullptr, *im = nullptr;
  // Nothing has been pushed yet, so input 2 lies at n - 2, without the kept values that InputDepth
  // would count.
  if (GetMatrix(ctx, n - 2, &rows, &cols, &x0, &im) != kOk) return kErrWrongType46;
  const int32_t unknowns = rows * cols;
  // With no unknowns the function is never called: x is empty, fval 0 and the flag true, pushed in
  // reverse so that x ends on top.
  if (unknowns == 0) {
    DropValues(ctx, 0, n);
    if (nargout >= 3) {
      if (int rc = PushLogical(ctx, 1)) return rc;
    }
    if (nargout >= 2) {
      if (int rc = PushReal(ctx, 0)) return rc;
    }
    return PushEmpty(ctx);
  }
  double *simplex = nullptr, *costs = nullptr, *centroid = nullptr, *direction = nullptr;
  // The push order is what Bind and kKeptValues rely on.
  if (int rc = PushMatrix(ctx, unknowns, unknowns + 1, &simplex, nullptr)) return rc;
  if (int rc = PushMatrix(ctx, 1, unknowns + 1, &costs, nullptr)) return rc;
  if (int rc = PushMatrix(ctx, unknowns, 1, &centroid, nullptr)) return rc;
  if (int rc = PushMatrix(ctx, unknowns, 1, &direction, nullptr)) return rc;
  double* s = nullptr;
  if (int rc = PushSolverState(ctx, kSlots, &s)) return rc;
  s[kInputs] = n;
  s[kRows] = rows;
  s[kCols] = cols;
  OptimsetValues opt{kSqrtEps, 200.0 * unknowns, 200.0 * unknowns, false};
  const int32_t optionsDepth =
      HasOptionsInput(layout) ? InputDepth(layout, method->leading_inputs + 1) : -1;
  if (int rc = ReadOptimsetOptions(ctx, optionsDepth, &opt)) return rc;
  // A smaller or NaN tolerance is replaced by kSqrtEps.
  s[kTolX] = opt.tol_x >= kSqrtEps ? opt.tol_x : kSqrtEps;
  s[kMaxIter] = opt.max_iter;
  s[kMaxFunEvals] = opt.max_fun_evals;
  s[kDisplay] = opt.display ? 1 : 0;
  s[kWeight] = 1;
  s[kStep] = kWaitVertices;

  Search search{ctx, method, nargout, layout};
  if (int rc = search.Bind(0)) return rc;
  for (int32_t i = 0; i < unknowns; ++i) {
    double step = 0.05 * std::fabs(x0[i]);
    // Keeps the simplex from collapsing where x0 is zero or tiny.
    if (!(step >= 0.001)) step = 0.001;
    for (int32_t j = 0; j <= unknowns; ++j) search.At(i, j) = x0[i];
    // Vertex 0 moves slightly back in every coordinate, and vertex i + 1 forward in coordinate i
    // alone. For x0 = (1, 0) the steps are 0.05 and 0.001, giving about (0.9833, -0.00033), (1.05,
    // 0) and (1, 0.001).
    search.At(i, 0) = x0[i] - step / (unknowns + 1);
    search.At(i, i + 1) = x0[i] + step;
  }
  return search.EvaluateVertex(kWaitVertices, 0);
}

int Reentry(EngineContext* ctx, int nargout, uintptr_t selector) {
  double* s = nullptr;
  // The function's result is on top, so the state lies one deeper.
  if (int rc = GetSolverState(ctx, 1, kSlots, &s)) return rc;
  const int32_t inputs = static_cast<int32_t>(s[kInputs]);
  const SimplexMethod* method = FindMethod(selector, inputs);
  if (method == nullptr) return kErrIllegal;
  Search search{ctx, method, nargout,
                {inputs, method->leading_inputs, kKeptValues, method->callee_inputs - 1}};
  if (int rc = search.Bind(1)) return rc;
  double cost = s[kViolation];
  if (int rc = method->cost(ctx, search.layout, s[kWeight], &cost)) return rc;
  // A NaN would make every cost comparison false and misdirect the search.
  if (std::isnan(cost)) return kErrNoConvergence;
  search.result_on_top = true;
  // The cost has been read by now. Residual methods keep the result because Finish may return it;
  // Evaluate drops it otherwise.
  if (!method->returns_residual) {
    PopValue(ctx);
    search.result_on_top = false;
  }
  if (search.Display()) {
    if (int rc = TraceLine(ctx).Text("Iteration ").Number(s[kIterations]).Text(": cost = ")
                     .Number(cost).End())
      return rc;
  }
  s[kEvaluations] += 1;
  return search.Advance(cost);
}

}  // namespace
}  // namespace simplex

// A negative nargin marks a re-entry with the function's result on the stack. At least one output
// is always produced.
int BuiltinSimplex(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  if (nargout < 1) nargout = 1;
  return nargin >= 0 ? simplex::FirstEntry(ctx, nargin, nargout, selector)
                     : simplex::Reentry(ctx, nargout, selector);
}

}  // namespace kvx
