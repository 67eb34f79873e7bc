// The one document: the application instance the window shows, its title,
// the About and Help text windows, and the operations the timers, the view
// and the commands use after the application changed (redraw on request,
// the update after a user action, the texts after a language switch).
// Destroying it closes the instance (its terminate handlers run) and writes
// the number format to the settings.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

#include "app/store/zv_memory.h"
#include "host/platform/change_subscriptions.h"
#include "host/platform/commands.h"
#include "host/platform/text_frame.h"

namespace kvx {

class DesktopApp;

inline constexpr int kTitleChars = 120;

class ZVDoc : public CommandTarget, public ChangeObserver {
 public:
  explicit ZVDoc(DesktopApp* app);
  ~ZVDoc() override;
  ZVDoc(const ZVDoc&) = delete;
  ZVDoc& operator=(const ZVDoc&) = delete;

  int32_t instance_id() const { return instance_id_; }
  void set_instance_id(int32_t id) { instance_id_ = id; }
  const QString& title_text() const { return title_text_; }
  uint32_t document_number() const { return document_number_; }
  // The path handed to the save callback; no document has one.
  const QString& path_text() const { return path_text_; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified) { modified_ = modified; }

  // Opens a ZV source or ZVD data text as the application (the framework
  // compiles the source, or loads the application a data text names and
  // restores its data), then lays it out for the view, initialises and draws
  // it. Errors other than 402 are shown. True on success.
  // The first time only: subscribes the document to title changes of its
  // instance in the program's list. True.
  bool OnNewDocument();
  // The title text read again and shown.
  void OnTitleChanged(const char* name, int32_t instance, uint32_t detail) override;

  bool OpenApplicationText(const QString& file_name, const QString& folder,
                           const QByteArray& text);

  // Redraws when the application asked for it; the draw's result.
  int RedrawIfRequested();
  // After a user action: repaints the views of instances whose figure
  // changed, restores a minimised window, and refreshes the texts when the
  // application asked for its menus to be rebuilt.
  void UpdateAfterAction();
  void RefreshTitleText();
  // The main window shows the title text.
  void ApplyTitle();
  // The application's menus built into the main window's bar again; the
  // standard menus the application hides go when remove_hidden is set.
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

  DesktopApp* app_;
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
