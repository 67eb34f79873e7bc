// Drawing of the elements that carry plotted geometry: polylines and curves
// (kinds 1, 2, 4, 15), infinite straight lines (5), circles and ellipses
// (6, 7), bars (8), polyline sets (9) and the line where two planes meet
// (16), each mapped into the scratch cells and drawn through the device;
// and the triangulation of the faces of 3-D polygon sets (17). Every count
// is read through the element's checked accessors, and an element whose
// scratch need exceeds the capacity is skipped.
#pragma once

#include <cstdint>

#include "graphics/commands/display_list.h"
#include "graphics/render/render_state.h"

namespace kvx {

// Kinds 1, 2, 4 and 15: in a 2-D subplot runs of finite points clamped to
// L, stems, markers and arrow heads; in a 3-D subplot the runs (and stems)
// go to the depth sort.
void DrawPolylineElement(const RenderState& r, const ElementView& e);
// Kind 5: the line a x + b y = c across the visible range; with Fill the
// half-plane toward the left/right or bottom/top edge.
void DrawInfiniteLine(const RenderState& r, const ElementView& e);
// Kinds 6 and 7 on linear axes: circles and ellipses through slot 3.
void DrawCircleElement(const RenderState& r, const ElementView& e);
// Kind 8: closed bar outlines, far corners pulled in to one plot size
// beyond the plot rectangle.
void DrawBarElement(const RenderState& r, const ElementView& e);
// Kind 9: each polyline of the set, until a negative count or the element's end.
void DrawPolylineSet(const RenderState& r, const ElementView& e);
// Kind 16: the line of two planes over the main axis' limits (3-D: to the depth sort).
void DrawPlanePairLine(const RenderState& r, const ElementView& e);

// The two end points of the line where a1 x + b1 y + c1 z = d1 meets
// a2 x + b2 y + c2 z = d2, over the limits of its main axis (the largest
// component of its direction). False for parallel planes.
bool PlanePairEndPoints(const ScaleObject* s, const double* plane1, const double* plane2,
                        double* x, double* y, double* z);

// Edge-mask bits of a face triangle: which of its edges are face edges.
constexpr uint8_t kTriangleEdge01 = 1;
constexpr uint8_t kTriangleEdge12 = 2;
constexpr uint8_t kTriangleEdge20 = 4;

// Receives one triangle of face `face`: three vertex indices and the mask.
using FaceTriangleSink = void (*)(void* arg, int32_t face, int32_t a, int32_t b, int32_t c,
                                  uint8_t edges);

// Triangulates face `face` of m vertex indices (integral cells, all below n) over the pixel
// points px, py: a fan, or with ear_clip and m >= 4 ear clipping at the
// sharpest turns in the face's own sense. work needs 3m cells for ear
// clipping. Returns false when an index is out of range or work is too small.
bool TriangulateFace(const double* px, const double* py, int32_t n, const double* indices,
                     int32_t m, int32_t face, bool ear_clip, double* work, int32_t work_cells,
                     FaceTriangleSink sink, void* arg);

// Kind 17: maps the vertices into scratch and hands every face's triangles
// to the sink (flag 0x04 asks for ear clipping). Faces stop at the first one
// that does not fit or reads past the element.
void TriangulatePolygonSet(const RenderState& r, const ElementView& e, FaceTriangleSink sink,
                           void* arg);

// Kind 17 in a 3-D subplot: every face's triangles to the depth sort with
// the element as owner and the current material, keeping the facings the
// flags ask for (0x01 front, 0x02 back).
void AddPolygonSet3D(const RenderState& r, const ElementView& e);

}  // namespace kvx
