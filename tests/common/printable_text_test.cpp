#include "common/printable_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/escaped_output.h"

using velmora::common::EscapedOutput;
using velmora::common::PrintableLines;
using velmora::common::PrintableText;

namespace {

// One rule for every byte outside printable ASCII: control bytes, 127,
// Latin-1, UTF-8 (well formed or not) and 0xFF alike.
TEST(PrintableText, EveryByteOutsidePrintableAsciiIsShownNotSent) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"C:\\night1\\m1.fit ~ok_", "C:\\night1\\m1.fit ~ok_"},
      {"m1\tok", "m1\\x09ok"},
      {"\x1b]0;owned\x07name", "\\x1B]0;owned\\x07name"},
      {"\x1b[2J\x1b[Hstar\r\n", "\\x1B[2J\\x1B[Hstar\\x0D\\x0A"},
      {"Ceres \xc3\xa9t\xc3\xa9 \xe2\x82\xac", "Ceres \\xC3\\xA9t\\xC3\\xA9 \\xE2\\x82\\xAC"},
      {"\xd6LM0001", "\\xD6LM0001"},
      {"C:\\\xff\xff\\Spotwell.exe", "C:\\\\xFF\\xFF\\Spotwell.exe"},
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.text), c.shown) << c.shown;
  EXPECT_EQ(PrintableText(std::string("a\0b\x7f", 4)), "a\\x00b\\x7F");
  EXPECT_EQ(PrintableLines("first \xff\nsecond\r\n"), "first \\xFF\nsecond\\x0D\n");
}

// What a console program prints follows the same rule, wherever the text
// was put together; its own line ends, carriage returns and bell pass.
TEST(EscapedOutput, AStreamShowsEveryOtherByteEscaped) {
  std::ostringstream sink;
  {
    const EscapedOutput escaped(sink);
    sink << "C:\\\xff\xff\\Spotwell.exe    not found ! \n"
         << "\rline\a" << '\t' << std::string("\0", 1) << "\xc3\x96" << 42 << '\n'
         << std::flush;
  }
  EXPECT_EQ(sink.str(),
            "C:\\\\xFF\\xFF\\Spotwell.exe    not found ! \n\rline\a\\x09\\x00\\xC3\\x9642\n");
  sink << "\xff";  // the stream's own buffer again
  EXPECT_EQ(sink.str().back(), '\xff');
}

}  // namespace
