// The steps of an image's batch run, the check of what each wrote, and the
// outcome told from what reached the reports.
#include "pipeline/chain_run_outcome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "pipeline/best_measures.h"
#include "pipeline/result_freshness.h"
#include "platform/win_file.h"
#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::testing::TempDrive;
namespace fs = std::filesystem;

namespace {

const std::string kRecord =
    "     VLM0001  C2026 03 14.89618110 12 31.194+12 33 40.52         15.0 R      568"
    " 0.024 0.030 Ast: 0.013 0.023 Obj: 0.000 0.000 SNR: 0.026 B: 0.020";

ExtractorCall Extractor(const std::string& note = "-", const std::string& precision = "x") {
  return {"C:\\obs\\",
          {"m1.mpc", "C:\\CODE\\mpc.mpc", "mpc_local.mpc", "C51", "mpc_localx.mpc", note, precision,
           "1"}};
}

// A moment after which files count as written by the run, well apart from
// the files written before and after it (the clock files are stamped with
// ticks coarsely).
timespec Since() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const timespec since = BatchClockNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return since;
}

// The three reports as the extractor writes them for kRecord: each a new
// file renamed over the old.
void WriteReports(const ExtractorCall& call) {
  ReportOptions options;
  options.observatoryCode = call.arguments[3];
  options.note = call.arguments[5][0];
  options.highPrecision = call.arguments[6] == "H";
  const std::string line = ReportRecord(kRecord, options, false);
  using velmora::platform::WriteFileAtomic;
  ASSERT_TRUE(WriteFileAtomic("C:\\obs\\mpc_local.mpc", "earlier line\r\n" + line + "\r\n"));
  ASSERT_TRUE(
      WriteFileAtomic("C:\\obs\\mpc_localx.mpc", ReportRecord(kRecord, options, true) + "\r\n"));
  ASSERT_TRUE(WriteFileAtomic("C:\\CODE\\mpc.mpc", line + "\r\n"));
}

TEST(ChainSteps, BatchLinesAreNamedByTheirStep) {
  struct Case {
    std::string text;
    ChainStep step;
    std::string name;
  };
  for (const Case& c :
       {Case{"C:\\CODE\\Spotwell.exe m1.shf", ChainStep::CentroidStep1, "centroid step 1"},
        Case{"c:\\code\\SPOTWELL.EXE M1.cnt", ChainStep::CentroidStep2, "centroid step 2"},
        Case{"C:\\CODE\\pellucor2.dll m1.ast", ChainStep::LineFilter, "line filter"},
        Case{"C:\\CODE\\Gridfix2.exe m1.ast ", ChainStep::PlateReduction, "plate reduction"},
        Case{"\"C:\\my code\\pellucor1.dll\" m1.mpc C:\\CODE\\mpc.mpc", ChainStep::Extractor,
             "extractor"},
        Case{"copy m1.ast m1_old.ast", ChainStep::Other, "batch line 7"},
        Case{"copy m1.cnt m1.00.cnt", ChainStep::Other, "batch line 7"},
        Case{"del m1.cnt", ChainStep::Other, "batch line 7"},
        Case{"C:\\CODE\\Spotwell.exe m2.shf", ChainStep::Other, "batch line 7"}}) {
    EXPECT_EQ(StepOfLine(c.text, "m1"), c.step) << c.text;
    EXPECT_EQ(StepName(StepOfLine(c.text, "m1"), 7), c.name) << c.text;
  }
  // The failure report shows a name outside printable ASCII escaped.
  EXPECT_EQ(StepFailures({{7, "C:\\CODE\\Spotwell.exe J\\xC3\\xB6rg.shf", "exit status 1"}},
                         "J\xc3\xb6rg"),
            std::vector<std::string>{"centroid step 1 failed (exit status 1)"});
}

// A step that ends with status 0 but leaves the result an earlier run wrote
// fails; one that replaced it passes, and so does an extractor with no
// measure to collect.
TEST(ChainSteps, AStepThatDidNotWriteItsResultsIsCaught) {
  TempDrive drive;
  fs::create_directories(drive.root() / "CODE");
  drive.Write("obs/m1.ast", "an earlier run's\r\n");
  drive.Write("obs/m1.mpc", "an earlier run's\r\n");
  ChainStepCheck steps("m1");
  velmora::platform::ProcessRequest request;
  request.workingFolder = "C:\\obs\\";
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> writes;
    std::optional<std::string> failure;
  };
  for (const Case& c : {
           Case{"C:\\CODE\\Spotwell.exe", {"m1.cnt"}, {}, "exit status 0 without writing m1.ast"},
           Case{"C:\\CODE\\Spotwell.exe", {"m1.cnt"}, {"obs/m1.ast"}, std::nullopt},
           Case{"C:\\CODE\\Spotwell.exe", {"m1.shf"}, {}, "exit status 0 without writing m1.cnt"},
           Case{"C:\\CODE\\pellucor2.dll", {"m1.ast"}, {}, "exit status 0 without writing m1.ast"},
           Case{"C:\\CODE\\pellucor2.dll", {"m1.ast"}, {"obs/m1.ast"}, std::nullopt},
           Case{"C:\\CODE\\Gridfix1.exe",
                {"m1.ast"},
                {"obs/m1.ast1"},
                "exit status 0 without writing m1.mpc"},
           Case{"C:\\CODE\\Gridfix1.exe", {"m1.ast"}, {"obs/m1.ast1", "obs/m1.mpc"}, std::nullopt},
           Case{"C:\\CODE\\other.exe", {"m1.xy"}, {}, std::nullopt},
       }) {
    SCOPED_TRACE(c.program + " " + c.arguments[0]);
    request.program = c.program;
    request.arguments = c.arguments;
    const auto check = steps.Before(request);
    for (const std::string& file : c.writes) {
      ASSERT_TRUE(velmora::platform::WriteFileAtomic("C:\\" + file, "this run's\r\n"));
    }
    EXPECT_EQ(check(), c.failure);
  }
  EXPECT_FALSE(steps.extractor());

  // The extractor: with no measure in the image's MPC file it rightly writes
  // nothing; with one, all three reports.
  const ExtractorCall call = Extractor();
  request.program = "C:\\CODE\\pellucor1.dll";
  request.arguments = call.arguments;
  drive.Write("obs/m1.mpc", std::string(146, ' ') + "\r\n");
  EXPECT_EQ(steps.Before(request)(), std::nullopt);
  ASSERT_TRUE(steps.extractor());
  EXPECT_EQ(steps.extractor()->arguments, call.arguments);
  EXPECT_EQ(steps.extractor()->folder, "C:\\obs\\");
  drive.Write("obs/m1.mpc", kRecord + "\r\n");
  auto check = steps.Before(request);
  drive.Write("obs/mpc_local.mpc", "x\r\n");
  EXPECT_EQ(check(), "exit status 0 without writing C:\\CODE\\mpc.mpc, mpc_localx.mpc");
  check = steps.Before(request);
  WriteReports(call);
  EXPECT_EQ(check(), std::nullopt);
}

TEST(ChainRunOutcome, FailedLinesAreNamedByTheirStep) {
  const std::vector<BatchFailure> failed = {
      {11, "C:\\CODE\\Spotwell.exe m1.shf", "exit status 1", 1},
      {36, "copy m1.ast m1_old.ast", "The file cannot be copied: C:\\obs\\m1.ast", 0}};
  EXPECT_EQ(StepFailures(failed, "m1"),
            (std::vector<std::string>{
                "centroid step 1 failed (exit status 1)",
                "batch line 36 failed (The file cannot be copied: C:\\obs\\m1.ast)"}));
}

// The plate reduction names the plate it refused by its exit status, and
// the verdict says why; another status, or another step's, is only shown.
TEST(ChainRunOutcome, ARefusedPlateIsNamedByItsReason) {
  const std::vector<BatchFailure> failed = {
      {16, "C:\\CODE\\Gridfix3.exe m1.ast ", "exit status 3", 3},
      {16, "C:\\CODE\\Gridfix1.exe m1.ast ", "exit status 4", 4},
      {16, "C:\\CODE\\Gridfix3.exe m1.ast ", "exit status 5", 5},
      {16, "C:\\CODE\\Gridfix2.exe m1.ast ", "exit status 6", 6},
      {16, "C:\\CODE\\Gridfix1.exe m1.ast ", "exit status 7", 7},
      {16, "C:\\CODE\\Gridfix3.exe m1.ast ", "exit status 8", 8},
      {16, "C:\\CODE\\Gridfix2.exe m1.ast ", "exit status 1", 1},
      {16, "C:\\CODE\\Gridfix2.exe m1.ast ", "exit status 9", 9},
      {11, "C:\\CODE\\Spotwell.exe m1.shf", "exit status 5", 5}};
  EXPECT_EQ(StepFailures(failed, "m1"),
            (std::vector<std::string>{
                "plate reduction failed (exit status 3: Too few standards to solve the plate!)",
                "plate reduction failed (exit status 4: No valid plate solution!)",
                "plate reduction failed (exit status 5: Too few standards to check the plate!)",
                "plate reduction failed (exit status 6: Plate and robust plate disagree at the "
                "objects!)",
                "plate reduction failed (exit status 7: Standards scatter far beyond their "
                "measurement errors!)",
                "plate reduction failed (exit status 8: A standard lies far off the plate of "
                "the others!)",
                "plate reduction failed (exit status 1)", "plate reduction failed (exit status 9)",
                "centroid step 1 failed (exit status 5)"}));
}

// A line of Spotwell's log for a catalogue star: its name, then its reject
// text (or its catalogue columns) from column 13, and its measures.
std::string LogLine(const std::string& columns13to52) {
  std::string line = "543519948251" + columns13to52;
  line.resize(52, ' ');
  return line + "   312.17   801.84    24601.7 300.74  1.65   30.74   913.6   905.8  7.0   11";
}

// A star match file whose star lines carry the typical shape given.
std::string StarMatch(const std::string& shape) {
  const std::string star =
      "544317642642  10 12 55.706  +12 42 05.32  14.47    2   310.65   801.82  9999999.9" + shape +
      "     0.0     0.0  7.0";
  return "m1.fit\r\nExposure      2026-03-14 21:34:00.00  060.0\r\n" + star + "\r\n" + star +
         "\r\n";
}

// A plate refused on a frame where the second centroid run set aside star
// trails whose centres their ends cannot place is told with them: how many,
// why, the trails' shape and what keeps them. Every other verdict stays as
// it was: no such trail set aside (only trails off the others' shape, as
// on any frame), a log an earlier run left, another failure.
TEST(ChainRunOutcome, ARefusedPlateNamesTheTrailsSpotwellSetAside) {
  TempDrive drive;
  const CentroidCall secondRun{"C:\\obs\\", "m1.cnt"};
  const std::string trail = StarMatch(" 302.80  4.50  +30.00");
  const std::vector<BatchFailure> refused = {
      {33, "C:\\CODE\\Gridfix1.exe m1.ast", "exit status 3", 3}};
  const std::string plate =
      "plate reduction failed (exit status 3: Too few standards to solve the plate!)";
  const std::string keep =
      ": shorter trails (a shorter exposure, or tracking nearer the sidereal rate) keep more of "
      "them as standards";
  const std::string faint = LogLine("  reject - trail ends too faint");
  const std::string alongside = LogLine("  reject - neighbour trail alongside");
  const std::string length = LogLine("  reject - trail too long or short");
  const std::string steep = LogLine("  reject - trail too steep or shallow");
  const std::string kept = LogLine("  10 12 55.706  +12 42 05.32  14.47    2");
  struct Case {
    const char* what;
    std::string log, starMatch;
    std::vector<BatchFailure> failed;
    std::string verdict;
  };
  const std::vector<Case> cases = {
      {"both kinds and the others' shape",
       kept + "\r\n" + faint + "\r\n" + length + "\r\n" + faint + "\r\n" + alongside + "\r\n" +
           steep + "\r\n",
       trail, refused,
       plate +
           ": centroid step 2 set aside 5 catalogue stars as no standards (2 trail ends too "
           "faint, 1 neighbour trail alongside, 1 trail too long or short, 1 trail too steep "
           "or shallow); the stars are trails of about 303 pixels at +30.0 degrees" +
           keep},
      {"one among blank and short lines, without a star match file",
       "\r\n" + alongside + "\r\n\r\n  short\r\n   ", "", refused,
       plate +
           ": centroid step 2 set aside 1 catalogue star as no standards (1 neighbour trail "
           "alongside)" +
           keep},
      {"another refusal, a trail along the rows",
       faint + "\r\n",
       StarMatch(" 150.00  3.50  179.90"),
       {{33, "C:\\CODE\\Gridfix1.exe m1.ast", "exit status 7", 7}},
       "plate reduction failed (exit status 7: Standards scatter far beyond their measurement "
       "errors!): centroid step 2 set aside 1 catalogue star as no standards (1 trail ends too "
       "faint); the stars are trails of about 150 pixels at -0.1 degrees" +
           keep},
      {"only trails off the others' shape", kept + "\r\n" + length + "\r\n" + steep + "\r\n", trail,
       refused, plate},
      {"a plate that failed otherwise",
       faint + "\r\n",
       trail,
       {{33, "C:\\CODE\\Gridfix1.exe m1.ast", "exit status 1", 1}},
       "plate reduction failed (exit status 1)"},
      {"another step",
       faint + "\r\n",
       trail,
       {{11, "C:\\CODE\\Spotwell.exe m1.shf", "exit status 3", 3}},
       "centroid step 1 failed (exit status 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(drive.root() / "obs" / "m1.shf");
    if (!c.starMatch.empty()) drive.Write("obs/m1.shf", c.starMatch);
    const timespec since = Since();
    drive.Write("obs/m1.ast.log", c.log);
    EXPECT_EQ(EvaluateChainRun("m1", c.failed, std::nullopt, since, secondRun).failures.front(),
              c.verdict);
    // Stopped after the plate reduction: the same.
    EXPECT_EQ(
        EvaluateStoppedChainRun("m1", c.failed, false, std::nullopt, since, "stopped", secondRun)
            .failures.front(),
        c.verdict);
    // The second run's log of an earlier run, or no second run.
    EXPECT_EQ(EvaluateChainRun("m1", c.failed, std::nullopt, Since(), secondRun).failures.front(),
              StepFailures(c.failed, "m1").front());
    EXPECT_EQ(EvaluateChainRun("m1", c.failed, std::nullopt, since).failures.front(),
              StepFailures(c.failed, "m1").front());
  }
}

// A line is this run's only when the image's MPC file and every report were
// written during the run and every report holds the record it gives.
TEST(ChainRunOutcome, ALineIsCollectedOnlyWhenEveryReportOfThisRunHoldsIt) {
  TempDrive drive;
  fs::create_directories(drive.root() / "CODE");
  const ExtractorCall call = Extractor("K", "H");
  const timespec since = Since();
  EXPECT_EQ(CollectedLines(call, since).problems,
            std::vector<std::string>{"C:\\obs\\m1.mpc cannot be read"});
  for (const std::string& mpc : {std::string(), std::string(146, ' ') + "\r\n"}) {
    drive.Write("obs/m1.mpc", mpc);
    EXPECT_EQ(CollectedLines(call, since).problems,
              std::vector<std::string>{"no MPC line came out of the plate reduction"});
  }
  drive.Write("obs/m1.mpc", kRecord + "\r\n");
  EXPECT_EQ(CollectedLines(call, since).problems,
            (std::vector<std::string>{"the extractor did not write mpc_local.mpc during this run",
                                      "the extractor did not write mpc_localx.mpc during this run",
                                      "the extractor did not write C:\\CODE\\mpc.mpc during this "
                                      "run"}));
  WriteReports(call);
  const Collection good = CollectedLines(call, since);
  EXPECT_TRUE(good.problems.empty());
  ASSERT_EQ(good.lines.size(), 1u);
  EXPECT_EQ(good.lines[0].size(), 80u);
  EXPECT_EQ(good.lines[0].substr(13, 1), "K");
  EXPECT_EQ(good.lines[0].substr(77, 3), "C51");

  // The same line an earlier run left, in reports written before this one.
  const timespec later = Since();
  EXPECT_EQ(CollectedLines(call, later).problems.front(),
            "C:\\obs\\m1.mpc was written before this run began");
  drive.Write("obs/m1.mpc", kRecord + "\r\n");
  EXPECT_EQ(CollectedLines(call, later).problems.size(), 3u);
  // Reports written during the run that hold another line for the object
  // (an earlier run's, or with another note).
  WriteReports(Extractor("-", "H"));
  EXPECT_EQ(CollectedLines(call, later).problems,
            (std::vector<std::string>{
                "the extractor left no line for      VLM0001 in mpc_local.mpc",
                "the extractor left no line for      VLM0001 in mpc_localx.mpc",
                "the extractor left no line for      VLM0001 in C:\\CODE\\mpc.mpc"}));
}

// Measured follows what reached the reports: a failed line beside a
// collected one is named, not made a failure of the image; an extractor
// that failed or never ran collected nothing.
TEST(ChainRunOutcome, TheVerdictFollowsWhatReachedTheReports) {
  TempDrive drive;
  fs::create_directories(drive.root() / "CODE");
  const ExtractorCall call = Extractor();
  const timespec since = Since();
  drive.Write("obs/m1.mpc", kRecord + "\r\n");
  WriteReports(call);
  const std::vector<BatchFailure> copyFailed = {
      {36, "copy m1.ast m1_old.ast", "Access is denied: C:\\obs\\m1_old.ast", 0}};
  const ChainRunOutcome measured = EvaluateChainRun("m1", copyFailed, call, since);
  EXPECT_TRUE(measured.measured());
  EXPECT_FALSE(measured.ok());
  EXPECT_EQ(measured.failures, std::vector<std::string>{"batch line 36 failed (Access is denied: "
                                                        "C:\\obs\\m1_old.ast)"});
  EXPECT_TRUE(EvaluateChainRun("m1", {}, call, since).ok());

  const std::vector<BatchFailure> extractorFailed = {
      {41, "C:\\CODE\\pellucor1.dll m1.mpc C:\\CODE\\mpc.mpc", "exit status 1", 1}};
  const ChainRunOutcome failed = EvaluateChainRun("m1", extractorFailed, call, since);
  EXPECT_FALSE(failed.measured());
  EXPECT_EQ(failed.failures, std::vector<std::string>{"extractor failed (exit status 1)"});
  EXPECT_EQ(EvaluateChainRun("m1", {}, std::nullopt, since).failures,
            std::vector<std::string>{"the extractor did not run"});

  // Kept in the status and read back as it was.
  const std::string status =
      FormatRunStatus(1, "batchrun: 1 failure in x.bat\n") + FormatChainOutcome(measured);
  const std::optional<ChainRunOutcome> read = ReadChainOutcome(status);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->failures, measured.failures);
  EXPECT_EQ(read->reportLines, measured.reportLines);
  EXPECT_FALSE(ReadChainOutcome(FormatRunStatus(143, StoppedRunReport(15))));
  EXPECT_EQ(ReadStoppedRun(FormatRunStatus(143, StoppedRunReport(15))),
            "the run was stopped by signal 15 before its end");
}

}  // namespace
