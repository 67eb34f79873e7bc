// An application with the graphics commands, loaded from its source and
// initialised, for the tests that draw its figure offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QSize>

#include <cstdint>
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

struct FigureApp {
  DrawingHost drawing;
  ApplicationHost host{Options()};
  int32_t id = -1;

  static ApplicationHostOptions Options() {
    ApplicationHostOptions o;
    o.main_table = RegisterGraphicsCommandTables().main_table;
    return o;
  }

  explicit FigureApp(const std::string& source) {
    EnsureQtApplication();
    EXPECT_EQ(host.init_result(), kOk);
    EXPECT_EQ(SetWindowCallbacks(host.block(), &AcceptFigure, &AcceptWindowRequest, nullptr,
                                 RegisterGraphicsCommandTables().figure_table),
              kOk);
    ZvParseRequest request;
    request.name = "figures.zv";
    request.text = source.data();
    request.text_length = static_cast<int32_t>(source.size());
    EXPECT_EQ(LoadApplicationWithRetry(host.block_ref(), &id, request), kOk);
    EXPECT_EQ(InitializeInstance(host.block_ref(), id), kOk);
  }
  ScaleObject* Scale(int32_t subplot) {
    return &FindInstance(host.block(), id)->subplots[subplot].scale;
  }
  QImage Paint(QSize size) {
    return RenderFigureImage(&drawing, host.block_ref(), id, size, FallbackFigureFont());
  }
};

}  // namespace kvx::testing
