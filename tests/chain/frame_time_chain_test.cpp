// The observation's time through the whole chain: the report lines are
// dated by the frame's own start and exposure. A catalogue list dated for
// another observation is refused before anything is written; a frame
// whose header states its start only in DATE-BEG is dated from it; one
// whose only date is DATE is measured and said to be dated so. A list
// without an Exposure line is dated by the frame; images that would give
// one object the same time are refused before any report is written.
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

// A capture program's header: DATE-OBS to the millisecond, then TIME-OBS
// and UT to the second. The start is the finest of them, and the list
// made for the frame (its start to the hundredth) dates the report.
TEST(FrameTimeChain, AStartToTheMillisecondOutlastsCoarserTimeCards) {
  velmora::testing::ChainDrive chain;
  const std::vector<std::string> frames =
      chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"});
  ReplaceCard(chain.drive(), "night1/night1_01.fit", "DATE-OBS",
              "DATE-OBS= '2026-03-14T21:30:00.730' / UTC start of exposure");
  ReplaceCard(chain.drive(), "night1/night1_01.fit", "TIME-OBS",
              "TIME-OBS= '21:30:00'           / UTC start of exposure");
  ReplaceCard(chain.drive(), "night1/night1_01.fit", "IMAGETYP",
              "UT      = '21:30:00'           / UTC start of exposure");
  std::string list = chain.drive().Read("night1/night1_01.gaia");
  list.replace(0, 43, "Exposure      2026-03-14 21:30:00.73  060.0");
  chain.drive().Write("night1/night1_01.gaia", list);
  const auto run = chain.RunChain(frames);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(Has(run.output, "Warning")) << run.output;
  const std::vector<std::string> records = Records(chain.drive().root() / "night1/mpc_local.mpc");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(15, 17), "2026 03 14.896189") << records[0];
}

// A catalogue list whose Exposure line was left out (another header line
// stands first, as the star match file drops it): the frame's own date,
// start and exposure date the report, its exposure from DATE-END when the
// header has no exposure card, its start from a DATE-OBS whose comment
// says it is the middle, in whatever case. A frame that knows no date and
// start time is refused with such a list: no line is ever dated the year
// 0. Nor is one whose time cards, or exposure cards, disagree: whichever
// of them were taken, the line could be dated wrong.
TEST(FrameTimeChain, AListWithoutAnExposureLineIsDatedByTheFrame) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cards;  // keyword, replacement
    const char* refusal;                                     // nothing: measured
    const char* warning = nullptr;                           // of the frame's reading
  };
  const std::vector<Case> cases = {
      {"a frame with DATE-OBS and EXPTIME", {}, nullptr},
      {"a frame with DATE-OBS and DATE-END, no exposure card",
       {{"EXPTIME", "DATE-END= '2026-03-14T21:31:00.000' / UTC end of exposure"}},
       nullptr},
      {"a frame without a date and start time",
       {{"DATE-OBS", "COMMENT no date"}, {"TIME-OBS", "COMMENT no start time"}},
       "  FAILED: star match file: not written: the catalogue star list "
       "C:\\night1\\night1_01.gaia has no Exposure line, and the frame night1_01.fit states "
       "(no date) (no start time), 060.0 s\n"},
      {"a frame whose DATE-OBS is the middle, as its comment says in lower case",
       {{"DATE-OBS", "DATE-OBS= '2026-03-14T21:30:30.000' / UTC date/time at mid-exposure"},
        {"TIME-OBS", "COMMENT no start time"}},
       nullptr},
      {"a frame whose TIME-OBS is five seconds after its DATE-OBS",
       {{"TIME-OBS", "TIME-OBS= '21:30:05.000'       / UTC start of exposure"}},
       "  FAILED: star match file: not written: the catalogue star list "
       "C:\\night1\\night1_01.gaia has no Exposure line, and the frame night1_01.fit states "
       "2026-03-14 (no start time), 060.0 s\n",
       "C:\\night1\\night1_01.fit:  Warning !!  the start time cards disagree (DATE-OBS = "
       "'2026-03-14T21:30:00.000', TIME-OBS = '21:30:05.000'): the start of the exposure is not "
       "known  \n"},
      {"a frame whose DATE-OBS to the second disagrees with a finer TIME-OBS",
       {{"DATE-OBS", "DATE-OBS= '2026-03-14T12:00:00' / UTC start of exposure"}},
       "  FAILED: star match file: not written: the catalogue star list "
       "C:\\night1\\night1_01.gaia has no Exposure line, and the frame night1_01.fit states "
       "2026-03-14 (no start time), 060.0 s\n",
       "C:\\night1\\night1_01.fit:  Warning !!  the start time cards disagree (DATE-OBS = "
       "'2026-03-14T12:00:00', TIME-OBS = '21:30:00.000'): the start of the exposure is not "
       "known  \n"},
      {"a frame whose EXPOSURE says 30 s after its EXPTIME's 60 s",
       {{"SWCREATE", "EXPOSURE=                 30.0 / exposure"}},
       "  FAILED: star match file: not written: the catalogue star list "
       "C:\\night1\\night1_01.gaia has no Exposure line, and the frame night1_01.fit states "
       "2026-03-14 21:30:00.00, (no exposure)\n",
       "C:\\night1\\night1_01.fit:  Warning !!  the exposure cards disagree (EXPTIME = 60.000, "
       "EXPOSURE = 30.0): the exposure is not known  \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::testing::ChainDrive chain;
    const std::vector<std::string> frames =
        chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"});
    for (const auto& [keyword, card] : c.cards) {
      ReplaceCard(chain.drive(), "night1/night1_01.fit", keyword, card);
    }
    std::string list = chain.drive().Read("night1/night1_01.gaia");
    ASSERT_EQ(list.find("Exposure      2026-03-14 21:30:00.00  060.0\n"), 0u);
    list.replace(0, 43, "# catalogue stars near the frame's centre");
    chain.drive().Write("night1/night1_01.gaia", list);
    const auto run = chain.RunChain(frames);
    const fs::path report = chain.drive().root() / "night1/mpc_local.mpc";
    if (c.warning != nullptr) EXPECT_TRUE(Has(run.output, c.warning)) << run.output;
    if (c.refusal != nullptr) {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_TRUE(Has(run.output, c.refusal)) << run.output;
      EXPECT_FALSE(fs::exists(report));
      EXPECT_FALSE(fs::exists(chain.code() / "mpc.mpc"));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.output;
    for (const fs::path& file : {report, chain.code() / "mpc.mpc"}) {
      const std::vector<std::string> records = Records(file);
      ASSERT_EQ(records.size(), 1u) << file;
      EXPECT_EQ(records[0].substr(15, 17), kFirstMiddle) << records[0];
    }
  }
}

// Images of one run that would give their object the same time: frames
// without a time of their own under copies of one list, or one frame in
// two folders. The reports keep one line per object and time, so one
// image's line would replace another's: every one of them is refused,
// each naming the others, before anything is measured or written.
TEST(FrameTimeChain, ImagesOfOneRunDatedAlikeAreRefusedBeforeAnyReport) {
  const std::string kUndated =
      " states no date and start time of its own and takes those of its catalogue star list (a "
      "list copied from another frame's dates it as that frame): give it its own with Edit Image "
      "Date/Time and Save, or DATE-OBS in its header. ";
  const std::string kReplaced =
      " would each give VLM0001 the report time 2026 03 14.896181: the reports keep one line per "
      "object and time, so each image's line would replace the other's, and none of them is "
      "measured. ";
  struct Case {
    const char* name;
    bool undated;  // every frame's DATE-OBS and TIME-OBS left out, every list frame 01's
    std::vector<std::string> folders;
    std::vector<std::string> frames;
    std::string refusal;
    bool firstNamedAgain = false;  // the first image named once more, last
  };
  const std::vector<Case> cases = {
      {"frames without a time of their own under copies of one list",
       true,
       {"night1"},
       {"night1_01", "night1_02", "night1_03", "night1_04"},
       "C:\\night1\\night1_01, C:\\night1\\night1_02, C:\\night1\\night1_03 and "
       "C:\\night1\\night1_04" +
           kReplaced + "C:\\night1\\night1_01" + kUndated + "C:\\night1\\night1_02" + kUndated +
           "C:\\night1\\night1_03" + kUndated + "C:\\night1\\night1_04" + kUndated},
      {"one frame in two folders",
       false,
       {"night1", "other"},
       {"night1_01"},
       "C:\\night1\\night1_01 and C:\\other\\night1_01" + kReplaced +
           "Their headers all state that time: correct the frame dated wrongly (Edit Image "
           "Date/Time, then Save). "},
      {"one frame in two folders, the first named again",
       false,
       {"night1", "other"},
       {"night1_01"},
       "C:\\night1\\night1_01 and C:\\other\\night1_01" + kReplaced +
           "Their headers all state that time: correct the frame dated wrongly (Edit Image "
           "Date/Time, then Save). ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::testing::ChainDrive chain;
    std::vector<std::string> paths;
    for (const std::string& folder : c.folders) {
      for (const std::string& frame : chain.CopyNight(VELMORA_SAMPLE_NIGHT, folder, c.frames)) {
        paths.push_back(frame);
      }
    }
    if (c.undated) {
      for (const std::string& frame : c.frames) {
        const std::string name = "night1/" + frame;
        ReplaceCard(chain.drive(), name + ".fit", "DATE-OBS", "COMMENT no date");
        ReplaceCard(chain.drive(), name + ".fit", "TIME-OBS", "COMMENT no start time");
        fs::copy_file(fs::path(VELMORA_SAMPLE_NIGHT) / "night1_01.gaia",
                      chain.drive().root() / (name + ".gaia"),
                      fs::copy_options::overwrite_existing);
      }
    }
    if (c.firstNamedAgain) paths.push_back(paths.front());
    const auto run = chain.RunChain(paths);
    EXPECT_EQ(run.status, 1) << run.output;
    // Every naming of a refused image is refused.
    size_t refused = 0;
    for (size_t at = 0; (at = run.output.find("  FAILED: report time: ", at)) != std::string::npos;
         ++at) {
      ++refused;
    }
    EXPECT_EQ(refused, paths.size()) << run.output;
    EXPECT_TRUE(
        Has(run.output, "0 of " + std::to_string(paths.size()) + " images measured; failed:\n"))
        << run.output;
    for (const std::string& path : paths) {
      EXPECT_TRUE(Has(run.output, path + ": \n  FAILED: report time: " + c.refusal + "\n"))
          << run.output;
    }
    for (const std::string& folder : c.folders) {
      EXPECT_FALSE(fs::exists(chain.drive().root() / folder / "mpc_local.mpc"));
      for (const std::string& frame : c.frames) {
        EXPECT_FALSE(fs::exists(chain.drive().root() / folder / (frame + ".shf")));
      }
    }
    EXPECT_FALSE(fs::exists(chain.code() / "mpc.mpc"));
  }
}

// One frame named as its Windows path, its native path and a path with a
// "." and forward slashes is one image: none of its namings clashes with
// another, and each is measured, giving the one line.
TEST(FrameTimeChain, OneFrameNamedSeveralWaysIsOneImage) {
  velmora::testing::ChainDrive chain;
  const std::string frame = chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01"}).at(0);
  const std::string native = (chain.drive().root() / "night1" / "night1_01.fit").string();
  const auto run = chain.RunChain({frame, native, "c:/night1/./night1_01.fit"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(Has(run.output, "report time")) << run.output;
  EXPECT_TRUE(Has(run.output, "3 of 3 images measured\n")) << run.output;
  EXPECT_EQ(velmora::testing::ReportObservations(chain.drive().Read("night1/mpc_local.mpc")).size(),
            1u);
}

// A frame without a time of its own under a copy of the list of a frame
// its folder's earlier run measured: the extractor refuses its line, which
// would replace the earlier frame's in the reports, and names that frame.
TEST(FrameTimeChain, AnImageDatedAsAnotherOfItsFolderIsNotCollected) {
  velmora::testing::ChainDrive chain;
  const std::vector<std::string> frames =
      chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01", "night1_02"});
  for (const char* frame : {"night1/night1_01.fit", "night1/night1_02.fit"}) {
    ReplaceCard(chain.drive(), frame, "DATE-OBS", "COMMENT no date");
    ReplaceCard(chain.drive(), frame, "TIME-OBS", "COMMENT no start time");
  }
  const auto first = chain.RunChain({frames[0]});
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string report = chain.drive().Read("night1/mpc_local.mpc");
  const std::string collected = chain.drive().Read("CODE/mpc.mpc");
  fs::copy_file(fs::path(VELMORA_SAMPLE_NIGHT) / "night1_01.gaia",
                chain.drive().root() / "night1/night1_02.gaia",
                fs::copy_options::overwrite_existing);
  const auto second = chain.RunChain({frames[1]});
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_TRUE(Has(second.output, "0 of 1 images measured; failed:\n")) << second.output;
  EXPECT_TRUE(Has(chain.drive().Read("night1/night1_02.chain.log"),
                  "pellucor1: night1_02.mpc gives VLM0001 the report time 2026 03 14.896181 that "
                  "night1_01.mpc of the image night1_01 gives it"))
      << chain.drive().Read("night1/night1_02.chain.log");
  EXPECT_EQ(chain.drive().Read("night1/mpc_local.mpc"), report);
  EXPECT_EQ(chain.drive().Read("CODE/mpc.mpc"), collected);
}

}  // namespace
