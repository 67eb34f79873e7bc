// Library files read from https addresses, against a server on 127.0.0.1
// that the test starts: Python's http.server wrapped in TLS with a
// certificate for "localhost" that openssl makes here, signed by a test CA
// that only the CA-file setting trusts. Plain http, redirects off https, a
// wrong host name, an unknown certificate, error statuses, oversized
// bodies and slow servers are refused with 300.
#include "host/url_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/core/error_codes.h"
#include "host/file_or_url.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// The fixture gives each test its own certificates, site folder and child server process, and the
// tests fetch from that server through ReadUrl or ReadFileOrUrl. The script takes the site folder
// and the port file's path as arguments and expects the certificate and key one level above the
// site. It binds port 0, so the system picks a free port, and the port file carries the number
// back to the fixture. That file is written under a temporary name and then renamed, so once it
// exists its number is complete.
const char kServer[] = R"(import http.server, ssl, sys, time
folder, port_file = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=folder, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        port = self.server.server_address[1]
        moves = {'/to-http': 'http://localhost:%d/lib.kvb' % port,
                 '/to-https': 'https://localhost:%d/lib.kvb' % port,
                 '/loop': '/loop'}
        if self.path in moves:
            self.send_response(302)
            self.send_header('Location', moves[self.path])
            self.end_headers()
            return
        if self.path == '/slow':
            time.sleep(3)
        if self.path == '/agent':
            body = (self.headers.get('User-Agent', '') + '|' + self.headers.get('Cache-Control', '')).encode()
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(folder + '/../server.pem', folder + '/../server.key')
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
import os
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
)";

class UrlReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share the name, so the folder must be gone before the next SetUp: a leftover port
    // file would end the wait early with an old port.
    dir_ = fs::temp_directory_path() / ("kvx_url_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "site");
    const std::string d = dir_.string();
    // The steps are joined by &&, so the first one to fail fails the whole command. The client is
    // given only ca.pem; the server's certificate is signed with ca.key and carries the host name
    // as a subjectAltName.
    const std::string make =
        "cd '" + d + "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 "
        "-subj /CN=KvxTestCA >/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj /CN=localhost >/dev/null 2>&1 && "
        "printf 'subjectAltName=DNS:localhost\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 1 -extfile ext.cnf >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make the certificates";
    Write("site/lib.kvb", "function y = remote()\ny = 1;\n");
    Write("site/ten.kvb", "0123456789");
    // 5000 bytes lie over the 1000-byte limit of the refusal test but within its 8000-byte buffer,
    // so the limit is what this body exceeds.
    Write("site/big.kvb", std::string(5000, 'x'));
    Write("server.py", kServer);
    const std::string port_file = d + "/port";
    server_ = fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      execlp("python3", "python3", (d + "/server.py").c_str(), (d + "/site").c_str(),
             port_file.c_str(), static_cast<char*>(nullptr));
      // Reached only when execlp fails. _exit ends the child without running the exit handlers or
      // flushing the stream buffers it copied from the test process.
      _exit(127);
    }
    // The server writes its port once it listens (a loaded machine may take
    // many seconds to start Python with its TLS module).
    for (int i = 0; i < 4800 && !fs::exists(port_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The wait gives up after 4800 pauses of 25 ms, two minutes. If the file is still missing,
    // port_ stays 0 and the assertion below stops the test.
    std::ifstream in(port_file);
    in >> port_;
    ASSERT_GT(port_, 0) << "the test server did not start";
    ca_ = d + "/ca.pem";
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when server_ may still be -1; kill with -1 would
    // signal every process the user is allowed to signal.
    if (server_ > 0) {
      kill(server_, SIGTERM);
      // Reaps the child, so the server has ended before its folder is removed.
      waitpid(server_, nullptr, 0);
    }
    // With an error code, remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string At(const char* host, const char* path, const char* scheme = "https") const {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port_) + path;
  }
  // The result and what was read, with a buffer of the capacity.
  std::pair<int, std::string> Read(const std::string& url, int32_t capacity, const char* ca,
                                   const UrlReadLimits& limits = {}) {
    std::string buffer(static_cast<size_t>(capacity), '\0');
    // Starts at -1 so that a success that left the size unset shows: the cast makes it huge and
    // substr returns the whole buffer.
    int32_t size = -1;
    const int rc = ReadUrl(url.c_str(), ca, buffer.data(), capacity, &size, limits);
    return {rc, rc == kOk ? buffer.substr(0, static_cast<size_t>(size)) : std::string()};
  }

  fs::path dir_;
  pid_t server_ = -1;
  int port_ = 0;
  std::string ca_;
};

TEST_F(UrlReaderTest, HttpsWithTheTrustedCertificate) {
  EXPECT_EQ(Read(At("localhost", "/lib.kvb"), 100, ca_.c_str()),
            std::make_pair(int{kOk}, std::string("function y = remote()\ny = 1;\n")));
  // A body longer than the buffer is cut at its capacity.
  EXPECT_EQ(Read(At("localhost", "/ten.kvb"), 4, ca_.c_str()),
            std::make_pair(int{kOk}, std::string("0123")));
  EXPECT_EQ(Read(At("localhost", "/to-https"), 100, ca_.c_str()).second,
            "function y = remote()\ny = 1;\n");
  // The script answers with the request's User-Agent and Cache-Control joined by a bar, so one
  // comparison checks both headers.
  EXPECT_EQ(Read(At("localhost", "/agent"), 100, ca_.c_str()).second, "Brantel KVX|no-cache");
  // Without a buffer only the address is tried.
  int32_t size = -1;
  EXPECT_EQ(ReadUrl(At("localhost", "/ten.kvb").c_str(), ca_.c_str(), nullptr, 0, &size), kOk);
  EXPECT_EQ(size, 0);
  // The reader of the library loader takes the CA file from the environment.
  ASSERT_EQ(setenv(kUrlCaFileVariable, ca_.c_str(), 1), 0);
  char buffer[16];
  EXPECT_EQ(ReadFileOrUrl(At("localhost", "/ten.kvb").c_str(), true, buffer, sizeof buffer, &size),
            kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "0123456789");
  // Clearing the variable keeps it from later tests and sets up the next check: the same address
  // is refused once the test CA is unknown.
  unsetenv(kUrlCaFileVariable);
  EXPECT_EQ(ReadFileOrUrl(At("localhost", "/ten.kvb").c_str(), true, buffer, sizeof buffer, &size),
            kErrFileNotFound);
}

TEST_F(UrlReaderTest, EverythingElseIsRefused) {
  UrlReadLimits small;
  small.max_bytes = 1000;
  UrlReadLimits quick;
  // The script sleeps three seconds on /slow, well past this one-second limit.
  quick.timeout_seconds = 1;
  struct Case {
    std::string url;
    // Points into ca_, which the fixture keeps alive and unchanged while the cases run; null means
    // no CA file is given.
    const char* ca;
    UrlReadLimits limits;
    const char* why;
  } cases[] = {
      {At("localhost", "/lib.kvb", "http"), ca_.c_str(), {}, "plain http"},
      {At("localhost", "/lib.kvb", "ftp"), ca_.c_str(), {}, "another scheme"},
      {At("127.0.0.1", "/lib.kvb"), ca_.c_str(), {}, "a host name the certificate does not name"},
      {At("localhost", "/lib.kvb"), nullptr, {}, "a certificate no trusted CA signed"},
      {At("localhost", "/to-http"), ca_.c_str(), {}, "a redirect to plain http"},
      {At("localhost", "/loop"), ca_.c_str(), {}, "endless redirects"},
      {At("localhost", "/missing.kvb"), ca_.c_str(), {}, "an error status"},
      {At("localhost", "/big.kvb"), ca_.c_str(), small, "a body over the size limit"},
      {At("localhost", "/slow"), ca_.c_str(), quick, "a server slower than the time limit"},
      {"file:///etc/hostname", ca_.c_str(), {}, "a file address"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Read(c.url, 8000, c.ca, c.limits).first, kErrFileNotFound) << c.why;
}

}  // namespace
}  // namespace kvx
