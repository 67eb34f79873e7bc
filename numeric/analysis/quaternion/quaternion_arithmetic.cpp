/*
 * Carries out quaternion arithmetic on the value stack. The binary operators let
 * GetQuaternionOperands reorder and convert the two values, compute through views that point into
 * the stack, and then drop whatever is not the result. Comparison and norms push a new array
 * instead and drop their inputs. Selectors are checked before the stack is touched, and the
 * helpers' kErrWrongType leaves the built-ins as kErrWrongType46.
 */
#include "numeric/analysis/quaternion/quaternion_arithmetic.h"

#include <cmath>
#include <cstring>

#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "numeric/analysis/quaternion/quaternion_math.h"
#include "numeric/analysis/quaternion/quaternion_values.h"

namespace kvx {

namespace {

// Tries a quaternion first, then a double array; any failure of both becomes kErrWrongType. An
// imaginary part is ignored, and w points at the operand's own elements, which QuaternionMinus
// relies on.
int ReadOperand(EngineContext* ctx, int32_t depth, QuaternionOperand* out) {
  if (GetQuaternion(ctx, depth, out) == kOk) {
    out->quaternion = true;
    return kOk;
  }
  DoubleArrayView a;
  if (GetDoubleArray(ctx, depth, &a) != kOk) return kErrWrongType;
  out->quaternion = false;
  out->ndims = a.ndims;
  std::memcpy(out->dims, a.dims, sizeof a.dims);
  out->count = a.count;
  out->w = a.re;
  out->x = out->y = out->z = nullptr;
  return kOk;
}

// The double on top as a quaternion, its imaginary part dropped first.
int TopDoubleToQuaternion(EngineContext* ctx) {
  if (int e = DropImaginaryPart(ctx)) return e;
  return QuaternionConstruct(ctx, 1, 1, 0);
}

Quat Element(const QuaternionOperand& o, int64_t i) {
  // A double's x, y and z are null and must not be indexed: 5 is read as (5, 0, 0, 0).
  if (!o.quaternion) return {o.w[i], 0, 0, 0};
  return {o.w[i], o.x[i], o.y[i], o.z[i]};
}

void Store(const QuaternionOperand& o, int64_t i, const Quat& q) {
  o.w[i] = q.w;
  o.x[i] = q.x;
  o.y[i] = q.y;
  o.z[i] = q.z;
}

// The factor inverted for a division: 1/w for a double.
Quat InvertFactor(const QuaternionOperand& o, const Quat& q) {
  return o.quaternion ? Inverse(q) : Quat{1 / q.w, 0, 0, 0};
}

// a b: the Hamilton product, or the scaling of the other operand by a double.
Quat Multiply(bool a_quaternion, const Quat& a, bool b_quaternion, const Quat& b) {
  if (a_quaternion && b_quaternion) return HamiltonProduct(a, b);
  if (a_quaternion) return Scale(a, b.w);
  if (b_quaternion) return Scale(b, a.w);
  return {a.w * b.w, 0, 0, 0};
}

// The product loop of two quaternion arrays of equal count without
// division, kept apart so that the common case runs without branches.
void HamiltonArrays(const QuaternionOperand& a, const QuaternionOperand& b,
                    const QuaternionOperand& r) {
  for (int64_t i = 0; i < r.count; ++i) {
    // The whole product is formed before the first store because r is a itself here:
    // QuaternionProduct picks a when both are quaternions of equal count.
    const Quat p = HamiltonProduct({a.w[i], a.x[i], a.y[i], a.z[i]},
                                   {b.w[i], b.x[i], b.y[i], b.z[i]});
    r.w[i] = p.w;
    r.x[i] = p.x;
    r.y[i] = p.y;
    r.z[i] = p.z;
  }
}

}  // namespace

// Settles the order and kind of the two values and reads them again after moving or converting
// them, as earlier views no longer fit. With in_place, a ends with the result's size and is a
// quaternion unless both inputs were doubles of the same scalar-ness, so callers can write into a
// after testing its flag.
int GetQuaternionOperands(EngineContext* ctx, bool in_place, QuaternionOperand* a,
                          QuaternionOperand* b, bool* swapped) {
  if (int e = ReadOperand(ctx, 1, a)) return e;
  if (int e = ReadOperand(ctx, 0, b)) return e;
  if (swapped != nullptr) *swapped = false;
  if (in_place) {
    // A double 2 before a 1 x 3 quaternion is exchanged to put the larger value first; a 1 x 3
    // double before a 1 x 3 quaternion, to put the quaternion first.
    const bool exchange = (IsScalar(*a) && !IsScalar(*b)) ||
                          (!a->quaternion && IsScalar(*a) == IsScalar(*b));
    if (exchange) {
      ReverseValues(ctx, 2);
      if (swapped != nullptr) *swapped = true;
    }
  }
  QuaternionOperand first, second;
  if (int e = ReadOperand(ctx, 1, &first)) return e;
  if (int e = ReadOperand(ctx, 0, &second)) return e;
  // A non-scalar double beside a scalar has the result's size, so it needs room for four
  // components. The conversion works on the top value, hence the rotation before and after it.
  if (!first.quaternion && !IsScalar(first) && IsScalar(second)) {
    RotateValues(ctx, 2, 1);
    if (int e = TopDoubleToQuaternion(ctx)) return e;
    RotateValues(ctx, 2, 1);
  } else if (!second.quaternion && !IsScalar(second) && IsScalar(first)) {
    // Reached only without in_place, since the exchange above leaves no scalar a below a
    // non-scalar b.
    if (int e = TopDoubleToQuaternion(ctx)) return e;
  }
  if (int e = ReadOperand(ctx, 1, a)) return e;
  if (int e = ReadOperand(ctx, 0, b)) return e;
  if (!IsScalar(*a) && !IsScalar(*b) &&
      (a->count != b->count || !SameDims(a->ndims, a->dims, b->ndims, b->dims)))
    return kErrIncompSize;
  return kOk;
}

int QuaternionPlus(EngineContext* ctx, int, int, uintptr_t) {
  QuaternionOperand a, b;
  if (int e = GetQuaternionOperands(ctx, true, &a, &b, nullptr))
    return e == kErrWrongType ? kErrWrongType46 : e;
  if (!a.quaternion) return kErrWrongType46;
  const bool scalar = IsScalar(b);
  // A double b changes the real part alone: (1, 2, 3, 4) + 5 gives (6, 2, 3, 4).
  for (int64_t i = 0; i < a.count; ++i) a.w[i] += b.w[scalar ? 0 : i];
  if (b.quaternion)
    for (int64_t i = 0; i < a.count; ++i) {
      const int64_t j = scalar ? 0 : i;
      a.x[i] += b.x[j];
      a.y[i] += b.y[j];
      a.z[i] += b.z[j];
    }
  PopValue(ctx);
  return kOk;
}

// Computes a - b as a + (-b). The negation must come before QuaternionPlus, which may exchange the
// operands and so lose track of which one was subtracted.
int QuaternionMinus(EngineContext* ctx, int nargin, int nargout, uintptr_t selector) {
  QuaternionOperand b;
  if (ReadOperand(ctx, 0, &b) != kOk) return kErrWrongType46;
  double* parts[4] = {b.w, b.x, b.y, b.z};
  for (double* p : parts)
    if (p != nullptr)
      for (int64_t i = 0; i < b.count; ++i) p[i] = -p[i];
  return QuaternionPlus(ctx, nargin, nargout, selector);
}

int QuaternionUminus(EngineContext* ctx, int, int, uintptr_t) {
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  // One loop from w reaches all components because w, x, y and z lie one after another in the
  // block: 3 elements are 12 doubles.
  for (int64_t i = 0; i < 4 * q.count; ++i) q.w[i] = -q.w[i];
  return kOk;
}

int QuaternionUplus(EngineContext* ctx, int, int, uintptr_t) {
  return GetQuaternion(ctx, 0, nullptr) == kOk ? kOk : kErrWrongType46;
}

int QuaternionProduct(EngineContext* ctx, int, int, uintptr_t selector) {
  const bool left = selector == 'l' || selector == 'L';
  const bool right = selector == 'r' || selector == 'R';
  if (!left && !right && selector != 't' && selector != 'T') return kErrIllegal;
  QuaternionOperand a, b;
  // No in_place exchange here: the product does not commute, so a must stay the left factor.
  if (int e = GetQuaternionOperands(ctx, false, &a, &b, nullptr))
    return e == kErrWrongType ? kErrWrongType46 : e;
  if ((selector == 'L' && a.count > 1) || (selector == 'R' && b.count > 1) ||
      (selector == 'T' && a.count > 1 && b.count > 1))
    return kErrIncompSize;
  // Picks the operand that takes the result: for equal counts a if it is a quaternion, else b;
  // otherwise the one that is not a single element. A scalar a with 6 elements in b writes into b.
  bool into_a = false;
  if (a.count == b.count) into_a = a.quaternion;
  else if (b.count == 1) into_a = true;
  else if (a.count != 1) return kErrIncompSize;
  const QuaternionOperand& r = into_a ? a : b;
  if (!r.quaternion) return kErrWrongType46;
  if (!left && !right && a.count == b.count && a.quaternion && b.quaternion) {
    HamiltonArrays(a, b, r);
  } else {
    // Two single elements count as no scalar expansion and are handled in the loop. A divisor
    // reused for a whole array is inverted once beforehand: a double 4 as b under 'r' becomes
    // 0.25.
    const bool a_scalar = a.count == 1 && b.count != 1;
    const bool b_scalar = b.count == 1 && a.count != 1;
    Quat a0 = a_scalar ? Element(a, 0) : Quat{};
    Quat b0 = b_scalar ? Element(b, 0) : Quat{};
    if (left && a_scalar) a0 = InvertFactor(a, a0);
    if (right && b_scalar) b0 = InvertFactor(b, b0);
    for (int64_t i = 0; i < r.count; ++i) {
      Quat p = a_scalar ? a0 : Element(a, i);
      Quat q = b_scalar ? b0 : Element(b, i);
      if (left && !a_scalar) p = InvertFactor(a, p);
      if (right && !b_scalar) q = InvertFactor(b, q);
      Store(r, i, Multiply(a.quaternion, p, b.quaternion, q));
    }
  }
  // Either way the result ends on top: b is popped from above it, or a is removed from beneath it.
  if (into_a) PopValue(ctx);
  else DropValues(ctx, 1, 1);
  return kOk;
}

int QuaternionPower(EngineContext* ctx, int, int, uintptr_t selector) {
  if (selector != 'p' && selector != 'm') return kErrIllegal;
  QuaternionOperand a, b;
  bool swapped = false;
  if (int e = GetQuaternionOperands(ctx, true, &a, &b, &swapped))
    return e == kErrWrongType ? kErrWrongType46 : e;
  if (selector == 'm' && (a.count > 1 || b.count > 1)) return kErrIncompSize;
  if (!a.quaternion) return kErrWrongType46;
  // The result goes into a, which holds the exponent after an exchange, so the roles follow
  // swapped. For a double 2 raised to a 1 x 3 quaternion, base is b and its one element serves i =
  // 0, 1 and 2.
  const QuaternionOperand& base = swapped ? b : a;
  const QuaternionOperand& exponent = swapped ? a : b;
  for (int64_t i = 0; i < a.count; ++i) {
    const Quat l = QuatLog(Element(base, base.count == 1 ? 0 : i));
    const Quat e = Element(exponent, exponent.count == 1 ? 0 : i);
    // The exponent is the left factor, as quaternion e and l need not commute. Both were copied
    // out before this store overwrites element i of a.
    Store(a, i, QuatExp(exponent.quaternion ? HamiltonProduct(e, l) : Scale(l, e.w)));
  }
  PopValue(ctx);
  return kOk;
}

int QuaternionCompare(EngineContext* ctx, int, int, uintptr_t selector) {
  if (selector != 'e' && selector != 'n') return kErrIllegal;
  QuaternionOperand a, b;
  if (int e = GetQuaternionOperands(ctx, true, &a, &b, nullptr))
    return e == kErrWrongType ? kErrWrongType46 : e;
  // A pair involving a NaN counts as equal.
  auto same = [](double u, double v) { return u == v || std::isnan(u) || std::isnan(v); };
  uint8_t* out = nullptr;
  if (int e = PushLogicalArray(ctx, a.ndims, a.dims, &out)) return e;
  const uint8_t truth = selector == 'e' ? 1 : 0;
  for (int64_t i = 0; i < a.count; ++i) {
    const Quat p = Element(a, i);
    const Quat q = Element(b, b.count == 1 ? 0 : i);
    // Against a double b the vector part must be zero or NaN: (3, 0, NaN, 0) equals 3, but (3, 1,
    // 0, 0) does not.
    const bool vector = b.quaternion ? same(p.x, q.x) && same(p.y, q.y) && same(p.z, q.z)
                                     : IsZeroOrNaN(p.x) && IsZeroOrNaN(p.y) && IsZeroOrNaN(p.z);
    out[i] = same(p.w, q.w) && vector ? truth : static_cast<uint8_t>(1 - truth);
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

int QuaternionNorms(EngineContext* ctx, int, int, uintptr_t selector) {
  if (selector != 'a' && selector != 'n' && selector != 'r') return kErrIllegal;
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  double* out = nullptr;
  if (int e = PushNDArray(ctx, q.ndims, q.dims, &out, nullptr)) return e;
  for (int64_t i = 0; i < q.count; ++i) {
    // For (1, 2, 2, 4), 'n' gives the squared length 25, 'a' its root 5 and 'r' the real part 1.
    const double n2 = SquaredNorm({q.w[i], q.x[i], q.y[i], q.z[i]});
    out[i] = selector == 'a' ? std::sqrt(n2) : selector == 'n' ? n2 : q.w[i];
  }
  DropValues(ctx, 1, 1);
  return kOk;
}

int QuaternionElementwise(EngineContext* ctx, int, int, uintptr_t selector) {
  Quat (*fn)(const Quat&) = nullptr;
  // Case matters in the selector: 's' scales to unit length while 'S' is the sine, and 'c'
  // conjugates while 'C' is the cosine.
  switch (selector) {
    case 'c': fn = [](const Quat& q) { return Quat{q.w, -q.x, -q.y, -q.z}; }; break;
    case 'i': fn = [](const Quat& q) { return Quat{0, q.x, q.y, q.z}; }; break;
    case 'v': fn = &Inverse; break;
    case 's':
      fn = [](const Quat& q) {
        const double n = std::sqrt(SquaredNorm(q));
        return Quat{q.w / n, q.x / n, q.y / n, q.z / n};
      };
      break;
    case 'e': fn = &QuatExp; break;
    case 'l': fn = &QuatLog; break;
    case 'q': fn = &QuatSqrt; break;
    case 'S': fn = &QuatSin; break;
    case 'C': fn = &QuatCos; break;
    default: return kErrIllegal;
  }
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) != kOk) return kErrWrongType46;
  for (int64_t i = 0; i < q.count; ++i) {
    const Quat r = fn({q.w[i], q.x[i], q.y[i], q.z[i]});
    q.w[i] = r.w;
    q.x[i] = r.x;
    q.y[i] = r.y;
    q.z[i] = r.z;
  }
  return kOk;
}

}  // namespace kvx
