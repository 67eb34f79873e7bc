// The desktop program: its start-up (settings, the block and its tables,
// the callbacks, the document, main frame and view, then the stored
// application), the commands of the application object, the window
// requests of the framework and shut-down. It owns the document, the main
// frame (which holds the view) and the services they use. Windows reach the
// framework as small integer ids (the view is window 1), never as pointers,
// because instance records are saved in images.
#pragma once

#include <QFileDialog>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/extension_loader.h"
#include "host/file_types.h"
#include "host/platform/about_box.h"
#include "host/platform/app_context.h"
#include "host/platform/change_subscriptions.h"
#include "host/platform/commands.h"
#include "host/platform/document_services.h"
#include "host/platform/drawing_device.h"
#include "host/platform/failure_reports.h"
#include "host/platform/framework_input.h"
#include "host/platform/host_settings.h"

namespace kvx {

class FigureView;
class MainFrame;
class ZVDoc;

class DesktopApp : public CommandTarget, public DesktopWindows, public DocumentServices {
 public:
  DesktopApp();
  ~DesktopApp() override;
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // The start-up sequence; `file` (may be empty) is restored when its
  // trailer leads to an image, else opened as ZV source or ZVD data; without
  // it the image stored after the executable is restored. False when no
  // memory block could be made (the error was shown) or the windows could
  // not be created; a failed load leaves an empty window and answers true.
  bool InitInstance(const QString& file, bool show_window = true);
  // Closes the document (terminate handlers, number format) and the files
  // applications left open; the exit code.
  int ExitInstance();

  // Restores an image from the executable file (own: this program, whose
  // missing image is no error), retrying with files the user picks; each
  // try restores into a fresh block. True when an application was restored.
  bool LoadStoredApplication(const QString& path, bool own);

  // DocumentServices.
  AppContext* host() override { return host_.get(); }
  ZvMemoryBlock* block() override { return host_ ? host_->block() : nullptr; }
  ZvMemoryBlock** block_ref() override;
  NotificationList& subscriptions() override { return subscriptions_; }
  uint32_t TakeDocumentNumber() override { return documents_made_++; }
  DrawingHost& drawing() override { return drawing_; }
  QSettings& settings() override { return *settings_; }
  ViewInputEntries& input() override { return input_; }
  void SetApplicationFolder(const QString& folder) override;
  const QString& document_path() const override { return document_path_; }
  bool OpenLink(const QUrl& url) override { return open_url && open_url(url); }

  ZVDoc* document() { return document_.get(); }
  MainFrame* frame() { return frame_.get(); }
  FigureView* view();
  FigureView* ViewOfWindow(uint32_t window);
  const StartupSettings& startup() const { return startup_; }
  const std::string& about_text() const { return about_text_; }
  void set_about_text(std::string text) { about_text_ = std::move(text); }
  // Full path of the help file beside the executable, empty when missing.
  const QString& help_path() const { return help_path_; }

  // Shows a failed operation's message: what the engine wrote on the error
  // channels since (the whole message of a handler error: its text, the
  // function and line, the handler's kind) as ReportHandlerError does, or
  // else the framework's message for the code, or the fallback. The message
  // goes to standard error too.
  void ReportError(int code, const QString& fallback) override;
  // After an input event: shows what a handler's error wrote on the error
  // channels, when anything and not the failure shown last over the same
  // data and figure (failure_reports.h); true when a handler failed.
  bool ReportHandlerError() override;
  // A termination signal: closes the modal dialogs, then the main window
  // through its normal path, and ends the event loop; no dialog is shown
  // after it.
  void CloseForTermination();
  bool closing() const { return closing_; }

  // Shows a message in a modal box; dialogs in tests replace these.
  std::function<void(const QString& text)> show_message;
  // The file dialog after a failed restore (all files); empty: cancelled.
  std::function<QString()> choose_image_file;
  // Hands an address to the desktop's default handler for it; true when
  // the desktop opened it. Every address the program opens goes through it.
  std::function<bool(const QUrl& url)> open_url;
  // Runs the file dialog of getfile and putfile as ChooseFile set it up;
  // true for OK. Tests replace it with a scripted answer.
  std::function<bool(QFileDialog& dialog)> run_file_dialog;
  // Runs the modal About box.
  std::function<void(AboutBox& box)> run_about_box;
  // Ends the program's event loop (queued after a termination signal); tests
  // that run their own loop end that one instead.
  std::function<void()> end_event_loop;
  // Run over the MIME folder after a MIME package is written; an absolute
  // path (a bare name is not looked up on PATH); empty: nothing is run.
  std::string mime_database_tool = "/usr/bin/update-mime-database";
  // Where file types are registered and the program they run.
  FileTypeSite FileTypes() const;
  // The web address of the visit-web-site command: the "WebSite" setting
  // when it holds an http or https address, else empty (the command is
  // disabled).
  QUrl WebSite();

  // A new block with the runtime's tables, hooks, callbacks and settings,
  // replacing the current one. 0, or the error of the block's creation or
  // set-up.
  [[nodiscard]] int CreateHost();

  // DesktopWindows.
  void RequestClose() override;
  bool WindowRequest(int letter, const char* text, int32_t* size) override;
  // The open dialog (an existing file; the filter's entries when given) or
  // the save dialog (the default name, a prompt before overwriting), with
  // the request's title when not empty.
  bool ChooseFile(const FileDialogRequest& request, std::string* out_path) override;
  // An address whose scheme Qt reads as the one the text begins with.
  bool OpenUrl(const char* url) override;

  bool OnCommand(int id) override;
  bool OnUpdateCommand(int id, CommandState* state) override;

 private:
  // Binds the restored instance to the document and the windows.
  void BindRestoredApplication();
  // The About box's body: the instance's title, the credit and the version.
  void ComposeAboutText(int32_t id);
  bool OpenFileAsText(const QString& path);
  // Shows one failure's message (stderr and the dialog) unless it is the
  // one shown last over the same state.
  void ShowFailure(const std::string& message);

  // Written to disk once, when the program object goes (each write to disk
  // waits for the disk).
  std::unique_ptr<QSettings> settings_;
  StartupSettings startup_;
  DrawingHost drawing_;
  ViewInputEntries input_;
  // Modules loaded for the stored application; the engine holds addresses
  // of its rows, so it outlives the block.
  ExtensionHost extensions_;
  std::unique_ptr<AppContext> host_;
  // Declared before the document, whose subscriptions it holds.
  NotificationList subscriptions_;
  uint32_t documents_made_ = 0;
  std::unique_ptr<ZVDoc> document_;
  std::unique_ptr<MainFrame> frame_;
  std::string about_text_;
  QString help_path_;
  QString document_path_;
  bool reporting_ = false;  // a handler error's message is being shown
  bool closing_ = false;    // a termination signal closes the program
  ShownFailure shown_failure_;
  ZvMemoryBlock* no_block_ = nullptr;
};

// The program: QApplication, start-up, the message loop and shut-down.
int RunMorvalen(int argc, char** argv);

}  // namespace kvx
