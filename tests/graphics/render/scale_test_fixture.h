// A fresh subplot record for the scale tests, laid out on a given plot area
// without margins.
#pragma once

#include <gtest/gtest.h>

#include "graphics/render/scale_mapping.h"
#include "graphics/render/scale_record.h"
#include "graphics/render/subplot_record.h"

namespace kvx {

class ScaleFixture : public ::testing::Test {
 protected:
  void SetUp() override { InitSubplotScale(s); }

  // Plot area = outer rectangle (x0, x1, y0, y1).
  void Layout(double x0, double x1, double y0, double y1) {
    SetFigureOptions(s, 0, kOptionMargin);
    SetSubplotRect(s, x0, x1, y0, y1);
  }

  // A hand-made 2-D mapping on the plot area, limits equal to the visible range.
  void Map(double xOffset, double xFactor, double yOffset, double yFactor) {
    s->xOffset = xOffset;
    s->xFactor = xFactor;
    s->yOffset = yOffset;
    s->yFactor = yFactor;
    s->mappingValid = 1;
  }

  void Limits(int axis, double lo, double hi, int32_t state) {
    s->lowerLimit[axis] = lo;
    s->upperLimit[axis] = hi;
    s->axisState[axis] = state;
  }

  SubplotRecord rec{};
  ScaleObject* s = &rec.scale;
};

}  // namespace kvx
