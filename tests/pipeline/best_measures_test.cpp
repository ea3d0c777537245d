#include "pipeline/best_measures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "pause_hook_run.h"
#include "platform/process.h"
#include "restricted_child.h"
#include "special_files.h"
#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::testing::TempDrive;

namespace {

// One 146-column record as the plate reduction writes it.
std::string Record(const std::string& name, const std::string& day, const char* totalRa,
                   const char* totalDec) {
  char record[200];
  std::snprintf(record, sizeof record,
                "%-12s  C2023 05 %-9s12 30 00.123-05 20 30.45         17.5 R      568%6s%6s"
                " Ast: 0.100 0.100 Obj: 0.200 0.200 SNR: 0.050 B: 0.020",
                name.c_str(), day.c_str(), totalRa, totalDec);
  return record;
}

std::string File(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record + "\r\n";
  return bytes;
}

TEST(BestMeasures, RecordLayoutOfTheFixture) {
  std::string record = Record("K19A12B", "12.880943", " 0.300", " 0.400");
  ASSERT_EQ(record.size(), 146u);
  EXPECT_EQ(record.substr(14, 1), "C");
  EXPECT_EQ(record.substr(77, 3), "568");
  EXPECT_DOUBLE_EQ(*TotalUncertainty(record), 0.5);
  EXPECT_FALSE(TotalUncertainty(Record("a", "12.5", "******", " 0.400")).has_value());
}

TEST(BestMeasures, KeepsTheSmallestTotalOfEachObjectInFirstSeenOrder) {
  std::vector<std::string> records = {
      Record("obj1", "12.880943", " 0.900", " 0.900"),
      Record("obj2", "12.880943", " 0.300", " 0.300"),
      Record("obj1", "12.880943", " 0.300", " 0.400"),
      Record("obj1", "12.880943", " 0.100", " 0.800"),  // worse in quadrature
      Record("obj2", "12.880943", "******", " 0.100"),  // overflowed: never best
      std::string(146, ' '),                            // blank name: skipped
  };
  std::optional<RecordError> error;
  std::vector<std::string> best = SelectBestMeasures(File(records), error);
  ASSERT_FALSE(error);
  EXPECT_EQ(best, (std::vector<std::string>{records[2], records[1]}));

  // An object measured only with overflowed fields keeps that measure.
  best = SelectBestMeasures(File({records[4]}), error);
  EXPECT_EQ(best, std::vector<std::string>{records[4]});
  EXPECT_TRUE(SelectBestMeasures("", error).empty());
}

TEST(BestMeasures, PlateAxisAndChipCentreAreNoObservations) {
  std::vector<std::string> records = {Record("camera", "12.880943", " 0.023", " 0.023"),
                                      Record("chip", "12.880943", " 0.023", " 0.023"),
                                      Record("VLM0001", "12.880943", " 0.100", " 0.100")};
  std::optional<RecordError> error;
  EXPECT_EQ(SelectBestMeasures(File(records), error), std::vector<std::string>{records[2]});
}

TEST(BestMeasures, TruncatedRecordIsAnErrorWithItsLine) {
  std::string bytes = File({Record("obj1", "12.5", " 0.1", " 0.1")}) + "obj2  C2023 05 12.5\r\n";
  std::optional<RecordError> error;
  EXPECT_TRUE(SelectBestMeasures(bytes, error).empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 2);
}

TEST(BestMeasures, ReportRecordPutsNoteCodeAndPrecision) {
  std::string record = Record("K19A12B", "12.880943", " 0.300", " 0.400");
  struct Case {
    ReportOptions options;
    std::string positions;  // columns 33-56
    char note;
    std::string code;
  };
  // The reduction's placeholder code 568 never survives: the observer's
  // code is always put in.
  for (const Case& c : {Case{{"130", '-', true}, "12 30 00.123-05 20 30.45", ' ', "130"},
                        Case{{"A12", 'K', true}, "12 30 00.123-05 20 30.45", 'K', "A12"},
                        Case{{"C51", '-', false}, "12 30 00.12 -05 20 30.5 ", ' ', "C51"}}) {
    std::string line = ReportRecord(record, c.options, false);
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(line.substr(32, 24), c.positions);
    EXPECT_EQ(line[13], c.note);
    EXPECT_EQ(line.substr(77, 3), c.code);
    std::string full = ReportRecord(record, c.options, true);
    EXPECT_EQ(full.substr(0, 80), line);
    EXPECT_EQ(full.substr(80), record.substr(80));
  }
}

TEST(BestMeasures, StandardPrecisionRoundsWithCarry) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"12 30 00.123-05 20 30.45", "12 30 00.12 -05 20 30.5 "},
                        Case{"12 30 00.125+05 20 30.44", "12 30 00.13 +05 20 30.4 "},
                        Case{"12 59 59.996+05 59 59.96", "13 00 00.00 +06 00 00.0 "},
                        Case{"23 59 59.999-89 59 59.99", "00 00 00.00 -90 00 00.0 "},
                        Case{"************+05 20 30.45", "*********** +05 20 30.5 "}}) {
    std::string record = Record("obj", "12.5", " 0.1", " 0.1");
    record.replace(32, 24, c.in);
    RoundToStandardPrecision(record);
    EXPECT_EQ(record.substr(32, 24), c.out) << c.in;
  }
}

TEST(BestMeasures, MergeReplacesTheSameObservationAndAppendsOthers) {
  std::string header = "COD 568\r\n";
  std::string a1 = Record("obj1", "12.880943", " 0.3", " 0.4").substr(0, 80);
  std::string a2 = Record("obj1", "12.880943", " 0.1", " 0.1").substr(0, 80);
  a2[13] = 'K';
  std::string b = Record("obj1", "13.100000", " 0.3", " 0.4").substr(0, 80);
  std::string merged = MergeReport(header + a1 + "\r\n", {a2, b});
  EXPECT_EQ(merged, header + a2 + "\r\n" + b + "\r\n");
  EXPECT_EQ(MergeReport(merged, {a2, b}), merged);  // a re-run adds nothing
  EXPECT_EQ(MergeReport("", {b}), b + "\r\n");
}

TEST(BestMeasures, ExtractorsRunningAtOnceLoseNoLines) {
  TempDrive drive;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      std::string record = Record("obj" + std::to_string(i), "12.5", " 0.1", " 0.1");
      EXPECT_TRUE(MergeIntoReportFile("C:\\mpc.mpc", {record.substr(0, 80)}));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::string report = drive.Read("mpc.mpc");
  EXPECT_EQ(report.size(), 8u * 82u);
}

#ifdef VELMORA_PELLUCOR1
// pellucor1 on C:\obs\m1.mpc into the work, local and local-x reports.
velmora::platform::ProcessRequest ExtractM1() {
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_PELLUCOR1;
  request.arguments = {
      "m1.mpc", "C:\\work\\mpc.mpc", "mpc_local.mpc", "568", "mpc_localx.mpc", "-", "H", "1"};
  request.workingFolder = "C:\\obs\\";
  return request;
}

TEST(Pellucor1Program, LeavesTheBestMeasuresInTheThreeReports) {
  TempDrive drive;
  std::string best = Record("K19A12B", "12.880943", " 0.300", " 0.400");
  drive.Write("obs/m1.mpc", File({Record("K19A12B", "12.880943", " 0.900", " 0.900"), best}));
  drive.Write("work/mpc.mpc", "COD 568\r\n");
  velmora::platform::ProcessRequest request = ExtractM1();
  request.standardOutput = "C:\\out.txt";
  ASSERT_TRUE(velmora::platform::RunProcess(request).ok());
  EXPECT_EQ(drive.Read("work/mpc.mpc"), "COD 568\r\n" + best.substr(0, 80) + "\r\n");
  EXPECT_EQ(drive.Read("obs/mpc_local.mpc"), best.substr(0, 80) + "\r\n");
  EXPECT_EQ(drive.Read("obs/mpc_localx.mpc"), best + "\r\n");
}

TEST(Pellucor1Program, BadArgumentsOrInputWriteNothing) {
  TempDrive drive;
  drive.Write("obs/short.mpc", "K19A12B       C2023 05 12.8\r\n");
  const std::vector<std::string> base = {
      "m1.mpc", "mpc.mpc", "mpc_local.mpc", "568", "mpc_localx.mpc", "-", "x", "x"};
  std::vector<std::vector<std::string>> cases = {{"m1.mpc"}, base, base, base};
  cases[2][0] = "short.mpc";
  cases[3][6] = "high";
  for (const auto& arguments : cases) {
    velmora::platform::ProcessRequest request;
    request.program = VELMORA_PELLUCOR1;
    request.arguments = arguments;
    request.workingFolder = "C:\\obs\\";
    request.standardError = "C:\\err.txt";
    EXPECT_EQ(velmora::platform::RunProcess(request).exitCode, 1);
    EXPECT_NE(drive.Read("err.txt"), "");
  }
  EXPECT_EQ(drive.Read("obs/mpc_local.mpc"), "");
  EXPECT_EQ(drive.Read("obs/mpc.mpc"), "");
}
// The reduction writes the placeholder code 568 into every record: the
// reports carry the observer's code instead, and without a valid one
// nothing is written at all.
TEST(Pellucor1Program, ReportsCarryTheObserversCodeAndAnInvalidOneWritesNothing) {
  TempDrive drive;
  const std::string record = Record("K19A12B", "12.880943", " 0.300", " 0.400");
  ASSERT_EQ(record.substr(77, 3), "568");
  drive.Write("obs/m1.mpc", File({record}));
  drive.Write("work/mpc.mpc", "");
  velmora::platform::ProcessRequest request = ExtractM1();
  request.arguments[3] = "130";
  request.standardError = "C:\\err.txt";
  ASSERT_TRUE(velmora::platform::RunProcess(request).ok()) << drive.Read("err.txt");
  const std::string local = drive.Read("obs/mpc_local.mpc");
  const std::string localX = drive.Read("obs/mpc_localx.mpc");
  const std::string collected = drive.Read("work/mpc.mpc");
  EXPECT_EQ(local.substr(77, 3), "130");
  EXPECT_EQ(localX.substr(77, 3), "130");
  EXPECT_EQ(collected.substr(77, 3), "130");
  for (const char* code : {"xxx", "13", "", "0130", "c51", "5A8"}) {
    SCOPED_TRACE(code);
    request.arguments[3] = code;
    EXPECT_EQ(velmora::platform::RunProcess(request).exitCode, 1);
    EXPECT_NE(drive.Read("err.txt").find("is not an MPC observatory code"), std::string::npos);
    EXPECT_EQ(drive.Read("obs/mpc_local.mpc"), local);
    EXPECT_EQ(drive.Read("obs/mpc_localx.mpc"), localX);
    EXPECT_EQ(drive.Read("work/mpc.mpc"), collected);
  }
}

// The three reports take an image's lines together or not at all: when the
// last cannot be written, the two written before get their bytes back.
TEST(Pellucor1Program, AReportThatCannotBeWrittenLeavesEveryReportAsItWas) {
  TempDrive drive;
  drive.Write("obs/m1.mpc", File({Record("K19A12B", "12.880943", " 0.300", " 0.400")}));
  const std::string earlier = "COD 568\r\n" + Record("K19A01B", "11.5", " 0.3", " 0.3") + "\r\n";
  drive.Write("work/mpc.mpc", earlier);
  drive.Write("obs/mpc_local.mpc", earlier);
  // A folder where the file should be: it can be read as empty, not written.
  std::filesystem::create_directories(drive.root() / "obs" / "mpc_localx.mpc");
  velmora::platform::ProcessRequest request = ExtractM1();
  request.standardError = "C:\\err.txt";
  EXPECT_EQ(velmora::platform::RunProcess(request).exitCode, 1);
  EXPECT_NE(drive.Read("err.txt").find("mpc_localx.mpc is not written: it is a folder, not a file; "
                                       "nothing written, the file is kept as it is"),
            std::string::npos)
      << drive.Read("err.txt");
  EXPECT_EQ(drive.Read("work/mpc.mpc"), earlier);
  EXPECT_EQ(drive.Read("obs/mpc_local.mpc"), earlier);
}

// When a report cannot be written and one written before it cannot get its
// earlier bytes back either (a full disk), the failure says so and names it,
// instead of saying that every report was kept.
TEST(BestMeasures, ARollBackThatFailsIsNamedNotCalledKept) {
  TempDrive drive;
  const std::string record = Record("K19A12B", "12.880943", " 0.300", " 0.400");
  // The first report: an over-long earlier line of the same observation,
  // which the record replaces by a much shorter one.
  const std::string first = record + std::string(800, ' ') + "\r\n";
  drive.Write("a/mpc.mpc", first);
  drive.Write("b/mpc_local.mpc", "COD 568\r\n");
  std::string third;
  for (int day = 1; day <= 8; ++day) {
    third +=
        Record("K19A0" + std::to_string(day) + "B", "11.5", " 0.3", " 0.3").substr(0, 80) + "\r\n";
  }
  drive.Write("c/mpc_localx.mpc", third);
  // Files of at most 720 bytes: the first and second are written, the third
  // grows past it, and the first's earlier bytes do not fit again.
  const auto named = velmora::testing::RunWithFileSizeLimit(720, [&] {
    const std::optional<std::string> failure =
        MergeIntoReportFiles({{"C:\\a\\mpc.mpc", {record.substr(0, 80)}},
                              {"C:\\b\\mpc_local.mpc", {record.substr(0, 80)}},
                              {"C:\\c\\mpc_localx.mpc", {record}}});
    return failure && failure->rfind(
                          "error writing C:\\c\\mpc_localx.mpc: File too large; it is kept as it "
                          "is, but putting back the earlier bytes failed for C:\\a\\mpc.mpc (File "
                          "too large): this image's lines are there and not in the other reports",
                          0) == 0;
  });
  EXPECT_EQ(named, std::optional<bool>(true));
  EXPECT_EQ(drive.Read("a/mpc.mpc"), record.substr(0, 80) + "\r\n");
  EXPECT_EQ(drive.Read("b/mpc_local.mpc"), "COD 568\r\n");
  EXPECT_EQ(drive.Read("c/mpc_localx.mpc"), third);
}

// An MPC observation file left over from an earlier run must never be
// collected as this run's: it is older than the image's ".ast" file that
// this run reduced, or than the batch run that started the extractor.
TEST(Pellucor1Program, AnEarlierRunsResultIsNotCollected) {
  namespace fs = std::filesystem;
  TempDrive drive;
  const std::string record = Record("K19A12B", "12.880943", " 0.300", " 0.400");
  const fs::path mpc = drive.Write("obs/m1.mpc", File({record}));
  const fs::path ast = drive.Write("obs/m1.ast", "measures\r\n");
  velmora::platform::ProcessRequest request = ExtractM1();
  request.standardError = "C:\\err.txt";
  drive.Write("work/mpc.mpc", "");
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* what;
    fs::file_time_type mpcTime;
    const char* started;  // the batch run's start, or nothing
    const char* message;
  };
  for (const Case& c :
       {Case{"older than its .ast", now - std::chrono::minutes(5), nullptr,
             "pellucor1: m1.mpc is older than m1.ast: not this run's result; nothing collected\n"},
        Case{"written before the batch run", now, "4102444800.000000000",
             "pellucor1: m1.mpc was written before this batch run began: not this run's "
             "result; nothing collected\n"}}) {
    SCOPED_TRACE(c.what);
    fs::last_write_time(ast, now - std::chrono::minutes(1));
    fs::last_write_time(mpc, c.mpcTime);
    if (c.started) setenv("VELMORA_BATCH_STARTED", c.started, 1);
    const int status = velmora::platform::RunProcess(request).exitCode;
    unsetenv("VELMORA_BATCH_STARTED");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(drive.Read("err.txt"), c.message);
    EXPECT_EQ(drive.Read("work/mpc.mpc"), "");
    EXPECT_FALSE(fs::exists(drive.root() / "obs" / "mpc_local.mpc"));
  }
  // Written after both: this run's.
  fs::last_write_time(mpc, now);
  setenv("VELMORA_BATCH_STARTED", "1000000000.000000000", 1);
  const bool ok = velmora::platform::RunProcess(request).ok();
  unsetenv("VELMORA_BATCH_STARTED");
  EXPECT_TRUE(ok) << drive.Read("err.txt");
  EXPECT_EQ(drive.Read("obs/mpc_local.mpc"), record.substr(0, 80) + "\r\n");
}
// The reports keep one line per object and time: a record of an object
// at the time another image's MPC file in the folder gives it (that
// file beside its .ast, as the plate reduction leaves it) would put this
// image's line in place of that one's, and a record dated before 1800 is
// no observation's, and so is one whose date or position holds no number
// where a report line needs one, or that is no CCD observation (the reports
// know their lines by the C of column 15). Each is refused before any report
// is written. The reports' own files, another object or another time, and
// the stacked image (dated as its reference frame by its making) are no
// clash.
TEST(Pellucor1Program, ARecordAnotherImageDatesAlikeOrOneWithoutADateIsNotCollected) {
  const std::string record = Record("K19A12B", "12.880943", " 0.300", " 0.400");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // in C:\obs
    std::string input;                                       // m1.mpc
    const char* refusal;                                     // nothing: collected
  };
  const std::vector<Case> cases = {
      {"another image's file gives the object that time",
       {{"m0.mpc", File({Record("K19A12B", "12.880943", " 0.500", " 0.500")})},
        {"m0.ast", "measures\r\n"}},
       File({record}),
       "pellucor1: m1.mpc gives K19A12B the report time 2023 05 12.880943 that m0.mpc of the "
       "image m0 gives it: the reports keep one line per object and time, so the line of one "
       "would replace the other's. A frame whose header states no date and start time takes "
       "those of its catalogue star list (a list copied from another frame's dates it as that "
       "frame): give it its own with Edit Image Date/Time and Save, or correct the frame dated "
       "wrongly; nothing collected\n"},
      {"another object at that time",
       {{"m0.mpc", File({Record("K19A12C", "12.880943", " 0.500", " 0.500")})},
        {"m0.ast", "measures\r\n"}},
       File({record}),
       nullptr},
      {"the object at another time",
       {{"m0.mpc", File({Record("K19A12B", "12.884943", " 0.500", " 0.500")})},
        {"m0.ast", "measures\r\n"}},
       File({record}),
       nullptr},
      {"a file without its .ast",
       {{"copy.mpc", File({Record("K19A12B", "12.880943", " 0.500", " 0.500")})}},
       File({record}),
       nullptr},
      {"the stacked image",
       {{"stack.mpc", File({Record("K19A12B", "12.880943", " 0.500", " 0.500")})},
        {"stack.ast", "measures\r\n"}},
       File({record}),
       nullptr},
      {"a record of the year 0",
       {},
       File({Record("K19A12B", "12.880943", " 0.300", " 0.400")
                 .replace(15, 17, "   0 00 00.000000")}),
       "pellucor1: m1.mpc line 1: dated '   0 00 00.000000', before 1800, the first year of an "
       "MPC report: no observation's date; nothing written\n"},
      {"a right ascension edited by hand",
       {},
       File({Record("K19A12B", "12.880943", " 0.300", " 0.400").replace(35, 1, "x")}),
       "pellucor1: m1.mpc line 1: right ascension '12 x0 00.123' is no number: no report line "
       "can carry it; nothing written\n"},
      {"an overflowed declination",
       {},
       File({Record("K19A12B", "12.880943", " 0.300", " 0.400").replace(44, 12, 12, '*')}),
       "pellucor1: m1.mpc line 1: declination '************' is no number: no report line can "
       "carry it; nothing written\n"},
      {"a declination without its sign",
       {},
       File({Record("K19A12B", "12.880943", " 0.300", " 0.400").replace(44, 1, " ")}),
       "pellucor1: m1.mpc line 1: declination ' 05 20 30.45' is no number: no report line can "
       "carry it; nothing written\n"},
      {"a day shifted by a column",
       {},
       File({Record("K19A12B", "12.880943", " 0.300", " 0.400").replace(22, 10, "12.880943 ")}),
       "pellucor1: m1.mpc line 1: date '2023 0512.880943 ' is no number: no report line can "
       "carry it; nothing written\n"},
      {"no C in column 15",
       {},
       File({Record("K19A12B", "12.880943", " 0.300", " 0.400").replace(13, 2, "C ")}),
       "pellucor1: m1.mpc line 1: column 15 holds ' ', not the C of a CCD observation; nothing "
       "written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive drive;
    for (const auto& [name, bytes] : c.files) drive.Write("obs/" + name, bytes);
    drive.Write("obs/m1.mpc", c.input);
    drive.Write("work/mpc.mpc", "");
    velmora::platform::ProcessRequest request = ExtractM1();
    request.standardError = "C:\\err.txt";
    const int status = velmora::platform::RunProcess(request).exitCode;
    if (c.refusal == nullptr) {
      EXPECT_EQ(status, 0) << drive.Read("err.txt");
      EXPECT_EQ(drive.Read("obs/mpc_local.mpc"), record.substr(0, 80) + "\r\n");
      continue;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(drive.Read("err.txt"), c.refusal);
    EXPECT_EQ(drive.Read("work/mpc.mpc"), "");
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "obs" / "mpc_local.mpc"));
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "obs" / "mpc_localx.mpc"));
  }
}

// A report that exists but cannot be read holds observations a rewrite
// would lose: the extractor stops with a message and every report is kept
// byte for byte, whichever of the three it is.
TEST(Pellucor1Program, AnUnreadableReportStopsTheRunAndIsKept) {
  namespace fs = std::filesystem;
  const std::string record = Record("K19A12B", "12.880943", " 0.300", " 0.400");
  const std::string earlier = "COD 568\r\n" + Record("K19A01B", "11.5", " 0.3", " 0.3") + "\r\n";
  for (const char* unreadable : {"work/mpc.mpc", "obs/mpc_local.mpc", "obs/mpc_localx.mpc"}) {
    SCOPED_TRACE(unreadable);
    TempDrive drive;
    drive.Write("obs/m1.mpc", File({record}));
    const std::vector<std::string> reports = {"work/mpc.mpc", "obs/mpc_local.mpc",
                                              "obs/mpc_localx.mpc"};
    for (const std::string& report : reports) drive.Write(report, earlier);
    fs::permissions(drive.root() / unreadable, fs::perms::none);
    velmora::platform::ProcessRequest request = ExtractM1();
    request.standardError = "C:\\err.txt";
    request.standardOutput = "C:\\out.txt";
    const std::optional<bool> ran = velmora::testing::RunBoundByFilePermissions(
        [&] { return velmora::platform::RunProcess(request).exitCode == 1; });
    fs::permissions(drive.root() / unreadable, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(ran.has_value());
    EXPECT_TRUE(*ran);
    EXPECT_NE(drive.Read("err.txt").find("cannot be read; nothing written, the file is kept"),
              std::string::npos)
        << drive.Read("err.txt");
    for (const std::string& report : reports) EXPECT_EQ(drive.Read(report), earlier) << report;
  }
  // The merge itself, as another caller would use it, refuses it as well.
  TempDrive drive;
  drive.Write("mpc.mpc", earlier);
  fs::permissions(drive.root() / "mpc.mpc", fs::perms::none);
  const std::optional<bool> refused = velmora::testing::RunBoundByFilePermissions([&] {
    return !ReadReportFile("C:\\mpc.mpc") && !MergeIntoReportFile("C:\\mpc.mpc", {record});
  });
  fs::permissions(drive.root() / "mpc.mpc", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(refused, std::optional<bool>(true));
  EXPECT_EQ(drive.Read("mpc.mpc"), earlier);
  EXPECT_EQ(ReadReportFile("C:\\missing.mpc"), std::optional<std::string>(""));
}

// Something that is no file under a report's name (a FIFO, a folder, a
// device, a socket) is named as such, without waiting for a FIFO's other
// end, and every report is kept as it was.
TEST(Pellucor1Program, NoFileUnderAReportsNameIsNamedAndTheReportsAreKept) {
  const std::string record = Record("K19A12B", "12.880943", " 0.300", " 0.400");
  const std::string earlier = "COD 568\r\n" + Record("K19A01B", "11.5", " 0.3", " 0.3") + "\r\n";
  const std::pair<std::string, std::string> reports[] = {{"work/mpc.mpc", "C:\\work\\mpc.mpc"},
                                                         {"obs/mpc_local.mpc", "mpc_local.mpc"},
                                                         {"obs/mpc_localx.mpc", "mpc_localx.mpc"}};
  for (const auto& [taken, shown] : reports) {
    for (const velmora::testing::SpecialFile& special : velmora::testing::SpecialFiles()) {
      SCOPED_TRACE(taken + ": " + special.kind);
      TempDrive drive;
      drive.Write("obs/m1.mpc", File({record}));
      for (const auto& [report, name] : reports) {
        if (report != taken) drive.Write(report, earlier);
      }
      const std::filesystem::path path = drive.root() / taken;
      std::filesystem::create_directories(path.parent_path());
      special.make(path);
      const std::filesystem::file_type made = std::filesystem::symlink_status(path).type();
      velmora::platform::ProcessRequest request = ExtractM1();
      request.standardError = "C:\\err.txt";
      request.standardOutput = "C:\\out.txt";
      EXPECT_EQ(velmora::platform::RunProcess(request).exitCode, 1);
      EXPECT_EQ(drive.Read("err.txt"), "pellucor1: " + shown + " is not written: " + special.why +
                                           "; nothing written, the file is kept as it is and so "
                                           "are the other reports\n");
      for (const auto& [report, name] : reports) {
        if (report != taken) EXPECT_EQ(drive.Read(report), earlier) << report;
      }
      EXPECT_EQ(std::filesystem::symlink_status(path).type(), made);
    }
  }
}
#endif

}  // namespace

#ifdef VELMORA_PELLUCOR1
namespace {

namespace fs = std::filesystem;

// The reports of C:\obs (and C:\work\mpc.mpc) as they lie now.
struct Reports {
  std::string collected, local, localX;
  bool operator==(const Reports&) const = default;
};
Reports ReadReports(const TempDrive& drive) {
  return {drive.Read("work/mpc.mpc"), drive.Read("obs/mpc_local.mpc"),
          drive.Read("obs/mpc_localx.mpc")};
}

// The observations of each report, as 80 columns: equal when the reports
// agree.
bool ReportsAgree(const Reports& reports) {
  const auto observations = [](const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 80 && line[14] == 'C') lines.push_back(line.substr(0, 80));
    }
    return lines;
  };
  return observations(reports.collected) == observations(reports.local) &&
         observations(reports.local) == observations(reports.localX);
}

// Names in the report folders left by a write that did not end: temporary
// files and journals.
std::vector<std::string> Leftovers(const TempDrive& drive) {
  std::vector<std::string> names;
  for (const char* folder : {"work", "obs"}) {
    for (const auto& entry : fs::directory_iterator(drive.root() / folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp") != std::string::npos || name.find("journal") != std::string::npos) {
        names.push_back(std::string(folder) + "/" + name);
      }
    }
  }
  return names;
}

// Two images of C:\obs, each with its object, and reports that hold an
// earlier night's line.
void PrepareFolder(const TempDrive& drive) {
  drive.Write("obs/m1.mpc", File({Record("K19A12B", "12.880943", " 0.300", " 0.400")}));
  drive.Write("obs/m2.mpc", File({Record("K19A13C", "12.884943", " 0.200", " 0.300")}));
  const std::string earlier = Record("K19A01B", "11.5", " 0.3", " 0.3");
  drive.Write("work/mpc.mpc", "COD 568\r\n" + earlier.substr(0, 80) + "\r\n");
  drive.Write("obs/mpc_local.mpc", earlier.substr(0, 80) + "\r\n");
  drive.Write("obs/mpc_localx.mpc", earlier + "\r\n");
}

// pellucor1 on an image of C:\obs, its messages in C:\err.txt: its exit status.
int Extract(const std::string& image) {
  velmora::platform::ProcessRequest request = ExtractM1();
  request.arguments[0] = image;
  request.standardError = "C:\\err.txt";
  return velmora::platform::RunProcess(request).exitCode;
}

// pellucor1 on C:\obs\m1.mpc, started with the environment added; its process.
pid_t StartExtractM1(const TempDrive& drive, const std::vector<std::string>& environment) {
  const velmora::platform::ProcessRequest request = ExtractM1();
  std::vector<std::string> texts = {VELMORA_PELLUCOR1};
  texts.insert(texts.end(), request.arguments.begin(), request.arguments.end());
  const std::string folder = (drive.root() / "obs").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

// The three reports take an image's lines together, whatever moment between
// pellucor1's renames a kill comes at. A stop it can hold off (SIGTERM) waits
// until every report holds them; one it cannot (SIGKILL) is mended by the
// next run of any image in the folder, which completes the reports from what
// the killed run noted and says so. No temporary file of the killed run
// stays.
TEST(Pellucor1Kills, TheReportsAgreeAfterAKillAtEveryMomentBetweenTheRenames) {
  // The reports after clean runs: of both images, and of the second alone.
  Reports both, secondAlone;
  {
    TempDrive drive;
    PrepareFolder(drive);
    ASSERT_EQ(Extract("m2.mpc"), 0) << drive.Read("err.txt");
    secondAlone = ReadReports(drive);
  }
  {
    TempDrive drive;
    PrepareFolder(drive);
    ASSERT_EQ(Extract("m1.mpc"), 0) << drive.Read("err.txt");
    ASSERT_EQ(Extract("m2.mpc"), 0) << drive.Read("err.txt");
    both = ReadReports(drive);
  }
  ASSERT_NE(both, secondAlone);
  for (const int signal : {SIGKILL, SIGTERM}) {
    int moments = 0;
    bool disagreed = false;
    for (int at = 1;; ++at) {
      SCOPED_TRACE("signal " + std::to_string(signal) + " before call " + std::to_string(at));
      TempDrive drive;
      PrepareFolder(drive);
      const velmora::testing::PauseHook hook(VELMORA_PAUSE_HOOK, drive.root() / "paused");
      const pid_t pid = StartExtractM1(drive, hook.Environment(at));
      ASSERT_GT(pid, 0);
      int status = 0;
      bool ended = false;
      const std::optional<pid_t> paused = hook.WaitPaused([&] {
        ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
        return !ended;
      });
      if (!paused) {
        // Past its last rename: the run went through.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        break;
      }
      ++moments;
      ::kill(pid, signal);
      hook.Release();
      if (!ended) ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      const Reports killed = ReadReports(drive);
      if (signal == SIGTERM) {
        // Held off until the reports agree and the run is done with them.
        EXPECT_TRUE(ReportsAgree(killed));
        EXPECT_EQ(Leftovers(drive), std::vector<std::string>{});
      }
      disagreed = disagreed || !ReportsAgree(killed);
      // What the killed run noted but some report lacks is put in.
      const bool lacking =
          signal == SIGKILL && at > 1 &&
          !(ReportsAgree(killed) && killed.local.find("K19A12B") != std::string::npos);
      // The next run, of the other image of the folder.
      EXPECT_EQ(Extract("m2.mpc"), 0) << drive.Read("err.txt");
      const Reports next = ReadReports(drive);
      EXPECT_TRUE(next == both || next == secondAlone);
      // Once the killed run has noted its lines, they are its result; a stop
      // held off lets it note them.
      if (at > 1 || signal == SIGTERM) {
        EXPECT_TRUE(next == both);
      }
      EXPECT_EQ(drive.Read("err.txt").find(
                    "pellucor1: a run stopped while it wrote the reports left its lines out of "
                    "C:\\") != std::string::npos,
                lacking)
          << drive.Read("err.txt");
      EXPECT_EQ(Leftovers(drive), std::vector<std::string>{});
    }
    // The journal's rename, the three reports' and the journal's removal.
    EXPECT_GE(moments, 5);
    // A kill -9 between two reports' renames did leave them unequal.
    if (signal == SIGKILL) {
      EXPECT_TRUE(disagreed);
    }
  }
}
#endif
