// The desktop program registers its file types at start-up (only what is
// missing), on its register command (everything) and reports through the
// command's update state whether the registration is complete; its About
// command runs the modal About box.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/file_types.h"
#include "host/platform/main_frame.h"
#include "tests/host/platform/desktop_fixture.h"

namespace kvx::testing {
namespace {

using DesktopFileTypesTest = DesktopTest;

CommandState RegisterState(DesktopApp* app) {
  CommandState state;
  EXPECT_TRUE(app->OnUpdateCommand(kCmdRegisterFileTypes, &state));
  return state;
}

TEST_F(DesktopFileTypesTest, StartUpRegistersOnceAndTheCommandRewrites) {
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(QString(), false));
  const FileTypeSite site = app->FileTypes();
  EXPECT_EQ(site.data_home, Path("data").toStdString());
  EXPECT_EQ(site.executable, QCoreApplication::applicationFilePath().toStdString());
  const std::string entry = FileTypeEntryPath(site, kZvFileType);
  const std::string quoted = "\"" + site.executable + "\"";
  EXPECT_NE(ReadWholeFile(entry.c_str()).find("Exec=" + quoted + " %f\n"), std::string::npos);
  EXPECT_NE(ReadWholeFile(FileTypePackagePath(site, kZvdFileType).c_str()).find("*.zvd"),
            std::string::npos);
  EXPECT_NE(ReadWholeFile(AppPathEntryPath(site).c_str()).find("Exec=" + quoted + "\n"),
            std::string::npos);
  CommandState state = RegisterState(app.get());
  EXPECT_TRUE(state.checked);
  EXPECT_FALSE(state.enabled);
  (void)app->ExitInstance();

  // The entry now names another program (as after a move): the command is
  // offered again, and the next start does not rewrite what is there.
  std::string text = ReadWholeFile(entry.c_str());
  text.replace(text.find(quoted + " %f"), quoted.size(), "\"/moved/morvalen\"");
  WriteFile("moved.desktop", text);
  std::filesystem::rename(Path("moved.desktop").toStdString(), entry);
  app = MakeApp();
  ASSERT_TRUE(app->InitInstance(QString(), false));
  EXPECT_EQ(ReadWholeFile(entry.c_str()), text);
  state = RegisterState(app.get());
  EXPECT_FALSE(state.checked);
  EXPECT_TRUE(state.enabled);
  app->frame()->RouteCommand(kCmdRegisterFileTypes);
  EXPECT_NE(ReadWholeFile(entry.c_str()), text);
  state = RegisterState(app.get());
  EXPECT_TRUE(state.checked);
  EXPECT_FALSE(state.enabled);
  (void)app->ExitInstance();
}

TEST_F(DesktopFileTypesTest, TheMimeToolRunsOnlyWhenSomethingIsRegistered) {
  const QString tool = WriteFile("tool", "#!/bin/sh\necho \"$1\" >> \"" +
                                             Path("runs").toStdString() + "\"\n");
  ASSERT_EQ(chmod(tool.toLocal8Bit().constData(), 0755), 0);
  for (int run = 0; run < 2; ++run) {
    auto app = MakeApp();
    app->mime_database_tool = tool.toStdString();
    ASSERT_TRUE(app->InitInstance(QString(), false));
    (void)app->ExitInstance();
  }
  // Two packages on the first start, none on the second.
  const std::string folder = Path("data").toStdString() + "/mime\n";
  EXPECT_EQ(ReadFile(Path("runs")), folder + folder);
  // A tool that is not installed does not stop the start.
  auto app = MakeApp();
  app->mime_database_tool = "kvx-no-such-mime-tool";
  std::filesystem::remove_all(Path("data").toStdString());
  ASSERT_TRUE(app->InitInstance(QString(), false));
  EXPECT_TRUE(AreFileTypesRegistered(app->FileTypes()));
  (void)app->ExitInstance();
  // A bare name is not looked up on PATH, whatever PATH holds.
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  std::filesystem::create_directories(Path("bin").toStdString());
  const QString folder_tool = WriteFile("bin/kvx-path-mime-tool", "#!/bin/sh\necho path >> \"" +
                                                                    Path("runs").toStdString() + "\"\n");
  ASSERT_EQ(chmod(folder_tool.toLocal8Bit().constData(), 0755), 0);
  ASSERT_EQ(setenv("PATH", (Path("bin").toStdString() + ":" + old_path).c_str(), 1), 0);
  auto bare = MakeApp();
  bare->mime_database_tool = "kvx-path-mime-tool";
  std::filesystem::remove_all(Path("data").toStdString());
  ASSERT_TRUE(bare->InitInstance(QString(), false));
  (void)bare->ExitInstance();
  ASSERT_EQ(setenv("PATH", old_path.c_str(), 1), 0);
  EXPECT_EQ(ReadFile(Path("runs")), folder + folder);
}

TEST_F(DesktopFileTypesTest, AboutCommandRunsTheModalAboutBox) {
  const QString image = WriteImage("app.img");
  auto app = MakeApp();
  int runs = 0;
  app->run_about_box = [&](AboutBox& box) {
    ++runs;
    EXPECT_TRUE(box.modal_box());
    EXPECT_TRUE(box.heading().isEmpty());
    EXPECT_EQ(box.body(), "Draggable point\r\nCredit\r\nDraggable point 1.0");
    EXPECT_EQ(box.bottom_line(), "Morvalen 5 runtime. All rights reserved.");
    EXPECT_EQ(box.size(), QSize(520, 355));
  };
  ASSERT_TRUE(app->InitInstance(image, false));
  app->frame()->RouteCommand(kCmdAppAbout);
  EXPECT_EQ(runs, 1);
  (void)app->ExitInstance();
}

}  // namespace
}  // namespace kvx::testing
