// Whole-record helpers of the style tests.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "graphics/commands/style_record.h"

namespace kvx {

// Every field of a record, for comparisons that show what differs.
inline std::string Show(const StyleRecord& r) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "w=%d s=%d ls=%d mk=%d f=%d c=%08x fc=%08x me=%08x mf=%08x",
                r.lineWidth, r.markerSize, r.lineStyle, r.marker, r.flags, r.color, r.fillColor,
                r.markerEdgeColor, r.markerFaceColor);
  return buf;
}

// The default record changed by f.
inline StyleRecord With(const std::function<void(StyleRecord&)>& f) {
  StyleRecord r;
  InitStyleRecord(&r);
  f(r);
  return r;
}

}  // namespace kvx
