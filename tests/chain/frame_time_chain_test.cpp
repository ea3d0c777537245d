// The observation's time through the whole chain: the report lines are
// dated by the frame's own start and exposure. A catalogue list dated for
// another observation is refused before anything is written; a frame
// whose header states its start only in DATE-BEG is dated from it; one
// whose only date is DATE is measured and said to be dated so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Records(const fs::path& report) {
  std::ifstream in(report, std::ios::binary);
  std::vector<std::string> records;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) records.push_back(line);
  }
  return records;
}

std::string Card(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// Replaces the header card that begins with `keyword` by `card`.
void ReplaceCard(const velmora::testing::TempDrive& drive, const std::string& frame,
                 const std::string& keyword, const std::string& card) {
  std::string bytes = drive.Read(frame);
  for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
    if (bytes.compare(at, keyword.size(), keyword) == 0) {
      bytes.replace(at, 80, Card(card));
      drive.Write(frame, bytes);
      return;
    }
  }
  FAIL() << keyword << " not in " << frame;
}

// The report date of the middle of the sample night's first exposure,
// 2026-03-14 21:30:30 UT.
constexpr const char* kFirstMiddle = "2026 03 14.896181";

// A list dated for another observation than the frame's: the frame that
// replaced an older one of its name under that one's list, or a frame
// whose list was copied byte for byte from the last frame's. Its report
// line would carry the other frame's time and replace that frame's line
// in the reports; it is refused, both times named, and the other frame is
// measured as it should be.
TEST(FrameTimeChain, AListDatedForAnotherObservationIsRefused) {
  struct Case {
    const char* name;
    const char* copyFrom;
    const char* copyTo;
    const char* refusedFrame;
  };
  const std::vector<Case> cases = {
      {"frame replaced under its old list", "night1_02.fit", "night1_01.fit", "night1_01"},
      {"list copied from the last frame", "night1_01.gaia", "night1_02.gaia", "night1_02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::testing::ChainDrive chain;
    const std::vector<std::string> frames =
        chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01", "night1_02"});
    const fs::path night = chain.drive().root() / "night1";
    fs::copy_file(fs::path(VELMORA_SAMPLE_NIGHT) / c.copyFrom, night / c.copyTo,
                  fs::copy_options::overwrite_existing);
    const auto run = chain.RunChain(frames);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string refused = c.refusedFrame;
    EXPECT_TRUE(Has(run.output,
                    "  FAILED: star match file: not written: the catalogue star list C:\\night1\\" +
                        refused +
                        ".gaia dates the observation 2026-03-14 21:30:00.00, 060.0 s; the frame " +
                        refused + ".fit 2026-03-14 21:34:00.00, 060.0 s\n"))
        << run.output;
    EXPECT_TRUE(Has(run.output, "1 of 2 images measured; failed:\n")) << run.output;
    EXPECT_FALSE(fs::exists(night / (refused + ".shf")));
    // Only the other frame's line, dated by its own start.
    for (const fs::path& report :
         {night / "mpc_local.mpc", night / "mpc_localx.mpc", chain.code() / "mpc.mpc"}) {
      const std::vector<std::string> records = Records(report);
      ASSERT_EQ(records.size(), 1u) << report;
      EXPECT_EQ(records[0].substr(15, 17),
                refused == "night1_01" ? "2026 03 14.898958" : kFirstMiddle)
          << records[0];
    }
  }
}

// A header that states its start only in DATE-BEG, with DATE the time the
// file was written at readout (85 s later): the report is dated from the
// start, and nothing is said.
TEST(FrameTimeChain, AStartInDateBegDatesTheReport) {
  velmora::testing::ChainDrive chain;
  const std::vector<std::string> frames =
      chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"});
  ReplaceCard(chain.drive(), "night1/night1_01.fit", "DATE-OBS",
              "DATE-BEG= '2026-03-14T21:30:00.000' / UTC start of exposure");
  ReplaceCard(chain.drive(), "night1/night1_01.fit", "TIME-OBS",
              "DATE    = '2026-03-14T21:31:25.000' / UTC when the file was written");
  const auto run = chain.RunChain(frames);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "  measured: 1 MPC line in C:\\night1\\mpc_local.mpc\n"))
      << run.output;
  EXPECT_FALSE(Has(run.output, "Warning")) << run.output;
  const std::vector<std::string> records = Records(chain.drive().root() / "night1/mpc_local.mpc");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(15, 17), kFirstMiddle) << records[0];
}

// A header whose only date is DATE, when the file was written, and a list
// made from the frame as it reads (as the desktop's GAIA extraction makes
// it): the frame is measured, and the run says how it is dated, where the
// frame is read and in its verdict.
TEST(FrameTimeChain, AFrameDatedFromDateIsMeasuredAndSaidSo) {
  velmora::testing::ChainDrive chain;
  const std::vector<std::string> frames =
      chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"});
  ReplaceCard(chain.drive(), "night1/night1_01.fit", "DATE-OBS",
              "DATE    = '2026-03-14T21:31:25.000' / UTC when the file was written");
  ReplaceCard(chain.drive(), "night1/night1_01.fit", "TIME-OBS", "COMMENT no start time");
  std::string list = chain.drive().Read("night1/night1_01.gaia");
  ASSERT_EQ(list.find("Exposure      2026-03-14 21:30:00.00  060.0\n"), 0u);
  list.replace(0, 43, "Exposure      2026-03-14 21:31:25.00  060.0");
  chain.drive().Write("night1/night1_01.gaia", list);
  const auto run = chain.RunChain(frames);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string caveat =
      "the start of the exposure is taken from DATE, when the file was written: the header has "
      "no DATE-OBS or DATE-BEG";
  EXPECT_TRUE(Has(run.output, " Warning !!  " + caveat + "  \n")) << run.output;
  EXPECT_TRUE(
      Has(run.output, "  measured: 1 MPC line in C:\\night1\\mpc_local.mpc, but " + caveat + "\n"))
      << run.output;
  const std::vector<std::string> records = Records(chain.drive().root() / "night1/mpc_local.mpc");
  ASSERT_EQ(records.size(), 1u);
  // 21:31:55 UT: as late as the header's DATE, as the verdict says.
  EXPECT_EQ(records[0].substr(15, 17), "2026 03 14.897164") << records[0];
}

}  // namespace
