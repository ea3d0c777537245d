/*
 * Fetches a web address with libcurl into memory, under read limits, a stall timeout, a total
 * timeout and an optional cancel flag. HttpFetch builds one Transfer per call and hands it to the
 * OnBody, OnHeader and OnProgress callbacks that curl_easy_perform drives; afterwards the
 * Transfer's flags decide the HttpFetchStatus. Both timeouts are process-wide atomics that each
 * fetch reads while it sets up. RunHttpFetch calls an installed runner instead of HttpFetch when
 * one is set, and FetchFailureReason turns a result into message text.
 */
#include "http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace velmora::platform {
namespace {

constexpr const char* kUserAgent = "HTTP_Client_Sample";

// The setters clamp both to at least 1 ms; a change reaches only fetches that start afterwards.
std::atomic<long long> stallTimeoutMs{60'000};
std::atomic<long long> totalTimeoutMs{600'000};

// Guards InstalledRunner; RunHttpFetch copies the runner under it and calls the copy unlocked.
std::mutex runnerMutex;
HttpFetchRunner& InstalledRunner() {
  static HttpFetchRunner runner;
  return runner;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only the low four bits count, so AppendEncoded can pass c >> 4 and then c: byte 0x2F gives
// "%2F".
char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 15]; }

void AppendEncoded(std::string& out, unsigned char c) {
  out += '%';
  out += HexDigit(c >> 4);
  out += HexDigit(c);
}

// State of one transfer. The body arrives in pieces of the transport's own
// size; they are cut into reads of the configured size so that the limits
// apply the same way whatever the network delivers at a time.
struct Transfer {
  const HttpReadLimits* limits = nullptr;
  std::string body;
  std::size_t readSize = 0;  // size of the read in progress
  std::size_t readFill = 0;  // bytes it has received so far
  bool inRead = false;
  int reads = 0;
  bool stopped = false;        // the limits ended the reading
  bool answerStarted = false;  // the final answer's headers or body arrived
  bool cancelled = false;
  bool stalled = false;  // no byte came for the stall timeout
  std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
  std::chrono::milliseconds stallTimeout{60'000};
  CURL* curl = nullptr;
  const HttpFetchControl* control = nullptr;

  // Checked only before a new read starts. stopAboveBytes is strict and a read runs to its end, so
  // the body can pass it: chunk 1000 and stopAbove 1500 stop at 2000 bytes.
  bool LimitsReached() const {
    if (body.size() >= limits->capacityBytes) return true;
    if (limits->stopAboveBytes > 0 && body.size() > limits->stopAboveBytes) return true;
    if (limits->maxReads > 0 && reads >= limits->maxReads) return true;
    return false;
  }
};

// Appends the piece in reads of chunkBytes: with chunk 4 and 6 bytes offered, one read completes
// and the next holds 2 of 4 until the next call. Returning fewer bytes than offered ends the
// transfer with CURLE_WRITE_ERROR, which HttpFetch reports as Ok with cutByLimits.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.answerStarted = true;
  t.lastByte = std::chrono::steady_clock::now();
  const std::size_t total = size * count;
  std::size_t offset = 0;
  while (offset < total) {
    if (!t.inRead) {
      if (t.LimitsReached()) {
        t.stopped = true;
        return offset;  // fewer bytes than offered: the transport ends the transfer
      }
      t.inRead = true;
      t.readFill = 0;
      // The max with 1 keeps a chunkBytes of 0 from looping forever; the capacity difference is at
      // least 1 because LimitsReached just found the body below capacity.
      t.readSize = std::min(std::max<std::size_t>(t.limits->chunkBytes, 1),
                            t.limits->capacityBytes - t.body.size());
    }
    const std::size_t take = std::min(total - offset, t.readSize - t.readFill);
    t.body.append(data + offset, take);
    offset += take;
    t.readFill += take;
    if (t.readFill == t.readSize) {
      t.inRead = false;
      ++t.reads;
    }
  }
  return total;
}

// The transport's progress callback, called at least about once a second
// whatever arrives: reports the bytes held and ends the transfer once it was
// cancelled or once no byte came for the stall timeout. The transport's own
// low-speed test averages over several seconds, so a service that sent a
// little and then fell silent was given up seconds after the limit.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer. Cancel is checked before the stall, so a cancelled fetch
  // reports Cancelled even when it also stalled.
  auto& t = *static_cast<Transfer*>(user);
  if (t.control->progress) t.control->progress(t.body.size());
  if (t.control->cancel != nullptr && t.control->cancel->load()) {
    t.cancelled = true;
    return 1;
  }
  // lastByte starts when the Transfer is built and moves on every header or body piece, so a
  // silent connect counts as a stall too.
  if (std::chrono::steady_clock::now() - t.lastByte >= t.stallTimeout) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

// Called once per header line, including each block's closing blank line; there the block's status
// decides whether the final answer has begun. 1xx and 3xx blocks are passed over, so 301 then 200
// sets answerStarted only at the 200 block.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.lastByte = std::chrono::steady_clock::now();
  const std::size_t total = size * count;
  // The blank line ends a header block; a redirect's block is not the answer.
  if (total <= 2 && (total == 0 || data[0] == '\r' || data[0] == '\n')) {
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 && (code < 300 || code >= 400)) t.answerStarted = true;
  }
  return total;
}

// Only web addresses are fetched; anything else (a builder's "error", a
// bare host the transport would guess a scheme for) fails at once.
bool HasWebScheme(const std::string& address) {
  auto startsWith = [&](const char* scheme) {
    const std::string prefix(scheme);
    if (address.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

void SetHttpStallTimeout(std::chrono::milliseconds timeout) {
  stallTimeoutMs = std::max<long long>(timeout.count(), 1);
}

std::chrono::milliseconds HttpStallTimeout() {
  return std::chrono::milliseconds(stallTimeoutMs.load());
}

void SetHttpTotalTimeout(std::chrono::milliseconds timeout) {
  totalTimeoutMs = std::max<long long>(timeout.count(), 1);
}

std::chrono::milliseconds HttpTotalTimeout() {
  return std::chrono::milliseconds(totalTimeoutMs.load());
}

namespace {

// The first line of a service's answer, blanks trimmed, at most 160 bytes;
// the message that shows it makes its bytes printable.
std::string FirstAnswerLine(const std::string& body) {
  std::string line = body.substr(0, std::min(body.find('\n'), body.size()));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  line = line.substr(first, line.find_last_not_of(' ') - first + 1);
  if (line.size() > 160) line = line.substr(0, 160) + "...";
  return line;
}

}  // namespace

// Empty only for an Ok fetch with a 2xx status; a fetch cut by limits is still Ok. A 404 whose
// body starts "Not Found\r\n" gives "the service answered with HTTP status 404: Not Found".
std::string FetchFailureReason(const HttpFetchResult& result) {
  switch (result.status) {
    case HttpFetchStatus::Cancelled:
      return "stopped before the answer was complete";
    case HttpFetchStatus::SessionFailed:
      return result.detail.empty() ? "no internet session" : result.detail;
    case HttpFetchStatus::OpenFailed:
      return result.detail.empty() ? "no answer" : result.detail;
    case HttpFetchStatus::ReadFailed:
      return "the answer broke off after " + std::to_string(result.body.size()) + " bytes" +
             (result.detail.empty() ? std::string() : ": " + result.detail);
    case HttpFetchStatus::Ok:
      break;
  }
  if (result.httpStatus >= 200 && result.httpStatus <= 299) return {};
  const std::string said = FirstAnswerLine(result.body);
  return "the service answered with HTTP status " + std::to_string(result.httpStatus) +
         (said.empty() ? std::string() : ": " + said);
}

std::string WithReason(const std::string& text, const std::string& reason) {
  return reason.empty() ? text : text + "\n\n" + reason;
}

HttpFetchRunner SetHttpFetchRunner(HttpFetchRunner runner) {
  const std::lock_guard lock(runnerMutex);
  HttpFetchRunner previous = std::move(InstalledRunner());
  InstalledRunner() = std::move(runner);
  return previous;
}

// The runner is copied under the lock and called outside it; without one, HttpFetch runs with its
// default control.
HttpFetchResult RunHttpFetch(const std::string& address, const HttpReadLimits& limits) {
  HttpFetchRunner runner;
  {
    const std::lock_guard lock(runnerMutex);
    runner = InstalledRunner();
  }
  return runner ? runner(address, limits) : HttpFetch(address, limits);
}

// Keeps letters, digits and - . _ ~ : / @ , and writes every other byte as %XX: "a b&c" gives
// "a%20b%26c".
std::string PercentEncodeValue(const std::string& value) {
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '/' ||
                      c == '@' || c == ',';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      AppendEncoded(out, c);
    }
  }
  return out;
}

// Encodes only bytes that cannot stand in an address and leaves %, ?, & and #, so an encoded
// address passes unchanged: "a b%20c" gives "a%20b%20c".
std::string NormalizeAddress(const std::string& address) {
  std::string out;
  out.reserve(address.size());
  for (unsigned char c : address) {
    const bool encode = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' ||
                        c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
    if (encode) {
      AppendEncoded(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

HttpFetchResult HttpFetch(const std::string& address, const HttpReadLimits& limits,
                          const HttpFetchControl& control) {
  GlobalInit();
  HttpFetchResult result;
  if (!HasWebScheme(address)) {
    result.status = HttpFetchStatus::OpenFailed;
    result.detail = "not an http or https address";
    return result;
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.status = HttpFetchStatus::SessionFailed;
    result.detail = "no client session";
    return result;
  }

  Transfer transfer;
  transfer.limits = &limits;
  transfer.curl = curl;
  transfer.control = &control;
  // Zero-filled so that an empty buffer after a failure means curl left no message; the error
  // branch then uses curl_easy_strerror.
  char errorText[CURL_ERROR_SIZE] = {0};
  const std::string normalized = NormalizeAddress(address);
  // Read once; the stall timeout also bounds the connection phase, while the total timeout caps
  // the whole transfer.
  const long long timeoutMs = stallTimeoutMs.load();
  transfer.stallTimeout = std::chrono::milliseconds(timeoutMs);

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");

  curl_easy_setopt(curl, CURLOPT_URL, normalized.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Up to 10 redirects are followed, and both the first request and any redirect stay on http or
  // https.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An empty string offers every encoding curl supports, and OnBody gets the decoded bytes, so the
  // limits count decoded size.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeoutMs.load()));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.httpStatus);

  if (code == CURLE_OK) {
    result.status = HttpFetchStatus::Ok;
  } else if (code == CURLE_WRITE_ERROR && transfer.stopped) {
    result.status = HttpFetchStatus::Ok;
    result.cutByLimits = true;
  } else if (transfer.cancelled) {
    result.status = HttpFetchStatus::Cancelled;
    result.detail = "stopped";
  } else if (transfer.stalled) {
    // Failing after the final answer began is a broken read; failing before it is a failed open.
    result.status =
        transfer.answerStarted ? HttpFetchStatus::ReadFailed : HttpFetchStatus::OpenFailed;
    // The seconds round half up: a 1500 ms timeout reads "nothing received for 2 s".
    result.detail = "nothing received for " + std::to_string((timeoutMs + 500) / 1000) + " s";
  } else {
    result.status =
        transfer.answerStarted ? HttpFetchStatus::ReadFailed : HttpFetchStatus::OpenFailed;
    result.detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
  }
  // Without a final answer the code may be a redirect's or an interim one, so no status is
  // reported.
  if (!transfer.answerStarted) result.httpStatus = 0;
  // The body is kept on every outcome; the ReadFailed reason reports its size.
  result.body = std::move(transfer.body);

  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace velmora::platform
