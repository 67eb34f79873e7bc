// Library files read from a web address. Library files are code, so only
// https with the server's certificate verified is read: every other scheme,
// a redirect that leaves https, a failed verification, an HTTP error status,
// a body over the size limit and a transfer over the time limit all give
// 300, the reader's one error.
#pragma once

#include <cstdint>

namespace kvx {

struct UrlReadLimits {
  int64_t max_bytes = int64_t{16} << 20;  // of the whole body
  long timeout_seconds = 30;              // of the whole transfer
  long max_redirects = 5;
};

// The environment variable naming a file of CA certificates to verify
// servers with instead of the system's.
inline constexpr char kUrlCaFileVariable[] = "KVX_URL_CA_FILE";

// Reads the body at url into buffer as ReadFileOrUrl reads a file, except
// that a body longer than capacity is cut at capacity with result 0 and
// size = capacity. Without a buffer it only tests that the body can be had
// (size 0). ca_file: the CA certificates to verify with; null or empty: the
// system's.
[[nodiscard]] int ReadUrl(const char* url, const char* ca_file, char* buffer, int32_t capacity,
                          int32_t* size, const UrlReadLimits& limits = {});

}  // namespace kvx
