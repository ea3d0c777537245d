#include "fixture_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace velmora::testing {
namespace {

// Waits until the socket is readable or the server stops.
bool WaitReadable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    // The 50 ms timeout bounds how long a stop request goes unnoticed; a poll error ends the wait
    // just as a stop does.
    const int ready = ::poll(&p, 1, 50);
    if (ready > 0) return true;
    if (ready < 0) return false;
  }
  return false;
}

void SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE in the test
    // process, and a partial send resumes where it left off.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
}

}  // namespace

// Decodes '+' to a blank and %XX to its byte, so "%2B5%2030" gives "+5 30"; a '%' without two hex
// digits after it is kept literally.
std::string FormDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
               std::isxdigit(text[i + 2])) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The path is the target up to '?', or the whole target when there is no query.
std::string FixtureRequest::path() const { return target.substr(0, target.find('?')); }

// Splits the query at '&' and then at the first '='; a key without '=' maps to an empty text, and
// a repeated key keeps its last value.
std::map<std::string, std::string> FixtureRequest::query() const {
  std::map<std::string, std::string> values;
  const size_t mark = target.find('?');
  if (mark == std::string::npos) return values;
  const std::string query = target.substr(mark + 1);
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const size_t eq = pair.find('=');
    values[FormDecode(pair.substr(0, eq))] =
        eq == std::string::npos ? "" : FormDecode(pair.substr(eq + 1));
    start = end + 1;
  }
  return values;
}

FixtureHttpServer::FixtureHttpServer(Handler handler) : handler_(std::move(handler)) {
  // The clients honour the proxy of the environment; the fixture is local.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("fixture: no socket");
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back into port_.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0) {
    ::close(listener_);
    throw std::runtime_error("fixture: cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts last, so port_ and listener_ are set before Run reads them.
  thread_ = std::thread([this] { Run(); });
}

FixtureHttpServer::~FixtureHttpServer() {
  // Run's waits see the flag within 50 ms; the listener is closed only after the join, so the
  // thread never uses a closed descriptor.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::string FixtureHttpServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy under the lock, because the server thread appends while a test reads.
std::vector<FixtureRequest> FixtureHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FixtureHttpServer::Run() {
  while (WaitReadable(listener_, stop_)) {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    // Connections are served one at a time, so a hanging or stalled response holds back every
    // later client until it ends.
    Serve(connection);
    ::close(connection);
  }
}

void FixtureHttpServer::Serve(int connection) {
  std::string received;
  char buffer[4096];
  // Reads only up to the blank line that ends the head; any body is never parsed, and bytes beyond
  // the head are dropped.
  while (received.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(connection, stop_)) return;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    received.append(buffer, static_cast<size_t>(got));
  }
  FixtureRequest request;
  const std::string head = received.substr(0, received.find("\r\n\r\n"));
  size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const size_t firstBlank = requestLine.find(' ');
  const size_t secondBlank = requestLine.find(' ', firstBlank + 1);
  request.method = requestLine.substr(0, firstBlank);
  request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
  while (lineEnd != std::string::npos) {
    const size_t next = head.find("\r\n", lineEnd + 2);
    const std::string line = head.substr(lineEnd + 2, next - lineEnd - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // Header names are stored in lower case; a repeated header keeps its last value.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    lineEnd = next;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The request is recorded before the handler runs, so a test sees it even when the response
    // then hangs.
    requests_.push_back(request);
  }

  const FixtureResponse response = handler_(request);
  // No reply is sent; incoming bytes are read and dropped until the client closes or the server
  // stops.
  if (response.hang) {
    // Hold the connection until the client gives up or the server stops.
    while (WaitReadable(connection, stop_)) {
      if (::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
    }
    return;
  }
  // Content-Length always states the full body, so a client given fewer bytes sees a short body.
  std::string header = "HTTP/1.1 " + std::to_string(response.status) + " Fixture\r\n" +
                       "Content-Type: " + response.contentType + "\r\n" +
                       "Content-Length: " + std::to_string(response.body.size()) + "\r\n" +
                       "Connection: close\r\n\r\n";
  SendAll(connection, header.data(), header.size());
  // npos in stallAfterBytes means no stall; a stall sends that many body bytes, or none after the
  // headers alone, and then holds the connection open.
  if (response.stallAfterHeaders || response.stallAfterBytes != std::string::npos) {
    if (!response.stallAfterHeaders) {
      SendAll(connection, response.body.data(),
              std::min(response.stallAfterBytes, response.body.size()));
    }
    while (WaitReadable(connection, stop_)) {
      if (::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
    }
    return;
  }
  const size_t count = std::min(response.sendOnly, response.body.size());
  // Sends one byte per interval and stops early when the server stops or a send fails.
  if (response.trickleEvery.count() > 0) {
    for (size_t i = 0; i < count && !stop_; ++i) {
      std::this_thread::sleep_for(response.trickleEvery);
      if (::send(connection, response.body.data() + i, 1, MSG_NOSIGNAL) <= 0) return;
    }
    return;
  }
  SendAll(connection, response.body.data(), count);
}

}  // namespace velmora::testing
