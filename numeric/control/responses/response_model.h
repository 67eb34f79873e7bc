// What the response plot commands hand to the response engines: the linear
// model, the surface the curves are drawn on (curve styles and the
// subplot's scale, supplied by the plotting layer above), and the function
// type of the engines.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace kvx {

// A transfer function (form 0: coefficients highest power first, leading
// zeros removed) or a state-space model (form 1: matrices row by row, d may
// be null for a zero D).
struct ResponseModel {
  enum Form : int32_t { kTransferFunction = 0, kStateSpace = 1 };
  int32_t form = kTransferFunction;
  const double* num = nullptr;
  const double* den = nullptr;
  int32_t num_degree = 0, den_degree = 0;
  const double* a = nullptr;  // n x n
  const double* b = nullptr;  // n x nu
  const double* c = nullptr;  // ny x n
  const double* d = nullptr;  // ny x nu
  int32_t n = 0, nu = 0, ny = 0;
};

// The subplot a response is drawn into: the style of each curve of one
// engine call and the scale the curves follow. The plotting layer
// implements it over its style records and scale objects.
class ResponseCanvas {
 public:
  virtual ~ResponseCanvas() = default;
  // Bit 0 (logarithmic x) of the scale-type flags.
  virtual bool LogX() const = 0;
  // The visible x range when the x limits were set by the scale command or
  // fixed by a zoom or drag; false while they are automatic.
  virtual bool FixedXRange(double* lo, double* hi) const = 0;
  // The visible y range when the y limits are fixed; false while automatic.
  virtual bool FixedYRange(double* lo, double* hi) const = 0;
  // Width of the current x limits, and the pixels per data unit of each
  // axis (per natural-log unit on logarithmic axes).
  virtual double XLimitSpan() const = 0;
  virtual double XPixelFactor() const = 0;
  virtual double YPixelFactor() const = 0;
  // Bits 0x12 of the scale-type flags: a logarithmic or dB y axis.
  virtual bool LogY() const = 0;
  // Writes the full style (cells 4 to 11) of curve k into its element, or
  // its short form (cells 4 to 7).
  virtual void StoreStyle(double* element, int64_t curve) const = 0;
  virtual void StoreShortStyle(double* element, int64_t curve) const = 0;
  // The visible x or y range once the axis has limits (automatic or
  // fixed); false while it has none.
  virtual bool VisibleXRange(double* lo, double* hi) const = 0;
  virtual bool VisibleYRange(double* lo, double* hi) const = 0;
  // Whether curve k's style has stems to the axis.
  virtual bool Stems(int64_t curve) const = 0;
  // Whether curve k is drawn as a staircase, and whether it has no line
  // (markers only): discrete-time responses lay their samples out by these.
  virtual bool Stairs(int64_t curve) const = 0;
  virtual bool NoLine(int64_t curve) const = 0;
  // Widens the automatic limits to n points; x or y may be null.
  virtual void ExtendLimits(const double* x, const double* y, int32_t n) = 0;
  // Widens the automatic y limits to the origin.
  virtual void IncludeOriginY() = 0;
};

// The display list an engine appends to: cells [0, *used) are taken, the
// rest up to capacity is free (and the engines' work area).
struct ResponseList {
  double* cells = nullptr;
  int32_t capacity = 0;
  int32_t* used = nullptr;
};

// Everything but the list and the model: the discrete flag and sample time
// (1 for continuous time), the depth of the options structure (-1 for
// none), an explicit frequency vector (null and 0 for none), the element id
// and the model's number within its command (copied into every curve), and
// the canvas (null when the command runs outside a subplot).
struct ResponseRequest {
  bool discrete = false;
  double ts = 1;
  int32_t options_depth = -1;
  const double* frequencies = nullptr;
  int32_t frequency_count = 0;
  double id = -1;
  double index = 1;
  ResponseCanvas* canvas = nullptr;
  // When set, gains a count of the engine's work: the points a Nyquist or
  // Nichols trace evaluates, the root solves of a root locus (for tests).
  int64_t* work = nullptr;
};

// An engine: with nargout below 1 it appends the curves (pushing the void
// marker for a negative nargout); with outputs it pushes the results.
using ResponseCallback = int (*)(EngineContext* ctx, int nargout, const ResponseList& list,
                                 const ResponseModel& model, const ResponseRequest& request);

}  // namespace kvx
