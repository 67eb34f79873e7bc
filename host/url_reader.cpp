#include "host/url_reader.h"

#include <curl/curl.h>

#include <cstring>
#include <strings.h>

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

}  // namespace

int ReadUrl(const char* url, const char* ca_file, char* buffer, int32_t capacity, int32_t* size,
            const UrlReadLimits& limits) {
  if (size != nullptr) *size = 0;
  if (url == nullptr || strncasecmp(url, "https://", 8) != 0) return kErrFileNotFound;
  if (capacity < 0) capacity = 0;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return kErrFileNotFound;
  Body body{capacity > 0 ? buffer : nullptr, capacity, 0, 0, limits.max_bytes};
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  bool set = headers != nullptr;
  const auto option = [&](CURLcode rc) { set = set && rc == CURLE_OK; };
  option(curl_easy_setopt(curl, CURLOPT_URL, url));
  option(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https"));
  option(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  option(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
  option(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects));
  option(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
  option(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
  if (ca_file != nullptr && ca_file[0] != 0) option(curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file));
  option(curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.timeout_seconds));
  option(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.timeout_seconds));
  option(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  option(curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L));
  option(curl_easy_setopt(curl, CURLOPT_USERAGENT, "Brantel KVX"));
  option(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers));
  option(curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L));
  if (limits.max_bytes >= 0)
    option(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes)));
  option(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TakeBytes));
  option(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body));
  const CURLcode rc = set ? curl_easy_perform(curl) : CURLE_FAILED_INIT;
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  const bool ok = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && body.full);
  if (!ok) return kErrFileNotFound;
  if (size != nullptr) *size = static_cast<int32_t>(body.buffer != nullptr ? body.stored : 0);
  return kOk;
}

}  // namespace kvx
