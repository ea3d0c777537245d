// One blocking HTTP GET of one address, read in chunks under fixed limits,
// for the catalogue and ephemeris clients: the whole answer is held in
// memory up to a bound the client sets, and a service that falls silent or
// never finishes is given up, so a lookup can neither exhaust the memory
// nor hang the program. Every request carries the user agent
// "HTTP_Client_Sample", asks every cache on the way for a fresh answer
// (ephemerides and star tables must be this night's) and goes through the
// proxy of the usual environment variables (http_proxy, https_proxy,
// no_proxy).
//
// The fetch only reports what happened; the clients choose the message the
// user sees, since each reader words its failures differently.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace velmora::platform {

// How an answer body is read: reads of at most chunkBytes each, never more
// than capacityBytes held; reading stops before the next read once more than
// stopAboveBytes are held (0: no such stop) or after maxReads reads (0: no
// such stop). Whatever the server sends beyond that is not read.
struct HttpReadLimits {
  std::size_t chunkBytes = 8000;
  std::size_t capacityBytes = 20'000'000;
  std::size_t stopAboveBytes = 0;
  int maxReads = 0;
};

enum class HttpFetchStatus {
  Ok,             // the body was read to its end or to the limits
  SessionFailed,  // no client session could be made
  OpenFailed,     // the address could not be opened: no answer arrived
  ReadFailed,     // the answer began but its body broke off (bytes held are kept)
  Cancelled,      // the user stopped it (bytes held are kept)
};

struct HttpFetchResult {
  HttpFetchStatus status = HttpFetchStatus::SessionFailed;
  std::string body;          // the bytes held, also after a failed read
  long httpStatus = 0;       // status code of the final answer; 0 when none arrived
  bool cutByLimits = false;  // reading stopped at the limits, more may have followed
  std::string detail;        // the transport's own description of a failure
};

// Why a fetch brought no answer to use, in words for a message: the
// transport's own reason ("Could not resolve host: ...", "nothing received
// for 60 s"), "no answer" when it gave none, the service's error status with
// the first line it sent; empty for a complete answer of a 2xx status.
std::string FetchFailureReason(const HttpFetchResult& result);

// A client's message for a failed fetch: its own text, then the reason on a
// line of its own after a blank line (the text alone when there is none).
std::string WithReason(const std::string& text, const std::string& reason);

// What a fetch reports while it runs and how it is stopped; both are used
// on the thread that runs the fetch.
struct HttpFetchControl {
  // Set by another thread: the transfer ends soon after, as Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // The bytes of the body held so far, called now and then.
  std::function<void(std::size_t received)> progress;
};

// The GET itself. The address is sent as given, except that bytes that may
// never stand raw in an address (blanks, control characters, quotes, '<',
// '>', '\\', '^', '`', '{', '|', '}' and bytes above 127) are
// percent-encoded, as a browser does; '%' sequences already present are
// kept. Only http and https are followed, redirects included.
HttpFetchResult HttpFetch(const std::string& address, const HttpReadLimits& limits,
                          const HttpFetchControl& control = {});

// How the catalogue and ephemeris clients have their fetches run. Without a
// runner a fetch runs on the calling thread; the desktop program installs
// one that runs it on a worker thread while its window shows the progress
// and a Stop, so a slow service never freezes the window.
using HttpFetchRunner =
    std::function<HttpFetchResult(const std::string& address, const HttpReadLimits& limits)>;
// Installs runner (an empty one: the calling thread) and answers the previous.
HttpFetchRunner SetHttpFetchRunner(HttpFetchRunner runner);
// The clients' fetch: through the installed runner.
HttpFetchResult RunHttpFetch(const std::string& address, const HttpReadLimits& limits);

// A request that sees no byte for this long (while connecting, waiting for
// the answer or reading it) fails instead of blocking the program forever.
// 60 seconds unless changed.
void SetHttpStallTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds HttpStallTimeout();

// A request that has not ended after this long fails as well, however its
// bytes trickle in (a server sending a byte now and then never stalls).
// 10 minutes unless changed; a full GAIA answer is 20 MB at most.
void SetHttpTotalTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds HttpTotalTimeout();

// A value to be put into an address: every byte other than letters, digits
// and - . _ ~ : / @ , is percent-encoded, so the service decodes exactly the
// value given ("2019 AB12" -> "2019%20AB12", "a+b" -> "a%2Bb").
std::string PercentEncodeValue(const std::string& value);

// The address with the bytes that may not stand raw percent-encoded (the
// normalisation HttpFetch applies).
std::string NormalizeAddress(const std::string& address);

}  // namespace velmora::platform
