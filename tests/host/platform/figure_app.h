// An application with the graphics commands, loaded from its source and
// initialised, for the tests that draw its figure offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QSize>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/builtins/application_host.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/language/application_loading.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "host/platform/figure_painting.h"
#include "plotting/builtins/graphics_tables.h"
#include "tests/host/platform/accepting_windows.h"
#include "tests/host/platform/qt_test_app.h"

namespace kvx::testing {

// Pixels of two images of one size of which a channel differs by more than `by`.
inline int CountDifferent(const QImage& a, const QImage& b, int by) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      // The three tests are joined by ||, so a pixel adds at most 1 however many channels differ.
      // With `by` 24, red 100 against 124 does not count and 100 against 125 does. Alpha is not
      // compared.
      n += std::abs(qRed(p) - qRed(q)) > by || std::abs(qGreen(p) - qGreen(q)) > by ||
           std::abs(qBlue(p) - qBlue(q)) > by;
    }
  return n;
}

struct FigureApp {
  DrawingHost drawing;
  // Built before the constructor body runs, so the main command table has to come in through the
  // static Options().
  ApplicationHost host{Options()};
  // Stays -1 until LoadApplicationWithRetry writes the instance's number; the calls after it
  // depend on that.
  int32_t id = -1;

  static ApplicationHostOptions Options() {
    ApplicationHostOptions o;
    o.main_table = RegisterGraphicsCommandTables().main_table;
    return o;
  }

  explicit FigureApp(const std::string& source) {
    EnsureQtApplication();
    // The checks are EXPECT because ASSERT's return does not compile in a constructor: after a
    // failed step the later ones still run.
    EXPECT_EQ(host.init_result(), kOk);
    EXPECT_EQ(SetWindowCallbacks(host.block(), &AcceptFigure, &AcceptWindowRequest, nullptr,
                                 RegisterGraphicsCommandTables().figure_table),
              kOk);
    ZvParseRequest request;
    request.name = "figures.zv";
    // Points into the caller's string without a copy, so `source` must outlive the load.
    request.text = source.data();
    request.text_length = static_cast<int32_t>(source.size());
    EXPECT_EQ(LoadApplicationWithRetry(host.block_ref(), &id, request), kOk);
    EXPECT_EQ(InitializeInstance(host.block_ref(), id), kOk);
  }
  ScaleObject* Scale(int32_t subplot) {
    // Points into the instance itself, so writes change the application's own scale. `subplot`
    // counts from 0 and is not range-checked.
    return &FindInstance(host.block(), id)->subplots[subplot].scale;
  }
  QImage Paint(QSize size) {
    return RenderFigureImage(&drawing, host.block_ref(), id, size, FallbackFigureFont());
  }
};

}  // namespace kvx::testing
