// Hand-built display lists and a subplot with a known mapping for the
// renderer tests: plot rectangle x 100..500, y 50 (top) .. 250, outer
// rectangle 40..520 x 20..290, x 0..10 and y 0..1 linear, explicit margins.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/commands/display_list.h"
#include "graphics/render/recording_device.h"
#include "graphics/render/scale_record.h"

namespace kvx {

struct TestList {
  explicit TestList(int32_t capacity = 4096) : cells(static_cast<size_t>(capacity), 0.0) {
    w.base = cells.data();
    w.capacity = capacity;
  }
  // An element of the given kind: style cells (when the kind has them),
  // then the data cells as given.
  void Add(int32_t kind, const StyleRecord* style, std::initializer_list<double> data,
           double id = -1) {
    Add(kind, style, std::vector<double>(data), id);
  }
  void Add(int32_t kind, const StyleRecord* style, const std::vector<double>& data,
           double id = -1) {
    const int32_t styleCells = ElementStyleCells(kind);
    ElementCursor c;
    ASSERT_EQ(BeginElement(&w, kind, id, 1, styleCells + static_cast<int64_t>(data.size()), &c), 0);
    if (styleCells > 0) {
      StyleRecord s;
      InitStyleRecord(&s);
      PutStyle(&c, style ? style : &s, styleCells == kStyleLinePartCells);
    }
    PutNumbers(&c, data.data(), static_cast<int64_t>(data.size()));
    ASSERT_EQ(FinishElement(&w, &c), 0);
  }
  void Header(int32_t index) { Add(kSubplotHeaderElement, nullptr, {static_cast<double>(index)}); }
  // A polyline element (kind 1): n, x..., y...
  void Polyline(const StyleRecord* style, const std::vector<double>& x,
                const std::vector<double>& y) {
    std::vector<double> d{static_cast<double>(x.size())};
    d.insert(d.end(), x.begin(), x.end());
    d.insert(d.end(), y.begin(), y.end());
    Add(kPolylineElement, style, d);
  }
  void Text(double x, double y, int32_t align, const std::string& text) {
    std::vector<double> d{x, y, 0, static_cast<double>(align), static_cast<double>(text.size())};
    std::vector<double> bytes((text.size() + 7) / 8, 0.0);
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size());
    d.insert(d.end(), bytes.begin(), bytes.end());
    Add(kTextElement, nullptr, d);
  }
  int32_t fill() const { return w.fill; }
  double* data() { return cells.data(); }
  // Free cells after the list.
  double* scratch() { return cells.data() + w.fill; }
  int32_t scratchCells() const { return w.capacity - w.fill; }

  std::vector<double> cells;
  DisplayListWriter w;
};

inline void SetUpTestScale(ScaleObject* s) {
  InitSubplotScale(s);
  const double plot[4] = {100, 500, 50, 250}, outer[4] = {40, 520, 20, 290};
  std::copy(plot, plot + 4, s->plotRect);
  std::copy(outer, outer + 4, s->outerRect);
  for (int a : {kAxisX, kAxisY}) {
    s->lowerLimit[a] = 0;
    s->upperLimit[a] = a == kAxisX ? 10 : 1;
    s->axisState[a] = kAxisUserFixed;
  }
  s->xFactor = 40;
  s->xOffset = 100;
  s->yFactor = -200;
  s->yOffset = 250;
  s->mappingValid = 1;
  s->autoMargins = 0;
}

// Linear mappings of the test plot rectangle: x lo..hi onto 100..500 and
// y lo..hi onto 250 (bottom) .. 50.
inline void MapTestX(ScaleObject* s, double lo, double hi) {
  s->xFactor = 400 / (hi - lo);
  s->xOffset = 100 - s->xFactor * lo;
}
inline void MapTestY(ScaleObject* s, double lo, double hi) {
  s->yFactor = -200 / (hi - lo);
  s->yOffset = 250 - s->yFactor * lo;
}

// A style with a marker and no line, or a line without marker.
inline StyleRecord LineStyle(uint8_t lineStyle, uint8_t marker, uint8_t flags = StyleFlags::DefaultColors) {
  StyleRecord s;
  InitStyleRecord(&s);
  s.lineStyle = lineStyle;
  s.marker = marker;
  s.flags = flags;
  return s;
}

// How many lines of the log begin with prefix.
inline int CountLines(const RecordingDevice& dev, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : dev.lines()) n += l.rfind(prefix, 0) == 0;
  return n;
}

// The lines of a log without their style suffixes.
inline std::vector<std::string> Shapes(const RecordingDevice& dev) {
  std::vector<std::string> out;
  for (const std::string& l : dev.lines()) out.push_back(l.substr(0, l.find(" style{")));
  return out;
}

}  // namespace kvx
