#include "centroid/output.h"

#include <gtest/gtest.h>

#include <sstream>

#include "centroid/columns.h"
#include "centroid/setup_input.h"
#include "fixtures.h"
#include "temp_drive.h"

namespace velmora::spotwell {
namespace {

LineEntry MakeEntry(const std::string& text) {
  LineEntry e;
  e.linetext = common::FitTo(text, 147);
  e.xinput = static_cast<float>(ReadReal(e.linetext, 53, 61).value_or(0));
  e.yinput = static_cast<float>(ReadReal(e.linetext, 62, 70).value_or(0));
  return e;
}

// A measured object line: position, aperture in 120-123 and SNR in 124-131.
std::string MeasuredObject(const char* name, double x, double aperture, double snr) {
  std::string t = common::FitTo(name, 52) + FormatReal(x, 9, 2) + FormatReal(20, 9, 2) +
                  FormatReal(500, 11, 1) + FormatReal(0, 7, 2) + FormatReal(2.4, 6, 2) +
                  FormatReal(0, 8, 2) + FormatReal(900, 8, 1) + FormatReal(100, 8, 1) +
                  FormatReal(aperture, 5, 1) + FormatReal(snr, 8, 2) + FormatReal(0.05, 8, 2) +
                  FormatReal(0.05, 8, 2);
  return t;
}

TEST(OutputPhase, FirstRunEditsAndFiles) {
  velmora::testing::TempDrive drive;
  RunState state;
  state.fresh = true;
  state.xyexists = true;
  state.settings.stepaper = 1;
  state.names = DeriveFileNames("f.shf");
  state.image.naxis1 = 4;
  state.image.naxis2 = 3;
  state.image.bad_pixels = {8, 5};  // (1, 1) and (0, 2)
  const std::string star_prefix =
      testing::CataloguePrefix("700000000001", 1, 2, 3.0, '+', 4, 5, 6.0, 1);
  std::string odd_star = star_prefix + MeasuredObject("", 10.0, 7.0, 50).substr(52);
  OverwriteColumns(odd_star, 82, 88, FormatReal(9.0, 7, 2));  // a trail far from the mean length
  std::string moved = MeasuredObject("Moved", 14.0, 3.0, 5);
  moved[53] = '(';
  moved[70] = ')';
  std::string unreadable = MeasuredObject("Bad", 0, 3.0, 5);
  OverwriteColumns(unreadable, 53, 61, "   ab.cd ");
  std::string rejected = MeasuredObject("Gone", 11.0, 3.0, 30);
  OverwriteColumns(rejected, 13, 52, "  reject - SNR too low");
  for (const std::string& t :
       {std::string("f.fit"), MeasuredObject("Obj", 10.3, 1.4, 12.5),
        MeasuredObject("Obj", 10.2, 1.5, 12.0), odd_star, moved, unreadable, rejected})
    state.lines.push_back(MakeEntry(t));
  state.lines[1].xinput = 10.0f;  // offset +0.3
  state.lines[2].xinput = 10.1f;  // offset +0.1
  state.lines[4].xinput = 12.0f;
  state.lines[4].yinput = 21.0f;
  state.lines[6].lastchi = 1.25f;
  state.nlines = static_cast<int>(state.lines.size());
  state.later_objects = {{"Next", 30, 31, 0, 0, 0}};
  state.trail = {0.0f, 0.01f, 2.4f, 0.01f, 0.0f, 0.01f, true, 1.5f, 2.4f, 0.1f};

  std::ostringstream out, err;
  WriteOutputs(state, out, err);
  // The unreadable position is echoed and left out of the mean offsets:
  // (0 + 0.3 + 0.1 + 0 + 0) / 5 lines, the moved line not counted.
  EXPECT_EQ(out.str(), "\n" + common::FitTo(unreadable, 147) + "\n");
  EXPECT_NE(err.str().find("Average offset in x  is   0.08 pixels\n"), std::string::npos)
      << err.str();

  const std::vector<std::string> result = SplitRecords(drive.Read("f.cnt"));
  ASSERT_EQ(result.size(), 6u + 7u);
  EXPECT_EQ(result[0], "f.fit");
  // Best SNR at aperture 1.4: the base aperture is raised to 2.0.
  EXPECT_EQ(Columns(result[1], 120, 123), " 2.0");
  EXPECT_EQ(Columns(result[2], 119, 123), "  2.0");
  EXPECT_EQ(Columns(result[3], 82, 88), "   0.00");  // the odd trail takes the mean
  // The moved line goes back to its expected position plus the mean offset.
  EXPECT_EQ(Columns(result[4], 53, 118), "    12.08    21.00" + std::string(11, ' ') +
                                             "   0.00  2.40    0.00" + std::string(16, ' '));
  // Its SNR and uncertainties stay; as an object line it took the base aperture.
  EXPECT_EQ(Columns(result[4], 124, 147), Columns(moved, 124, 147));
  EXPECT_EQ(Columns(result[4], 120, 123), " 2.0");
  for (const std::string& l : result) EXPECT_EQ(l.find("Gone"), std::string::npos);
  EXPECT_EQ(result[6], FormatObjectLine({"Next", 30, 31, 0, 0, 0}, 1.7f));
  EXPECT_EQ(result[12], FormatObjectLine({"Next", 30, 31, 0, 0, 0}, 2.3f));

  const std::vector<std::string> log = SplitRecords(drive.Read("f.cnt.log"));
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[6].substr(0, 38), "Gone          reject - SNR too low    ");
  EXPECT_EQ(log[6].substr(197), "    1.250");
  EXPECT_EQ(drive.Read("f.bp"), "    1    1\r\n    0    2\r\n");
  EXPECT_EQ(drive.Read("f.stats"),
            "  0.00  0.01 length\r\n  2.40  0.01 width\r\n  0.00  0.01 angle\r\n");
  EXPECT_NE(err.str().find("Seeing estimate      is   2.40 +/-  0.10 pixels\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora::spotwell
