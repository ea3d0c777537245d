#include "common/printable_text.h"

#include <gtest/gtest.h>

using velmora::common::PrintableText;

namespace {

TEST(PrintableText, ControlBytesAndBrokenCharactersAreShownNotSent) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"C:\\night1\\m1.fit\tok", "C:\\night1\\m1.fit\tok"},
      {"\x1b]0;owned\x07name", "\\x1B]0;owned\\x07name"},
      {"\x1b[2J\x1b[Hstar\r\n", "\\x1B[2J\\x1B[Hstar\\x0D\\x0A"},
      {std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      // UTF-8 passes; the C1 controls, stray and overlong bytes do not.
      {"Ceres \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xad",
       "Ceres \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xad"},
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},
      {"\x9b"
       "31m\xe9",
       "\\x9B31m\\xE9"},
      {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", "\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80"},
      {"\xe2\x82", "\\xE2\\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.text), c.shown) << c.shown;
}

}  // namespace
