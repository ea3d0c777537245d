#include "linefilter/line_filter.h"

#include <gtest/gtest.h>

#include <sstream>

#include "temp_drive.h"
#include "tests/reduction/program_run.h"

using velmora::linefilter::DropStarredLines;
using velmora::linefilter::RunLineFilter;

namespace {

struct FilterCase {
  const char* name;
  std::string in, out;
};

TEST(LineFilter, DropsStarredLinesAndKeepsTheOthersByteForByte) {
  const FilterCase cases[] = {
      {"CR LF ends kept", "a\r\nb*\r\nc\r\n", "a\r\nc\r\n"},
      {"last line without line feed kept", "a\nb", "a\nb"},
      {"starred last line without line feed", "a\r\nb**", "a\r\n"},
      {"star anywhere, also in a name", "ab*c   1.0\nok\n", "ok\n"},
      {"only starred lines", "*\n**\r\n", ""},
      {"empty file", "", ""},
      {"blank lines kept", "\r\n\n", "\r\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string once = DropStarredLines(c.in);
    EXPECT_EQ(once, c.out);
    EXPECT_EQ(DropStarredLines(once), once);  // a second run changes nothing
  }
}

TEST(LineFilter, RewritesTheFileInPlace) {
  velmora::testing::TempDrive drive;
  drive.Write("img.ast", "x 1\r\ny ****\r\nz 3");
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(RunLineFilter({"img.ast"}, in, out, err), 0);
  EXPECT_EQ(drive.Read("img.ast"), "x 1\r\nz 3");
  EXPECT_EQ(RunLineFilter({"IMG.AST"}, in, out, err), 0);  // names match without case
  EXPECT_EQ(drive.Read("img.ast"), "x 1\r\nz 3");
}

TEST(LineFilter, MissingFileIsAnErrorAndIsNotCreated) {
  velmora::testing::TempDrive drive;
  std::istringstream in("\r");
  std::ostringstream out, err;
  EXPECT_EQ(RunLineFilter({"none.ast"}, in, out, err), 1);
  EXPECT_EQ(err.str().rfind("File open Error : ", 0), 0u) << err.str();
  EXPECT_FALSE(std::filesystem::exists(drive.root() / "none.ast"));
  EXPECT_EQ(in.get(), std::char_traits<char>::eof());  // it waited for a key
}

TEST(LineFilter, WrongArgumentCount) {
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(RunLineFilter({}, in, out, err), 1);
  EXPECT_EQ(out.str(), "Arg. number error \n");
  EXPECT_EQ(RunLineFilter({"a", "b"}, in, out, err), 1);
}

TEST(LineFilter, ProgramRunsAsAProcess) {
  velmora::testing::TempDrive drive;
  drive.Write("img.ast", "keep\r\n***\r\n");
  auto r = velmora::testing::RunProgram(PELLUCOR2_PATH, {"img.ast"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(drive.Read("img.ast"), "keep\r\n");
  r = velmora::testing::RunProgram(PELLUCOR2_PATH, {"gone.ast"}, "\r");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("File open Error : "), std::string::npos);
}

}  // namespace
