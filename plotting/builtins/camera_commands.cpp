#include "plotting/builtins/camera_commands.h"

#include <string_view>

#include "engine/core/arg_signature.h"
#include "engine/core/error_codes.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"
#include "engine/core/values.h"
#include "graphics/render/camera_view.h"
#include "graphics/render/scale_record.h"

namespace kvx {
namespace {

ScaleObject* Scale(DrawContract* c) { return &c->subplot->scale; }

// The only input as the engine's native text (the value becomes bytes).
int ReadOnlyText(EngineContext* ctx, std::string_view* out) {
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetNativeText(ctx, 0, false, &text, &length); rc != kOk) return rc;
  *out = std::string_view(text != nullptr ? text : "", static_cast<size_t>(length));
  return kOk;
}

// A vector of three reals at depth: 46 when it is not real numeric, 21 for
// another element count.
int ReadVector3(EngineContext* ctx, int32_t depth, const double** out) {
  int64_t count = 0;
  DimsOut dims;
  dims.count = &count;
  double* re = nullptr;
  double* im = nullptr;
  if (IsChar(ctx, depth) || IsLogical(ctx, depth) || GetRealArray(ctx, depth, dims, &re, &im) != kOk ||
      im != nullptr)
    return kErrWrongType46;
  if (count != 3) return kErrBadSize;
  *out = re;
  return kOk;
}

// After the input (if any) took effect: the current value is pushed when
// the call wants it, void for a statement that gave an input.
bool WantsValue(const DrawContract& c) {
  return c.nargout >= 1 || (c.nargout < 0 && c.nargin == 0);
}

int FinishSetter(DrawContract* c) {
  if (c->nargin >= 1) PopValue(c->ctx);
  return c->nargout < 0 && c->nargin >= 1 ? PushVoid(c->ctx) : kOk;
}

int PushColumn3(EngineContext* ctx, const double* v) {
  double* re = nullptr;
  if (const int rc = PushMatrix(ctx, 3, 1, &re, nullptr); rc != kOk) return rc;
  for (int i = 0; i < 3; ++i) re[i] = v[i];
  return kOk;
}

// One of the three camera vectors: its field, its automatic bit and the
// camera function that stores it.
struct CameraVector {
  double* (*field)(ScaleObject* s);
  uint32_t auto_bit;
  void (*set)(ScaleObject* s, const double* v);
};

constexpr CameraVector kPosition{[](ScaleObject* s) { return s->cameraPosition; },
                                 kCameraAutoViewPoint, &SetCameraPosition};
constexpr CameraVector kTarget{[](ScaleObject* s) { return s->cameraTarget; }, kCameraAutoTarget,
                               &SetCameraTarget};
constexpr CameraVector kUp{[](ScaleObject* s) { return s->cameraUp; }, kCameraAutoUp,
                           &SetCameraUpVector};

int CameraVectorCommand(DrawContract* c, const CameraVector& which) {
  EngineContext* ctx = c->ctx;
  ScaleObject* s = Scale(c);
  if (c->nargin >= 1) {
    if (IsChar(ctx, 0)) {
      std::string_view text;
      if (const int rc = ReadOnlyText(ctx, &text); rc != kOk) return rc;
      if (text == "auto") {
        s->cameraFlags |= which.auto_bit;
      } else if (text == "manual") {
        ComputeView3D(s);  // the automatic vector as it stands now
        s->cameraFlags &= ~which.auto_bit;
      } else {
        return kErrUnknownOpt;
      }
      ComputeView3D(s);
    } else {
      const double* v = nullptr;
      if (const int rc = ReadVector3(ctx, 0, &v); rc != kOk) return rc;
      which.set(s, v);
    }
  } else if (IsScale3D(s)) {
    // A query in a 2-D subplot leaves its 2-D mapping alone.
    ComputeView3D(s);
  }
  if (const int rc = FinishSetter(c); rc != kOk) return rc;
  return WantsValue(*c) ? PushColumn3(ctx, which.field(s)) : kOk;
}

// The real scalar input i of n (the signature was checked).
double ScalarInput(EngineContext* ctx, int n, int i) {
  double v = 0;
  return GetRealScalar(ctx, InputDepth(n, i), &v) == kOk ? v : 0;
}

// Checks the signature of a camera move, reads its angles or factor and
// removes the inputs.
int ReadMoveScalars(DrawContract* c, const char* signature, double* v) {
  const int n = c->nargin;
  if (const int rc = CheckArgs(c->ctx, n, signature); rc != kOk) return rc;
  for (int i = 0; i < n; ++i) v[i] = ScalarInput(c->ctx, n, i);
  DropValues(c->ctx, 0, n);
  return kOk;
}

}  // namespace

int CameraPositionCommand(DrawContract* c) { return CameraVectorCommand(c, kPosition); }
int CameraTargetCommand(DrawContract* c) { return CameraVectorCommand(c, kTarget); }
int CameraUpCommand(DrawContract* c) { return CameraVectorCommand(c, kUp); }

int CameraDollyCommand(DrawContract* c) {
  const double* d = nullptr;
  if (const int rc = ReadVector3(c->ctx, 0, &d); rc != kOk) return rc;
  DollyCamera(Scale(c), d, 0);
  PopValue(c->ctx);
  return kOk;
}

int CameraPanCommand(DrawContract* c) {
  double a[2] = {};
  if (const int rc = ReadMoveScalars(c, "rr", a); rc != kOk) return rc;
  PanCamera(Scale(c), a[0], a[1]);
  return kOk;
}

int CameraOrbitCommand(DrawContract* c) {
  double a[2] = {};
  if (const int rc = ReadMoveScalars(c, "r[r", a); rc != kOk) return rc;
  OrbitCamera(Scale(c), a[0], a[1]);
  return kOk;
}

int CameraRollCommand(DrawContract* c) {
  double a = 0;
  if (const int rc = ReadMoveScalars(c, "r", &a); rc != kOk) return rc;
  RollCamera(Scale(c), a);
  return kOk;
}

int CameraZoomCommand(DrawContract* c) {
  double k = 1;
  if (const int rc = ReadMoveScalars(c, "r", &k); rc != kOk) return rc;
  ZoomCamera(Scale(c), k);
  return kOk;
}

int CameraViewAngleCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  ScaleObject* s = Scale(c);
  if (c->nargin >= 1) {
    if (const int rc = CheckArgs(ctx, c->nargin, "r"); rc != kOk) return rc;
    SetViewAngle(s, ScalarInput(ctx, 1, 0));
  }
  if (const int rc = FinishSetter(c); rc != kOk) return rc;
  return WantsValue(*c) ? PushReal(ctx, GetViewAngle(s)) : kOk;
}

int CameraProjectionCommand(DrawContract* c) {
  EngineContext* ctx = c->ctx;
  ScaleObject* s = Scale(c);
  if (c->nargin >= 1) {
    if (!IsChar(ctx, 0)) return kErrWrongType46;
    std::string_view text;
    if (const int rc = ReadOnlyText(ctx, &text); rc != kOk) return rc;
    if (text == "o" || text == "orthographic") {
      SetOrthographic(s, 1);
    } else if (text == "p" || text == "perspective") {
      SetOrthographic(s, 0);
    } else {
      return kErrUnknownOpt;
    }
  }
  if (const int rc = FinishSetter(c); rc != kOk) return rc;
  if (!WantsValue(*c)) return kOk;
  const std::string_view name = s->orthographic != 0 ? "orthographic" : "perspective";
  return PushText(ctx, static_cast<int>(name.size()), name.data());
}

}  // namespace kvx
