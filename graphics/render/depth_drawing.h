// Drawing of a 3-D subplot's depth-sorted scene: primitives go in with
// their element as owner and come out through drawing callbacks that read
// the owner's style and data.
#pragma once

#include <cstdint>

#include "graphics/commands/style_record.h"
#include "graphics/render/depth_sort.h"
#include "graphics/render/device.h"

namespace kvx {

// Adds the polyline's n - 1 segments (with a line style) and its n points
// (with a marker) to the list; pixel coordinates become floats.
void AddPolyline3D(const double* owner, const double* x, const double* y, const double* z,
                   int32_t n, const StyleRecord* style, const double* aux, DepthSortList* list);

// The segments of one polyline that the flush gives one after the other,
// with no other primitive between them: drawn in any order they look the
// same, so they are gathered and drawn as polylines along the line, which
// joins smoothly and keeps its dashes running. Flushed before any other
// primitive is drawn, so the depth order against the rest stands.
struct DepthLineRun {
  static constexpr int32_t kMaxSegments = 512;
  struct Segment {
    int32_t index;
    double ax, ay, bx, by;
  };
  const double* owner = nullptr;  // none: the run is empty
  StyleRecord style{};
  int32_t count = 0;
  Segment segments[kMaxSegments];
  double x[kMaxSegments + 1];  // one polyline along the sorted segments
  double y[kMaxSegments + 1];
};

// What the three drawing callbacks of the flush receive as their context.
struct DepthDrawContext {
  const DeviceCallbacks* device;
  void* deviceArg;
  const double* colormapColors;  // the colour map's cells from its cell 5, or null
  int32_t colormapCount;         // 0 without a colour map
  const double* lights;          // 6 numbers per light, the direction first, or null
  int32_t lightCount;
  void* scratch;                 // what mathematical text may use
  int64_t scratchBytes;
  DepthLineRun* run = nullptr;   // null: every segment is drawn at once
};

// Draws the gathered run, if any, and empties it.
void FlushDepthLineRun(const DepthDrawContext& c);

// Flushes the list through DrawSortedPoint, DrawSortedLine and
// DrawSortedTriangle; scratch_words cells of scratch.
void DrawDepthSorted(DepthSortList* list, const DeviceCallbacks* device, void* device_arg,
                     const double* colormap_colors, int32_t colormap_count, const double* lights,
                     int32_t light_count, double* scratch, int32_t scratch_words);

// The owner's marker at a point of kinds 1, 2, 4, 15; its text (kinds 58,
// 60) or mathematical text (59, 61) at the point.
void DrawSortedPoint(void* context, const double* owner, const double* aux, int32_t index, float x,
                     float y, float z);
// A segment of kinds 1, 2, 4, 15, 16, 17 in the owner's style (stems solid);
// with a run in the context, joined to the segments next to it along the
// same line when its style has no fill.
void DrawSortedLine(void* context, const double* owner, const double* aux, int32_t index,
                    const float* x, const float* y, const float* z, const int32_t* edge);
// A facet of a polygon set (kind 17): lit and coloured from the element's
// colour data or the colour map, filled, then outlined along its drawn edges.
void DrawSortedTriangle(void* context, const double* owner, const double* aux, int32_t index,
                        const float* x, const float* y, const float* z, const int32_t* edge,
                        bool front);

}  // namespace kvx
