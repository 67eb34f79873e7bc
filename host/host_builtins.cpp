/*
 * Answers the host's built-ins over the engine's value stack, where depth 0 is the last input. A
 * built-in that takes inputs reads them, drops them and then pushes its result, and the returned
 * code tells the engine whether the call worked. The selector carries the shared state: a
 * HostClockState for clock, tic and toc, a DesktopServices for the desktop calls. getfile and
 * putfile meet in RunFileDialog, while launchurl puts the address through a scheme test, a NUL
 * test and a UTF-8 conversion before the desktop gets it.
 */
#include "host/host_builtins.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/unicode.h"
#include "engine/core/values.h"
#include "engine/core/errors.h"
#include "engine/core/stack_ops.h"
#include "engine/core/text_value.h"
#include "engine/core/value_access.h"

namespace kvx {
namespace {

// The selector must be the address of a live HostClockState, since the clock built-ins dereference
// the result without a test.
HostClockState* StateOf(uintptr_t selector) { return reinterpret_cast<HostClockState*>(selector); }

// The desktop built-ins' error: "Not supported" with the reason.
int NotAvailable(EngineContext* ctx, const char* what) {
  std::string msg = what;
  msg += " is not available without the desktop host";
  return RaiseErrorById(ctx, "KVX:notSupported", -1, msg.data(), static_cast<int>(msg.size()));
}

// Inputs of getfile and putfile: every one present must be text.
int CheckTextInputs(EngineContext* ctx, int nargin) {
  // With nargin 0 the loop does not run and the call passes, as both inputs are optional.
  for (int d = 0; d < nargin; ++d)
    if (!IsChar(ctx, d)) return kErrWrongType;
  return kOk;
}

// A selector of 0 becomes a null pointer, which the callers test before they look at a service.
const DesktopServices* ServicesOf(uintptr_t selector) {
  return reinterpret_cast<const DesktopServices*>(selector);
}

struct MimeExtension {
  const char* extension;
  const char* type;
};
// FileDialogFilter searches this table by type and stops at the first match, so the row order
// decides the extension: "text/plain" gives "txt" and "image/jpeg" gives "jpeg". Moving rows of
// the same type changes the filter the dialog shows.
constexpr MimeExtension kMimeExtensionTable[] = {
    {"txt", "text/plain"},
    {"text", "text/plain"},
    {"c", "text/plain"},
    {"h", "text/plain"},
    {"p", "text/plain"},
    {"f", "text/plain"},
    {"f77", "text/plain"},
    {"asm", "text/plain"},
    {"java", "text/plain"},
    {"bas", "text/plain"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"xml", "text/xml"},
    {"zv", "application/x-morvalen"},
    {"ps", "application/postscript"},
    {"eps", "application/postscript"},
    {"epsf", "application/postscript"},
    {"pdf", "application/pdf"},
    {"class", "application/java"},
    {"wrl", "model/vrml"},
    {"gif", "image/gif"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"mdl", "application/x-simulink-mdl"},
};

// The colon belongs to each entry, so a longer scheme does not pass on a shared beginning:
// "https:" differs from "http:" at its fifth character.
constexpr const char* kAcceptedUrlSchemes[] = {"http:", "ftp:",  "gopher:", "nntp:",
                                               "news:", "mailto:", "file:"};

// The 8-bit text of the input at depth (each character's low byte).
int TextInput(EngineContext* ctx, int depth, std::string* out) {
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetText(ctx, depth, &text, &length); rc != kOk) return rc;
  // Assigned with its length, so a NUL inside the text is kept and does not end it.
  out->assign(text != nullptr ? text : "", static_cast<size_t>(length));
  return kOk;
}

// The dialog of getfile or putfile: inputs read and removed, the chosen
// path pushed (empty when cancelled or failed).
int RunFileDialog(EngineContext* ctx, int nargin, uintptr_t selector, bool save) {
  if (const int rc = CheckTextInputs(ctx, nargin); rc != kOk) return rc;
  const DesktopServices* services = ServicesOf(selector);
  if (services == nullptr || services->choose_file == nullptr)
    return NotAvailable(ctx, save ? "The file dialog of putfile" : "The file dialog of getfile");
  FileDialogRequest request;
  request.save = save;
  // The first input lies deepest: the title is at depth 0 when it is alone and at depth 1 when a
  // second input follows it.
  if (nargin >= 1) {
    if (const int rc = TextInput(ctx, nargin - 1, &request.title); rc != kOk) return rc;
  }
  if (nargin == 2) {
    std::string second;
    if (const int rc = TextInput(ctx, 0, &second); rc != kOk) return rc;
    if (save) request.default_name = second;
    else request.filter = FileDialogFilter(second.data(), static_cast<int>(second.size()));
  }
  // The inputs are removed only after both have been copied into strings; the error returns above
  // leave them on the stack.
  DropValues(ctx, 0, nargin);
  std::string path;
  // A service that answers false may already have written to path, so it is cleared to give the
  // empty result.
  if (!services->choose_file(request, &path, services->argument)) path.clear();
  return PushUtf8Text(ctx, static_cast<int>(path.size()), path.data());
}

// The 16-bit text as UTF-8; false for an unpaired surrogate.
bool WideToUtf8(const char16_t* units, int length, std::string* out) {
  out->clear();
  for (int i = 0; i < length; ++i) {
    char32_t c = units[i];
    // A low surrogate met here has no high one before it, because the low unit of a valid pair is
    // consumed together with its high unit below.
    if (c >= 0xDC00 && c < 0xE000) return false;
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= length || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000) return false;
      // Each half carries 10 bits above 0x10000. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The ++i steps over the low unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    uint8_t bytes[4];
    out->append(reinterpret_cast<const char*>(bytes),
                static_cast<size_t>(EncodeUtf8CodePoint(c, bytes)));
  }
  return true;
}

}  // namespace

// Splits types into runs of characters from 32 up and looks each run up whole, building the label
// and the patterns side by side. "text/html", a line feed and "image/gif" give
// "html/gif|*.html;*.gif|All files|*.*||". Unknown types are passed over, and a type named twice
// is listed twice. The casts to unsigned char keep bytes above 127 from counting as separators
// where char is signed.
std::string FileDialogFilter(const char* types, int length) {
  std::string list;
  std::string patterns;
  for (int at = 0; at < length;) {
    while (at < length && static_cast<unsigned char>(types[at]) < 32) ++at;
    const int start = at;
    while (at < length && static_cast<unsigned char>(types[at]) >= 32) ++at;
    // An empty run occurs when the text ends in separators. The limit is tested before an
    // extension is added, so the last one may take the label past 100 characters; later types are
    // scanned but not added.
    if (at == start || list.size() >= 100) continue;
    const std::string token(types + start, static_cast<size_t>(at - start));
    for (const MimeExtension& row : kMimeExtensionTable) {
      if (token != row.type) continue;
      if (!list.empty()) {
        list += '/';
        patterns += ';';
      }
      list += row.extension;
      patterns += "*.";
      patterns += row.extension;
      break;
    }
  }
  if (list.empty()) return list;
  return list + "|" + patterns + "|All files|*.*||";
}

bool IsAcceptedUrlScheme(const char16_t* text, int length) {
  for (const char* scheme : kAcceptedUrlSchemes) {
    int i = 0;
    while (scheme[i] != 0 && i < length && text[i] == static_cast<unsigned char>(scheme[i])) ++i;
    // Reaching the scheme's end means that all of it matched. A text that stops early, such as
    // "http" without the colon, leaves scheme[i] nonzero and fails.
    if (scheme[i] == 0) return true;
  }
  return false;
}

double ProcessSeconds(const HostClockState& state) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - state.start)
                      .count();
  return static_cast<double>(ns) / 1e9;
}

int BuiltinClock(EngineContext* ctx, int, int, uintptr_t selector) {
  HostClockState* s = StateOf(selector);
  double* row = nullptr;
  // row points to the elements of the matrix just pushed, so the assignments below fill the result
  // in place.
  if (const int rc = PushMatrix(ctx, 1, 6, &row, nullptr); rc != kOk) return rc;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const double t = ProcessSeconds(*s);
  // The first call ties the process clock to local time. On day 5 at 01:02:03 with t = 10 the sum
  // is 3 + 120 + 3600 + 432000 - 10 = 435713. Later calls keep this anchor and do not take the
  // time of day from the system again.
  if (!s->anchored) {
    s->clock_anchor = local.tm_sec + 60.0 * local.tm_min + 3600.0 * local.tm_hour +
                      86400.0 * local.tm_mday - t;
    s->anchored = true;
  }
  // T counts seconds from day 0 of the anchoring month. Continuing the example, t = 12 gives T =
  // 435725: day 5 leaves 3725, hour 1 leaves 125, minute 2 leaves 5 seconds. The seconds keep
  // their fraction, which comes from the process clock.
  const double T = t + s->clock_anchor;
  const double day = std::floor(T / 86400);
  const double hour = std::floor((T - 86400 * day) / 3600);
  const double minute = std::floor((T - 86400 * day - 3600 * hour) / 60);
  row[0] = 1900.0 + local.tm_year;
  row[1] = 1.0 + local.tm_mon;
  row[2] = day;
  row[3] = hour;
  row[4] = minute;
  row[5] = T - 86400 * day - 3600 * hour - 60 * minute;
  return kOk;
}

int BuiltinTic(EngineContext*, int, int, uintptr_t selector) {
  HostClockState* s = StateOf(selector);
  s->tic_mark = ProcessSeconds(*s);
  return kOk;
}

// Leaves the mark in place, so several calls can measure from one tic. Before the first tic the
// mark is 0, and the result is the time since the state was created.
int BuiltinToc(EngineContext* ctx, int, int, uintptr_t selector) {
  const HostClockState* s = StateOf(selector);
  return PushReal(ctx, ProcessSeconds(*s) - s->tic_mark);
}

int BuiltinGetenv(EngineContext* ctx, int, int, uintptr_t) {
  char* text = nullptr;
  int length = 0;
  if (const int rc = GetText(ctx, 0, &text, &length); rc != kOk) return rc;
  // The name is copied before the input is dropped, because text was obtained from that input.
  const std::string name(text != nullptr ? text : "", static_cast<size_t>(length));
  DropValues(ctx, 0, 1);
  // A name with a NUL inside names no variable.
  const char* value = name.find('\0') == std::string::npos ? std::getenv(name.c_str()) : nullptr;
  if (value == nullptr) return PushText(ctx, 0, "");
  return PushText(ctx, -1, value);
}

int BuiltinSetenv(EngineContext*, int, int, uintptr_t) { return kErrNotSupported; }

int BuiltinGetFile(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  return RunFileDialog(ctx, nargin, selector, false);
}

int BuiltinPutFile(EngineContext* ctx, int nargin, int, uintptr_t selector) {
  return RunFileDialog(ctx, nargin, selector, true);
}

int BuiltinLaunchUrl(EngineContext* ctx, int, int nargout, uintptr_t selector) {
  if (!IsChar(ctx, 0)) return kErrWrongType46;
  const DesktopServices* services = ServicesOf(selector);
  if (services == nullptr || services->open_url == nullptr)
    return NotAvailable(ctx, "Opening a URL with launchurl");
  std::u16string text;
  // The address is copied as 16-bit units, two bytes each, and not through the 8-bit TextInput, so
  // characters above 255 survive. An empty or unreadable input leaves text empty, which then fails
  // the scheme test.
  if (ArrayBlockView v; ReadArrayBlock(ctx, 0, &v) && v.count > 0) {
    text.resize(static_cast<size_t>(v.count));
    std::memcpy(text.data(), v.elements, 2 * text.size());
  }
  DropValues(ctx, 0, 1);
  const int length = static_cast<int>(text.size());
  std::string url;
  // Only an address of an accepted scheme reaches the desktop; a NUL would
  // cut the address the desktop sees short of the one checked.
  const bool opened = IsAcceptedUrlScheme(text.data(), length) &&
                      text.find(u'\0') == std::u16string::npos &&
                      WideToUtf8(text.data(), length, &url) &&
                      services->open_url(url.c_str(), services->argument);
  // An address that was refused or not opened is no error: it shows only as a logical 0 when an
  // output is asked for. A negative nargout pushes a void value, and 0 pushes nothing.
  if (nargout > 0) return PushLogical(ctx, opened ? 1 : 0);
  if (nargout < 0) return PushVoid(ctx);
  return kOk;
}

int BuiltinQuitUnavailable(EngineContext* ctx, int, int, uintptr_t) {
  return NotAvailable(ctx, "quit");
}

}  // namespace kvx
