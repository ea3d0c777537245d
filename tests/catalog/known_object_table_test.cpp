/*
 * Tests ParseKnownObjectTable and ReadKnownObjectTable on a text of '#' header lines followed by
 * fixed-column data lines. In the cases shown, parsing returns the number of header lines when
 * there are five or more, and takes the RA and DEC text of the first data line. With fewer header
 * lines, or with no data line, it returns 0, and for the cases checked it shows "OBJECT NOT
 * FOUND". The read variant fetches the table from the fixture server and reports open, read and
 * HTTP status failures. ScopedScriptedMessages captures those messages so the tests can compare
 * them.
 */
#include "catalog/known_object_table.h"

#include <gtest/gtest.h>

#include "fixture_http_server.h"
#include "platform/scripted_message_service.h"

using namespace velmora::catalog;
using velmora::platform::ScopedScriptedMessages;
using velmora::testing::FixtureHttpServer;
using velmora::testing::FixtureRequest;
using velmora::testing::FixtureResponse;

namespace {

// A data line with the RA at column 27 and the DEC at column 42.
std::string DataLine(const std::string& ra, const std::string& dec) {
  // Makes a blank 60-column line with the name at column 0, the RA text at 27 and the DEC text at
  // 42. replace keeps the length at 60 as long as the texts fit.
  std::string line(60, ' ');
  line.replace(0, 9, "2024ABC01");
  line.replace(27, ra.size(), ra);
  line.replace(42, dec.size(), dec);
  return line + "\n";
}

std::string Table(int headerLines) {
  std::string text;
  for (int i = 0; i < headerLines; ++i) text += "# header line " + std::to_string(i) + "\n";
  // Two data lines follow the header, so the test can show that the first one, 12:30 / +05:30, is
  // the one taken.
  return text + DataLine("12:30:00.000", "+05:30:00.00") + DataLine("12:31:00.000", "+05:31:00.00");
}

TEST(KnownObjectTable, TheFirstDataLineAfterFiveHeaderLinesIsTheObject) {
  ScopedScriptedMessages messages;
  struct Case {
    int headerLines;
    int result;
  };
  for (const Case& c : {Case{5, 5}, Case{7, 7}, Case{4, 0}, Case{0, 0}}) {
    // Clears the captured messages so each case checks only its own.
    messages->Clear();
    KnownObjectTable table;
    EXPECT_EQ(ParseKnownObjectTable(Table(c.headerLines), table), c.result) << c.headerLines;
    if (c.result > 0) {
      EXPECT_EQ(table.raText, "12:30:00.000");
      EXPECT_EQ(table.decText, "+05:30:00.00");
      EXPECT_TRUE(messages->texts().empty());
    } else {
      EXPECT_EQ(messages->texts(), std::vector<std::string>{"OBJECT NOT FOUND"});
    }
  }
  // Header lines with nothing after them name no object either.
  KnownObjectTable table;
  EXPECT_EQ(ParseKnownObjectTable("#1\n#2\n#3\n#4\n#5\n#6\n", table), 0);
}

TEST(KnownObjectTable, TheLookupFetchesAndSaysWhatWentWrong) {
  ScopedScriptedMessages messages;
  std::string body = Table(6);
  // The handler captures body by reference, so assigning body later changes the next answer
  // without a new server.
  FixtureHttpServer server([&body](const FixtureRequest&) {
    FixtureResponse response;
    response.body = body;
    return response;
  });
  KnownObjectTable table;
  EXPECT_EQ(ReadKnownObjectTable(server.address() + "/table", table), 6);
  EXPECT_EQ(table.decText, "+05:30:00.00");
  EXPECT_TRUE(messages->texts().empty());
  // A five-character body holds no data line. It is reported as a read error, with a trailing
  // blank in the message, not as OBJECT NOT FOUND.
  body = "short";
  EXPECT_EQ(ReadKnownObjectTable(server.address() + "/table", table), 0);
  EXPECT_EQ(messages->texts(), std::vector<std::string>{"INTERNET Read ERROR "});
  messages->Clear();
  // "error" is no http address, so the fetch never opens and the message carries that reason after
  // two line feeds.
  EXPECT_EQ(ReadKnownObjectTable("error", table), 0);
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"INTERNET OPEN URL  ERROR \n\nnot an http or https address"});
  // A service that refuses the request: its status and first line, not
  // "OBJECT NOT FOUND".
  messages->Clear();
  FixtureHttpServer refusing([](const FixtureRequest&) {
    // Aggregate initialisation fills status, contentType and body in declaration order.
    return FixtureResponse{503, "text/plain", "Service Unavailable\nretry later\n"};
  });
  EXPECT_EQ(ReadKnownObjectTable(refusing.address() + "/table", table), 0);
  EXPECT_EQ(messages->texts(),
            std::vector<std::string>{"INTERNET OPEN URL  ERROR \n\nthe service answered with "
                                     "HTTP status 503: Service Unavailable"});
}

}  // namespace
