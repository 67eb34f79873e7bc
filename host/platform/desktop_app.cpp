#include "host/platform/desktop_app.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "app/figures/figure_layout.h"
#include "app/handlers/host_access.h"
#include "app/handlers/host_interface.h"
#include "app/handlers/instance_lifecycle.h"
#include "app/menus/menus.h"
#include "app/store/framework_errors.h"
#include "app/store/instance_texts.h"
#include "app/store/ui_options.h"
#include "engine/core/error_codes.h"
#include "host/platform/abort_key.h"
#include "host/platform/failure_reports.h"
#include "host/platform/figure_view.h"
#include "host/platform/main_frame.h"
#include "host/platform/tool_icons.h"
#include "host/platform/zv_document.h"
#include "host/stored_application.h"

namespace kvx {
namespace {

// User-interface elements an application may disable.
constexpr int32_t kElementToolBar = 11;
constexpr int32_t kElementResize = 12;

constexpr char kOwnExecutable[] = "/proc/self/exe";
constexpr char kRuntimeNotice[] = "Morvalen 5 runtime. All rights reserved.";

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool StartsWithElf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return file.read(4) == QByteArray("\x7f" "ELF", 4);
}

}  // namespace

DesktopApp::DesktopApp()
    : settings_(OpenHostSettings()), input_(DefaultViewInputEntries()) {
  InstallToolIconStyle();
  show_message = [this](const QString& text) {
    QMessageBox::warning(frame_.get(), SettingsApplicationName(), text);
  };
  choose_image_file = [this] {
    return QFileDialog::getOpenFileName(frame_.get(), QStringLiteral("Open"), QString(),
                                        QStringLiteral("All files (*)"));
  };
  open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  run_file_dialog = [](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  run_about_box = [](AboutBox& box) { (void)box.exec(); };
  end_event_loop = [] { QCoreApplication::quit(); };
}

FileTypeSite DesktopApp::FileTypes() const {
  return {DesktopDataHome(), QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
          mime_database_tool};
}

QUrl DesktopApp::WebSite() {
  const QUrl url(ReadSettingText(*settings_, "WebSite", QString()), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                 !url.host().isEmpty()
             ? url
             : QUrl();
}

DesktopApp::~DesktopApp() {
  // Child windows of the frame (the document's text windows) go before it;
  // the frame and its view leave the document first.
  if (frame_) frame_->DetachDocument();
  document_.reset();
  frame_.reset();
}

ZvMemoryBlock** DesktopApp::block_ref() { return host_ ? host_->block_ref() : &no_block_; }

FigureView* DesktopApp::view() { return frame_ ? frame_->view() : nullptr; }

FigureView* DesktopApp::ViewOfWindow(uint32_t window) {
  return window == kViewWindowId ? view() : nullptr;
}

void DesktopApp::SetApplicationFolder(const QString& folder) {
  if (host_ == nullptr) return;
  LibrarySearchPath* path = &host_->libraries()->library_path;
  SetLibraryPath(path, "", 0);
  if (folder.isEmpty()) return;
  const QByteArray f = (folder.endsWith('/') ? folder : folder + '/').toUtf8();
  AppendLibraryPath(path, f.constData(), static_cast<int32_t>(f.size()));
}

int DesktopApp::CreateHost() {
  // The old block goes first: the framework holds no pointer into it then.
  host_.reset();
  // The modules' records belonged to the old engine (the modules stay loaded).
  extensions_ = ExtensionHost{};
  host_ = std::make_unique<AppContext>(startup_.mem_min, startup_.mem_max);
  ZvMemoryBlock* block = host_->block();
  if (block == nullptr) return host_->init_result() != kOk ? host_->init_result() : kErrInit;
  if (const int rc = host_->SetUp(this); rc != kOk) return rc;
  host_->possible_error_warnings = startup_.possible_error_warnings;
  host_->ask_before_closing = startup_.ask_before_closing;
  // The module handle has no meaning here: the named block stays 0.
  void* handle = nullptr;
  (void)GetNamedEngineBlock(block, "winInstanceHandle", 4, &handle);
  SetCodeOptions(block, startup_.code_optimization != 0 ? 4 : 0,
                 static_cast<uint8_t>(startup_.discard_assert & 0xff));
  block->interactive_highlight = static_cast<uint8_t>(startup_.interactive_hilight & 0xff);
  SetThickLines(&drawing_, startup_.thick_lines != 0);
  const NumberFormatSettings format = ReadNumberFormat(*settings_);
  SetNumberFormat(block, static_cast<uint8_t>(format.letter), format.digits,
                  static_cast<uint8_t>(format.imaginary), format.loose, 24, 0);
  if (frame_) frame_->InstallHostCallbacks();
  return kOk;
}

void DesktopApp::ReportError(int code, const QString& fallback) {
  // A handler's failure wrote its message: it is shown as the others are.
  std::string written = host_ ? OneFailureText(host_->TakeErrorOutput()) : std::string();
  if (!written.empty()) {
    ShowFailure(written);
    return;
  }
  const QString message = FrameworkMessage(block(), code, fallback);
  const QByteArray bytes = message.toUtf8();
  std::fprintf(stderr, "%s\n", bytes.constData());
  std::fflush(stderr);
  if (!closing_ && !TerminationPending() && !reporting_) {
    reporting_ = true;
    show_message(message);
    reporting_ = false;
  }
}

bool DesktopApp::ReportHandlerError() {
  // A handler that fails again while the message is shown (the timers run
  // under the dialog) adds nothing to it.
  if (!host_ || reporting_) return false;
  const std::string written = OneFailureText(host_->TakeErrorOutput());
  if (written.empty()) return false;
  ShowFailure(written);
  return true;
}

void DesktopApp::ShowFailure(const std::string& message) {
  const int32_t instance = document_ ? document_->instance_id() : -1;
  if (!TakeNewFailure(&shown_failure_, message, InstanceStateHash(block(), instance))) return;
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  if (reporting_ || closing_ || TerminationPending()) return;
  reporting_ = true;
  show_message(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
  reporting_ = false;
  // What redraws under the dialog wrote is the failure just shown.
  if (host_) (void)host_->TakeErrorOutput();
}

void DesktopApp::CloseForTermination() {
  closing_ = true;
  // A modal dialog runs its own event loop: it goes first, so that its
  // loop ends and the frame's close and the quit below reach the program's.
  for (int k = 0; k < 16; ++k) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) break;
    modal->close();
  }
  RequestClose();
  if (end_event_loop)
    QMetaObject::invokeMethod(QCoreApplication::instance(), end_event_loop, Qt::QueuedConnection);
}

bool DesktopApp::InitInstance(const QString& file, bool show_window) {
  RegisterMissingFileTypes(FileTypes());
  startup_ = ReadStartupSettings(*settings_);
  SetFigureBackgroundColor(&drawing_, startup_.bk_color);
  if (const int code = CreateHost(); code != kOk) {
    ReportError(code, FormatNumberedMessage("Error ", code, false));
    return false;
  }
  document_ = std::make_unique<ZVDoc>(this);
  (void)document_->OnNewDocument();
  frame_ = std::make_unique<MainFrame>(this, document_.get(), this);
  document_->set_window_owner(frame_.get());
  document_->set_menu_tables(&frame_->menu_tables());
  if (show_window) frame_->show();
  const QString help = QCoreApplication::applicationDirPath() + QStringLiteral("/Doc/index.htm");
  help_path_ = QFileInfo::exists(help) ? help : QString();
  host_->credit.clear();
  if (file.isEmpty())
    (void)LoadStoredApplication(QString::fromLatin1(kOwnExecutable), true);
  else
    (void)LoadStoredApplication(file, false);
  return true;
}

int DesktopApp::ExitInstance() {
  // A termination signal stopped handlers until now; the document's
  // terminate handlers run as on any close.
  EndHandlerStop();
  if (frame_) frame_->DetachDocument();
  document_.reset();
  frame_.reset();
  if (host_) host_->CloseFiles();
  return 0;
}

bool DesktopApp::OpenFileAsText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    show_message(QStringLiteral("Cannot open ") + path);
    return false;
  }
  const QByteArray text = file.readAll();
  const QFileInfo info(path);
  document_path_ = info.absoluteFilePath();
  const FigureView* v = view();
  const ViewGeometry geometry = v != nullptr ? v->geometry_for_layout() : ViewGeometry{};
  const QByteArray name = QFile::encodeName(path);
  ExtensionSource modules{&extensions_, ApplicationExtensionFolder(name.constData())};
  if (!document_->OpenApplicationText(info.fileName(), info.absolutePath(), text,
                                      v != nullptr ? &geometry : nullptr, &modules))
    return false;
  // The About box shows the same title and version as for a stored image.
  ComposeAboutText(document_->instance_id());
  return true;
}

bool DesktopApp::LoadStoredApplication(const QString& path, bool own) {
  QString current = path;
  for (bool first = true;; first = false) {
    if (!host_) return false;
    const QByteArray name = current.toLocal8Bit();
    const bool is_own = current == QLatin1String(kOwnExecutable);
    StoredImageStart start;
    const int rc = RestoreImageFile(host_.get(), &extensions_, is_own ? nullptr : name.constData(),
                                    &start);
    if (rc == kOk) {
      host_->credit = start.credit;
      document_path_ =
          is_own ? QCoreApplication::applicationFilePath() : QFileInfo(current).absoluteFilePath();
      BindRestoredApplication();
      return true;
    }
    if (start.found) {
      // A failed restore leaves a partial state: the next try starts afresh.
      if (CreateHost() != kOk) return false;
      // A file given to open that holds no image at all is a source text.
      if (!own && first && rc == kErrEof && !StartsWithElf(current)) return OpenFileAsText(current);
    } else if (first) {
      // The executable carries no image: an empty window, no dialog.
      if (own) return false;
      return OpenFileAsText(current);
    }
    current = choose_image_file();
    if (current.isEmpty()) return false;
  }
}

void DesktopApp::ComposeAboutText(int32_t id) {
  ZvMemoryBlock* block = this->block();
  std::string title;
  std::string about = GetInstanceTitle(block, id, &title) == kOk ? title + "\r\n" : std::string();
  about += host_->credit;
  std::string version;
  if (GetVersionText(block, id, 'n', 12, &version) == kOk) about += "\r\n" + version;
  about_text_ = about;
}

void DesktopApp::BindRestoredApplication() {
  ZvMemoryBlock* block = this->block();
  const int32_t id = FirstInstanceId(block);
  document_->set_instance_id(id);
  block->current_figure = id;
  // The image's display list was drawn where the image was made: the
  // restored state is drawn afresh once, for its window.
  (void)RequestInstanceRedraw(block, id);
  InstanceHandle instance(block_ref(), id);
  if (view() != nullptr) SetInstanceWindow(instance, kViewWindowId);
  std::string title;
  const bool has_title = GetInstanceTitle(block, id, &title) == kOk;
  ComposeAboutText(id);
  document_->RefreshTitleText();
  if (has_title) frame_->setWindowTitle(FromUtf8(title).left(kTitleChars));
  document_->BuildMenus(true);
  FigureView* v = view();
  if (v != nullptr) {
    if (!IsUIElementEnabled(block, id, kElementToolBar)) frame_->tool_bar()->hide();
    if (!IsUIElementEnabled(block, id, kElementResize)) {
      frame_->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
      frame_->setFixedSize(frame_->size());
      if (frame_->isVisible()) frame_->show();
    }
    double w = 0, h = 0;
    if (GetSavedWindowSize(instance, &w, &h) && w > 0 && h > 0) {
      const int wi = static_cast<int>(std::min(w, 1e6)), hi = static_cast<int>(std::min(h, 1e6));
      const QSize grown = frame_->size() + QSize(wi - v->width(), hi - v->height());
      if (frame_->minimumSize() == frame_->maximumSize()) frame_->setFixedSize(grown);
      else frame_->resize(grown);
    }
    v->update();
  }
}

namespace {

// The name filters of a "description|patterns|...||" filter text, each as
// "description (pattern pattern ...)"; "*.*" matches every file.
QStringList NameFilters(const std::string& filter) {
  QStringList filters;
  const QStringList parts = QString::fromLatin1(filter.data(), static_cast<int>(filter.size()))
                                .split(QLatin1Char('|'));
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns)
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

}  // namespace

bool DesktopApp::ChooseFile(const FileDialogRequest& request, std::string* out_path) {
  QFileDialog dialog(nullptr);
  if (!request.title.empty())
    dialog.setWindowTitle(
        QString::fromLatin1(request.title.data(), static_cast<int>(request.title.size())));
  if (request.save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.default_name.empty())
      dialog.selectFile(QString::fromLatin1(request.default_name.data(),
                                            static_cast<int>(request.default_name.size())));
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (const QStringList filters = NameFilters(request.filter); !filters.isEmpty())
      dialog.setNameFilters(filters);
  }
  if (!run_file_dialog || !run_file_dialog(dialog)) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
  *out_path = chosen.first().toUtf8().toStdString();
  return true;
}

bool DesktopApp::OpenUrl(const char* url) {
  const QString text = QString::fromUtf8(url);
  const QUrl parsed(text, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty() ||
      !text.startsWith(parsed.scheme() + QLatin1Char(':')))
    return false;
  return open_url && open_url(parsed);
}

void DesktopApp::RequestClose() {
  if (frame_) QMetaObject::invokeMethod(frame_.get(), "close", Qt::QueuedConnection);
}

bool DesktopApp::WindowRequest(int letter, const char* text, int32_t* size) {
  FigureView* v = view();
  switch (letter) {
    case 'S':
      if (v == nullptr || size == nullptr) return false;
      frame_->resize(frame_->size() + QSize(size[0] - v->width(), size[1] - v->height()));
      return true;
    case 's':
      if (v == nullptr || size == nullptr) return false;
      size[0] = v->width();
      size[1] = v->height();
      return true;
    case 't':
      if (text == nullptr || !document_) return false;
      frame_->setWindowTitle(QString::fromUtf8(text));
      return true;
    case 'u':
      if (v == nullptr) return false;
      frame_->repaint();
      return true;
    default:
      return false;
  }
}

bool DesktopApp::OnCommand(int id) {
  switch (id) {
    case kCmdAppAbout: {
      AboutBox box(QString(), QString::fromUtf8(kRuntimeNotice), FromUtf8(about_text_));
      run_about_box(box);
      return true;
    }
    case kCmdRegisterFileTypes:
      RegisterAllFileTypes(FileTypes());
      return true;
    case kCmdHelp:
      if (!help_path_.isEmpty()) (void)open_url(QUrl::fromLocalFile(help_path_));
      return true;
    case kCmdVisitWebSite:
      if (const QUrl url = WebSite(); !url.isEmpty()) (void)open_url(url);
      return true;
    case kCmdInteractiveHighlight:
      startup_.interactive_hilight = startup_.interactive_hilight != 0 ? 0 : 1;
      if (block() != nullptr) block()->interactive_highlight = static_cast<uint8_t>(startup_.interactive_hilight);
      WriteSetting(*settings_, "InteractiveHilight", startup_.interactive_hilight);
      if (frame_) frame_->update();
      return true;
    case kCmdThickLines:
      startup_.thick_lines = startup_.thick_lines != 0 ? 0 : 1;
      SetThickLines(&drawing_, startup_.thick_lines != 0);
      WriteSetting(*settings_, "ThickLines", startup_.thick_lines);
      if (frame_) frame_->update();
      return true;
    case kCmdBackgroundColor:
      if (ChooseBackgroundColor(&drawing_)) {
        WriteSetting(*settings_, "BkColor", GetFigureBackgroundColor(&drawing_));
        if (frame_) frame_->update();
      }
      return true;
    default:
      return false;
  }
}

bool DesktopApp::OnUpdateCommand(int id, CommandState* state) {
  switch (id) {
    case kCmdRegisterFileTypes:
      state->checked = AreFileTypesRegistered(FileTypes());
      state->enabled = !state->checked;
      return true;
    case kCmdHelp: state->enabled = !help_path_.isEmpty(); return true;
    case kCmdVisitWebSite: state->enabled = !WebSite().isEmpty(); return true;
    case kCmdInteractiveHighlight: state->checked = startup_.interactive_hilight != 0; return true;
    case kCmdThickLines: state->checked = startup_.thick_lines != 0; return true;
    default: return false;
  }
}

int RunMorvalen(int argc, char** argv) {
  // SIGTERM and SIGINT stop a running handler through the abort test; in
  // any event loop, a modal dialog's included, they close the window as the
  // application's quit does and end the loop. Installed first, so that a
  // signal during the start is not lost.
  InstallTerminationSignals();
  QApplication application(argc, argv);
  DesktopApp app;
  // Watched from the start, so that a signal while a message box of the
  // start-up is open closes it too.
  const auto watcher = WatchTerminationSignals([&app] { app.CloseForTermination(); });
  QStringList args = QCoreApplication::arguments();
  // The print verbs of the registered file types put "/p" before the file;
  // the file is opened, printing from the command line is not offered.
  if (args.size() > 2 && args.at(1) == QLatin1String("/p")) args.removeAt(1);
  if (!app.InitInstance(args.size() > 1 ? args.at(1) : QString())) return 1;
  // A signal that closed a dialog of the start-up ended no loop yet: the
  // queued close of the window runs, and the loop is not entered.
  if (app.closing()) {
    QCoreApplication::processEvents();
    return app.ExitInstance();
  }
  (void)QApplication::exec();
  return app.ExitInstance();
}

}  // namespace kvx
