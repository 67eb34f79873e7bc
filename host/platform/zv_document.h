// The one document: the application instance the window shows, its title,
// the About and Help text windows, and the operations the timers, the view
// and the commands use after the application changed (redraw on request,
// the update after a user action, the texts after a language switch).
// Destroying it closes the instance (its terminate handlers run) and writes
// the number format to the settings. It knows no view or window: the views
// and the frame subscribe to its changes (observers()) and it tells them.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "app/store/zv_memory.h"
#include "host/stored_application.h"
#include "host/platform/change_subscriptions.h"
#include "host/platform/commands.h"
#include "host/platform/document_commands.h"
#include "host/platform/document_services.h"
#include "host/platform/text_frame.h"

namespace kvx {

inline constexpr int kTitleChars = 120;

// The framework's id of the figure view's window (windows reach the
// framework as small integers, never as pointers: instance records are
// saved in images).
inline constexpr uint32_t kViewWindowId = 1;

// The items the document tells its observers of, with their detail words.
// "figure": the figure is to be painted again; the detail is the window id
// of the views concerned (0: every view), with kRestoreWindow when a
// minimised window is to come back (after a user action).
inline constexpr char kFigureItem[] = "figure";
inline constexpr uint32_t kRestoreWindow = 0x80000000u;
// "caption": the window shows title_text() as its title.
inline constexpr char kCaptionItem[] = "caption";
// "menus": the application's menus are to be built into the menu bar
// again; detail 1: the standard menus the application hides go too.
inline constexpr char kMenusItem[] = "menus";

// The view's size and figure font, for laying out an application as it
// opens.
struct ViewGeometry {
  int width = 1;
  int height = 1;
  QFont font;
};

class ZVDoc : public CommandTarget, public ChangeObserver, public CommandDocument {
 public:
  explicit ZVDoc(DocumentServices* services);
  ~ZVDoc() override;
  ZVDoc(const ZVDoc&) = delete;
  ZVDoc& operator=(const ZVDoc&) = delete;

  int32_t instance_id() const override { return instance_id_; }
  void set_instance_id(int32_t id) { instance_id_ = id; }
  const QString& title_text() const { return title_text_; }
  uint32_t document_number() const { return document_number_; }
  // The path handed to the save callback; no document has one.
  const QString& path_text() const { return path_text_; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified) override { modified_ = modified; }
  // The subscriptions of the views and the frame to this document's items.
  NotificationList& observers() { return observers_; }
  // The window the About and Help text windows belong to (the frame), and
  // the tables of its menu bar, which the commands of the application's
  // items use.
  void set_window_owner(QWidget* owner) { window_owner_ = owner; }
  void set_menu_tables(const MenuTables* tables) { menu_tables_ = tables; }

  // Opens a ZV source or ZVD data text as the application (the framework
  // compiles the source, or loads the application a data text names and
  // restores its data), then lays it out for the view, initialises and draws
  // it. Errors other than 402 are shown. True on success.
  // The first time only: subscribes the document to title changes of its
  // instance in the program's list. True.
  bool OnNewDocument();
  // The title text read again and shown.
  void OnTitleChanged(const char* name, int32_t instance, uint32_t detail) override;

  // The view's geometry lays the figure out (null: no view; the figure
  // rectangle is then 0, 1, 0, 1). The extension modules the text names are
  // loaded from the modules' source (null: none are).
  bool OpenApplicationText(const QString& file_name, const QString& folder,
                           const QByteArray& text, const ViewGeometry* view,
                           ExtensionSource* modules = nullptr);

  // Redraws when the application asked for it; the draw's result.
  int RedrawIfRequested();
  // Every view paints the figure again.
  void RepaintViews() override;
  // After a user action: repaints the views of instances whose figure
  // changed, restores a minimised window, and refreshes the texts when the
  // application asked for its menus to be rebuilt.
  void UpdateAfterAction() override;
  void RefreshTitleText();
  // The main window shows the title text ("caption" to the observers).
  void ApplyTitle();
  // The application's menus built into the main window's bar again; the
  // standard menus the application hides go when remove_hidden is set
  // ("menus" to the observers).
  void BuildMenus(bool remove_hidden);
  void OnLanguageChanged();
  // The framework's message for a code, or "Error  N".
  void ShowFrameworkError(int code);

  void ShowAboutText();
  void ShowHelpText();
  TextFrame* about_window() { return about_window_.get(); }
  TextFrame* help_window() { return help_window_.get(); }

  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, CommandState* state) override;

 private:
  // Creates the window on first use and gives it its title and text; a
  // missing text hides it.
  // Closes the instance and writes the number format; the close's result.
  int CloseInstanceIfAny();
  void ShowInstanceText(std::unique_ptr<TextFrame>* window, bool help);
  void RefreshTextWindow(TextFrame* window, bool help);
  QString TextWindowTitle(bool help) const;

  // The save command: runs the program's save callback over the path when
  // both are there; enabled under the same conditions.
  void OnSaveCallback();
  bool CanSave() const;

  void Notify(const char* item, uint32_t detail) const;

  DocumentServices* services_;
  NotificationList observers_;
  QWidget* window_owner_ = nullptr;
  const MenuTables* menu_tables_ = nullptr;
  QString path_text_;
  uint32_t document_number_;
  bool subscribed_ = false;
  int32_t instance_id_ = -1;
  QString fallback_title_;
  QString title_text_;
  std::unique_ptr<TextFrame> about_window_;
  std::unique_ptr<TextFrame> help_window_;
  bool modified_ = false;
};

// The framework's message for a code (block may be null), or the fallback
// when it has none.
QString FrameworkMessage(ZvMemoryBlock* block, int code, const QString& fallback);

// "Error" or another prefix, a space, optionally "(l.", the number, ")".
QString FormatNumberedMessage(const QString& prefix, int number, bool with_line);

}  // namespace kvx
