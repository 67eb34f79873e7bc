/*
 * Handles the ode45 and ode23 calls that ask for events or past values by running a solver written
 * in KVX in place of the C++ stepping. EnterOdeEventSolver lays a marker, the compiled solver and
 * nine coefficient values under the caller's inputs and starts the call. When the engine comes
 * back, IsOdeEventSolverReturn recognises that layout, and FinishOdeEventSolver removes the two
 * values left under the results. The stack carries the solve from one entry to the next, so the
 * marker must stay directly under the function value for the return to be recognised.
 */
#include "numeric/analysis/ode/ode_event_solver.h"

#include <cstring>
#include <initializer_list>

#include "engine/compiler/command_text.h"
#include "engine/core/engine_services.h"
#include "engine/core/error_codes.h"
#include "engine/core/function_block.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "engine/interp/function_values.h"
#include "engine/interp/name_resolution.h"

namespace kvx {

// Each pass takes one trial step: a time event inside it first shortens h, the stages run, and the
// error test decides. A state event is a sign change of an event value in the wanted direction;
// the step is retried shorter until h is at most 2 * minstep, then bisection on the interpolant
// pins the time. In ie, time events are negative row numbers and state events positive ones. A
// table row [0.5, 0] at t = 0.7 gives next = 0.7 + 0.5 - 0.2 = 1.0. The parameters up to BI match
// the pushes in EnterOdeEventSolver one for one.
const char kOdeEventSolverSource[] = R"kvx(
function [t, y, te, ye, ie] = OdeEventSolver(m, q, expo, refine, c, b, e, A, BI, fun, tspan, y0, options, varargin)
  % Event-capable path of ode45 and ode23: time events, located state
  % events, OnEvent, Past and the output struct.
  t0 = tspan(1);
  tend = tspan(2);
  D = tend - t0;
  h = D / (100 * 1000);
  reltol = 1 / 1000;
  abstol = 1 / (1000 * 1000);
  minstep = D / (1000 * 1000);
  maxstep = D / 10;
  past = false;
  stats = false;
  normcontrol = false;
  events = [];
  eventtime = [];
  onevent = [];
  outputfcn = [];
  prearg = {};
  try, reltol = options.RelTol; catch, end
  try, abstol = options.AbsTol; catch, end
  try, normcontrol = options.NormControl; catch, end
  try, stats = options.Stats; catch, end
  try, events = options.Events; catch, end
  try, eventtime = options.EventTime; catch, end
  try, onevent = options.OnEvent; catch, end
  try, outputfcn = options.OutputFcn; catch, end
  try, prearg = options.PreArg; catch, end
  try, if ~isempty(options.MinStep), minstep = options.MinStep; end, catch, end
  try, if ~isempty(options.MaxStep), maxstep = options.MaxStep; end, catch, end
  try, if ~isempty(options.InitialStep), h = options.InitialStep; end, catch, end
  try, if ~isempty(options.Refine), refine = options.Refine; end, catch, end
  try, if ~isempty(options.Past), past = options.Past; end, catch, end
  timetable = isnumeric(eventtime) && ~isempty(eventtime);
  if timetable && size(eventtime, 2) == 1
    eventtime = [eventtime, zeros(size(eventtime, 1), 1)];
  end
  hasfun = ~(isnumeric(fun) && isempty(fun));
  hasevents = ~(isnumeric(events) && isempty(events));
  hastime = ~(isnumeric(eventtime) && isempty(eventtime));
  hasonevent = ~(isnumeric(onevent) && isempty(onevent));
  hasoutput = ~(isnumeric(outputfcn) && isempty(outputfcn));
  reltol = max(reltol, eps);
  abstol = max(abstol, eps);
  minstep = max(minstep, eps);
  if ~hasfun && ~hasevents
    maxstep = 1e9;
    h = 1e9;
  else
    maxstep = max(maxstep, minstep);
    h = max(h, minstep);
  end
  if timetable
    maxstep = min(maxstep, min(eventtime(:, 1)));
  end
  refine = max(1, round(refine));
  threshold = abstol / reltol;
  h0 = h;
  nfev = 0;
  nsucc = 0;
  nfail = 0;
  te = [];
  ye = [];
  ie = [];
  record = nargout >= 1 || past;
  recordevents = nargout >= 1 && nargout ~= 2;
  tout = [];
  yout = [];
  % The past arguments of every call: none, or the output points so far.
  pastargs = {};
  noargs = {};
  if past
    pastargs = {[], []};
    noargs = {[], []};
  end
  outputinit = false;
  if hasoutput
    na = nargin(outputfcn);
    outputinit = na < 0 || na > numel(prearg) + 2;
  end
  if outputinit
    feval(outputfcn, prearg{:}, [], [], noargs{:}, 'init');
  end
  y = y0(:);
  t = t0;
  n = 0;
  if hasfun
    f = feval(fun, prearg{:}, t, y, pastargs{:}, varargin{:});
    if ~isnumeric(f)
      error('KVX:wrongType', 'ODE state derivative is not numeric');
    end
    if ndims(f) ~= 2 || size(f, 2) ~= 1 || size(f, 1) > numel(y)
      error('KVX:badSize', 'ODE state derivative is not a column vector');
    end
    nfev = 1;
    n = numel(f);
    K = [f, zeros(n, m + 1)];
  else
    refine = 1;
    K = zeros(0, m + 2);
  end
  nd = numel(y) - n;
  if record
    tout = t0;
    yout = y.';
  end
  if past
    pastargs = {tout, yout};
  end
  vold = [];
  told = t;
  running = tend > t0;
  while running
    % Time events in (t, t + h]: the earliest shortens the step.
    index = 0;
    if hastime
      if timetable
        next = t + eventtime(:, 1) - mod(t - eventtime(:, 2), eventtime(:, 1));
        ahead = eventtime(:, 2) > t;
        next(ahead) = eventtime(ahead, 2);
      else
        next = feval(eventtime, prearg{:}, t, y, pastargs{:}, varargin{:});
        if ~isnumeric(next)
          error('KVX:wrongType', 'ODE EventTime result is not numeric');
        end
        if ~isempty(next) && (ndims(next) ~= 2 || size(next, 2) ~= 1)
          error('KVX:badSize', 'ODE EventTime result is not a column vector');
        end
      end
      next(~(next > t & next <= t + h)) = Inf;
      [tnext, row] = min(next);
      if ~isempty(tnext) && tnext < Inf
        h = tnext - t;
        index = -row;
        vold = [];
      end
    end
    % Stages; the last one is at (t + h, ynew).
    ynew = y;
    for i = 1:m + 1
      if n == 0
        break;
      end
      if i <= m
        ti = t + c(i) * h;
        yi = [y(1:n) + K(:, 1:i) * A(1:i, i) * h; y(n + 1:end)];
      else
        ynew(1:n) = y(1:n) + K(:, 1:m + 1) * b * h;
        ti = t + h;
        yi = ynew;
      end
      f = feval(fun, prearg{:}, ti, yi, pastargs{:}, varargin{:});
      if ~isnumeric(f)
        error('KVX:wrongType', 'ODE state derivative is not numeric');
      end
      if ndims(f) ~= 2 || size(f, 2) ~= 1
        error('KVX:badSize', 'ODE state derivative is not a column vector');
      end
      if numel(f) ~= n
        error('KVX:incompSize', 'ODE state derivative has not always the same length');
      end
      K(:, i + 1) = f;
    end
    if n > 0
      nfev = nfev + m + 1;
      % The same norm as the direct path, so both take the same steps.
      if normcontrol
        err = h * sqrt(sum(abs(K * e) .^ 2)) / max(sqrt(sum(abs(ynew(1:n)) .^ 2)), threshold);
      else
        err = h * max(abs(K * e) ./ max(abs(ynew(1:n)), threshold));
      end
    else
      err = 0;
    end
    % Events at the step's end; a crossing rejects a step longer than
    % 2 * MinStep, so the step closes in on the event first.
    crossing = [];
    if err < reltol && hasevents
      [vnew, vterm, vdir] = feval(events, prearg{:}, t + h, ynew, pastargs{:}, varargin{:});
      if ~(isnumeric(vnew) || islogical(vnew)) || ~(isnumeric(vterm) || islogical(vterm)) || ~(isnumeric(vdir) || islogical(vdir))
        error('KVX:badType', 'ODE Events function result has bad type');
      end
      if size(vnew, 2) ~= 1 || ~isequal(size(vterm), size(vnew)) || ~isequal(size(vdir), size(vnew)) || (~isempty(vold) && ~isequal(size(vold), size(vnew)))
        error('KVX:incompSize', 'ODE Events function result sizes are incompatible');
      end
      if ~isempty(vold)
        crossing = vnew .* vold <= 0 & vdir .* vnew >= 0;
        if any(crossing) && h > 2 * minstep
          err = reltol;
        end
      end
    end
    if err < reltol
      theta = 1;
      if hasevents
        if any(crossing)
          tc = (vnew * told - vold * (t + h)) ./ (vnew - vold);
          tc(~crossing) = Inf;
          [tmin, k] = min(tc);
          lo = told;
          hi = t + h;
          while hi - lo > minstep
            mid = (lo + hi) / 2;
            s = (mid - t) / h;
            ym = [y(1:n) + h * K * (BI * (s .^ (1:q)).'); y(n + 1:end)];
            vm = feval(events, prearg{:}, mid, ym, pastargs{:}, varargin{:});
            if vm(k) * vnew(k) < 0
              lo = mid;
            else
              hi = mid;
            end
          end
          tstate = (lo + hi) / 2;
          if index == 0 || tstate < t + h
            theta = (tstate - t) / h;
            index = k;
          end
        else
          vold = vnew;
          told = t + h;
        end
      end
      if index ~= 0
        tevent = t + theta * h;
      else
        tevent = t + h;
      end
      % Output points of the step, up to the event when there is one.
      tpoints = t + theta * h * (1:refine).' / refine;
      ypoints = zeros(refine, numel(y));
      for i = 1:refine
        s = theta * i / refine;
        if index == 0 && i == refine
          ypoints(i, :) = ynew.';
        else
          ypoints(i, :) = [y(1:n) + h * K * (BI * (s .^ (1:q)).'); y(n + 1:end)].';
        end
      end
      ystate = ypoints(end, :).';
      if index ~= 0
        if recordevents
          te = [te; tevent];
          ye = [ye; ystate.'];
          ie = [ie; index];
        end
        if hasonevent
          ychanged = feval(onevent, prearg{:}, tevent, ystate, pastargs{:}, index, varargin{:});
          if ~isempty(ychanged)
            if numel(ychanged) == numel(y)
              ystate = ychanged(:);
            elseif numel(ychanged) == nd
              ystate(n + 1:end) = ychanged(:);
            else
              error('KVX:badSize', 'Bad size for result of onEvent function');
            end
            tpoints = [tpoints; tevent];
            ypoints = [ypoints; ystate.'];
          end
        end
        if index > 0 && vterm(index)
          break;
        end
        if index > 0
          % The event values just after the event, the fired one negated.
          if hasonevent
            vafter = feval(events, prearg{:}, tevent, ystate, pastargs{:}, varargin{:});
          else
            vafter = vold + (vnew - vold) * (tevent - told) / (t + h - told);
          end
          flipped = sign(vafter) ~= sign(vold) | vafter == 0;
          vafter(flipped) = eps * sign(vold(flipped));
          vafter(index) = -vafter(index);
          vold = vafter;
          told = tevent;
        else
          vold = [];
        end
        if n > 0
          f = feval(fun, prearg{:}, tevent * (1 + eps), ystate, pastargs{:}, varargin{:});
          nfev = nfev + 1;
          K(:, m + 2) = f;
        end
      end
      nsucc = nsucc + 1;
      if hasoutput
        feval(outputfcn, prearg{:}, tpoints, ypoints, pastargs{:});
      end
      if record
        tout = [tout; tpoints];
        yout = [yout; ypoints];
      end
      if past
        pastargs = {tout, yout};
      end
      t = tevent;
      y = ystate;
      if n > 0
        K(:, 1) = K(:, m + 2);
      end
    else
      nfail = nfail + 1;
    end
    if err < reltol && index ~= 0
      h = h0;
    else
      if err == 0
        h = h * 1.6;
      else
        h = h * max(min(0.8 * (reltol / err) ^ expo, 1.6), 0.5);
      end
      h = max(min(h, maxstep), 16 * eps * (t + 1));
    end
    if h < minstep || t >= tend * (1 - 10 * eps)
      running = false;
    elseif t + h > tend
      h = tend - t;
    end
  end
  if stats
    fprintf(2, 'Number of function evaluations: %d\n', nfev);
    fprintf(2, 'Successful steps: %d\n', nsucc);
    fprintf(2, 'Failed steps: %d\n', nfail);
  end
  if outputinit
    feval(outputfcn, prearg{:}, [], [], noargs{:}, 'done');
  end
  if nargout == 1
    result = struct();
    result.t = tout;
    result.y = yout;
    if hasevents || hastime
      result.te = te;
      result.ye = ye;
      result.ie = ie;
    end
    t = result;
  else
    t = tout;
    y = yout;
  end
endfunction
)kvx";

namespace {

// Lies under the solver's function value while it runs: no value of the
// direct path sits there (its state block is 1 x 18).
constexpr double kEventPathMarker = -38116.5;

// The named memory block that keeps the compiled solver in a context.
constexpr char kSolverBlockName[] = "!KVX ode event solver";

// Pushes the solver's function value. It is compiled on first use in a
// context and kept in a named memory block, from which later calls copy it;
// each copy takes the sandbox state of the running code, as an inline
// function made there would.
int PushEventSolver(EngineContext* ctx) {
  void* kept = nullptr;
  uint64_t bytes = 0;
  // A block of zero bytes counts as no block, so the source is compiled again.
  if (FindNamedMemoryBlock(ctx, kSolverBlockName, &kept, &bytes) && bytes > 0) {
    uint8_t* data = nullptr;
    if (int rc = PushBlock(ctx, kBlockInlineFunction, static_cast<int64_t>(bytes), &data)) return rc;
    // Looked up again after the push rather than reused, so the copy reads from the block's
    // present address. A block that is gone by now is an internal error.
    if (!FindNamedMemoryBlock(ctx, kSolverBlockName, &kept, &bytes)) return kErrIllegal;
    std::memcpy(data, kept, bytes);
    // The 16-bit words of the block start at byte 2, hence data + 2. Only the pushed copy is
    // changed; the kept block stays as it was compiled.
    SandboxNewFunctionBlock(ctx, reinterpret_cast<uint16_t*>(data + 2));
    return kOk;
  }
  // sizeof counts the literal's closing zero byte, which is not part of the text, hence the - 1.
  if (int rc = CompileInlineDefinition(ctx, kOdeEventSolverSource,
                                       static_cast<int32_t>(sizeof kOdeEventSolverSource - 1), 0))
    return rc;
  // Code compiled in a sandbox carries its flag: that copy is not kept.
  uint16_t flags = 0;
  // The flags are the 16-bit word at index kBlockFlagsWord, counted from byte 2 of the value.
  // memcpy reads them without any demand on alignment.
  std::memcpy(&flags, ValueBytes(ctx, 0) + 2 + 2 * kBlockFlagsWord, sizeof flags);
  // The function just compiled still serves this call from the stack; it is only left out of the
  // named block.
  if ((flags & kBlockSandboxed) != 0) return kOk;
  // Descriptor sizes count units of 8 bytes, so a size of 100 stands for 800 bytes to keep.
  bytes = 8 * uint64_t{ReadDescriptor(ctx, 0).size};
  // Without room for the block the next call compiles again.
  if (GetNamedMemoryBlock(ctx, kSolverBlockName, bytes, &kept) == kOk)
    std::memcpy(kept, ValueBytes(ctx, 0), bytes);
  // Every successful path leaves exactly one new value, the function, on top; the depths in
  // EnterOdeEventSolver rely on that.
  return kOk;
}

// Pushes a rows x cols real matrix (stored row by row) filled by at(r, c),
// 1-based.
template <typename At>
int PushFilled(EngineContext* ctx, int32_t rows, int32_t cols, At at) {
  // Points into the pushed value itself, so the loop below fills the matrix in place.
  double* re = nullptr;
  if (int rc = PushMatrix(ctx, rows, cols, &re, nullptr)) return rc;
  // Element (r, c) goes to index (r - 1) * cols + (c - 1): in a 2 x 3 matrix, (2, 1) lands at
  // index 3. The 64-bit factor keeps the product from overflowing 32 bits.
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) re[int64_t{r - 1} * cols + (c - 1)] = at(r, c);
  return kOk;
}

}  // namespace

// Builds the stack from the bottom up as marker, solver, coefficients and inputs, then calls the
// solver with all but the first two as arguments. A failing push returns at once and leaves the
// values pushed so far where they are.
int EnterOdeEventSolver(EngineContext* ctx, int32_t n, int nargout, const OdeTableau& tab) {
  const int32_t m = tab.m, q = tab.q;
  // The marker has to be pushed before the function, because the return check looks for it one
  // value deeper than the function.
  if (int rc = PushReal(ctx, kEventPathMarker)) return rc;
  if (int rc = PushEventSolver(ctx)) return rc;
  // m, q, expo, default Refine, c, b, e, A (A(j, i) = a(i + 1, j)), BI.
  for (double v : {double(m), double(q), tab.expo, tab.default_refine})
    if (int rc = PushReal(ctx, v)) return rc;
  // A row of m values; the solver reads one per stage for the time t + c(i) * h.
  if (int rc = PushFilled(ctx, 1, m, [&](int32_t, int32_t i) { return tab.c(i); })) return rc;
  // A column of m + 1 weights, so that K(:, 1:m + 1) * b in the solver is one slope per component.
  if (int rc = PushFilled(ctx, m + 1, 1, [&](int32_t j, int32_t) { return tab.b(j); })) return rc;
  // The error weights cover all m + 2 derivative columns, including the one taken at the step's
  // end; K * e times h is the error estimate.
  if (int rc = PushFilled(ctx, m + 2, 1, [&](int32_t j, int32_t) { return tab.e(j); })) return rc;
  // Column i of A holds the weights for the point of phase i, the transpose of how tab.a is
  // indexed: A(2, 3) is a(3, 2). Entries with j > i would refer to derivatives not yet computed,
  // so they are zero and the tableau is not asked for them.
  if (int rc = PushFilled(ctx, m, m, [&](int32_t j, int32_t i) { return j <= i ? tab.a(i, j) : 0.0; }))
    return rc;
  // One row per derivative column and one column per power, so BI times the powers s, s^2, ... s^q
  // weighs the columns of K for a point at fraction s of the step.
  if (int rc = PushFilled(ctx, m + 2, q, [&](int32_t s, int32_t p) { return tab.bi(s, p); })) return rc;
  // Four scalars from the loop and five matrices. A coefficient added or removed above must change
  // this count and the solver's parameter list too, or the rotation and the function's depth no
  // longer fit.
  constexpr int32_t kCoefficients = 9;
  // The inputs go above the marker, the function value and the coefficients.
  RotateValues(ctx, n + kCoefficients + 2, n);
  // With 4 inputs there are 4 + 9 = 13 arguments, and the function lies at depth 13, right under
  // them. A negative nargout asks the solver for zero results; FinishOdeEventSolver then supplies
  // the void value.
  return CallFunctionValue(ctx, n + kCoefficients, n + kCoefficients, nargout < 0 ? 0 : nargout, true);
}

// Only inspects the two values under the results and changes nothing, so BuiltinOde can ask before
// it knows which path is returning.
bool IsOdeEventSolverReturn(EngineContext* ctx, int32_t count) {
  // Two values beyond the results must exist, or the reads at depths count and count + 1 would go
  // below the start of the stack.
  if (count < 0 || ctx->descriptor_top < kDescriptorWords * (count + 2)) return false;
  const ValueDescriptor d = ReadDescriptor(ctx, count);
  // Not enough alone: when the direct path returns from an OutputFcn that is an inline function,
  // such a value lies at this depth as well. The value beneath it decides.
  if (!IsBlockValue(d) || d.aux != kBlockInlineFunction) return false;
  int32_t r = 0, c = 0;
  double *re = nullptr, *im = nullptr;
  // In the OutputFcn case the value beneath is the state block, which fails the 1 x 1 test. An
  // exact comparison works because the marker is a constant that is pushed and read back without
  // arithmetic.
  return GetMatrix(ctx, count + 1, &r, &c, &re, &im) == kOk && r == 1 && c == 1 && im == nullptr &&
         re[0] == kEventPathMarker;
}

// Must run only after IsOdeEventSolverReturn has said yes, since it removes the two values under
// the results without looking at them.
int FinishOdeEventSolver(EngineContext* ctx, int32_t count, int nargout) {
  // Takes out the function value and the marker; the results above them stay in order and become
  // those of the built-in.
  DropValues(ctx, count, 2);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kvx
