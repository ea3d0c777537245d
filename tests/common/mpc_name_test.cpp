#include "common/mpc_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using velmora::common::MpcNameRefusal;

namespace {

// A name fills the designation columns 1-12 from column 1, blanks in front
// included: what fits them is taken as it stands, what runs past column 12
// would be cut there (and two names alike in their first twelve would
// become one object), so it is refused by its length.
TEST(MpcNameRefusal, ANameRunningPastTheTwelveDesignationColumnsIsRefused) {
  struct Case {
    std::string name;
    std::optional<std::string> refusal;
  };
  const std::string columns =
      " characters, which an MPC report cannot carry: its designation columns hold 12 (blanks "
      "in front of a name count, blanks after it do not)";
  const Case cases[] = {
      {"VLM0001", std::nullopt},
      {"     VLM0001", std::nullopt},  // the temporary designation in columns 6-12
      {"     K19A12B", std::nullopt},  // a packed provisional designation
      {"ABCDEFGHIJKL", std::nullopt},
      {"VLM0001      ", std::nullopt},  // the columns after a name are blank anyway
      {"ABCDEFGHIJKL   ", std::nullopt},
      {"ABCDEFGHIJKLM", "The object name \"ABCDEFGHIJKLM\" has 13" + columns},
      {"VLM0001ABCDE1", "The object name \"VLM0001ABCDE1\" has 13" + columns},
      {" ABCDEFGHIJKL", "The object name \" ABCDEFGHIJKL\" has 13" + columns},
      // The readable form of a provisional designation with a cycle count.
      {"     2019 AB12", "The object name \"     2019 AB12\" has 14" + columns},
      {"Comet 2026 F3 a   ", "The object name \"Comet 2026 F3 a\" has 15" + columns},
  };
  for (const Case& c : cases) EXPECT_EQ(MpcNameRefusal(c.name), c.refusal) << '"' << c.name << '"';
  // A character no report takes is named first, whatever the length.
  EXPECT_NE(MpcNameRefusal("C/2026 F3 long name").value().find("\" holds '/'"), std::string::npos);
  EXPECT_EQ(MpcNameRefusal("ABCDEFGHIJKLMN", "The program object name").value(),
            "The program object name \"ABCDEFGHIJKLMN\" has 14" + columns);
}

}  // namespace
