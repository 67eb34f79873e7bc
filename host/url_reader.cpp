#include "host/url_reader.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>
#include <strings.h>
#include <type_traits>

#include "engine/core/error_codes.h"

namespace kvx {
namespace {

// What the transfer has put into the caller's buffer so far.
struct Body {
  char* buffer;
  int64_t capacity;
  int64_t stored = 0;
  int64_t received = 0;
  int64_t max_bytes;
  bool full = false;  // stopped because the buffer had no more room
};

size_t TakeBytes(char* data, size_t size, size_t count, void* argument) {
  auto* b = static_cast<Body*>(argument);
  const size_t n = size * count;
  b->received += static_cast<int64_t>(n);
  if (b->received > b->max_bytes) return 0;  // too large: the transfer fails
  if (b->buffer == nullptr) {
    b->full = true;  // the body can be had; nothing is kept
    return 0;
  }
  const int64_t room = b->capacity - b->stored;
  const int64_t take = static_cast<int64_t>(n) < room ? static_cast<int64_t>(n) : room;
  if (take > 0) std::memcpy(b->buffer + b->stored, data, static_cast<size_t>(take));
  b->stored += take;
  if (b->stored == b->capacity) {
    b->full = true;  // the rest is cut without notice
    return 0;
  }
  return n;
}

// libcurl, opened for each read rather than linked: linking it would load
// it and the thirty libraries it needs at every start of every program,
// which reads a web address seldom. It stays loaded once opened
// (RTLD_NODELETE: its TLS library does not support being unloaded), so the
// later openings only count a reference.
class Curl {
 public:
  Curl() : handle_(dlopen(KVX_LIBCURL_NAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    if (handle_ == nullptr) return;
    bool found = true;
    const auto get = [&](auto* fn, const char* name) {
      *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(dlsym(handle_, name));
      found = found && *fn != nullptr;
    };
    get(&easy_init, "curl_easy_init");
    get(&easy_setopt, "curl_easy_setopt");
    get(&easy_perform, "curl_easy_perform");
    get(&easy_cleanup, "curl_easy_cleanup");
    get(&slist_append, "curl_slist_append");
    get(&slist_free_all, "curl_slist_free_all");
    if (!found) {
      (void)dlclose(handle_);
      handle_ = nullptr;
    }
  }
  ~Curl() {
    if (handle_ != nullptr) (void)dlclose(handle_);
  }
  Curl(const Curl&) = delete;
  Curl& operator=(const Curl&) = delete;
  bool loaded() const { return handle_ != nullptr; }

  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;

 private:
  void* handle_;
};

}  // namespace

int ReadUrl(const char* url, const char* ca_file, char* buffer, int32_t capacity, int32_t* size,
            const UrlReadLimits& limits) {
  if (size != nullptr) *size = 0;
  if (url == nullptr || strncasecmp(url, "https://", 8) != 0) return kErrFileNotFound;
  if (capacity < 0) capacity = 0;
  const Curl lib;
  if (!lib.loaded()) return kErrFileNotFound;
  CURL* curl = lib.easy_init();
  if (curl == nullptr) return kErrFileNotFound;
  Body body{capacity > 0 ? buffer : nullptr, capacity, 0, 0, limits.max_bytes};
  curl_slist* headers = lib.slist_append(nullptr, "Cache-Control: no-cache");
  headers = lib.slist_append(headers, "Pragma: no-cache");
  bool set = headers != nullptr;
  const auto option = [&](CURLcode rc) { set = set && rc == CURLE_OK; };
  option(lib.easy_setopt(curl, CURLOPT_URL, url));
  option(lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https"));
  option(lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  option(lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
  option(lib.easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects));
  option(lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
  option(lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
  if (ca_file != nullptr && ca_file[0] != 0) option(lib.easy_setopt(curl, CURLOPT_CAINFO, ca_file));
  option(lib.easy_setopt(curl, CURLOPT_TIMEOUT, limits.timeout_seconds));
  option(lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.timeout_seconds));
  option(lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  option(lib.easy_setopt(curl, CURLOPT_FAILONERROR, 1L));
  option(lib.easy_setopt(curl, CURLOPT_USERAGENT, "Brantel KVX"));
  option(lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers));
  option(lib.easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L));
  if (limits.max_bytes >= 0)
    option(lib.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes)));
  option(lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TakeBytes));
  option(lib.easy_setopt(curl, CURLOPT_WRITEDATA, &body));
  const CURLcode rc = set ? lib.easy_perform(curl) : CURLE_FAILED_INIT;
  lib.easy_cleanup(curl);
  lib.slist_free_all(headers);
  const bool ok = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && body.full);
  if (!ok) return kErrFileNotFound;
  if (size != nullptr) *size = static_cast<int32_t>(body.buffer != nullptr ? body.stored : 0);
  return kOk;
}

}  // namespace kvx
