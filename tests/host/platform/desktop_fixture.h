// A desktop program in the test process: settings in a temporary folder,
// message boxes and the file dialog replaced by recorders, and helpers that
// write sources and stored images (recording where each item lies, so tests
// can damage one).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QUrl>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/session/stored_image.h"
#include "app/store/image_file.h"
#include "host/platform/desktop_app.h"
#include "tests/host/platform/qt_test_app.h"

namespace kvx::testing {

// A whole file's bytes (empty when it cannot be read).
inline std::string ReadWholeFile(const char* path) {
  std::string bytes;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// The example application: a point at p = [1, 2] that a mousedrag handler
// and the arrow keys move.
inline std::string PointSource() {
  const std::string text = ReadWholeFile(KVX_SOURCE_DIR "/examples/drag.zv");
  EXPECT_FALSE(text.empty());
  return text;
}

// One stored item: where its stored form starts and the size it stands for.
struct StoredItem {
  long offset;
  size_t size;
};

struct RecordingWriter {
  ImageFileWriter inner;
  std::vector<StoredItem> items;
};

inline bool RecordItem(const void* source, size_t size, void* argument) {
  auto* w = static_cast<RecordingWriter*>(argument);
  w->items.push_back({std::ftell(w->inner.file), size});
  return WriteImageItem(source, size, &w->inner);
}

inline bool RecordPosition(int mode, uint32_t* position, void* argument) {
  return ImageWriterPosition(mode, position, &static_cast<RecordingWriter*>(argument)->inner);
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ASSERT_TRUE(dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    // File types are registered into the temporary folder, never the home.
    setenv("XDG_DATA_HOME", Path("data").toLocal8Bit().constData(), 1);
  }

  QString Path(const char* name) const { return dir_.path() + "/" + name; }

  // The settings file the program writes, group "1.0".
  std::unique_ptr<QSettings> Settings() const {
    auto s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Brantel",
                                         SettingsApplicationName());
    s->beginGroup("1.0");
    return s;
  }

  std::unique_ptr<DesktopApp> MakeApp() {
    auto app = std::make_unique<DesktopApp>();
    app->show_message = [this](const QString& text) { messages_.push_back(text); };
    app->mime_database_tool.clear();
    app->choose_image_file = [this] {
      ++dialogs_;
      if (choices_.empty()) return QString();
      QString next = choices_.front();
      choices_.erase(choices_.begin());
      return next;
    };
    // No test hands an address to the desktop or waits on a real dialog.
    app->open_url = [this](const QUrl& url) {
      opened_urls_.push_back(url);
      return true;
    };
    app->run_file_dialog = [](QFileDialog&) { return false; };
    return app;
  }

  QString WriteFile(const char* name, const std::string& bytes) const {
    const QString path = Path(name);
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

  std::string ReadFile(const QString& path) const {
    return ReadWholeFile(path.toLocal8Bit().constData());
  }

  // Opens the source in a program and writes its state as an image alone
  // (start offset 0); the items' places go to *items.
  // A valid view_size is the view's size when the image is written.
  QString WriteImage(const char* name, std::vector<StoredItem>* items = nullptr,
                     QSize view_size = QSize(), const std::string& text = PointSource()) {
    const QString source = WriteFile("point.zv", text);
    auto app = MakeApp();
    EXPECT_TRUE(app->InitInstance(source, view_size.isValid()));
    if (view_size.isValid()) {
      int32_t wh[2] = {view_size.width(), view_size.height()};
      EXPECT_TRUE(app->WindowRequest('S', nullptr, wh));
      QCoreApplication::processEvents();
    }
    RecordingWriter writer;
    const QString path = Path(name);
    writer.inner.file = std::fopen(path.toLocal8Bit().constData(), "wb");
    EXPECT_NE(writer.inner.file, nullptr);
    const int rc = DumpState(app->block_ref(), 1u << 27, "Credit", 6, true, &RecordItem,
                             &RecordPosition, &writer);
    std::fclose(writer.inner.file);
    EXPECT_EQ(rc, 0);
    if (items != nullptr) *items = writer.items;
    (void)app->ExitInstance();
    return path;
  }

  QTemporaryDir dir_;
  std::vector<QString> messages_;
  std::vector<QString> choices_;
  int dialogs_ = 0;
  std::vector<QUrl> opened_urls_;  // what the program handed to the desktop
};

}  // namespace kvx::testing
