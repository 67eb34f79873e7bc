/*
 * Turns a pointer position into values of the element that was pressed. TrackPointer clamps the
 * pixel, maps it to data coordinates, then walks the subplot's section of the display list and
 * hands elements with the hit's id to the code for their kind. The press point x0, y0, z0 is
 * input; results go to x1, y1, z1 and q, with flag bits that say which are set. Plane and sphere
 * sensors work back from the pixel through the view matrix to a point in space. Push buttons and
 * popup menus also write into the display list, which kHitListChanged reports.
 */
#include "plotting/interaction/pointer_tracking.h"

#include <cmath>

#include "app/figures/subplot_sections.h"
#include "graphics/commands/display_list.h"
#include "graphics/commands/plot_arena.h"
#include "plotting/interaction/hit_test.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/scale_transforms.h"
#include "graphics/render/scale_zoom.h"
#include "numeric/control/kernels/model_evaluation.h"
#include "engine/kernels/lu_kernels.h"

namespace kvx {

namespace {

// M (S v) for the 3 x 4 view matrix, with or without its translation.
void ViewOf(const ScaleObject* s, const double* v, bool translate, double* out) {
  // The matrix is stored by rows of four with the translation last, so row 1 is m[4] to m[7].
  // Points need the translation; directions must go without it, or they would shift with the
  // camera.
  const double* m = s->viewMatrix;
  const double* S = s->aspectScale;
  const double x = S[0] * v[0], y = S[1] * v[1], z = S[2] * v[2];
  for (int r = 0; r < 3; ++r)
    out[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + (translate ? m[4 * r + 3] : 0);
}

// Normalised view coordinates of a pixel.
void ViewPoint(const ScaleObject* s, double px, double py, double* mx, double* my) {
  *mx = (px - s->xOffset) / s->xFactor;
  *my = (py - s->yOffset) / s->yFactor;
}

// The root-locus gain ratio: Re(R/P) at the pointer over Re(R/P) at the press.
void TrackRootLocus(const ElementView& e, HitRecord* hit) {
  // The two counts are degrees, so each polynomial has one coefficient more. With nn 1 and nd 2, p
  // takes cells 6 and 7 and r cells 8 to 10.
  int32_t nn = 0, nd = 0;
  if (!e.Int(4, &nn) || !e.Int(5, &nd) || nn < 0 || nd < 0) return;
  const double* p = e.Cells(6, int64_t{nn} + 1);
  const double* r = e.Cells(7 + nn, int64_t{nd} + 1);
  if (p == nullptr || r == nullptr) return;
  double g1, i1, g0, i0;
  EvalTransferFunction(r, nd, p, nn, hit->x1, hit->y1, &g1, &i1);
  EvalTransferFunction(r, nd, p, nn, hit->x0, hit->y0, &g0, &i0);
  // On a root locus the gain is -R/P, so the sign cancels in the ratio: -3 over -2 gives 1.5. The
  // imaginary parts, which arise when the pointer is off the locus, are dropped.
  hit->q[0] = g1 / g0;
  hit->flags |= kHitQ;
}

}  // namespace

// Solves a u + b v + w c = r, three equations in a, b and w. The third unknown, the place along
// the line of sight c, is not returned.
void SolveSensorPlane(const double* r, const double* c, const double* u, const double* v,
                      double* a, double* b) {
  double m[9];
  for (int i = 0; i < 3; ++i) {
    // u, v and c are the columns of a matrix stored by rows.
    m[3 * i] = u[i];
    m[3 * i + 1] = v[i];
    m[3 * i + 2] = c[i];
  }
  // The solution replaces the right-hand side, so r is copied first.
  double rhs[3] = {r[0], r[1], r[2]};
  int32_t perm[3];
  SolveRealLeftDivision(m, rhs, 3, 1, perm, false);
  *a = rhs[0];
  *b = rhs[1];
}

// Puts p + tau d into |q|² = radius², a quadratic in tau, and returns the angles of the point
// found. The sphere is centred on the origin, so p must be relative to its centre. d need not have
// length 1, but must not be zero, as alpha divides.
void IntersectRaySphere(const double* p, const double* d, double radius, double* azimuth,
                        double* elevation) {
  const double alpha = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double beta = 2 * (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]);
  const double gamma = p[0] * p[0] + p[1] * p[1] + p[2] * p[2] - radius * radius;
  const double delta = beta * beta - 4 * alpha * gamma;
  double tau;
  if (delta >= 0) {
    const double root = std::sqrt(delta);
    // alpha is positive, so the test takes the nearer root unless it lies behind p. For p (3, 0,
    // 0), d (-1, 0, 0) and radius 1, beta is -6, gamma 8 and root 2: tau is 2 and the point (1, 0,
    // 0). From inside the sphere the nearer root is negative and the farther one is used.
    tau = (-beta - root) * alpha >= 0 ? (-beta - root) / (2 * alpha) : (-beta + root) / (2 * alpha);
  } else {
    // The line misses the sphere: its point closest to the centre gives the direction, so the
    // angles stay defined when the pointer leaves the outline.
    tau = -beta / (2 * alpha);
  }
  const double rx = p[0] + tau * d[0], ry = p[1] + tau * d[1], rz = p[2] + tau * d[2];
  *azimuth = std::atan2(ry, rx);
  *elevation = std::atan2(rz, std::sqrt(rx * rx + ry * ry));
}

// Looks for the point p0 + qa a + qb b that appears under the pointer, p0 being the press point.
// The equations are set up in view coordinates, where the line of sight is simple.
void TrackPlaneSensor(const ScaleObject* s, double px, double py, const double* a, const double* b,
                      HitRecord* hit) {
  const double p0[3] = {hit->x0, hit->y0, hit->z0};
  double P[3], U[3], V[3];
  ViewOf(s, p0, true, P);
  ViewOf(s, a, false, U);
  ViewOf(s, b, false, V);
  double mx, my;
  ViewPoint(s, px, py, &mx, &my);
  double qa, qb;
  // In an orthographic view x and y must match the pointer while depth is free, hence c along z.
  // In perspective the point must be a multiple of (mx, my, -1), the line through the eye.
  if (s->orthographic) {
    const double r[3] = {mx - P[0], my - P[1], -P[2]};
    const double c[3] = {0, 0, 1};
    SolveSensorPlane(r, c, U, V, &qa, &qb);
  } else {
    const double r[3] = {-P[0], -P[1], -P[2]};
    const double c[3] = {mx, my, -1};
    SolveSensorPlane(r, c, U, V, &qa, &qb);
  }
  hit->q[0] = qa;
  hit->q[1] = qb;
  // The weights hold in data coordinates too, as the view is linear. From (1, 1, 0) with a (1, 0,
  // 0), b (0, 0, 1), qa 2 and qb -1 the point is (3, 1, -1).
  hit->x1 = p0[0] + qa * a[0] + qb * b[0];
  hit->y1 = p0[1] + qa * a[1] + qb * b[1];
  hit->z1 = p0[2] + qa * a[2] + qb * b[2];
  hit->flags |= kHitX1 | kHitY1 | kHitZ1 | kHitQ | kHitQ2;
}

void TrackSphereSensor(const ScaleObject* s, double px, double py, const double* c,
                       HitRecord* hit) {
  // The sphere has centre c and passes through the press point, which fixes the radius.
  const double d0[3] = {hit->x0 - c[0], hit->y0 - c[1], hit->z0 - c[2]};
  const double radius = std::sqrt(d0[0] * d0[0] + d0[1] * d0[1] + d0[2] * d0[2]);
  double mx, my;
  ViewPoint(s, px, py, &mx, &my);
  const double m[3] = {mx, my, 1};
  const double* M = s->viewMatrix;
  double w[3];
  // Reverses ViewOf: subtract the translation, multiply by the transposed matrix, divide by the
  // aspect scale. The transpose stands in for the inverse, so the 3 x 3 part has to be a pure
  // rotation.
  for (int j = 0; j < 3; ++j) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) sum += M[4 * i + j] * (m[i] - M[4 * i + 3]);
    w[j] = sum / s->aspectScale[j];
  }
  const double p[3] = {w[0] - c[0], w[1] - c[1], w[2] - c[2]};
  const double* E = s->cameraPosition;
  double az, el;
  // An orthographic view has one direction for all pixels, taken from the camera position; in
  // perspective it depends on the pixel.
  if (s->orthographic) {
    IntersectRaySphere(p, E, radius, &az, &el);
  } else {
    const double d[3] = {w[0] - E[0], w[1] - E[1], w[2] - E[2]};
    IntersectRaySphere(p, d, radius, &az, &el);
  }
  hit->q[0] = az;
  hit->q[1] = el;
  // Rebuilt from the angles, so the point lies on the sphere even when the ray missed it. With c
  // (1, 1, 1), radius 2, azimuth 90 degrees and elevation 0 it is (1, 3, 1).
  hit->x1 = c[0] + radius * std::cos(el) * std::cos(az);
  hit->y1 = c[1] + radius * std::cos(el) * std::sin(az);
  hit->z1 = c[2] + radius * std::sin(el);
  hit->flags |= kHitX1 | kHitY1 | kHitZ1 | kHitQ | kHitQ2;
}

void NormalizeDragDelta(const ScaleObject* s, double* dx, double* dy) {
  // One divisor for both directions keeps the angle of the drag. In a 400 by 300 rectangle h is
  // 200, so a move of 100 pixels becomes 0.5. The rectangle must not be empty.
  const double h = 0.5 * std::fmax(std::fabs(s->plotRect[3] - s->plotRect[2]),
                                   std::fabs(s->plotRect[1] - s->plotRect[0]));
  *dx /= h;
  *dy /= h;
}

// Needs a hit filled by the press: id and nb pick the element, controlRect gives its place.
// Without a plot block or a section for k it returns early, with the flags set so far.
void TrackPointer(ZvMemoryBlock* block, int32_t instance, int32_t k, ScaleObject* scale, double px,
                  double py, bool modifier, HitRecord* hit, bool* clamped) {
  if (modifier) hit->flags |= kHitModifier;
  else hit->flags &= ~kHitModifier;
  if (clamped != nullptr) *clamped = false;
  double* arena = BlockPlotArena(block);
  double* data = nullptr;
  int32_t cells = 0;
  if (!FindPlotBlock(arena, instance, &data, &cells)) return;
  // Without a valid mapping, as in a control panel, the pixel stays unclamped and x1, y1 are left
  // to the element's own code.
  if (scale->mappingValid) {
    const bool moved = ClampToPlotRect(scale, &px, &py);
    if (clamped != nullptr) *clamped = moved;
    hit->trackPixelX = px;
    hit->trackPixelY = py;
    // The conversion must use the axis that was pressed; the switch is set back at once because
    // the scale is shared with other code.
    SetAltAxisDrawing(scale, hit->altAxis);
    PixelToData(scale, px, py, &hit->x1, &hit->y1);
    SetAltAxisDrawing(scale, 0);
    hit->flags |= kHitX1 | kHitY1;
  }
  int32_t start = 0;
  if (!FindSubplotSection(block, instance, k, &start)) return;
  ElementReader reader(DisplayListView{data, cells}, start, true);
  ElementView e;
  const double* tabs = nullptr;
  int32_t tab_count = 0;
  bool vertical = false, first = true;
  const double left = scale->plotRect[0], right = scale->plotRect[1];
  // A button row is tracked in the columns the press found.
  const InteractionHostRecord* host = BlockInteractionHost(block);
  const PressedColumns* pressed = host != nullptr ? &host->pressed : nullptr;
  while (reader.Next(&e)) {
    if (e.kind == kSubplotHeaderElement) {
      // The first header opens this subplot's own section; the next one belongs to another subplot
      // and ends the walk.
      if (first) { first = false; continue; }
      break;
    }
    first = false;
    // Tabs and orientation apply to the controls that come after them, so they are gathered on the
    // way to the element.
    if (e.kind == kTabsElement) {
      int32_t n = 0;
      if (e.Count(4, 1, &n)) {
        tabs = e.Cells(5, n);
        tab_count = tabs ? n : 0;
      }
      continue;
    }
    if (e.kind == kVertControlsElement) {
      double v = 0;
      if (e.Number(4, &v)) vertical = v != 0;
      continue;
    }
    // Written as a negated comparison so that a NaN id is skipped too and never reaches the cast.
    // The walk goes on after a match, since elements can share an id and differ in number.
    if (!(e.id >= 0) || static_cast<int32_t>(e.id) != hit->id) continue;
    double* cell = data + e.position;
    switch (e.kind) {
      case kSensorElement: {
        // Type and mask, then six values for a plane or three for a sphere.
        const double* c = e.Cells(4, 2);
        if (c == nullptr || e.Cells(4, c[0] == 'p' ? 8 : 5) == nullptr) break;
        // Converting a double out of the integer's range is undefined, so such a mask becomes 0
        // and the sensor is ignored.
        const uint32_t mask = std::isfinite(c[1]) && std::fabs(c[1]) < 1e9 ? static_cast<uint32_t>(static_cast<int64_t>(c[1])) : 0;
        // Bit 1 enables the sensor without the modifier, bit 2 with it: mask 3 answers to both,
        // mask 2 only with the modifier.
        if ((mask & (modifier ? 2u : 1u)) == 0) break;
        if (c[0] == 'p') TrackPlaneSensor(scale, px, py, c + 2, c + 5, hit);
        else if (c[0] == 's') TrackSphereSensor(scale, px, py, c + 2, hit);
        break;
      }
      case kRlocusElement: TrackRootLocus(e, hit); break;
      case kSliderElement:
      case kLogSliderElement: {
        int32_t thumbs = 0;
        if (e.number != hit->nb || !e.Count(11, 1, &thumbs)) break;
        const double* r = hit->controlRect;
        // u runs along the slider and v across it, so a vertical one swaps the pixel coordinates.
        const double u = vertical ? py : px, v = vertical ? px : py;
        const SliderControl slider{.start = r[0],
                                   .end = r[1],
                                   .a0 = r[2],
                                   .a1 = r[3],
                                   .id = hit->id,
                                   .nb = hit->nb,
                                   .thumbs = e.Cells(12, thumbs),
                                   .thumbCount = thumbs,
                                   .lo = GetActiveControl(*scale).low,
                                   .hi = GetActiveControl(*scale).high,
                                   .logarithmic = e.kind == kLogSliderElement};
        SliderPick(u, v, slider, false, hit);
        break;
      }
      case kPushButtonElement:
      case kCheckBoxElement:
      case kRadioButtonElement: {
        int32_t columns = 0;
        double value = 0;
        if (e.number != hit->nb || !e.Int(5, &columns) || !e.Number(4, &value)) break;
        const char type = e.kind == kPushButtonElement ? 'b' : e.kind == kCheckBoxElement ? 'c' : 'r';
        PanelColumns at{left, right, columns, tabs, tab_count};
        // Subplot, id and number must all agree, or the stored columns belong to another control;
        // the layout just read then stands.
        if (pressed != nullptr && pressed->valid && pressed->subplot == k && pressed->id == hit->id &&
            pressed->nb == hit->nb) {
          at.n = pressed->n;
          at.tabs = pressed->tabs.data();
          at.tabCount = static_cast<int32_t>(pressed->tabs.size());
        }
        const ButtonRowControl row{.columns = at,
                                   .top = hit->controlRect[0],
                                   .bottom = hit->controlRect[1],
                                   .id = hit->id,
                                   .nb = hit->nb,
                                   .type = type,
                                   .value = value};
        ButtonRowPick(px, py, row, false, hit);
        if (e.kind == kPushButtonElement && (hit->flags & kHitId) != 0) {
          // The column goes into the display list itself. PressManipulate sees kHitListChanged and
          // does not run the drag handlers.
          cell[4] = hit->x;
          hit->flags |= kHitListChanged;
          return;
        }
        break;
      }
      case kPopupMenuElement: {
        int32_t current = 0, count = 0;
        if (!e.Int(4, &current) || !e.Int(6, &count)) break;
        const double* r = hit->controlRect;
        // The element counts its current item from 1, the pick from 0: item 3 is passed as 2.
        const PopupMenuControl menu{.columns = {left, right, count, tabs, tab_count},
                                    .box = {r[0], r[1], r[2], r[3]},
                                    .id = hit->id,
                                    .current = current - 1,
                                    .count = count};
        PopupMenuPick(px, py, menu, false, hit, scale);
        cell[5] = hit->x1;
        hit->flags |= kHitListChanged;
        break;
      }
      default: break;
    }
  }
}

}  // namespace kvx
