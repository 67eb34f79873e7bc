/*
 * Turns the inputs of three draw commands into elements of the draw list: lights, surface material
 * and 3-D sensors. Each command checks its arguments, converts them to plain numeric cells and
 * writes them behind an element header through the shared cursor functions. Inputs are dropped
 * only after everything has been written, so on an error they are still on the stack. Material and
 * sensors go through AppendPlainElement, while lights are computed straight into the cursor.
 */
#include "plotting/builtins/lighting_commands.h"

#include <cmath>
#include <cstring>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"

namespace kvx {
namespace {

// Three cells for the direction and three for the colour.
constexpr int64_t kCellsPerLight = 6;
constexpr int64_t kMaterialValues = 5;
// The values a material element takes where the argument gives none.
constexpr double kMaterialDefaults[kMaterialValues] = {0, 0.8, 1, 3, 1};
// The one light of a light element written without angles (radians).
constexpr double kDefaultAzimuth = 4;
// With azimuth 4 this gives the direction (-0.353, -0.409, 0.841), which points above the xy
// plane.
constexpr double kDefaultElevation = 1;

// Any real double array at depth: its values and their count.
int ReadRealValues(EngineContext* ctx, int32_t depth, const double** values, int64_t* count) {
  DimsOut dims;
  dims.count = count;
  double* re = nullptr;
  double* im = nullptr;
  // An array with an imaginary part is refused even though its real part could be read.
  if (GetRealArray(ctx, depth, dims, &re, &im) != kOk || im != nullptr) return kErrWrongType46;
  *values = re;
  return kOk;
}

// Appends one element of the given cells (after the subplot header an
// empty list needs); nothing is written when they do not fit.
int AppendPlainElement(DrawContract* c, int32_t kind, double id, int32_t number,
                       const double* cells, int64_t n) {
  ElementCursor cur;
  if (const int rc = BeginCommandElement(c, kind, id, number, n, &cur); rc != kOk) return rc;
  PutNumbers(&cur, cells, n);
  return FinishElement(&c->list, &cur);
}

// The first character of the text at depth: 'p' or 's', 0 for another
// letter or an empty text.
int SensorType(EngineContext* ctx, int32_t depth) {
  ArrayBlockView text;
  if (!ReadArrayBlock(ctx, depth, &text) || text.kind != kBlockCharArray || text.count < 1) return 0;
  char16_t first = 0;
  // Characters are 16-bit units; copying one by memcpy asks nothing of the alignment or declared
  // type of the element storage.
  std::memcpy(&first, text.elements, sizeof first);
  return first == u'p' || first == u's' ? static_cast<int>(first) : 0;
}

// The cells of one sensor element: type, modifier mask, then the values.
struct SensorCells {
  double cells[2 + 6] = {};
  int64_t count = 0;
};

// The values are the input right after the type, hence one level less deep on the stack. A plane
// needs 6 values and a sphere 3, so the element has 8 or 5 cells; another number is refused before
// the output is touched.
int ReadSensor(EngineContext* ctx, int32_t type_depth, double mask, SensorCells* out) {
  const int type = SensorType(ctx, type_depth);
  if (type == 0) return kErrUnknownOpt;
  const double* v = nullptr;
  int64_t n = 0;
  if (const int rc = ReadRealValues(ctx, type_depth - 1, &v, &n); rc != kOk) return rc;
  const int64_t want = type == 'p' ? 6 : 3;
  if (n != want) return kErrBadSize;
  out->cells[0] = type;
  out->cells[1] = mask;
  for (int64_t k = 0; k < n; ++k) out->cells[2 + k] = v[k];
  out->count = 2 + n;
  return kOk;
}

}  // namespace

// Azimuths and elevations are paired by position, whatever the shape of the two matrices, and must
// be equal in number. The colours may have one row shared by all lights or one row per light;
// without them, or with an empty matrix, the lights are white.
int LightAngleCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  if (const int rc = CheckArgs(ctx, n, "[RRR"); rc != kOk) return rc;
  RealMatrix colours;
  if (n >= 3) {
    if (const int rc = ReadRealMatrix(ctx, 0, &colours); rc != kOk) return kErrWrongType46;
    if (colours.count() != 0) {
      if (colours.cols != 3) return kErrBadSize;
      for (int64_t k = 0; k < colours.count(); ++k)
        if (!(colours.re[k] >= 0 && colours.re[k] <= 1)) return kErrOutOfRangeArg;
    } else {
      // An empty matrix may still have a row count, for instance 4 x 0. Setting it to 0 keeps the
      // size check and the colour lookup below from using those rows.
      colours.rows = 0;
    }
  }
  RealMatrix azimuths, elevations;
  if (ReadRealMatrix(ctx, InputDepth(n, 0), &azimuths) != kOk ||
      ReadRealMatrix(ctx, InputDepth(n, 1), &elevations) != kOk)
    return kErrWrongType46;
  const int64_t lights = elevations.count();
  if (colours.rows > 1 && colours.rows != lights) return kErrIncompSize;
  if (azimuths.count() != lights) return kErrIncompSize;

  // Empty angle matrices still produce one light, so the element has at least 6 cells; three
  // lights take 18.
  const int64_t cells = kCellsPerLight * (lights > 0 ? lights : 1);
  ElementCursor cur;
  if (const int rc = BeginCommandElement(c, kLightElement, -1, -1, cells, &cur); rc != kOk)
    return rc;
  for (int64_t i = 0; i < cells / kCellsPerLight; ++i) {
    const double a = lights > 0 ? azimuths.re[i] : kDefaultAzimuth;
    const double e = lights > 0 ? elevations.re[i] : kDefaultElevation;
    // Converts the two angles in radians to a unit vector: elevation is measured from the xy
    // plane, azimuth within it from the x axis.
    PutNumber(&cur, std::cos(e) * std::cos(a));
    PutNumber(&cur, std::cos(e) * std::sin(a));
    PutNumber(&cur, std::sin(e));
    // The default light is white whatever the colours say.
    const int64_t row = colours.rows > 1 ? i : 0;
    for (int k = 0; k < 3; ++k)
      PutNumber(&cur, colours.rows > 0 && lights > 0 ? colours.at(row, k) : 1);
  }
  if (const int rc = FinishElement(&c->list, &cur); rc != kOk) return rc;
  DropValues(ctx, 0, n);
  return kOk;
}

// Given values fill the list from the front and the defaults supply the rest: an input of (0.2,
// 0.5) is stored as (0.2, 0.5, 1, 3, 1).
int MaterialCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  if (const int rc = CheckArgs(ctx, c->nargin, "R"); rc != kOk) return rc;
  RealMatrix m;
  if (const int rc = ReadRealMatrix(ctx, 0, &m); rc != kOk) return kErrWrongType46;
  if (m.count() < 1 || m.count() > kMaterialValues) return kErrBadSize;
  double values[kMaterialValues];
  for (int64_t k = 0; k < kMaterialValues; ++k)
    values[k] = k < m.count() ? m.re[k] : kMaterialDefaults[k];
  if (const int rc = AppendPlainElement(c, kMaterialElement, -1, -1, values, kMaterialValues);
      rc != kOk)
    return rc;
  DropValues(ctx, 0, c->nargin);
  return kOk;
}

// Takes one or two pairs of type and values, with the shared id as the last input, at depth 0.
int SensorCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  const int n = c->nargin;
  if (n != 3 && n != 5) return kErrWrongType46;
  if (const int rc = CheckArgs(ctx, n, n == 3 ? "Sai" : "SaSai"); rc != kOk) return rc;
  double id = -1;
  if (const int rc = GetRealScalar(ctx, 0, &id); rc != kOk) return rc;
  SensorCells sensors[2];
  const int pairs = n == 3 ? 1 : 2;
  for (int k = 0; k < pairs; ++k) {
    // A single pair gets mask 3, which is the masks 1 and 2 of two separate pairs combined.
    const double mask = pairs == 1 ? 3 : k + 1;
    if (const int rc = ReadSensor(ctx, InputDepth(n, 2 * k), mask, &sensors[k]); rc != kOk)
      return rc;
  }
  // Both sensors are read and the room for all their cells is checked before the first is written,
  // so a bad second pair or a full list does not leave half of the command behind. Two planes need
  // 16 cells plus two element headers, and the subplot header if that is still due.
  int64_t total = HeaderCellsNeeded(*c);
  for (int k = 0; k < pairs; ++k) total += kElementHeaderCells + sensors[k].count;
  if (const int rc = CheckRoom(*c, total); rc != kOk) return rc;
  for (int k = 0; k < pairs; ++k)
    if (const int rc =
            AppendPlainElement(c, kSensorElement, id, 0, sensors[k].cells, sensors[k].count);
        rc != kOk)
      return rc;
  DropValues(ctx, 0, n);
  return kOk;
}

}  // namespace kvx
