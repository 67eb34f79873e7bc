#include "numeric/analysis/quaternion/quaternion_shapes.h"

#include <cstring>
#include <string_view>

#include "engine/compiler/command_text.h"
#include "engine/compiler/compile_function.h"
#include "engine/compiler/function_table.h"
#include "engine/compiler/opcodes.h"
#include "engine/compiler/statement_codegen.h"
#include "engine/core/call_frame.h"
#include "engine/core/containers.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/value_convert.h"
#include "engine/core/values.h"
#include "engine/corelib/build_arrays.h"
#include "engine/corelib/matrix_parts.h"
#include "engine/corelib/ranges.h"
#include "engine/corelib/reductions.h"
#include "engine/corelib/reorder.h"
#include "engine/interp/field_selection.h"
#include "numeric/analysis/quaternion/quaternion_arithmetic.h"
#include "numeric/analysis/quaternion/quaternion_block.h"
#include "numeric/analysis/quaternion/quaternion_values.h"

namespace kvx {

namespace {

constexpr int32_t kMaxFieldDims = 16;  // q.v needs one more dimension
constexpr int kSubsasgnInputs = 9;

// The assignment of each component with the core subsasgn, then the four
// joined again; the names are the frame's nine slots in input order.
constexpr char kSubsasgnSource[] =
    "w = subsasgn(w, s, a); x = subsasgn(x, s, b); y = subsasgn(y, s, c); "
    "z = subsasgn(z, s, d); r = builtin('quaternion', w, x, y, z);";
constexpr const char* kSubsasgnNames[] = {"s", "w", "x", "y", "z", "a", "b", "c", "d", "r"};
constexpr int kResultSlot = 9;

// The core function of a shape selector on a component and n - 1 further
// arguments on top.
int RunShapeCore(EngineContext* ctx, uintptr_t selector, int n) {
  switch (selector) {
    case 't':
    case 'T': return BuiltinTranspose(ctx);
    case 'U': return BuiltinCumulative(ctx, 0, n);
    case 'd': return BuiltinDiff(ctx, n);
    case 'F': return BuiltinFlipUD(ctx, 0);
    case 'f': return BuiltinFlipUD(ctx, 1);
    case 'g': return BuiltinFlipLR(ctx);
    case 'm': return BuiltinReduction(ctx, 'm', n);
    case 'u': return BuiltinReduction(ctx, 's', n);
    case 'p': return BuiltinPermute(ctx, 0);
    case 'P': return BuiltinPermute(ctx, 1);
    case 'R': return BuiltinRepmat(ctx, n);
    case 'r': return BuiltinReshape(ctx, n);
    case '9': return BuiltinRot90(ctx, n);
    case 's': return BuiltinReshape(ctx, -1);
    default: return kErrIllegal;
  }
}

// Pushes component c (0 w .. 3 z) of the value at depth as a double array,
// as SplitQuaternion would give it: a copy of a quaternion's component, a
// double array's real part as w and zeros as x, y and z. 45 otherwise.
int PushComponent(EngineContext* ctx, int32_t depth, int c) {
  QuaternionView q;
  if (GetQuaternion(ctx, depth, &q) == kOk) {
    const double* parts[4] = {q.w, q.x, q.y, q.z};
    double* out = nullptr;
    if (int e = PushNDArray(ctx, q.ndims, q.dims, &out, nullptr)) return e;
    if (q.count > 0) std::memcpy(out, parts[c], 8 * static_cast<size_t>(q.count));
    return kOk;
  }
  DoubleArrayView a;
  if (GetDoubleArray(ctx, depth, &a) != kOk) return kErrWrongType;
  if (c == 0) {
    if (int e = CopyValues(ctx, depth, 1)) return e;
    return DropImaginaryPart(ctx);
  }
  double* out = nullptr;
  if (int e = PushNDArray(ctx, a.ndims, a.dims, &out, nullptr)) return e;
  if (a.count > 0) std::memset(out, 0, 8 * static_cast<size_t>(a.count));
  return kOk;
}

// With (first argument, n - 1 further arguments) on top, runs core on each
// component of the first argument with copies of the further arguments,
// joins the four results and removes the arguments. Each component is taken
// from the first argument when its turn comes, so that the large values are
// copied once and never moved. A core 46 is returned as 45.
template <typename Core>
int ApplyPerComponent(EngineContext* ctx, int n, Core core) {
  for (int c = 0; c < 4; ++c) {
    if (int e = PushComponent(ctx, n - 1 + c, c)) return e;
    if (int e = CopyValues(ctx, c + 1, n - 1)) return e;
    if (int e = core()) return e == kErrWrongType46 ? kErrWrongType : e;
  }
  if (int e = QuaternionConstruct(ctx, 4, 1, 0)) return e;
  DropValues(ctx, 1, n);
  return kOk;
}

// Reads field `name_id` of the struct at depth as text into buffer.
int ReadStructText(EngineContext* ctx, int32_t depth, int32_t name_id, char* buffer,
                   int capacity, int* length) {
  if (int e = PushStructField(ctx, depth, name_id)) return e;
  const int e = CopyTextToBuffer(ctx, 0, buffer, capacity, length);
  PopValue(ctx);
  return e == kOk ? kOk : kErrWrongType;
}

int IndexType(EngineContext* ctx, int32_t depth, std::string_view* out, char* buffer) {
  int length = 0;
  if (int e = ReadStructText(ctx, depth, ctx->standard_name_ids[kStdNameType], buffer, 8, &length))
    return e;
  *out = std::string_view(buffer, static_cast<size_t>(length));
  return kOk;
}

// The field name of the index struct at depth; 39 when it has none.
int FieldName(EngineContext* ctx, int32_t depth, std::string_view* out, char* buffer) {
  int length = 0;
  if (ReadStructText(ctx, depth, ctx->standard_name_ids[kStdNameSubs], buffer, 8, &length) != kOk)
    return kErrUndefField;
  *out = std::string_view(buffer, static_cast<size_t>(length));
  return kOk;
}

// The component named by a one-letter field, or null.
double* FieldComponent(const QuaternionView& q, std::string_view name) {
  if (name == "w") return q.w;
  if (name == "x") return q.x;
  if (name == "y") return q.y;
  if (name == "z") return q.z;
  return nullptr;
}

// q.v: [x y z] rows for a non-empty column, else pages x, y, z of a last
// dimension of 3.
int PushVectorPart(EngineContext* ctx, const QuaternionView& q) {
  if (q.ndims >= kMaxFieldDims) return kErrObjTooLarge;
  double* out = nullptr;
  if (q.ndims == 2 && q.dims[1] == 1 && q.count > 0) {
    const int32_t n = q.dims[0];
    if (int e = n == 1 ? PushMatrix(ctx, 3, 1, &out, nullptr) : PushMatrix(ctx, n, 3, &out, nullptr))
      return e;
    for (int32_t i = 0; i < n; ++i) {
      out[3 * i] = q.x[i];
      out[3 * i + 1] = q.y[i];
      out[3 * i + 2] = q.z[i];
    }
    return kOk;
  }
  int32_t dims[kMaxQuaternionDims + 1];
  std::memcpy(dims, q.dims, sizeof(int32_t) * static_cast<size_t>(q.ndims));
  dims[q.ndims] = 3;
  if (int e = PushNDArray(ctx, q.ndims + 1, dims, &out, nullptr)) return e;
  if (q.count > 0) std::memcpy(out, q.x, 3 * 8 * static_cast<size_t>(q.count));
  return kOk;
}

// q(...) with (q, s) on top. Indexing selects the same elements of every
// array of q's dims, so the core subsref runs once on the element positions
// of q and the four components are gathered at the positions it selects:
// the result equals indexing each component, without copying them first.
int IndexByPositions(EngineContext* ctx, const QuaternionView& q) {
  double* positions = nullptr;
  if (int e = PushNDArray(ctx, q.ndims, q.dims, &positions, nullptr)) return e;
  for (int64_t i = 0; i < q.count; ++i) positions[i] = static_cast<double>(i);
  if (int e = CopyValues(ctx, 1, 1)) return e;
  if (int e = BuiltinSubsref(ctx)) return e == kErrWrongType46 ? kErrWrongType : e;
  DoubleArrayView selected;
  if (GetDoubleArray(ctx, 0, &selected) != kOk) return kErrWrongType;
  QuaternionView source, r;
  if (int e = GetQuaternion(ctx, 2, &source)) return e;
  if (int e = AllocQuaternion(ctx, selected.ndims, selected.dims, &r)) return e;
  for (int64_t i = 0; i < r.count; ++i) {
    const auto at = static_cast<size_t>(selected.re[i]);
    r.w[i] = source.w[at];
    r.x[i] = source.x[at];
    r.y[i] = source.y[at];
    r.z[i] = source.z[at];
  }
  DropValues(ctx, 1, 3);
  return kOk;
}

}  // namespace

int SplitQuaternion(EngineContext* ctx) {
  QuaternionView q;
  if (GetQuaternion(ctx, 0, &q) == kOk) {
    const double* parts[4] = {q.w, q.x, q.y, q.z};
    for (const double* p : parts) {
      double* out = nullptr;
      if (int e = PushNDArray(ctx, q.ndims, q.dims, &out, nullptr)) return e;
      if (q.count > 0) std::memcpy(out, p, 8 * static_cast<size_t>(q.count));
    }
    DropValues(ctx, 4, 1);
    return kOk;
  }
  DoubleArrayView a;
  if (GetDoubleArray(ctx, 0, &a) != kOk) return kErrWrongType;
  if (int e = DropImaginaryPart(ctx)) return e;
  for (int c = 0; c < 3; ++c) {
    double* out = nullptr;
    if (int e = PushNDArray(ctx, a.ndims, a.dims, &out, nullptr)) return e;
    if (a.count > 0) std::memset(out, 0, 8 * static_cast<size_t>(a.count));
  }
  return kOk;
}

int QuaternionShape(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  static constexpr std::string_view kSelectors = "tTUdFfgmupPRr9s";
  if (kSelectors.find(static_cast<char>(selector)) == std::string_view::npos) return kErrIllegal;
  if (int e = ApplyPerComponent(ctx, nargin, [&] { return RunShapeCore(ctx, selector, nargin); }))
    return e;
  if (selector == 'T') return QuaternionElementwise(ctx, 1, 1, 'c');
  return kOk;
}

int QuaternionConcat(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  if (selector != 'c' && selector != 'h' && selector != 'v') return kErrIllegal;
  const bool with_dim = selector == 'c';
  const int m = with_dim ? nargin - 1 : nargin;
  if (m < 1) return kErrWrongType;
  // Split the operands in order: the deepest one not yet split comes up.
  for (int k = 0; k < m; ++k) {
    RotateValues(ctx, (m - k) + 4 * k, 1);
    if (int e = SplitQuaternion(ctx)) return e;
  }
  const int block = 4 * m;
  for (int c = 0; c < 4; ++c) {
    int pushed = 0;
    if (with_dim) {
      if (int e = CopyValues(ctx, block + c, 1)) return e;
      ++pushed;
    }
    for (int k = 0; k < m; ++k) {
      const int position = 4 * k + c;
      if (int e = CopyValues(ctx, (block - 1 - position) + c + pushed, 1)) return e;
      ++pushed;
    }
    const int e = with_dim ? BuiltinCat(ctx, m + 1, -1) : BuiltinCat(ctx, m, selector == 'h' ? 2 : 1);
    if (e != kOk) return e == kErrWrongType46 ? kErrWrongType : e;
  }
  DropValues(ctx, 4, block);
  if (int e = QuaternionConstruct(ctx, 4, 1, 0)) return e;
  if (with_dim) DropValues(ctx, 1, 1);
  return kOk;
}

int QuaternionSubsref(EngineContext* ctx, int, int, uintptr_t) {
  QuaternionView q;
  if (GetQuaternion(ctx, 1, &q) != kOk) return kErrWrongType;
  char type_text[8];
  std::string_view type;
  if (int e = IndexType(ctx, 0, &type, type_text)) return e;
  if (type == "()") return IndexByPositions(ctx, q);
  if (type != ".") return kErrWrongVarType;
  char name_text[8];
  std::string_view name;
  if (int e = FieldName(ctx, 0, &name, name_text)) return e;
  if (name == "v") {
    if (int e = PushVectorPart(ctx, q)) return e;
  } else {
    const double* part = FieldComponent(q, name);
    if (part == nullptr) return kErrUndefField;
    double* out = nullptr;
    if (int e = PushNDArray(ctx, q.ndims, q.dims, &out, nullptr)) return e;
    if (q.count > 0) std::memcpy(out, part, 8 * static_cast<size_t>(q.count));
  }
  DropValues(ctx, 1, 2);
  return kOk;
}

int CompileSubsasgnCode(EngineContext* ctx, SubsasgnCode* out) {
  // The nine inputs lie on the operand stack, the deepest (s) first: they
  // are stored into their slots from the top down.
  int32_t n = 0;
  for (int slot = kSubsasgnInputs - 1; slot >= 0; --slot) {
    out->words[n++] = static_cast<int16_t>(OpStoreVar);
    out->words[n++] = static_cast<int16_t>(slot);
  }
  constexpr int kNames = sizeof kSubsasgnNames / sizeof kSubsasgnNames[0];
  char names[kFrameNameBytes * kNames] = {};
  for (int k = 0; k < kNames; ++k)
    std::memcpy(names + kFrameNameBytes * k, kSubsasgnNames[k], std::strlen(kSubsasgnNames[k]));
  int count = kNames;
  int length = SubsasgnCode::kMaxWords - n - 2;
  int values = 0;
  if (int e = CompileFunction(ctx, {.text = kSubsasgnSource,
                                    .length = static_cast<int>(sizeof kSubsasgnSource - 1),
                                    .block = out->words + n,
                                    .block_capacity = length,
                                    .block_length = &length,
                                    .caller_names = names,
                                    .caller_count = &count,
                                    .caller_capacity = kNames,
                                    .mode = kModeCommandText,
                                    .first_line = 1,
                                    .value_count = &values}))
    return e;
  if (count != kNames) return kErrIllegal;  // the source names no other variable
  // The compiled text ends by leaving its frame; the frame's own end follows
  // the copied code, so the result is loaded in place of that end.
  if (length < 1 || out->words[n + length - 1] != static_cast<int16_t>(OpLeaveFrame))
    return kErrIllegal;
  n += length - 1;
  out->words[n++] = static_cast<int16_t>(OpLoadVar);
  out->words[n++] = static_cast<int16_t>(kResultSlot);
  out->count = n;
  return kOk;
}

int QuaternionSubsasgn(EngineContext* ctx, int, int, uintptr_t selector) {
  QuaternionView q;
  if (GetQuaternion(ctx, 2, &q) != kOk) return kErrWrongType;
  char type_text[8];
  std::string_view type;
  if (int e = IndexType(ctx, 1, &type, type_text)) return e;
  if (type == "()") {
    const auto* code = reinterpret_cast<const SubsasgnCode*>(selector);
    if (code == nullptr || code->count == 0) return kErrNotSupported;
    RotateValues(ctx, 3, 1);  // (s, value, q)
    if (int e = SplitQuaternion(ctx)) return e;
    RotateValues(ctx, 5, 1);  // (s, w, x, y, z, value)
    if (int e = SplitQuaternion(ctx)) return e == kErrWrongType ? kErrWrongType46 : e;
    return PushCodeFrame(ctx, code->words, code->count, kSubsasgnInputs, 1, kSubsasgnInputs + 1,
                         GetCurrentLibrary(ctx), true);
  }
  if (type != ".") return kErrWrongVarType;
  char name_text[8];
  std::string_view name;
  if (int e = FieldName(ctx, 1, &name, name_text)) return e;
  double* part = FieldComponent(q, name);
  if (part == nullptr) return kErrUndefField;
  DoubleArrayView v;
  if (GetDoubleArray(ctx, 0, &v) != kOk) return kErrWrongType46;
  if (v.count == 1) {
    for (int64_t i = 0; i < q.count; ++i) part[i] = v.re[0];
  } else {
    if (!SameDims(q.ndims, q.dims, v.ndims, v.dims)) return kErrIncompSize;
    if (q.count > 0) std::memcpy(part, v.re, 8 * static_cast<size_t>(q.count));
  }
  DropValues(ctx, 0, 2);
  return kOk;
}

}  // namespace kvx
