/*
 * Tests the ephemeris client for the Horizons and Scout services. It covers the request addresses
 * the client builds, its fixed-offset reading of Horizons tables, its key-based reading of Scout
 * JSON, and the fetch path that joins these. The helpers below build the answers, which are either
 * parsed directly or served by a FixtureHttpServer on the loopback address; the server records
 * each request for inspection. ScopedScriptedMessages captures every message the client would
 * show. Each case therefore checks both the return code, 0 or -1, and the exact messages, which
 * carry the reason for a failure.
 */
#include "catalog/ephemeris_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fixture_http_server.h"
#include "image/coord_text.h"
#include "platform/http/http_fetch.h"
#include "platform/scripted_message_service.h"

using namespace velmora::catalog;
using namespace velmora::testing;
using velmora::platform::ScopedScriptedMessages;

namespace {

// The header lines ahead of the $$SOE marker. The readers must skip them to reach the table.
const char* kHorizonsHead =
    "*******************************************************************************\n"
    "Ephemeris / WWW_USER Fri May 12 21:10:00 2023 Pasadena, USA      / Horizons\n"
    " Date__(UT)__HR:MN, , , R.A._(ICRF), DEC_(ICRF), APmag, S-brt, ...\n"
    "*******************************************************************************\n";

// A Horizons table whose first row carries the fields at the offsets the
// readers use, counted from just after the blank behind the third comma.
std::string HorizonsRow(const std::string& ra, const std::string& dec, const std::string& mag,
                        const std::string& rate, const std::string& pa, size_t width = 125) {
  // The fields after the row's date prefix, blank-filled to width. The right-aligned offsets are
  // RA at 0, Dec at 13, magnitude at 27, rate at 93 and position angle at 105, with commas between
  // them.
  std::string fields(width, ' ');
  // Writes are cut at the field width, so a narrow width such as 60 silently drops the rate and
  // the position angle, giving a row too short for them.
  auto put = [&](size_t at, const std::string& text) {
    if (at < fields.size()) fields.replace(at, std::min(text.size(), fields.size() - at), text);
  };
  put(0, ra);
  put(11, ",");
  put(13, dec);
  put(24, ",");
  put(27, mag);
  put(33, ",");
  put(93, rate);
  put(101, ",");
  put(105, pa);
  put(113, ",");
  return " 2023-May-12 21:08, , , " + fields;
}

// Puts the given row first between $$SOE and $$EOE, followed by a second fixed row, so the readers
// are shown to take the first row of the table.
std::string HorizonsAnswer(const std::string& row) {
  return std::string(kHorizonsHead) + "$$SOE\n" + row + "\n" +
         " 2023-May-12 21:09, , , 12 34 57.00, -05 06 08.0,\n$$EOE\n" +
         "*******************************************************************************\n";
}

std::string StandardRow() {
  return HorizonsRow("12 34 56.78", "-05 06 07.8", " 20.12", "  1.2345", "  123.45");
}

// A Scout JSON answer whose eph array holds one entry with the median object given here. A test
// can then remove, reorder or reformat single keys.
std::string ScoutAnswer(const std::string& median) {
  return "{\"signature\":{\"source\":\"NASA/JPL Scout API\",\"version\":\"1.3\"},"
         "\"tdes\":\"P21abcd\",\"eph\":[{\"time\":\"2023-05-12 21:08\",\"median\":{" +
         median + "},\"sigma-pos\":\"12.3\"}]}";
}

// Every value is a quoted string with more digits than the displayed texts keep, so a reader that
// truncated early would show up.
const char* kScoutMedian =
    "\"ra\":\"187.51234567\",\"dec\":\"+12.3456\",\"dra\":\"0.01\",\"ddec\":\"-0.02\","
    "\"rate\":\"1.234\",\"pa\":\"123.4\",\"vmag\":\"20.1\",\"elong\":\"150.2\"";

// The same body and status are answered to every request, captured by value so the handler
// outlives the caller's strings.
FixtureHttpServer::Handler Serve(std::string body, int status = 200) {
  return [body, status](const FixtureRequest&) {
    FixtureResponse response;
    response.status = status;
    response.body = body;
    return response;
  };
}

// The name and centre code are quoted in COMMAND and CENTER, and the centre gets @399. In the
// other parameters the quotes are written as %27 and the blanks in the times as %20.
TEST(EphemerisRequests, HorizonsAddressAsBuilt) {
  EXPECT_EQ(BuildHorizonsUrl("J95", "433", "2023 05 12.88094329", "2023 05 12.88163773",
                             "https://host.example"),
            "https://host.example/horizons_batch.cgi?batch=1&COMMAND='433'&CENTER='J95@399'"
            "&MAKE_EPHEM=%27YES%27&TABLE_TYPE=%27OBSERVER%27"
            "&START_TIME=%272023%2005%2012.88094329%27&STOP_TIME=%272023%2005%2012.88163773%27"
            "&STEP_SIZE=%271 m%27&QUANTITIES=%271,9,4,3,47%27&CSV_FORMAT=%27YES%27");
}

// The names hold &, +, #, quotes and %, and one code holds a blank. The server decodes the query,
// so matching maps prove that every character arrives unchanged.
TEST(EphemerisRequests, TheServicesReceiveExactlyTheValues) {
  ScopedScriptedMessages messages;
  FixtureHttpServer server(Serve(HorizonsAnswer(StandardRow())));
  const struct {
    const char* name;
    const char* code;
  } cases[] = {{"2019 AB12", "J95"}, {"C/2019 Y4", "568"}, {"A&B+C #1 \"x\" 50%", "X 1"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EphemerisAnswer answer;
    ASSERT_EQ(
        ReadHorizonsEphemeris(BuildHorizonsUrl(cases[i].code, cases[i].name, "2023 05 12.88094329",
                                               "2023 05 12.88163773", server.address()),
                              answer),
        0);
    // The server records requests in order, so request i belongs to case i.
    const FixtureRequest request = server.requests().at(i);
    EXPECT_EQ(request.path(), "/horizons_batch.cgi");
    const std::map<std::string, std::string> expected = {
        {"batch", "1"},
        {"COMMAND", std::string("'") + cases[i].name + "'"},
        {"CENTER", std::string("'") + cases[i].code + "@399'"},
        {"MAKE_EPHEM", "'YES'"},
        {"TABLE_TYPE", "'OBSERVER'"},
        {"START_TIME", "'2023 05 12.88094329'"},
        {"STOP_TIME", "'2023 05 12.88163773'"},
        {"STEP_SIZE", "'1 m'"},
        {"QUANTITIES", "'1,9,4,3,47'"},
        {"CSV_FORMAT", "'YES'"},
    };
    EXPECT_EQ(request.query(), expected) << cases[i].name;
    // The client sends this fixed user-agent on every request.
    EXPECT_EQ(request.headers.at("user-agent"), "HTTP_Client_Sample");
  }
  // Successful reads show no message at all.
  EXPECT_TRUE(messages->texts().empty());
}

// The date's day fraction becomes an ISO time with the seconds truncated: 0.88094329 of a day is
// 76113.5 s, which is 21:08:33, and 0.34567 is 29865.9 s, which is 08:17:45.
TEST(EphemerisRequests, ScoutReceivesTheDesignationAndTheIsoDate) {
  ScopedScriptedMessages messages;
  FixtureHttpServer server(Serve(ScoutAnswer(kScoutMedian)));
  EphemerisAnswer answer;
  ASSERT_EQ(ReadScoutEphemeris(
                BuildScoutUrl("J95", "P21 ab+d", "2023 05 12.88094329", server.address()), answer),
            0);
  const FixtureRequest request = server.requests().at(0);
  EXPECT_EQ(request.path(), "/scout.api");
  const std::map<std::string, std::string> expected = {{"tdes", "P21 ab+d"},
                                                       {"obs-code", "J95"},
                                                       {"eph-start", "2023-05-12T21:08:33"},
                                                       {"n-orbits", "10"}};
  EXPECT_EQ(request.query(), expected);
  EXPECT_EQ(BuildScoutUrl("J95", "P21abcd", "2023 05 12.34567", "https://s.example"),
            "https://s.example/scout.api?tdes=P21abcd&obs-code=J95&eph-start=2023-05-12T08:17:45"
            "&n-orbits=10");
}

// Each builder reports the empty name once and returns the literal "error". Reading that address
// fails because it is not an http or https address, which adds a third message.
TEST(EphemerisRequests, AnEmptyNameGivesTheErrorAddressWhichCannotBeOpened) {
  ScopedScriptedMessages messages;
  EXPECT_EQ(BuildHorizonsUrl("J95", "", "a", "b"), "error");
  EXPECT_EQ(BuildScoutUrl("J95", "", "2023 05 12.5"), "error");
  EphemerisAnswer answer;
  EXPECT_EQ(ReadHorizonsEphemeris("error", answer), -1);
  EXPECT_EQ(messages->texts(),
            (std::vector<std::string>{"Missing name object", "Missing name object",
                                      "INTERNET OPEN URL ERROR \n\nnot an http or https address"}));
}

// RA and Dec are rewritten with colons. A single-digit hour or degree gains its zero (" 1" to
// "01", "+ 5" to "+05"), and the Dec seconds get two decimals. Magnitude, rate and angle are
// copied with their leading blanks.
TEST(HorizonsAnswers, FieldsAtTheirOffsets) {
  ScopedScriptedMessages messages;
  const struct {
    std::string ra, dec, ra_out, dec_out;
  } cases[] = {
      {"12 34 56.78", "-05 06 07.8", "12:34:56.78", "-05:06:07.80"},
      {" 1 02 03.45", "+ 5 06 07.8", "01:02:03.45", "+05:06:07.80"},
      {"23 59 59.99", "+89 59 59.9", "23:59:59.99", "+89:59:59.90"},
  };
  for (const auto& c : cases) {
    EphemerisAnswer answer;
    ASSERT_EQ(
        ParseHorizonsEphemeris(
            HorizonsAnswer(HorizonsRow(c.ra, c.dec, " 20.12", "  1.2345", "  123.45")), answer),
        0);
    EXPECT_EQ(answer.raText, c.ra_out);
    EXPECT_EQ(answer.decText, c.dec_out);
    EXPECT_EQ(answer.magnitudeText, " 20.12");
    EXPECT_EQ(answer.rateText, "  1.2345");
    EXPECT_EQ(answer.paText, "  123.45");
  }
  PositionAnswer position;
  ASSERT_EQ(ParseHorizonsPosition(HorizonsAnswer(StandardRow()), position), 0);
  // The position reader keeps whole seconds only and parses the magnitude text as a number.
  EXPECT_EQ(position.positionText, "12:34:56 -05:06:07");
  EXPECT_DOUBLE_EQ(position.magnitude, 20.12);
  EXPECT_TRUE(messages->texts().empty());
}

// Each answer runs through both readers under one message scope, so the ephemeris message comes
// first and a position message, if any, second.
TEST(HorizonsAnswers, AnswersWithoutTheTable) {
  const std::string row = StandardRow();
  const struct {
    const char* what;
    std::string answer;
    const char* ephemerisMessage;
    const char* positionMessage;  // empty: the position reader accepts it
  } cases[] = {
      {"no marker", std::string(kHorizonsHead) + "No matches found.\n", "OBJECT NOT FOUND",
       "OBJECT NOT FOUND"},
      {"marker at 9", "123456789$$SOE\n" + row + "\n$$EOE\n", "OBJECT NOT FOUND",
       "OBJECT NOT FOUND"},
      {"error page", "<html><body>502 Bad Gateway</body></html>", "OBJECT NOT FOUND",
       "OBJECT NOT FOUND"},
      {"empty table", std::string(kHorizonsHead) + "$$SOE\n$$EOE\n", "Error Buffer Reader",
       "Read error"},
      {"row too short for the rate",
       HorizonsAnswer(HorizonsRow("12 34 56.78", "-05 06 07.8", " 20.12", "", "", 60)),
       "Error Buffer Reader", ""},
      {"row too short for the magnitude",
       std::string(kHorizonsHead) + "$$SOE\n 2023-May-12 21:08, , , 12 34 56.78, -05 06\n",
       "Error Buffer Reader", "Read error"},
  };
  // raText set beforehand checks that a failed parse leaves the answer untouched.
  for (const auto& c : cases) {
    ScopedScriptedMessages messages;
    EphemerisAnswer answer;
    answer.raText = "kept";
    EXPECT_EQ(ParseHorizonsEphemeris(c.answer, answer), -1) << c.what;
    EXPECT_EQ(answer.raText, "kept") << c.what;
    PositionAnswer position;
    // The row too short for the rate passes the position reader, which needs only RA, Dec and
    // magnitude. The marker at offset 9 counts as no marker for both readers.
    EXPECT_EQ(ParseHorizonsPosition(c.answer, position), *c.positionMessage ? -1 : 0) << c.what;
    std::vector<std::string> expected = {c.ephemerisMessage};
    if (*c.positionMessage) expected.push_back(c.positionMessage);
    EXPECT_EQ(messages->texts(), expected) << c.what;
  }
}

// RA and Dec are formatted from the degree values by the shared sexagesimal formatters. Magnitude,
// rate and angle keep their texts as given.
TEST(ScoutAnswers, MedianValuesKeepAllTheirDigits) {
  ScopedScriptedMessages messages;
  EphemerisAnswer answer;
  ASSERT_EQ(ParseScoutEphemeris(ScoutAnswer(kScoutMedian), answer), 0);
  EXPECT_EQ(answer.decText, velmora::image::FormatDecSexagesimal(12.3456));
  EXPECT_EQ(answer.raText, velmora::image::FormatRaSexagesimal(187.51234567));
  EXPECT_EQ(answer.magnitudeText, "20.1");
  EXPECT_EQ(answer.rateText, "1.234");
  EXPECT_EQ(answer.paText, "123.4");

  PositionAnswer position;
  ASSERT_EQ(ParseScoutPosition(ScoutAnswer(kScoutMedian), position), 0);
  // The position text joins the first 8 characters of the RA text and the first 9 of the Dec text
  // with a blank.
  EXPECT_EQ(position.positionText, velmora::image::FormatRaSexagesimal(187.51234567).substr(0, 8) +
                                       " " +
                                       velmora::image::FormatDecSexagesimal(12.3456).substr(0, 9));
  EXPECT_DOUBLE_EQ(position.magnitude, 20.1);
  EXPECT_TRUE(messages->texts().empty());
}

// A missing median gives OBJECT NOT FOUND. A missing, empty or non-numeric dec or ra names the key
// in its message.
TEST(ScoutAnswers, KeysMissingLateOrUnusual) {
  const std::string farAway = "\"note\":\"" + std::string(1100, 'x') + "\",";
  const struct {
    const char* what;
    std::string answer;
    int result;
    const char* message;  // empty: none
    const char* rate;
    const char* magnitude;
  } cases[] = {
      {"no median", "{\"error\":\"specified object was not found\"}", -1, "OBJECT NOT FOUND", "",
       ""},
      {"no dec", ScoutAnswer("\"ra\":\"187.5\",\"rate\":\"1.2\""), -1, "dec  NOT FOUND", "", ""},
      {"no ra", ScoutAnswer("\"dec\":\"-12.5\",\"rate\":\"1.2\""), -1, "ra  NOT FOUND", "", ""},
      {"empty dec", ScoutAnswer("\"ra\":\"187.5\",\"dec\":\"\""), -1, "dec  NOT FOUND", "", ""},
      {"text dec", ScoutAnswer("\"ra\":\"187.5\",\"dec\":\"n/a\""), -1, "dec  NOT FOUND", "", ""},
      {"rate too far",
       ScoutAnswer("\"ra\":\"187.5\",\"dec\":\"-12.5\"," + farAway +
                   "\"rate\":\"1.2\",\"pa\":\"10\",\"vmag\":\"19\""),
       0, "", "Vel.= ???", "Mag.= ???"},
      {"unquoted and null",
       ScoutAnswer("\"ra\": 187.5, \"dec\": -12.5, \"rate\": 1.25, "
                   "\"pa\": 10, \"vmag\": null"),
       0, "", "1.25", "Mag.= ???"},
  };
  for (const auto& c : cases) {
    ScopedScriptedMessages messages;
    EphemerisAnswer answer;
    EXPECT_EQ(ParseScoutEphemeris(c.answer, answer), c.result) << c.what;
    EXPECT_EQ(messages->texts(),
              *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
        << c.what;
    if (c.result == 0) {
      EXPECT_EQ(answer.rateText, c.rate) << c.what;
      EXPECT_EQ(answer.magnitudeText, c.magnitude) << c.what;
      EXPECT_EQ(answer.decText, "-12:30:00.00") << c.what;
    }
  }
}

// ddec comes before dec and contains "dec" as its tail, so the expected +12:30:00 shows the reader
// matches the whole key. A vmag of x gives -999.
TEST(ScoutAnswers, ThePositionReaderTakesTheDeclinationNotItsRate) {
  ScopedScriptedMessages messages;
  PositionAnswer position;
  ASSERT_EQ(ParseScoutPosition(
                ScoutAnswer("\"ra\":\"187.5\",\"ddec\":\"-0.25\",\"dec\":\"+12.5\",\"vmag\":\"x\""),
                position),
            0);
  EXPECT_EQ(position.positionText, "12:30:00 +12:30:00");
  EXPECT_EQ(position.magnitude, -999.0);
}

// The fetch step through the readers: sizes, broken and missing answers.
TEST(EphemerisFetch, AnswerSizesAndBrokenTransfers) {
  // Both an answer padded to exactly 15000 bytes and one 40000 bytes over are read whole. The
  // 10-byte and 5-byte answers hold no table.
  const std::string answer = HorizonsAnswer(StandardRow());
  const std::string exact15000 = answer + std::string(15000 - answer.size(), ' ');
  const std::string over = answer + std::string(40000, '#');
  const struct {
    const char* what;
    FixtureResponse response;
    int ephemerisResult;
    std::vector<std::string> ephemerisMessages;
    int positionResult;
    std::vector<std::string> positionMessages;
  } cases[] = {
      {"exactly 15000 bytes", {200, "text/plain", exact15000}, 0, {}, 0, {}},
      {"40000 bytes", {200, "text/plain", over}, 0, {}, 0, {}},
      {"10 bytes",
       {200, "text/plain", "0123456789"},
       -1,
       {"Error Buffer Reader"},
       -1,
       {"Read error"}},
      {"5 bytes",
       {200, "text/plain", "01234"},
       -1,
       {"Error Buffer Reader"},
       -1,
       {"INTERNET Read ERROR "}},
      {"broken after the row",
       {200, "text/plain", answer + std::string(9000, '#'), 5000},
       0,
       {"INTERNET READ ERROR \n\nthe answer broke off after 5000 bytes: "},
       -1,
       {"INTERNET Connect ERROR \n\nthe answer broke off after 5000 bytes: "}},
      // The service's own refusal is named; the object may well exist.
      {"error page",
       {404, "text/html", "<html><body>Not Found</body></html>"},
       -1,
       {"INTERNET OPEN URL ERROR \n\nthe service answered with HTTP status 404: "
        "<html><body>Not Found</body></html>"},
       -1,
       {"INTERNET OPEN URL ERROR \n\nthe service answered with HTTP status 404: "
        "<html><body>Not Found</body></html>"}},
  };
  // Each message begins with the text expected (a transport's own reason
  // may follow).
  auto beginWith = [](const std::vector<std::string>& texts,
                      const std::vector<std::string>& starts) {
    // Counts must match, and rfind at position 0 matches only a prefix, so any tail the transport
    // adds is allowed.
    if (texts.size() != starts.size()) return false;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].rfind(starts[i], 0) != 0) return false;
    }
    return true;
  };
  for (const auto& c : cases) {
    // A fresh server for each case. The handler captures c by reference, which stays valid for
    // this iteration of the loop.
    FixtureHttpServer server([&](const FixtureRequest&) { return c.response; });
    {
      ScopedScriptedMessages messages;
      EphemerisAnswer ephemeris;
      EXPECT_EQ(ReadHorizonsEphemeris(server.address() + "/horizons_batch.cgi", ephemeris),
                c.ephemerisResult)
          << c.what;
      EXPECT_TRUE(beginWith(messages->texts(), c.ephemerisMessages))
          << c.what << ": " << (messages->texts().empty() ? "" : messages->texts()[0]);
      if (c.ephemerisResult == 0) {
        EXPECT_EQ(ephemeris.raText, "12:34:56.78") << c.what;
      }
    }
    {
      ScopedScriptedMessages messages;
      PositionAnswer position;
      EXPECT_EQ(ReadHorizonsPosition(server.address() + "/horizons_batch.cgi", position),
                c.positionResult)
          << c.what;
      EXPECT_TRUE(beginWith(messages->texts(), c.positionMessages))
          << c.what << ": " << (messages->texts().empty() ? "" : messages->texts()[0]);
    }
  }
}

TEST(EphemerisFetch, AServiceThatCannotBeReached) {
  std::string closed;
  {
    // The server is destroyed when its scope ends, so the address points at a closed loopback
    // port.
    FixtureHttpServer server(Serve(""));
    closed = server.address() + "/scout.api?tdes=x";
  }
  ScopedScriptedMessages messages;
  EphemerisAnswer answer;
  PositionAnswer position;
  EXPECT_EQ(ReadScoutEphemeris(closed, answer), -1);
  EXPECT_EQ(ReadScoutPosition(closed, position), -1);
  EXPECT_EQ(ReadHorizonsPosition(closed, position), -1);
  // The reader's own words, then the transport's reason for the failure.
  ASSERT_EQ(messages->texts().size(), 3u);
  // Each of the three failures gives one message that starts with the open error and names the
  // loopback host.
  for (const std::string& text : messages->texts()) {
    EXPECT_EQ(text.rfind("INTERNET OPEN URL ERROR \n\n", 0), 0u) << text;
    EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  }
}

TEST(EphemerisFetch, AServiceThatFallsSilentIsGivenUpAndSaysSo) {
  // The stall timeout is shortened to 1000 ms so the hanging response gives up quickly. It is
  // restored afterwards so later tests keep the previous value.
  const auto stall = velmora::platform::HttpStallTimeout();
  velmora::platform::SetHttpStallTimeout(std::chrono::milliseconds(1000));
  {
    FixtureHttpServer server([](const FixtureRequest&) {
      FixtureResponse response;
      response.hang = true;
      return response;
    });
    ScopedScriptedMessages messages;
    EphemerisAnswer answer;
    EXPECT_EQ(ReadHorizonsEphemeris(server.address() + "/horizons_batch.cgi", answer), -1);
    EXPECT_EQ(messages->texts(),
              std::vector<std::string>{"INTERNET OPEN URL ERROR \n\nnothing received for 1 s"});
  }
  velmora::platform::SetHttpStallTimeout(stall);
}

TEST(EphemerisFetch, ScoutThroughTheFixture) {
  FixtureHttpServer server(Serve(ScoutAnswer(kScoutMedian)));
  ScopedScriptedMessages messages;
  PositionAnswer position;
  ASSERT_EQ(ReadScoutPosition(server.address() + "/scout.api?tdes=P21abcd", position), 0);
  EXPECT_DOUBLE_EQ(position.magnitude, 20.1);
  EXPECT_TRUE(messages->texts().empty());
}

// A letter followed by four digits becomes the letter's number followed by the digits: A gives 10,
// a gives 36 and z gives 61, so A to Z run 10 to 35 and a to z 36 to 61. Other lengths, a
// non-digit or an empty text come back unchanged.
TEST(UnpackPackedNumber, LetterAndFourDigits) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"A1234", "101234"}, {"a0001", "360001"},  {"z9999", "619999"}, {"12345", "12345"},
               {"A123", "A123"},    {"A12345", "A12345"}, {"A12b4", "A12b4"},  {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(UnpackPackedNumber(c.in), c.out) << c.in;
}

}  // namespace
