// The host's own built-ins: the calendar clock and the stopwatch (clock, tic,
// toc), the process environment (getenv; setenv and unsetenv are refused),
// and the desktop ones (getfile, putfile, launchurl), which go through the
// desktop services a desktop host installs and report that they are not
// available without them. The clock state and the desktop services are
// owned by the host and reach the built-ins as their selectors.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/core/context.h"

namespace kvx {

// The process clock and the two marks the clock built-ins keep.
struct HostClockState {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool anchored = false;    // set by the first clock
  double clock_anchor = 0;  // seconds from day 0 of the month to process-clock 0
  double tic_mark = 0;      // process-clock reading of the last tic
};

// Seconds since the state was created, from the monotonic clock's
// nanoseconds.
double ProcessSeconds(const HostClockState& state);

// clock -> [year month day hour minute seconds]; day, hour, minute and
// seconds advance with the process clock from the first call on, so they
// never go backwards when the system time is changed.
[[nodiscard]] int BuiltinClock(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// tic: marks the process clock. toc: seconds since the last tic.
[[nodiscard]] int BuiltinTic(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinToc(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// getenv(name) -> the variable's value, empty when it is not set.
[[nodiscard]] int BuiltinGetenv(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// setenv(name, value), unsetenv(name): 1000 "Not supported", inputs untouched.
[[nodiscard]] int BuiltinSetenv(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// What getfile and putfile ask of the desktop's file dialog.
struct FileDialogRequest {
  bool save = false;         // the save dialog (else the open dialog for an existing file)
  std::string title;         // 8-bit (Latin-1) text; empty: the dialog's own title
  std::string filter;        // FileDialogFilter's text; empty: no filter
  std::string default_name;  // 8-bit (Latin-1) initial name of the save dialog
};

// The file dialog and the URL opener of a desktop host, with the argument
// both receive. choose_file: true with the chosen full path (UTF-8) on OK,
// false for Cancel or a failed dialog. open_url: hands an accepted address
// (UTF-8) to the desktop; true when it was opened.
struct DesktopServices {
  bool (*choose_file)(const FileDialogRequest& request, std::string* out_path,
                      void* argument) = nullptr;
  bool (*open_url)(const char* url, void* argument) = nullptr;
  void* argument = nullptr;
};

// The filter of getfile's dialog for a list of MIME types separated by
// characters below 32: "exts|*.e1;*.e2|All files|*.*||" with the extensions
// of the known types joined by "/" (collected while shorter than 100
// characters); empty when no type is known.
std::string FileDialogFilter(const char* types, int length);

// True when the text begins, with case, with one of the accepted schemes
// "http:", "ftp:", "gopher:", "nntp:", "news:", "mailto:", "file:".
bool IsAcceptedUrlScheme(const char16_t* text, int length);

// getfile([title [, types]]), putfile([title [, default name]]): the chosen
// full path, empty on Cancel. launchurl(url): true when the desktop opened
// an address of an accepted scheme; other addresses are never handed to it.
// The selector names the host's DesktopServices; without them (0, or a
// service left null) the inputs are checked and the call fails with 1000,
// "... is not available without the desktop host".
[[nodiscard]] int BuiltinGetFile(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinPutFile(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
[[nodiscard]] int BuiltinLaunchUrl(EngineContext* ctx, int nargin, int nargout, uintptr_t selector);
// quit, where the host has not installed its own: 1000.
[[nodiscard]] int BuiltinQuitUnavailable(EngineContext* ctx, int nargin, int nargout,
                                         uintptr_t selector);

}  // namespace kvx
