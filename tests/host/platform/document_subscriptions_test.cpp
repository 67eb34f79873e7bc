// The change subscriptions: the list's growth, removal and delivery rules,
// the document's one subscription to its title, the title refresh it runs
// when told, what it tells its view and frame, and the save command that
// stays disabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QString>

#include <string>
#include <vector>

#include "app/store/instance_texts.h"
#include "host/platform/change_subscriptions.h"
#include "host/platform/commands.h"
#include "host/platform/figure_view.h"
#include "host/platform/main_frame.h"
#include "host/platform/zv_document.h"
#include "tests/host/platform/desktop_fixture.h"

namespace kvx::testing {
namespace {

struct CountingObserver : ChangeObserver {
  int calls = 0;
  std::vector<std::string> told;  // "name:instance:detail" of each delivery
  void OnTitleChanged(const char*, int32_t, uint32_t) override { ++calls; }
  void OnItemChanged(const char* name, int32_t instance, uint32_t detail) override {
    told.push_back(std::string(name) + ":" + std::to_string(instance) + ":" +
                   std::to_string(detail));
  }
};

// "observer index: name: instance" of every entry, in order ("-" no name).
std::vector<std::string> Entries(const NotificationList& list,
                                 const std::vector<const ChangeObserver*>& observers) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.count(); ++i) {
    const ChangeSubscription& s = list.entry(i);
    size_t k = 0;
    while (k < observers.size() && observers[k] != s.observer) ++k;
    out.push_back(std::to_string(k) + ":" + s.name.value_or("-") + ":" +
                  std::to_string(s.instance));
  }
  return out;
}

TEST(ChangeSubscriptions, RoomForSixteenThenDoubling) {
  NotificationList list;
  CountingObserver a;
  EXPECT_EQ(list.capacity(), 0);
  std::vector<std::string> expected;
  for (int32_t i = 0; i < 33; ++i) {
    // The name is copied: the caller's text may change afterwards.
    std::string name = "n" + std::to_string(i);
    AddChangeSubscription(&list, &a, name.c_str(), i);
    name.assign("gone");
    expected.push_back("0:n" + std::to_string(i) + ":" + std::to_string(i));
    EXPECT_EQ(list.capacity(), i < 16 ? 16 : i < 32 ? 32 : 64) << i;
  }
  EXPECT_EQ(list.count(), 33);
  EXPECT_EQ(Entries(list, {&a}), expected);
  EXPECT_EQ(a.calls, 0);  // adding delivers nothing
}

TEST(ChangeSubscriptions, RemovalMatchesObserverAndName) {
  CountingObserver a, b;
  const struct {
    ChangeObserver* observer;
    const char* name;
    std::vector<std::string> left;
  } cases[] = {
      {&a, "title", {"1:title:2", "0:-:3", "0:menu:4"}},
      {&b, "title", {"0:title:1", "0:-:3", "0:title:5", "0:menu:4"}},
      {&a, nullptr, {"0:title:1", "1:title:2", "0:title:5", "0:menu:4"}},
      {&a, "titl", {"0:title:1", "1:title:2", "0:-:3", "0:title:5", "0:menu:4"}},
      {&a, "", {"0:title:1", "1:title:2", "0:-:3", "0:title:5", "0:menu:4"}},
      {&b, nullptr, {"0:title:1", "1:title:2", "0:-:3", "0:title:5", "0:menu:4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(none)" : c.name);
    NotificationList list;
    AddChangeSubscription(&list, &a, "title", 1);
    AddChangeSubscription(&list, &b, "title", 2);
    AddChangeSubscription(&list, &a, nullptr, 3);
    AddChangeSubscription(&list, &a, "title", 5);
    AddChangeSubscription(&list, &a, "menu", 4);
    RemoveChangeSubscription(&list, c.observer, c.name);
    EXPECT_EQ(Entries(list, {&a, &b}), c.left);
    EXPECT_EQ(list.capacity(), 16);
  }
}

// A change reaches the subscriptions of its name for its instance or for
// every instance (-1), in list order, never through OnTitleChanged.
TEST(ChangeSubscriptions, DeliveryMatchesNameAndInstance) {
  CountingObserver a, b;
  NotificationList list;
  AddChangeSubscription(&list, &a, "figure", -1);
  AddChangeSubscription(&list, &b, "figure", 3);
  AddChangeSubscription(&list, &b, "menus", -1);
  AddChangeSubscription(&list, &a, nullptr, -1);
  const struct {
    const char* name;
    int32_t instance;
    std::vector<std::string> a, b;
  } cases[] = {
      {"figure", 3, {"figure:3:7"}, {"figure:3:7"}},
      {"figure", 4, {"figure:4:7"}, {}},
      {"menus", 3, {}, {"menus:3:7"}},
      {"figur", 3, {}, {}},
      {"title", -1, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.instance));
    a.told.clear();
    b.told.clear();
    NotifyChange(list, c.name, c.instance, 7);
    EXPECT_EQ(a.told, c.a);
    EXPECT_EQ(b.told, c.b);
  }
  EXPECT_EQ(a.calls + b.calls, 0);
}

using DocumentTest = DesktopTest;

// The document tells its observers; it calls no view or window. The frame
// shows its caption and builds its menus; the view paints again and, after
// a user action, brings a minimised window back.
TEST_F(DocumentTest, ViewAndFrameFollowTheDocument) {
  const QString source = WriteFile("point.zv", PointSource());
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source));
  ZVDoc* doc = app->document();
  CountingObserver watcher;
  for (const char* item : {kFigureItem, kCaptionItem, kMenusItem})
    AddChangeSubscription(&doc->observers(), &watcher, item, -1);
  const std::string id = std::to_string(doc->instance_id());
  doc->RepaintViews();
  doc->BuildMenus(true);
  ASSERT_EQ(SetInstanceTitle(app->block(), doc->instance_id(), "Renamed", 7), 0);
  doc->RefreshTitleText();
  doc->ApplyTitle();
  EXPECT_EQ(watcher.told, (std::vector<std::string>{"figure:" + id + ":0", "menus:" + id + ":1",
                                                     "caption:" + id + ":0"}));
  EXPECT_EQ(app->frame()->windowTitle(), "Renamed");
  // A figure changed by a user action, the window minimised meanwhile.
  app->frame()->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(app->frame()->isMinimized());
  watcher.told.clear();
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);  // moves the point
  QApplication::sendEvent(app->view(), &up);
  ASSERT_FALSE(watcher.told.empty());
  EXPECT_EQ(watcher.told.back(), "figure:" + id + ":" + std::to_string(kViewWindowId | kRestoreWindow));
  EXPECT_FALSE(app->frame()->isMinimized());
  for (const char* item : {kFigureItem, kCaptionItem, kMenusItem})
    RemoveChangeSubscription(&doc->observers(), &watcher, item);
  (void)app->ExitInstance();
}

// The document subscribes once, to "title" of its instance id at creation
// (-1: the application comes later), and leaves the list when it goes.
TEST_F(DocumentTest, SubscribesOnceToItsTitle) {
  const QString source = WriteFile("point.zv", PointSource());
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source, false));
  ZVDoc* doc = app->document();
  ASSERT_GE(doc->instance_id(), 0);
  EXPECT_EQ(Entries(app->subscriptions(), {doc}), std::vector<std::string>{"0:title:-1"});
  EXPECT_TRUE(doc->OnNewDocument());
  EXPECT_EQ(app->subscriptions().count(), 1);
  EXPECT_EQ(doc->document_number(), 0u);
  (void)app->ExitInstance();
  EXPECT_EQ(app->subscriptions().count(), 0);
}

// A changed title reaches the window only when the document is told.
TEST_F(DocumentTest, TitleChangedReadsTheTitleAgain) {
  const QString source = WriteFile("point.zv", PointSource());
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source, false));
  ZVDoc* doc = app->document();
  EXPECT_EQ(app->frame()->windowTitle(), "Draggable point");
  ASSERT_EQ(SetInstanceTitle(app->block(), doc->instance_id(), "Renamed", 7), 0);
  EXPECT_EQ(doc->title_text(), "Draggable point");
  doc->OnTitleChanged("title", doc->instance_id(), 0);
  EXPECT_EQ(doc->title_text(), "Renamed");
  EXPECT_EQ(app->frame()->windowTitle(), "Renamed");
  (void)app->ExitInstance();
}

// The save command needs a save callback and a document path; no document
// has a path, so it stays disabled and does nothing even with a callback.
TEST_F(DocumentTest, SaveCommandStaysDisabled) {
  const QString source = WriteFile("point.zv", PointSource());
  auto app = MakeApp();
  ASSERT_TRUE(app->InitInstance(source, false));
  int saves = 0;
  for (const bool with_callback : {false, true}) {
    SCOPED_TRACE(with_callback);
    if (with_callback)
      app->host()->save_callback = [&saves](const QString&, uint32_t, uint32_t) { ++saves; };
    CommandState state;
    EXPECT_TRUE(app->document()->OnUpdateCommand(kCmdSaveCallback, &state));
    EXPECT_FALSE(state.enabled);
    app->frame()->RouteCommand(kCmdSaveCallback);
    EXPECT_EQ(saves, 0);
  }
  EXPECT_TRUE(app->document()->path_text().isEmpty());
  (void)app->ExitInstance();
}

}  // namespace
}  // namespace kvx::testing
