/*
 * Ties one application instance in the framework's memory block to the windows that show it.
 * Opening a text creates the instance, gives it a figure rectangle, initialises and draws it, and
 * then tells the observers to refresh caption, menus and figure. Commands and updates after user
 * actions act on the same instance and report through the same notifications, so no view is called
 * directly. The block is reached through the services' reference and checked for null before use,
 * since its set-up may have failed. Titles are cached in title_text_, which the caption and the
 * text windows share.
 */
#include "host/platform/zv_document.h"

#include <QImage>
#include <QMainWindow>
#include <QPainter>

#include <string>

#include "app/figures/figure_layout.h"
#include "app/handlers/draw_dispatch.h"
#include "app/handlers/figure_changes.h"
#include "app/handlers/handler_executor.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/session/data_files.h"
#include "app/store/instance_handle.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
#include "app/store/instances.h"
#include "engine/core/error_codes.h"
#include "host/platform/figure_painting.h"
#include "host/platform/host_settings.h"

namespace kvx {
namespace {

QString DocumentFromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Prefix "Error" with number 12 gives "Error 12", or "Error (l.12)" with the line form. The
// separating space is always added, so a prefix that already ends in one yields two.
QString FormatNumberedMessage(const QString& prefix, int number, bool with_line) {
  QString out = prefix + QLatin1Char(' ');
  if (with_line) out += QStringLiteral("(l.");
  out += QString::number(number);
  if (with_line) out += QLatin1Char(')');
  return out;
}

// An empty message counts as none. The result is copied into a QString, so it does not depend on
// the local buffer after the return.
QString FrameworkMessage(ZvMemoryBlock* block, int code, const QString& fallback) {
  char text[kFrameworkErrorTextBytes];
  const char* message = FrameworkErrorText(block, code, text, sizeof text);
  return message != nullptr && message[0] != '\0' ? QString::fromUtf8(message) : fallback;
}

ZVDoc::ZVDoc(DocumentServices* services)
    : services_(services), document_number_(services->TakeDocumentNumber()) {}

// The subscription goes first, so a title change made while the instance closes does not call back
// into the object being destroyed.
ZVDoc::~ZVDoc() {
  // The list keeps no observer that is gone.
  RemoveChangeSubscription(&services_->subscriptions(), this, "title");
  // The instance's terminate handlers run; the number format is kept.
  (void)CloseInstanceIfAny();
}

bool ZVDoc::OnNewDocument() {
  if (subscribed_) return true;
  subscribed_ = true;
  // Removing before adding keeps a single "title" entry for this document in the shared list.
  RemoveChangeSubscription(&services_->subscriptions(), this, "title");
  AddChangeSubscription(&services_->subscriptions(), this, "title", instance_id_);
  return true;
}

void ZVDoc::OnTitleChanged(const char*, int32_t, uint32_t) {
  // The cached text must be read again before observers are told, because they take the caption
  // from title_text().
  RefreshTitleText();
  ApplyTitle();
}

void ZVDoc::Notify(const char* item, uint32_t detail) const {
  NotifyChange(observers_, item, instance_id_, detail);
}

void ZVDoc::ApplyTitle() { Notify(kCaptionItem, 0); }

void ZVDoc::RepaintViews() { Notify(kFigureItem, 0); }

bool ZVDoc::CanSave() const {
  return services_->host() != nullptr && services_->host()->save_callback && !path_text_.isEmpty();
}

void ZVDoc::OnSaveCallback() {
  if (CanSave()) services_->host()->save_callback(path_text_, 0, document_number_);
}

// Without a block nothing is closed or written, and the host's initialisation result is returned
// instead. Otherwise the number format is read after the close, so it includes what the terminate
// handlers set, and it is written to the settings whatever the close returned.
int ZVDoc::CloseInstanceIfAny() {
  ZvMemoryBlock** ref = services_->block_ref();
  if (*ref == nullptr) return services_->host() ? services_->host()->init_result() : kOk;
  const int rc = CloseInstance(ref, instance_id_);
  NumberFormatSettings format;
  uint8_t letter = 'g', imaginary = 'j', loose = 0;
  int32_t digits = 4;
  GetNumberFormat(*ref, &letter, &digits, &imaginary, &loose, nullptr, nullptr);
  format.letter = static_cast<char>(letter);
  format.imaginary = static_cast<char>(imaginary);
  format.loose = loose;
  format.digits = digits;
  WriteNumberFormat(services_->settings(), format);
  return rc;
}

bool ZVDoc::OpenApplicationText(const QString& file_name, const QString& folder,
                                const QByteArray& text, const ViewGeometry* view,
                                ExtensionSource* modules) {
  // Both titles are cleared before anything can fail, so a failed open does not leave the previous
  // application's name behind.
  title_text_.clear();
  fallback_title_.clear();
  ZvMemoryBlock** ref = services_->block_ref();
  if (*ref == nullptr) {
    ShowFrameworkError(services_->host() ? services_->host()->init_result() : kErrInit);
    return false;
  }
  services_->SetApplicationFolder(folder);
  const QByteArray name = file_name.toUtf8();
  int32_t id = -1;
  bool is_data = false;
  const int rc = OpenApplicationOrData(ref, &id, name.constData(),
                                       static_cast<int32_t>(name.size()), nullptr,
                                       text.constData(), static_cast<int32_t>(text.size()), true,
                                       &is_data, modules != nullptr ? &LoadDeclaredExtension : nullptr,
                                       modules);
  if (rc != kOk) {
    // A handler that is already running ends the open silently; the caller sees only false.
    if (rc != kHandlerAlreadyRunning) ShowFrameworkError(rc);
    return false;
  }
  // The id is taken over only after a successful open, so a failure leaves the document on its
  // earlier instance.
  instance_id_ = id;
  (*ref)->current_figure = id;
  // Set before the refresh below, which falls back to the file name when the instance supplies no
  // title.
  fallback_title_ = file_name.left(kTitleChars);
  RefreshTitleText();
  InstanceHandle instance(ref, id);
  if (view != nullptr) {
    (void)SetFigureRect(instance, 0, view->width, 0, view->height);
    // Handlers that measure text during the set-up use the view's font.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    PaintDevice device(&services_->drawing(), &painter, view->font);
    AttachDevice(&services_->drawing(), *ref, &device);
    // The device works on the local painter, so it is detached before both go out of scope.
    DetachDevice(*ref);
    // UpdateAfterAction skips instances whose window id is 0, so this id is what makes the figure
    // repaint after user actions.
    SetInstanceWindow(instance, kViewWindowId);
  } else {
    (void)SetFigureRect(instance, 0, 1, 0, 1);
  }
  // Drawing is tried only after a successful initialisation. A failure of either is shown but does
  // not undo the open: the instance stays, the windows are refreshed and the result is still true.
  int init = InitializeInstance(instance);
  if (init == kOk) init = DispatchDraw(instance);
  if (init != kOk && init != kHandlerAlreadyRunning) ShowFrameworkError(init);
  if (about_window_) RefreshTextWindow(about_window_.get(), false);
  if (help_window_) RefreshTextWindow(help_window_.get(), true);
  ApplyTitle();
  BuildMenus(true);
  RepaintViews();
  return true;
}

void ZVDoc::BuildMenus(bool remove_hidden) { Notify(kMenusItem, remove_hidden ? 1 : 0); }

int ZVDoc::RedrawIfRequested() {
  ZvMemoryBlock** ref = services_->block_ref();
  // The request is cleared before the draw, so a failing draw is not repeated on the next call.
  // kOk stands both for no request and for a successful draw.
  if (*ref == nullptr || !TestAndClearRedrawHold(*ref, instance_id_)) return kOk;
  const int rc = DispatchDraw(ref, instance_id_);
  if (rc == kOk) RepaintViews();
  return rc;
}

void ZVDoc::UpdateAfterAction() {
  ZvMemoryBlock** ref = services_->block_ref();
  if (*ref == nullptr) return;
  // The walk starts at -1 and ends when -1 comes back, so -1 can never be a changed instance's id.
  for (int32_t id = NextChangedInstance(*ref, -1); id != -1; id = NextChangedInstance(*ref, id)) {
    uint32_t window = 0;
    GetCurrentFigureWindow(*ref, id, &window);
    // An instance that was given no view's window is shown nowhere.
    if (window == 0) continue;
    // The window id and the restore flag share one word: window 1 is sent as 0x80000001.
    NotifyChange(observers_, kFigureItem, id, window | kRestoreWindow);
    if (IsMenuRebuildRequested(*ref, id)) {
      OnLanguageChanged();
      ClearMenuRebuildRequest(*ref, id);
    }
  }
}

// Only the cached text changes here; ApplyTitle has to follow for the caption to show it. A title
// of 150 UTF-16 units keeps its first 120.
void ZVDoc::RefreshTitleText() {
  std::string title;
  ZvMemoryBlock* block = *services_->block_ref();
  if (block != nullptr && GetInstanceTitle(block, instance_id_, &title) == kOk)
    title_text_ = DocumentFromUtf8(title).left(kTitleChars);
  else
    title_text_ = fallback_title_.left(kTitleChars);
}

void ZVDoc::OnLanguageChanged() {
  BuildMenus(false);
  // The title is refreshed before the text windows, whose own titles are built from it.
  RefreshTitleText();
  ApplyTitle();
  modified_ = true;
  if (about_window_) RefreshTextWindow(about_window_.get(), false);
  if (help_window_) RefreshTextWindow(help_window_.get(), true);
}

void ZVDoc::ShowFrameworkError(int code) {
  services_->ReportError(code, FormatNumberedMessage(QStringLiteral("Error "), code, false));
}

// A title of "Demo" gives "Demo Help" and "About Demo". The menu items take their texts from here
// too, so they match the window titles.
QString ZVDoc::TextWindowTitle(bool help) const {
  if (help) return (title_text_.isEmpty() ? QStringLiteral("ZV File") : title_text_) + " Help";
  return QStringLiteral("About ") + (title_text_.isEmpty() ? QStringLiteral("ZV File") : title_text_);
}

void ZVDoc::RefreshTextWindow(TextFrame* window, bool help) {
  window->SetTitle(TextWindowTitle(help));
  std::string text;
  ZvMemoryBlock* block = *services_->block_ref();
  const int rc = block == nullptr ? kErrInit
                 : help          ? GetHelpText(block, instance_id_, 'n', 12, &text)
                                 : GetVersionText(block, instance_id_, 'n', 12, &text);
  // The one-argument SetText reads UTF-8 and treats it as markup in a formatted frame. A missing
  // block takes the same path as a missing text and hides the window.
  if (rc == kOk)
    window->SetText(text);
  else
    window->HideFrame();
}

void ZVDoc::ShowInstanceText(std::unique_ptr<TextFrame>* window, bool help) {
  // An existing window is left alone; opening an application and switching the language keep its
  // text current. Nothing is made visible here, as OnCommand shows the frame afterwards.
  if (*window) return;
  *window = std::make_unique<TextFrame>(
      help ? QStringLiteral("ZV File Help") : QStringLiteral("About ZV File"),
      TextFrameOptions{.read_only = true, .formatted = true, .word_wrap = true, .topmost = true,
                       .maximize_box = false},
      window_owner_);
  // Links of the text open through the program's URL opener.
  DocumentServices* services = services_;
  (*window)->SetLinkOpener([services](const QUrl& url) { (void)services->OpenLink(url); });
  // Replaces the general title given to the constructor with the one of the application.
  RefreshTextWindow(window->get(), help);
}

void ZVDoc::ShowAboutText() { ShowInstanceText(&about_window_, false); }
void ZVDoc::ShowHelpText() { ShowInstanceText(&help_window_, true); }

bool ZVDoc::OnCommand(int id) {
  ZvMemoryBlock** ref = services_->block_ref();
  switch (id) {
    case kCmdResetData: {
      if (*ref == nullptr) return true;
      InstanceHandle instance(ref, instance_id_);
      const int rc = InitializeInstance(instance);
      // A failed reset returns before the redraw and leaves the modified flag as it was. The
      // command still counts as handled.
      if (rc != kOk) {
        services_->ReportError(rc, QStringLiteral("Reset error"));
        return true;
      }
      (void)DispatchDraw(instance);
      RepaintViews();
      modified_ = false;
      return true;
    }
    case kCmdSaveCallback:
      OnSaveCallback();
      return true;
    case kCmdAboutApplication:
      ShowAboutText();
      if (about_window_ && !about_window_->Text().isEmpty()) about_window_->ShowFrame();
      return true;
    case kCmdHelpApplication:
      ShowHelpText();
      if (help_window_ && !help_window_->Text().isEmpty()) help_window_->ShowFrame();
      return true;
    default:
      break;
  }
  // The ids in this range must be consecutive, because the mode is computed from the distance:
  // kCmdManipulate selects mode 1 and the id after it mode 2.
  if (id >= kCmdManipulate && id <= kCmdSelectMode) {
    // The mode belongs to the host, not to the instance; no refresh.
    if (*ref != nullptr) services_->input().set_interaction_mode(*ref, id - kCmdManipulate + 1);
    return true;
  }
  return RunDocumentCommand(services_, this, menu_tables_, id);
}

bool ZVDoc::OnUpdateCommand(int id, CommandState* state) {
  ZvMemoryBlock* block = *services_->block_ref();
  std::string text;
  switch (id) {
    case kCmdResetData:
      state->enabled = block != nullptr && RunningInstanceRecord(block, instance_id_) != nullptr;
      return true;
    case kCmdSaveCallback:
      state->enabled = CanSave();
      return true;
    case kCmdAboutApplication:
      state->text = TextWindowTitle(false);
      // The text is fetched only to learn whether the instance has one; the string itself is
      // dropped.
      state->enabled = block != nullptr && GetVersionText(block, instance_id_, 'n', 12, &text) == kOk;
      return true;
    case kCmdHelpApplication:
      state->text = TextWindowTitle(true);
      state->enabled = block != nullptr && GetHelpText(block, instance_id_, 'n', 12, &text) == kOk;
      return true;
    default:
      break;
  }
  if (id >= kCmdManipulate && id <= kCmdSelectMode) {
    state->enabled = block != nullptr && services_->input().has_figures(block, instance_id_);
    // The reverse of the mapping in OnCommand, so the checked item is the one whose command would
    // set the current mode.
    state->checked =
        block != nullptr && services_->input().get_interaction_mode(block) == id - kCmdManipulate + 1;
    return true;
  }
  return UpdateDocumentCommand(services_, this, menu_tables_, id, state);
}

}  // namespace kvx
