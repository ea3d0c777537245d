/*
 * Tests HttpFetch against the local fixture server. It covers what the client sends, how the read
 * limits cap the body it keeps, how broken, stalled, trickling and cancelled transfers end and
 * what each keeps, and also the runner hook and the encoding helpers. Each test starts its own
 * FixtureHttpServer, whose handler decides the answer, then checks the HttpFetchResult fields and
 * sometimes the requests the server recorded. StallTimeout and TotalTimeout change a fetch timeout
 * for one scope and put the earlier value back when destroyed, so a short timeout never carries
 * over into later tests.
 */
#include "platform/http/http_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "fixture_http_server.h"

using namespace velmora::platform;
using velmora::testing::FixtureHttpServer;
using velmora::testing::FixtureRequest;
using velmora::testing::FixtureResponse;

namespace {

// Builds a handler that answers every request with status 200, text/plain and this body. The
// lambda holds its own copy of the body, so the caller's string may go away before the server
// does.
FixtureHttpServer::Handler Answer(std::string body) {
  return [body](const FixtureRequest&) {
    FixtureResponse response;
    response.body = body;
    return response;
  };
}

// The limits the ephemeris readers read with.
HttpReadLimits EphemerisLimits() {
  // ReadLimitsBoundWhatIsHeld depends on these four values: bodies up to 15000 bytes come back
  // whole, and a 40000-byte body is held at 15000.
  HttpReadLimits limits;
  limits.chunkBytes = 5000;
  limits.capacityBytes = 15000;
  limits.stopAboveBytes = 10000;
  limits.maxReads = 10;
  return limits;
}

class StallTimeout {
 public:
  // Reads the current stall timeout before setting the new one. The destructor sets the saved
  // value again, so the change lasts only as long as this object.
  explicit StallTimeout(std::chrono::milliseconds timeout) : previous_(HttpStallTimeout()) {
    SetHttpStallTimeout(timeout);
  }
  ~StallTimeout() { SetHttpStallTimeout(previous_); }

 private:
  std::chrono::milliseconds previous_;
};

class TotalTimeout {
 public:
  // Does the same as StallTimeout, but for the total time one fetch may take.
  explicit TotalTimeout(std::chrono::milliseconds timeout) : previous_(HttpTotalTimeout()) {
    SetHttpTotalTimeout(timeout);
  }
  ~TotalTimeout() { SetHttpTotalTimeout(previous_); }

 private:
  std::chrono::milliseconds previous_;
};

TEST(HttpFetch, SendsOneGetWithTheClientsUserAgentAndNoCache) {
  FixtureHttpServer server(Answer("hello"));
  // Uses the default limits. The target must reach the server exactly as given, path and query
  // together.
  const HttpFetchResult result = HttpFetch(server.address() + "/a/b?x=1", HttpReadLimits{});
  ASSERT_EQ(result.status, HttpFetchStatus::Ok);
  EXPECT_EQ(result.body, "hello");
  EXPECT_EQ(result.httpStatus, 200);
  ASSERT_EQ(server.requests().size(), 1u);
  const FixtureRequest request = server.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/a/b?x=1");
  // The fixture stores header names in lower case, so the lookups use lower case whatever the
  // client wrote.
  EXPECT_EQ(request.headers.at("user-agent"), "HTTP_Client_Sample");
  EXPECT_EQ(request.headers.at("cache-control"), "no-cache");
  EXPECT_EQ(request.headers.at("pragma"), "no-cache");
}

TEST(HttpFetch, ReadLimitsBoundWhatIsHeld) {
  // served is the body length the server sends, held is the length expected back, and cut says
  // whether cutByLimits is set. 12000 and 15000 both exceed stopAboveBytes (10000) yet are held
  // whole, so only capacityBytes cuts. 40000 stops at the 15000 capacity.
  struct Case {
    size_t served;
    size_t held;
    bool cut;
  } cases[] = {
      {10, 10, false},       {10000, 10000, false}, {12000, 12000, false},
      {15000, 15000, false}, {40000, 15000, true},
  };
  for (const Case& c : cases) {
    FixtureHttpServer server(Answer(std::string(c.served, 'x')));
    const HttpFetchResult result = HttpFetch(server.address() + "/", EphemerisLimits());
    // Streaming c.served names the failing case in the test output.
    EXPECT_EQ(result.status, HttpFetchStatus::Ok) << c.served;
    EXPECT_EQ(result.body.size(), c.held) << c.served;
    EXPECT_EQ(result.cutByLimits, c.cut) << c.served;
  }
}

TEST(HttpFetch, CapacityCutsALargeBody) {
  FixtureHttpServer server(Answer(std::string(100000, 'y')));
  // Only the chunk size and the capacity differ from the defaults. The body stops at exactly 30000
  // bytes, which is not a multiple of the 8000-byte chunk, so the cut is not made at a chunk
  // boundary.
  HttpReadLimits limits;
  limits.chunkBytes = 8000;
  limits.capacityBytes = 30000;
  const HttpFetchResult result = HttpFetch(server.address() + "/", limits);
  EXPECT_EQ(result.status, HttpFetchStatus::Ok);
  EXPECT_EQ(result.body.size(), 30000u);
  EXPECT_TRUE(result.cutByLimits);
}

TEST(HttpFetch, ABodyThatBreaksOffIsAReadFailureKeepingWhatArrived) {
  // The server announces 9000 bytes but closes after 5000. The fetch reports ReadFailed and still
  // hands back the 5000 bytes that did arrive.
  FixtureHttpServer server([](const FixtureRequest&) {
    FixtureResponse response;
    response.body = std::string(9000, 'z');
    response.sendOnly = 5000;
    return response;
  });
  const HttpFetchResult result = HttpFetch(server.address() + "/", EphemerisLimits());
  EXPECT_EQ(result.status, HttpFetchStatus::ReadFailed);
  EXPECT_EQ(result.body, std::string(5000, 'z'));
}

TEST(HttpFetch, AnErrorPageIsStillAnAnswer) {
  // A 500 answer is still a completed transfer: status stays Ok, and the HTTP code is left in
  // httpStatus for the caller to judge.
  FixtureHttpServer server([](const FixtureRequest&) {
    FixtureResponse response;
    response.status = 500;
    response.contentType = "text/html";
    response.body = "<html>broken</html>";
    return response;
  });
  const HttpFetchResult result = HttpFetch(server.address() + "/", HttpReadLimits{});
  EXPECT_EQ(result.status, HttpFetchStatus::Ok);
  EXPECT_EQ(result.httpStatus, 500);
  EXPECT_EQ(result.body, "<html>broken</html>");
}

TEST(HttpFetch, AddressesThatCannotBeOpened) {
  // The server exists only inside the block. Once it is destroyed nothing listens on its port, so
  // connecting there fails.
  std::string closedPort;
  {
    FixtureHttpServer server(Answer(""));
    closedPort = server.address() + "/";
  }
  // Each of these fails at the open step with an empty body: a port with no listener, text that is
  // no address, a file scheme and an empty string.
  for (const std::string& address :
       {closedPort, std::string("error"), std::string("file:///etc/passwd"), std::string("")}) {
    const HttpFetchResult result = HttpFetch(address, HttpReadLimits{});
    EXPECT_EQ(result.status, HttpFetchStatus::OpenFailed) << address;
    EXPECT_TRUE(result.body.empty()) << address;
  }
}

TEST(HttpFetch, AServerThatNeverAnswersFailsAfterTheStallTimeout) {
  // A one-second stall keeps the test short, and the guard restores the earlier value when the
  // test returns.
  StallTimeout shortTimeout(std::chrono::milliseconds(1000));
  FixtureHttpServer server([](const FixtureRequest&) {
    FixtureResponse response;
    // The server accepts the connection but never replies, so no status line arrives. That counts
    // as OpenFailed, not ReadFailed.
    response.hang = true;
    return response;
  });
  EXPECT_EQ(HttpFetch(server.address() + "/", HttpReadLimits{}).status,
            HttpFetchStatus::OpenFailed);
}

TEST(HttpFetch, ABodyThatStallsFailsAfterTheStallTimeout) {
  StallTimeout shortTimeout(std::chrono::milliseconds(1000));
  FixtureHttpServer server([](const FixtureRequest&) {
    FixtureResponse response;
    response.body = "never sent";
    // The headers arrive and the body never does. The stall comes after the open has succeeded, so
    // the status is ReadFailed.
    response.stallAfterHeaders = true;
    return response;
  });
  EXPECT_EQ(HttpFetch(server.address() + "/", HttpReadLimits{}).status,
            HttpFetchStatus::ReadFailed);
}

TEST(HttpFetch, TheStallTimeoutIsKeptToTheSecond) {
  // A service that answers at once, sends part of its table and falls
  // silent, or one that never answers: given up about the stall timeout
  // after its last byte, not seconds later.
  StallTimeout stall(std::chrono::milliseconds(3000));
  // partly sends 5000 of 20000 bytes and then falls silent, expected ReadFailed. Otherwise the
  // server never replies, expected OpenFailed. Both must end between 2.9 and 4.5 s with the same
  // detail text.
  for (const bool partly : {true, false}) {
    FixtureHttpServer server([partly](const FixtureRequest&) {
      FixtureResponse response;
      response.body = std::string(20000, 'x');
      if (partly) {
        response.stallAfterBytes = 5000;
      } else {
        response.hang = true;
      }
      return response;
    });
    const auto start = std::chrono::steady_clock::now();
    const HttpFetchResult result = HttpFetch(server.address() + "/", HttpReadLimits{});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.status, partly ? HttpFetchStatus::ReadFailed : HttpFetchStatus::OpenFailed);
    EXPECT_EQ(result.detail, "nothing received for 3 s") << partly;
    EXPECT_GE(took, 2.9) << partly;
    EXPECT_LT(took, 4.5) << partly;
  }
}

TEST(HttpFetch, AServerThatTricklesBytesIsGivenUpAfterTheTotalTimeout) {
  // A byte every 100 ms never stalls for a second, yet the 600 bytes would
  // take a minute: the total limit ends the request.
  StallTimeout stall(std::chrono::milliseconds(1000));
  // The stall limit is 1 s and the total 1.5 s. Each 100 ms pause stays under the stall limit, so
  // only the total limit can end the fetch. At one byte per 100 ms, 1.5 s lets in about fifteen
  // bytes, within the 3 to 600 the checks allow.
  TotalTimeout total(std::chrono::milliseconds(1500));
  FixtureHttpServer server([](const FixtureRequest&) {
    FixtureResponse response;
    response.body = std::string(600, 'x');
    response.trickleEvery = std::chrono::milliseconds(100);
    return response;
  });
  const auto start = std::chrono::steady_clock::now();
  const HttpFetchResult result = HttpFetch(server.address() + "/", HttpReadLimits{});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.status, HttpFetchStatus::ReadFailed);
  EXPECT_GT(result.body.size(), 3u);  // what trickled in is kept
  EXPECT_LT(result.body.size(), 600u);
  // The bound is loose but far below the 60 s the full body would take.
  EXPECT_LT(took, std::chrono::seconds(6));
}

TEST(HttpFetch, AFetchReportsItsBytesAndEndsWhenCancelled) {
  FixtureHttpServer server([](const FixtureRequest&) {
    FixtureResponse response;
    response.body = std::string(600, 'x');
    response.trickleEvery = std::chrono::milliseconds(20);
    return response;
  });
  std::atomic<bool> cancel{false};
  std::size_t reported = 0;
  HttpFetchControl control;
  control.cancel = &cancel;
  // The callback receives the byte count so far. Once it reaches 20 it sets the flag HttpFetch
  // reads through control.cancel; at 20 ms per byte that is about 0.4 s in, long before all 600
  // bytes.
  control.progress = [&](std::size_t bytes) {
    reported = bytes;
    if (bytes >= 20) cancel = true;  // as the Stop button does, from another thread
  };
  const auto start = std::chrono::steady_clock::now();
  const HttpFetchResult result = HttpFetch(server.address() + "/", HttpReadLimits{}, control);
  EXPECT_EQ(result.status, HttpFetchStatus::Cancelled);
  EXPECT_GE(reported, 20u);
  EXPECT_LT(result.body.size(), 600u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpFetch, TheClientsFetchGoesThroughTheInstalledRunner) {
  FixtureHttpServer server(Answer("served"));
  std::vector<std::string> asked;
  // SetHttpFetchRunner returns the runner it replaces, and RunHttpFetch goes through whichever
  // runner is installed. This one records the address, then fetches directly.
  HttpFetchRunner previous =
      SetHttpFetchRunner([&asked](const std::string& address, const HttpReadLimits& limits) {
        asked.push_back(address);
        return HttpFetch(address, limits);
      });
  EXPECT_EQ(RunHttpFetch(server.address() + "/a", HttpReadLimits{}).body, "served");
  // Putting the previous runner back removes the recorder, so the /b fetch is not recorded and
  // asked holds only /a.
  SetHttpFetchRunner(previous);
  EXPECT_EQ(RunHttpFetch(server.address() + "/b", HttpReadLimits{}).body, "served");
  EXPECT_EQ(asked, std::vector<std::string>{server.address() + "/a"});
}

TEST(HttpFetch, ValuesArePercentEncodedAndDecodeToThemselves) {
  const struct {
    const char* value;
    const char* encoded;
  } cases[] = {
      {"2019 AB12", "2019%20AB12"},
      {"a+b", "a%2Bb"},
      {"O'Neil", "O%27Neil"},
      {"say \"x\"", "say%20%22x%22"},
      {"A&B#1", "A%26B%231"},
      {"50%", "50%25"},
      {"2023-05-12T21:08:39", "2023-05-12T21:08:39"},
      {"-12.345", "-12.345"},
      {"C/2019 Y4", "C/2019%20Y4"},
  };
  // Each value must encode to the given text, and form-decoding that text must give the value
  // back. '+' is sent as %2B, so the form decoder, which reads a raw '+' as a blank, still
  // restores it. ':', '-', '.' and '/' stay raw.
  for (const auto& c : cases) {
    EXPECT_EQ(PercentEncodeValue(c.value), c.encoded);
    EXPECT_EQ(velmora::testing::FormDecode(PercentEncodeValue(c.value)), c.value);
  }
}

TEST(HttpFetch, AddressNormalisationEncodesOnlyWhatMayNotStandRaw) {
  // Only characters that may not stand raw are encoded: the blank becomes %20 and '<' becomes %3C.
  // Quotes, '=' and the %22 already present stay as they are, so nothing is encoded twice.
  EXPECT_EQ(NormalizeAddress("http://h/p?q=a b&r='x'%22<=1"), "http://h/p?q=a%20b&r='x'%22%3C=1");
  // The %27 sequences are already encoded and stay; only the blank between them is encoded.
  EXPECT_EQ(NormalizeAddress("http://h/?a=%271 m%27"), "http://h/?a=%271%20m%27");
}

}  // namespace
