// An instance with a hand-built display list and subplot scales whose
// mapping is the identity (pixel = data) over a 100 x 100 plot rectangle,
// for the hit test, the tracking and the entries.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "app/store/instance_handle.h"
#include "graphics/commands/display_list.h"
#include "graphics/commands/plot_arena.h"
#include "graphics/render/scale_record.h"
#include "tests/support/handler_fixture.h"

namespace kvx::testing {

struct InteractionFixture : HandlerFixture {
  std::vector<double> cells;

  InteractionFixture() {
    NewInstance({});
    for (int k = 0; k < kMaxSubplots; ++k) IdentityScale(k, 0);
  }

  InstanceRecord* Record() { return FindInstance(block(), instance); }
  // The instance's handle, made once as an event's entry makes it.
  InstanceHandle& Handle() {
    if (handle_ == nullptr) handle_ = std::make_unique<InstanceHandle>(block_ref(), instance);
    return *handle_;
  }
  std::unique_ptr<InstanceHandle> handle_;
  ScaleObject* Scale(int k = 0) { return &Record()->subplots[k].scale; }

  // Subplot k's plot and outer rectangles [dx, dx + 100] by [0, 100]; pixel
  // x = dx + data x, pixel y = data y.
  void IdentityScale(int k, double dx) {
    ScaleObject* s = Scale(k);
    InitSubplotScale(s);
    s->mappingValid = 1;
    s->xOffset = dx, s->xFactor = 1, s->yOffset = 0, s->yFactor = 1;
    const double r[4] = {dx, dx + 100, 0, 100};
    for (int i = 0; i < 4; ++i) s->plotRect[i] = s->outerRect[i] = r[i];
    s->lowerLimit[0] = s->lowerLimit[1] = 0;
    s->upperLimit[0] = s->upperLimit[1] = 100;
  }

  // Appends an element [kind, id, number, length, rest...].
  void Add(int kind, double id, int number, std::initializer_list<double> rest) {
    cells.push_back(kind);
    cells.push_back(id);
    cells.push_back(number);
    cells.push_back(static_cast<double>(rest.size()));
    cells.insert(cells.end(), rest);
  }
  // Appends an element with `style` zero style cells before the data.
  void AddStyled(int kind, double id, int number, int style, std::vector<double> data) {
    cells.push_back(kind);
    cells.push_back(id);
    cells.push_back(number);
    cells.push_back(static_cast<double>(style + data.size()));
    for (int i = 0; i < style; ++i) cells.push_back(0);
    cells.insert(cells.end(), data.begin(), data.end());
  }
  void Header(int k) { Add(kSubplotHeaderElement, -1, -1, {static_cast<double>(k)}); }
  // A polyline (kind 1) of points (x_i, y_i).
  void Points(double id, int number, std::vector<double> xs, std::vector<double> ys, int kind = 1) {
    std::vector<double> d{static_cast<double>(xs.size())};
    d.insert(d.end(), xs.begin(), xs.end());
    d.insert(d.end(), ys.begin(), ys.end());
    AddStyled(kind, id, number, 8, d);
  }

  // Commits the cells as the instance's display list.
  void Commit() {
    double* arena = BlockPlotArena(block());
    FreePlotBlock(arena, instance);
    double* data = nullptr;
    int32_t capacity = 0, total = 0;
    FindLargestFreePlotBlock(arena, &data, &capacity, true, &total);
    ASSERT_GE(capacity, static_cast<int32_t>(cells.size()));
    std::copy(cells.begin(), cells.end(), data);
    ASSERT_EQ(CommitPlotBlock(arena, instance, data, static_cast<int32_t>(cells.size())), kOk);
  }

  // The committed list's cell at the position.
  double ListCell(int32_t position) {
    double* data = nullptr;
    int32_t n = 0;
    EXPECT_TRUE(FindPlotBlock(BlockPlotArena(block()), instance, &data, &n));
    return data[position];
  }
};

}  // namespace kvx::testing
