/*
 * Integrates an ODE system over a time span with adaptive Runge-Kutta steps, making one call of
 * the user's function per entry. FirstEntry checks the inputs, hands calls with events or Past to
 * the KVX solver, and otherwise pushes a state block and six working matrices. Evaluate then
 * starts a call, and the engine enters BuiltinOde again with the result. Advance stores it and
 * picks the next move by the phase word: another stage, the error test in CompleteStep, the output
 * function, or Finish. All that must survive between entries lies on the stack at fixed depths,
 * which Bind turns into pointers.
 */
#include "numeric/analysis/ode/ode_solver.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/name_resolution.h"
#include "engine/core/stream.h"
#include "numeric/analysis/ode/ode_event_solver.h"
#include "numeric/analysis/ode/ode_tableau.h"
#include "numeric/analysis/optim/solver_protocol.h"

namespace kvx {

// The step sizes and Refine default to empty because their real defaults depend on the span and
// the method; FirstEntry works those out. The row with a null name ends the table.
const OptionEntry kOdeOptionTable[] = {
    {"AbsTol", kOptionReal, 0, {1e-6, 0, 0, 0}},
    {"Events", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"EventTime", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"InitialStep", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"MaxStep", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"MinStep", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"NormControl", kOptionBool, 0, {0, 0, 0, 0}},
    {"OnEvent", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"OutputFcn", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"Past", kOptionBool, 0, {0, 0, 0, 0}},
    {"PreArg", kOptionEmptyList, 0, {0, 0, 0, 0}},
    {"Refine", kOptionEmpty, 0, {0, 0, 0, 0}},
    {"RelTol", kOptionReal, 0, {1e-3, 0, 0, 0}},
    {"Stats", kOptionBool, 0, {0, 0, 0, 0}},
    {nullptr, kOptionEnd, 0, {0, 0, 0, 0}},
};

int BuiltinOdeset(EngineContext* ctx, int nargin, int, uintptr_t) {
  // odeset makes no callbacks, so a negative count, which marks a re-entry in BuiltinOde, is an
  // error here.
  if (nargin < 0) return kErrIllegal;
  return MakeOptions(ctx, nargin, kOdeOptionTable);
}

namespace {

// Words of the state block.
enum Word : int32_t {
  // All words are doubles in a 1 x kWords matrix, counts and flags included. kPhase names the call
  // in progress: 0 for the derivative at the start, 1 to m for the stages, m + 1 for the
  // derivative at the step's end, and kPhaseOutput for the output function.
  kPhase, kInputs, kT, kH, kComplex, kRows, kRelTol, kThreshold, kNormControl, kMaxStep,
  kMinStep, kRefine, kEventsFlag, kUnused, kStats, kSuccessful, kFailed, kEvaluations, kWords
};
// Must differ from every derivative phase 0 to m + 1, since Advance tells the two kinds of
// callback apart by this word alone.
constexpr int kPhaseOutput = 100;
// The state, the output buffer, K, y_new, y and two empty matrices.
constexpr int32_t kKept = 7;
// The function, the time span and the start values come first; an input count above this means
// that an options value is present.
constexpr int32_t kLeading = 3;
constexpr double kOdeEps = 2.220446049250313e-16;
// Upper limit on the rows that one accepted step adds to the output buffer.
constexpr int32_t kMaxRefine = 32000;

using Complex = std::complex<double>;

// A matrix with its imaginary block (every working matrix carries one).
struct Mat {
  // The pointers refer to storage of the stack value, so they are fetched again by Bind on each
  // entry and after the buffer has grown.
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
};

int GetMat(EngineContext* ctx, int32_t depth, Mat* m) {
  return GetMatrix(ctx, depth, &m->rows, &m->cols, &m->re, &m->im);
}

// Pushes a matrix with both parts set to zero. An empty matrix skips the memset, which needs valid
// pointers even for zero bytes.
int PushMat(EngineContext* ctx, int32_t rows, int32_t cols, Mat* m) {
  m->rows = rows;
  m->cols = cols;
  if (int rc = PushMatrix(ctx, rows, cols, &m->re, &m->im)) return rc;
  const size_t bytes = sizeof(double) * static_cast<size_t>(rows) * static_cast<size_t>(cols);
  if (bytes > 0) {
    std::memset(m->re, 0, bytes);
    std::memset(m->im, 0, bytes);
  }
  return kOk;
}

// One solve: the state and working values, found at fixed depths.
struct Ode {
  EngineContext* ctx;
  OdeTableau tab;
  int nargout;
  // Input count after the options were folded, read back from the state, because nargin on a
  // re-entry tells the number of results instead.
  int32_t inputs = 0;
  int32_t above = 0;  // values above the state (a result and what lies under it)
  // Points at the state block on the stack, so a word written here is kept for the next entry
  // without being copied back.
  double* s = nullptr;
  // buf has one row per output point, the time followed by the n components. k has one row per
  // component and m + 2 columns, the first for the derivative at the start of the step.
  Mat buf{}, k{}, ynew{}, y{};
  int32_t n = 0;

  int32_t Depth(int32_t kept) const { return above + kept; }  // 0 state .. 6 first empty
  // Inputs lie under the kept values with the last one on top: with 4 inputs and above = 0, the
  // options (input 4) are at depth 7 and the function (input 1) at depth 10.
  int32_t InputDepth(int32_t input) const { return (inputs - input) + kKept + above; }
  // Inputs after the fourth are passed on to the user's function as they are.
  int32_t Extras() const { return inputs > 4 ? inputs - 4 : 0; }
  bool HasOptions() const { return inputs >= 4; }
  bool IsComplex() const { return s[kComplex] != 0; }

  // Turns the fixed depths into pointers. above must be right before the call, or the wrong values
  // are taken; the 1 x kWords test on the state catches most such slips.
  int Bind() {
    double* im = nullptr;
    int32_t r = 0, c = 0;
    if (int rc = GetMatrix(ctx, Depth(0), &r, &c, &s, &im)) return rc;
    if (r != 1 || c != kWords) return kErrIllegal;
    inputs = static_cast<int32_t>(s[kInputs]);
    if (int rc = GetMat(ctx, Depth(1), &buf)) return rc;
    if (int rc = GetMat(ctx, Depth(2), &k)) return rc;
    if (int rc = GetMat(ctx, Depth(3), &ynew)) return rc;
    if (int rc = GetMat(ctx, Depth(4), &y)) return rc;
    n = y.rows;
    return kOk;
  }

  // Reads the end time from the tspan input, which stays on the stack for the whole solve.
  // FirstEntry has already checked that it has two elements, so the status is not tested again.
  double TEnd() const {
    double* re = nullptr;
    int32_t r = 0, c = 0;
    double* im = nullptr;
    (void)GetMatrix(ctx, InputDepth(2), &r, &c, &re, &im);
    return re[1];
  }
  Complex K(int32_t i, int32_t j) const {  // j = 1 .. m + 2
    const int64_t at = int64_t{i} * k.cols + (j - 1);
    return Complex(k.re[at], k.im[at]);
  }

  // Pushes the PreArg list's elements (none without options); *count gets
  // their number.
  int PushPreArg(int32_t pushed, int32_t* count) {
    *count = 0;
    if (!HasOptions()) return kOk;
    // pushed counts the values put on the stack that above does not include, as each of them moves
    // the options one deeper.
    if (int rc = PushOption(ctx, InputDepth(4) + pushed, "PreArg", kOdeOptionTable)) return rc;
    return UnpackList(ctx, count);
  }

  // Calls fun(PreArg{:}, t, point, extras{:}); fill writes the point.
  template <typename Fill>
  int Evaluate(int phase, double t, Fill fill) {
    // Stored before the call, because StoreDerivative uses it on the next entry to choose the
    // column of K.
    s[kPhase] = phase;
    // A placeholder under the arguments. The result then comes back with one value beneath it,
    // just as after an output function, so above = 2 in BuiltinOde fits both cases.
    if (int rc = PushEmpty(ctx)) return rc;
    if (int rc = PushReal(ctx, t)) return rc;
    Mat point;
    // A real problem hands real points to the user's function; the imaginary part is only added
    // once a complex value has turned up.
    if (int rc = PushMatrix(ctx, n, 1, &point.re, IsComplex() ? &point.im : nullptr)) return rc;
    for (int32_t i = 0; i < n; ++i) {
      const std::complex<double> v = fill(i);
      point.re[i] = v.real();
      if (point.im != nullptr) point.im[i] = v.imag();
    }
    const int32_t extras = Extras();
    if (extras > 0) {
      // The last input lies at depth kKept + above, and the placeholder, t and the point have
      // moved it 3 further down.
      if (int rc = CopyValues(ctx, kKept + above + 3, extras)) return rc;
    }
    int32_t pre = 0;
    if (int rc = PushPreArg(3 + extras, &pre)) return rc;
    // The PreArg elements were pushed last but must come first, so t, the point and the extras are
    // rotated above them. With 1 PreArg element and 2 extras, 4 of the 5 values move.
    RotateValues(ctx, pre + 2 + extras, 2 + extras);
    const int32_t args = pre + 2 + extras;
    // The user's function is input 1, at depth inputs - 1 + kKept + above; the placeholder adds 1
    // and the arguments add args.
    return CallFunctionValue(ctx, (inputs - 1) + kKept + above + 1 + args, args, 1, true);
  }

  // The point of stage i + 1: y + h * sum a(i, j) K(:, j).
  int EvaluateStage(int32_t i) {
    // Phase i needs columns 1 to i of K and its result becomes column i + 1, so the phases must
    // run in rising order.
    const double h = s[kH];
    return Evaluate(i, s[kT] + tab.c(i) * h, [&](int32_t r) {
      Complex sum = 0;
      for (int32_t j = 1; j <= i; ++j) sum += tab.a(i, j) * K(r, j);
      return Complex(y.re[r], y.im[r]) + h * sum;
    });
  }

  int StoreDerivative();
  int CompleteStep(bool* accepted);
  int GrowBuffer(int32_t extra);
  int NextStep();
  int Finish(char reason);
  int Advance();
};

// Moves the derivative on top of the stack into the column of K for the current phase. It then
// clears the call's remains, so that the state is on top again for the code that follows.
int Ode::StoreDerivative() {
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (int rc = GetMatrix(ctx, 0, &rows, &cols, &re, &im)) return rc;
  if (s[kPhase] == 0) {
    // The first derivative may be shorter than y, and its length is then binding. With 3 start
    // values and 2 rows, the third component gets derivative 0 and keeps its start value
    // throughout.
    if (rows > n || cols != 1) return kErrBadSize;
    s[kRows] = rows;
  } else if (rows != s[kRows] || cols > 1) {
    return kErrBadSize;
  }
  s[kEvaluations] += 1;
  const int32_t column = static_cast<int32_t>(s[kPhase]);  // 0-based column phase + 1
  for (int32_t i = 0; i < n; ++i) {
    const int64_t at = int64_t{i} * k.cols + column;
    const bool given = i < rows && cols == 1;
    k.re[at] = given ? re[i] : 0;
    k.im[at] = given && im != nullptr ? im[i] : 0;
  }
  // One complex derivative makes the solve complex from here on, and the flag is not cleared
  // again. Output rows stored earlier already have zero imaginary parts, so they stay right.
  if (im != nullptr) s[kComplex] = 1;
  DropValues(ctx, 0, 2);  // the derivative and the empty matrix under it
  // Has to be reset before Bind, whose depths include it.
  above = 0;
  return Bind();
}

// The output buffer grows by `extra` rows in place: the state is lifted
// off, the buffer pushed again over its own data and its imaginary block
// moved up.
int Ode::GrowBuffer(int32_t extra) {
  // The state must be the top value with the buffer right under it, so this works only while above
  // is 0. The words are saved locally because the larger buffer takes the place of the old state.
  double saved[kWords];
  std::memcpy(saved, s, sizeof saved);
  PopValue(ctx);
  int32_t rows = 0, cols = 0;
  double *re = nullptr, *im = nullptr;
  if (int rc = PopMatrix(ctx, &rows, &cols, &re, &im)) return rc;
  double *nre = nullptr, *nim = nullptr;
  if (int rc = PushMatrix(ctx, rows + extra, cols, &nre, &nim)) return rc;
  const size_t old = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  // Rows are stored one after another, so the real part stays put and only the imaginary block
  // moves. Growing 3 x 4 by one row shifts entries 12 to 23 to 16 to 27; the ranges overlap, hence
  // memmove. The added rows hold leftovers until CompleteStep fills them.
  std::memmove(nre + static_cast<size_t>(rows + extra) * cols, nre + old, sizeof(double) * old);
  double* state = nullptr;
  if (int rc = PushMatrix(ctx, 1, kWords, &state, nullptr)) return rc;
  std::memcpy(state, saved, sizeof saved);
  return Bind();
}

// Error of the completed step; an accepted step appends Refine output
// points and moves on.
int Ode::CompleteStep(bool* accepted) {
  const int32_t m = tab.m;
  const double h = s[kH];
  // Equals AbsTol / RelTol, the size below which the error is judged absolutely. With 1e-6 / 1e-3
  // = 1e-3, a component of size 1e-5 is scaled by 1e-3, so err < 1e-3 means an error below 1e-6.
  const double threshold = s[kThreshold];
  double err = 0;
  if (s[kNormControl] != 0) {
    double ke = 0, yn = 0;
    for (int32_t i = 0; i < n; ++i) {
      Complex sum = 0;
      for (int32_t j = 1; j <= m + 2; ++j) sum += tab.e(j) * K(i, j);
      // std::norm is the squared magnitude, so the roots are taken once, after the sums.
      ke += std::norm(sum);
      yn += std::norm(Complex(ynew.re[i], ynew.im[i]));
    }
    err = h * std::sqrt(ke) / std::max(std::sqrt(yn), threshold);
  } else {
    // Without NormControl each component is measured against its own size and the worst one
    // counts.
    for (int32_t i = 0; i < n; ++i) {
      Complex sum = 0;
      for (int32_t j = 1; j <= m + 2; ++j) sum += tab.e(j) * K(i, j);
      const double scale = std::max(std::abs(Complex(ynew.re[i], ynew.im[i])), threshold);
      err = std::max(err, std::abs(sum) / scale);
    }
    err *= h;
  }
  *accepted = err < s[kRelTol];
  if (!*accepted) {
    s[kFailed] += 1;
  } else {
    s[kSuccessful] += 1;
    const int32_t refine = static_cast<int32_t>(s[kRefine]);
    const int32_t first = buf.rows;
    // This binds all pointers again, so row addresses are computed only after it; first still
    // holds the old row count, where the new rows begin.
    if (int rc = GrowBuffer(refine)) return rc;
    const int32_t cols = n + 1;
    for (int32_t r = 1; r <= refine; ++r) {
      double* row = buf.re + int64_t{first + r - 1} * cols;
      double* rowIm = buf.im + int64_t{first + r - 1} * cols;
      // The points are spread evenly over the step: Refine 4 gives t + h/4, t + h/2, t + 3h/4 and
      // t + h.
      row[0] = s[kT] + r * h / refine;
      rowIm[0] = 0;
      const double theta = double(r) / refine;
      for (int32_t i = 0; i < n; ++i) {
        Complex v(ynew.re[i], ynew.im[i]);
        // Points inside the step come from the interpolation polynomial, which starts at the power
        // theta^1 and so equals y at theta = 0. The last point takes ynew itself, so the stored
        // output matches the state the next step starts from.
        if (r < refine) {
          Complex sum = 0;
          for (int32_t st = 1; st <= m + 2; ++st) {
            double poly = 0, power = 1;
            for (int32_t p = 1; p <= tab.q; ++p) {
              power *= theta;
              poly += tab.bi(st, p) * power;
            }
            sum += K(i, st) * poly;
          }
          v = Complex(y.re[i], y.im[i]) + h * sum;
        }
        row[i + 1] = v.real();
        rowIm[i + 1] = v.imag();
      }
    }
    s[kT] += h;
    // Only after the output points are done, as they still need the old y and K. The derivative at
    // the step's end becomes the first column of the next step, which saves one evaluation. A
    // rejected step leaves both alone and is retried from the same point.
    for (int32_t i = 0; i < n; ++i) {
      y.re[i] = ynew.re[i];
      y.im[i] = ynew.im[i];
      const int64_t first_col = int64_t{i} * k.cols, last_col = first_col + m + 1;
      k.re[first_col] = k.re[last_col];
      k.im[first_col] = k.im[last_col];
    }
  }
  // An error equal to RelTol gives the factor 0.8, a smaller one lets the step grow; the factor
  // stays within 0.5 and 1.6. A zero error is taken apart to avoid a division by zero.
  double f = err == 0 ? 1.6 : 0.8 * std::pow(s[kRelTol] / err, tab.expo);
  f = std::min(1.6, std::max(0.5, f));
  double hn = f * h;
  const double floor = (s[kT] + 1) * 3.552713678800501e-15;  // (t + 1) 2^-48
  if (hn > s[kMaxStep]) hn = s[kMaxStep];
  else if (hn < floor) hn = floor;
  s[kH] = hn;
  return kOk;
}

int Ode::NextStep() {
  const double tend = TEnd();
  const double t = s[kT];
  const bool before = t < tend * (1 - 10 * kOdeEps);
  // MinStep is compared before the step is cut to the span, so a short last step is not taken for
  // a violation. At t = 0.95 with h = 0.1 and tend = 1, h becomes 0.05.
  if (s[kH] >= s[kMinStep] && before) {
    if (t + s[kH] > tend) s[kH] = tend - t;
    return EvaluateStage(1);
  }
  // A step size below MinStep ends the solve without an error code; the points found so far are
  // returned.
  return Finish(before ? 'm' : 'e');
}

int Ode::Finish(char reason) {
  if (s[kStats] != 0) {
    const struct {
      const char* text;
      double value;
    } counts[] = {{"Number of function evaluations: ", s[kEvaluations]},
                  {"Successful steps: ", s[kSuccessful]},
                  {"Failed steps (error too large): ", s[kFailed]}};
    for (const auto& c : counts) {
      if (int rc = TraceLine(ctx).Text(c.text).Number(c.value).End()) return rc;
    }
    const char* why = reason == 'e'   ? "Time span end reached"
                      : reason == 's' ? "Integration stopped by output function"
                                      : "Error too large (MinStep violation)";
    if (int rc = TraceLine(ctx).Text(why).End()) return rc;
  }
  const int32_t points = buf.rows;
  const bool complex = IsComplex();
  int32_t results = 0;
  // Results are pushed last one first, so that t ends up on top. The third and later ones belong
  // to events, which this path does not have, and are empty.
  for (int r = 3; r <= nargout; ++r, ++results) {
    if (int rc = PushEmpty(ctx)) return rc;
  }
  if (nargout >= 2) {
    double *re = nullptr, *im = nullptr;
    if (int rc = PushMatrix(ctx, points, n, &re, complex ? &im : nullptr)) return rc;
    for (int32_t p = 0; p < points; ++p) {
      for (int32_t i = 0; i < n; ++i) {
        // Each buffer row has n + 1 entries; the + 1 skips the time in front.
        re[int64_t{p} * n + i] = buf.re[int64_t{p} * (n + 1) + i + 1];
        if (im != nullptr) im[int64_t{p} * n + i] = buf.im[int64_t{p} * (n + 1) + i + 1];
      }
    }
    ++results;
  }
  if (nargout >= 1) {
    double* re = nullptr;
    if (int rc = PushMatrix(ctx, points, 1, &re, nullptr)) return rc;
    for (int32_t p = 0; p < points; ++p) re[p] = buf.re[int64_t{p} * (n + 1)];
    ++results;
  }
  // Comes last because the results above were copied out of the buffer, which is removed here
  // along with the inputs.
  DropValues(ctx, results, inputs + kKept);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// Carries on after a callback: it finishes the phase named in the state and starts the next call,
// or ends the solve.
int Ode::Advance() {
  if (s[kPhase] == kPhaseOutput) {
    // A true result of the output function stops the integration, with the points up to now as the
    // output.
    uint8_t stop = 0;
    if (int rc = PopBool(ctx, &stop)) return rc;
    PopValue(ctx);  // the output function
    above = 0;
    if (int rc = Bind()) return rc;
    return stop != 0 ? Finish('s') : NextStep();
  }
  if (int rc = StoreDerivative()) return rc;
  const int32_t m = tab.m;
  const int32_t phase = static_cast<int32_t>(s[kPhase]);
  // Phases 0 to m - 1 each lead to the next stage; the derivative at the start of a step thus goes
  // straight on to stage 1.
  if (phase < m) return EvaluateStage(phase + 1);
  if (phase == m) {
    // With phase m all m + 1 columns that b weighs are known, so the new value can be formed. The
    // derivative there is still needed, both for the error estimate and as the first column of the
    // next step.
    const double h = s[kH];
    for (int32_t i = 0; i < n; ++i) {
      Complex sum = 0;
      for (int32_t j = 1; j <= m + 1; ++j) sum += tab.b(j) * K(i, j);
      const Complex v = Complex(y.re[i], y.im[i]) + h * sum;
      ynew.re[i] = v.real();
      ynew.im[i] = v.imag();
    }
    return Evaluate(m + 1, s[kT] + h, [&](int32_t i) { return Complex(ynew.re[i], ynew.im[i]); });
  }
  if (phase != m + 1) return kErrIllegal;
  bool accepted = false;
  // Remembered so that the rows added by an accepted step can be handed to the output function.
  const int32_t before = buf.rows;
  if (int rc = CompleteStep(&accepted)) return rc;
  // A rejected step adds no rows, so the output function is not called for it.
  if (accepted && HasOptions()) {
    if (int rc = PushOption(ctx, InputDepth(4), "OutputFcn", kOdeOptionTable)) return rc;
    int32_t fr = 0, fc = 0;
    double *fre = nullptr, *fim = nullptr;
    // GetMatrix fails for a value that is not a matrix, such as a function; only an empty matrix
    // means that no output function was given.
    const bool none = GetMatrix(ctx, 0, &fr, &fc, &fre, &fim) == kOk && fr * fc == 0;
    if (none) {
      PopValue(ctx);
    } else {
      // OutputFcn(PreArg{:}, tnew, ynew): the new rows of the buffer.
      above = 1;
      // Tells the next entry that the result is a stop flag and not a derivative.
      s[kPhase] = kPhaseOutput;
      int32_t pre = 0;
      if (int rc = PushPreArg(0, &pre)) return rc;
      const int32_t refine = buf.rows - before;
      double* tr = nullptr;
      if (int rc = PushMatrix(ctx, 1, refine, &tr, nullptr)) return rc;
      double *yr = nullptr, *yi = nullptr;
      if (int rc = PushMatrix(ctx, refine, n, &yr, IsComplex() ? &yi : nullptr)) return rc;
      for (int32_t r = 0; r < refine; ++r) {
        const int64_t row = int64_t{before + r} * (n + 1);
        tr[r] = buf.re[row];
        for (int32_t i = 0; i < n; ++i) {
          yr[int64_t{r} * n + i] = buf.re[row + 1 + i];
          if (yi != nullptr) yi[int64_t{r} * n + i] = buf.im[row + 1 + i];
        }
      }
      // The output function lies right under its arguments and is still there on return, where
      // Advance pops it after the flag.
      return CallFunctionValue(ctx, pre + 2, pre + 2, 1, true);
    }
  }
  return NextStep();
}

int FirstEntry(EngineContext* ctx, int32_t nargin, int nargout, const OdeTableau& tab) {
  int32_t n = nargin;
  // Folding may change the number of inputs, so the depths from here on are computed from n and
  // not from nargin.
  if (int rc = FoldSolverOptions(ctx, &n, kLeading, kOdeOptionTable)) return rc;
  const bool options = n > kLeading;
  if (options) {
    const int32_t at = n - 4;
    bool past = false;
    if (int rc = GetOptionBool(ctx, at, "Past", kOdeOptionTable, false, &past)) return rc;
    bool events = past;
    for (const char* name : {"Events", "EventTime"}) {
      if (int rc = PushOption(ctx, at, name, kOdeOptionTable)) return rc;
      int32_t r = 0, c = 0;
      double *re = nullptr, *im = nullptr;
      // A function value makes GetMatrix fail and so counts as set, like a non-empty matrix.
      // Either one sends the solve to the event path.
      if (GetMatrix(ctx, 0, &r, &c, &re, &im) != kOk || r * c != 0) events = true;
      PopValue(ctx);
    }
    if (events) return EnterOdeEventSolver(ctx, n, nargout, tab);
  }
  int32_t tr = 0, tc = 0;
  double *tspan = nullptr, *tim = nullptr;
  if (int rc = GetMatrix(ctx, n - 2, &tr, &tc, &tspan, &tim)) return rc;
  if (int64_t{tr} * tc != 2) return kErrBadSize;
  const double t0 = tspan[0], tend = tspan[1];
  // Written with a negation so that a NaN in the span also ends up here.
  if (!(tend > t0)) {
    // An empty or backward span: t0 and tspan, nothing integrated.
    const double span[2] = {t0, tend};
    // tspan points into the inputs, so its two values had to be copied before this.
    DropValues(ctx, 0, n);
    if (nargout < 0) return PushVoid(ctx);
    for (int r = 3; r <= nargout; ++r) {
      if (int rc = PushEmpty(ctx)) return rc;
    }
    if (nargout >= 2) {
      double* re = nullptr;
      if (int rc = PushMatrix(ctx, 1, 2, &re, nullptr)) return rc;
      re[0] = span[0];
      re[1] = span[1];
    }
    return nargout >= 1 ? PushReal(ctx, span[0]) : kOk;
  }
  int32_t rows = 0, cols = 0;
  double *y0 = nullptr, *y0im = nullptr;
  if (int rc = GetMatrix(ctx, n - 3, &rows, &cols, &y0, &y0im)) return rc;
  if (cols != 1) return kErrNonColumnVector;

  // Working values, deepest first, then the state.
  const double d = tend - t0;
  Mat e1, e2, y, ynew, k, buf;
  // The push order fixes the depths used by Depth and Bind: this first empty matrix ends up at
  // depth 6 and the state, pushed last, at 0. It must not change without them.
  if (int rc = PushMat(ctx, 0, 0, &e1)) return rc;
  if (int rc = PushMat(ctx, 0, 0, &e2)) return rc;
  if (int rc = PushMat(ctx, rows, 1, &y)) return rc;
  // Fetched again because three values now lie above the inputs, hence the + 3.
  if (int rc = GetMatrix(ctx, n - 3 + 3, &rows, &cols, &y0, &y0im)) return rc;
  for (int32_t i = 0; i < rows; ++i) {
    y.re[i] = y0[i];
    y.im[i] = y0im != nullptr ? y0im[i] : 0;
  }
  if (int rc = PushMat(ctx, rows, 1, &ynew)) return rc;
  if (int rc = PushMat(ctx, rows, tab.m + 2, &k)) return rc;
  // The buffer starts with a single row, the initial point, so the output includes t0 and y0.
  if (int rc = PushMat(ctx, 1, rows + 1, &buf)) return rc;
  buf.re[0] = t0;
  for (int32_t i = 0; i < rows; ++i) {
    buf.re[i + 1] = y.re[i];
    buf.im[i + 1] = y.im[i];
  }
  double* s = nullptr;
  if (int rc = PushSolverState(ctx, kWords, &s)) return rc;
  s[kInputs] = n;
  s[kT] = t0;
  // The default steps follow from the span: a length of 10 gives an initial step of 1e-4, a
  // MinStep of 1e-5 and a MaxStep of 1.
  s[kH] = d / 1e5;
  s[kComplex] = y0im != nullptr ? 1 : 0;
  s[kRelTol] = 1e-3;
  s[kMinStep] = d / 1e6;
  s[kMaxStep] = d / 10;
  s[kRefine] = tab.default_refine;
  double absTol = 1e-6;
  if (options) {
    // The options now lie kKept values deeper than when the events were checked.
    const int32_t at = (n - 4) + kKept;
    const OptionEntry* t = kOdeOptionTable;
    double relTol = 1e-3, norm = 0, minStep = d / 1e6, maxStep = d / 10, initial = d / 1e5;
    double refine = tab.default_refine, stats = 0;
    if (int rc = GetOptionReal(ctx, at, "RelTol", t, relTol, &relTol)) return rc;
    if (int rc = GetOptionReal(ctx, at, "AbsTol", t, absTol, &absTol)) return rc;
    if (int rc = GetOptionReal(ctx, at, "NormControl", t, norm, &norm)) return rc;
    if (int rc = GetOptionReal(ctx, at, "MinStep", t, minStep, &minStep)) return rc;
    if (int rc = GetOptionReal(ctx, at, "MaxStep", t, maxStep, &maxStep)) return rc;
    if (int rc = GetOptionReal(ctx, at, "InitialStep", t, initial, &initial)) return rc;
    if (int rc = GetOptionReal(ctx, at, "Refine", t, refine, &refine)) return rc;
    if (int rc = GetOptionReal(ctx, at, "Stats", t, stats, &stats)) return rc;
    s[kEventsFlag] = 0;  // the direct path runs only without Events
    relTol = std::max(relTol, kOdeEps);
    absTol = std::max(absTol, kOdeEps);
    // MinStep is settled first because the next two lines raise MaxStep and InitialStep to it:
    // MinStep 0.1 with MaxStep 0.01 leaves both at 0.1.
    minStep = std::max(minStep, kOdeEps);
    maxStep = std::max(maxStep, minStep);
    initial = std::max(initial, minStep);
    // Limited to 1 .. kMaxRefine and cut to a whole number: 0 becomes 1 and 2.7 becomes 2.
    refine = std::trunc(std::min(std::max(refine, 1.0), double(kMaxRefine)));
    s[kRelTol] = relTol;
    s[kNormControl] = norm != 0 ? 1 : 0;
    s[kMinStep] = minStep;
    s[kMaxStep] = maxStep;
    s[kH] = initial;
    s[kRefine] = refine;
    s[kStats] = stats != 0 ? 1 : 0;
  }
  // Computed after the options, with a RelTol that is at least kOdeEps, so the divisor is not
  // zero.
  s[kThreshold] = absTol / s[kRelTol];
  Ode ode{ctx, tab, nargout};
  if (int rc = ode.Bind()) return rc;
  return ode.Evaluate(0, t0, [&](int32_t i) { return Complex(ode.y.re[i], ode.y.im[i]); });
}

}  // namespace

int BuiltinOde(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  OdeTableau tab;
  if (!FindOdeTableau(selector, &tab)) return kErrIllegal;
  // A count of zero or more is the first call. A re-entry passes the complement of its result
  // count, so nargin = -2 means one result.
  if (nargin >= 0) return FirstEntry(ctx, nargin, nargout, tab);
  // Asked before anything is bound, since Bind expects the direct path's layout on the stack.
  if (IsOdeEventSolverReturn(ctx, ~nargin)) return FinishOdeEventSolver(ctx, ~nargin, nargout);
  Ode ode{ctx, tab, nargout};
  ode.above = 2;  // the result and the value under it
  if (int rc = ode.Bind()) return rc;
  return ode.Advance();
}

}  // namespace kvx
