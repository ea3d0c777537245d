// A tiny HTTP/1.1 server for the client tests: one thread, one socket on
// 127.0.0.1 at a port the system picks, one connection at a time. The test
// says how to answer; every request it receives is recorded so the test can
// check what the client sent.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct FixtureRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string path() const;                    // target up to '?'
  // The query parameters, form-decoded ('+' is a blank, %XX a byte).
  std::map<std::string, std::string> query() const;
};

struct FixtureResponse {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
  // Send only this many bytes of the body (its full length is announced),
  // then close: the body breaks off.
  size_t sendOnly = std::string::npos;
  // Accept the request and never answer (until the server stops).
  bool hang = false;
  // Send the headers, then stall without a body.
  bool stallAfterHeaders = false;
  // Send the headers and this many bytes of the body, then stall.
  size_t stallAfterBytes = std::string::npos;
  // Send the body one byte at a time with this pause before each (0: at once).
  std::chrono::milliseconds trickleEvery{0};
};

class FixtureHttpServer {
 public:
  using Handler = std::function<FixtureResponse(const FixtureRequest&)>;
  explicit FixtureHttpServer(Handler handler);
  ~FixtureHttpServer();
  FixtureHttpServer(const FixtureHttpServer&) = delete;
  FixtureHttpServer& operator=(const FixtureHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string address() const;
  std::vector<FixtureRequest> requests() const;

 private:
  void Run();
  void Serve(int connection);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<FixtureRequest> requests_;
  std::thread thread_;
};

// Form-decoding of one query value.
std::string FormDecode(const std::string& text);

}  // namespace velmora::testing
