/*
 * Supplies device-table defaults: one function overwrites the metrics in a caller's table, the
 * other returns a constant table without slots.
 */
#include "graphics/render/device.h"

namespace kvx {

namespace {

// Initialised by position, so the values must follow the member order; typeset, omitted at the
// end, takes its default null.
constexpr DeviceCallbacks kEmptyDeviceCallbacks = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,
    0.0, 0.0, 0.0, 0.0,  // margins
    1.0, 1.0,            // size factors
    8.0, 8.0,            // unit steps
    20.0,                // pick distance
    0, 0};

}  // namespace

// table must not be null; an installed typeset also stays.
void SetScreenDeviceMetrics(DeviceCallbacks* table) {
  table->marginLeft = 5.0;
  table->marginRight = 0.5;
  table->marginTop = 2.0;
  table->marginBottom = 2.0;
  table->sizeFactorX = 1.0;
  table->sizeFactorY = 1.0;
  table->unitStepX = 8.0;
  table->unitStepY = 8.0;
  table->pickDistance = 20.0;
  table->yAxisUp = 0;
  table->linesOnly = 0;
}

const DeviceCallbacks& EmptyDeviceCallbacks() { return kEmptyDeviceCallbacks; }

}  // namespace kvx
