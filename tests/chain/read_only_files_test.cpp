// Files the user set read-only, met by the whole chain: none is replaced,
// deleted or made writable, the run says why and fails, and the other
// reports stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

class ReadOnlyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = chain_.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}).at(0);
    const auto good = chain_.RunChain({"--plate-order", "2", frame_});
    ASSERT_EQ(good.status, 0) << good.output;
  }
  std::string Read(const std::string& relative) const { return chain_.drive().Read(relative); }
  fs::path Native(const std::string& relative) const { return chain_.drive().root() / relative; }

  ChainDrive chain_;
  std::string frame_;
};

TEST_F(ReadOnlyFiles, AReadOnlyReportIsKeptAndTheRunFails) {
  const std::vector<std::string> reports = {"night1/mpc_local.mpc", "night1/mpc_localx.mpc",
                                            "CODE/mpc.mpc"};
  for (const std::string& readOnly : reports) {
    SCOPED_TRACE(readOnly);
    std::map<std::string, std::string> before;
    for (const std::string& report : reports) before[report] = Read(report);
    fs::permissions(Native(readOnly), kReadOnly);
    const auto run = chain_.RunChain({"--plate-order", "2", frame_});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "  FAILED: extractor failed (exit status 1)\n")) << run.output;
    const std::string log = Read("night1/night1_01.chain.log");
    EXPECT_TRUE(Has(log, " is read-only; nothing written, the file is kept as it is")) << log;
    // Not one report changed: they never disagree.
    for (const std::string& report : reports) EXPECT_EQ(Read(report), before[report]) << report;
    EXPECT_EQ(fs::status(Native(readOnly)).permissions(), kReadOnly);
    fs::permissions(Native(readOnly), fs::perms::owner_write, fs::perm_options::add);
  }
}

// The image's results the batch file deletes and the reduction rewrites:
// the line that would delete one fails with "Access is denied", nothing
// replaces it, and no earlier result is collected as this run's.
TEST_F(ReadOnlyFiles, ReadOnlyResultsOfTheImageAreKeptAndTheRunFails) {
  for (const std::string result : {"night1/night1_01.mpc", "night1/night1_01.cnt"}) {
    SCOPED_TRACE(result);
    const std::string report = Read("night1/mpc_local.mpc");
    const std::string kept = Read(result);
    fs::permissions(Native(result), kReadOnly);
    const auto run = chain_.RunChain({"--plate-order", "2", frame_});
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string log = Read("night1/night1_01.chain.log");
    EXPECT_TRUE(Has(log, "Access is denied.")) << log;
    EXPECT_EQ(Read(result), kept);
    EXPECT_EQ(fs::status(Native(result)).permissions(), kReadOnly);
    EXPECT_EQ(Read("night1/mpc_local.mpc"), report);
    fs::permissions(Native(result), fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST_F(ReadOnlyFiles, AReadOnlyStarMatchFileIsKeptAndNotMeasured) {
  const std::string kept = Read("night1/night1_01.shf");
  fs::permissions(Native("night1/night1_01.shf"), kReadOnly);
  const auto run = chain_.RunChain({"--plate-order", "2", frame_});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "the file is read-only")) << run.output;
  EXPECT_TRUE(Has(run.output, "  FAILED: star match file: not written\n")) << run.output;
  EXPECT_EQ(Read("night1/night1_01.shf"), kept);
  EXPECT_EQ(fs::status(Native("night1/night1_01.shf")).permissions(), kReadOnly);
}

// A name the star match file cannot give the centroid program is refused
// with the limit, before anything is run; a long name below it, whose
// temporary files would once have passed the file system's limit, is
// measured. (Two frames: one frame under two names would give its object
// one time twice.)
TEST(LongImageNames, TooLongForTheStarMatchFileIsNamedWithItsLimit) {
  ChainDrive chain;
  const fs::path night = chain.drive().root() / "night1";
  chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01", "night1_02"});
  const std::string longest(48, 'n'), tooLong(49, 'n');
  for (const auto& [frame, name] :
       {std::pair{"night1_01", longest}, std::pair{"night1_02", tooLong}}) {
    for (const char* extension : {".fit", ".gaia", ".xy"}) {
      fs::copy_file(night / (std::string(frame) + extension), night / (name + extension));
    }
  }
  const auto run = chain.RunChain(
      {"--plate-order", "2", "C:\\night1\\" + longest + ".fit", "C:\\night1\\" + tooLong + ".fit"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "1 of 2 images measured; failed:\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "The image name " + tooLong +
                                  ".fit is 53 characters long: the star "
                                  "match file C:\\night1\\" +
                                  tooLong + ".shf holds at most 52"))
      << run.output;
  EXPECT_FALSE(fs::exists(night / (tooLong + ".shf")));
  EXPECT_TRUE(fs::exists(night / (longest + ".mpc")));
}

}  // namespace
