#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "common/fixed_field.h"
#include "reduction/bench/synthetic_plate.h"
#include "reduction/gridfix.h"
#include "temp_drive.h"
#include "tests/reduction/program_run.h"

using velmora::testing::RunProgram;
namespace syn = velmora::reduction::synthetic;
namespace fs = std::filesystem;

namespace {

const std::string kBlank(100, '\r');  // the keyboard answer file

syn::FieldSpec CameraField() {
  syn::FieldSpec spec;
  spec.standards = 80;
  spec.noise = 0.05;
  spec.outliers = 3;
  spec.objects = {{1000.25, 3000.75}, {2048, 2048}, {2048, 2048}};
  spec.objectNames = {"K24A01B", "camera", "chip"};
  return spec;
}

// RA and Dec (radians) of an MPC record's columns 33-56.
std::pair<double, double> RecordPosition(const std::string& r) {
  using velmora::common::ReadReal;
  const double ra = *ReadReal(r, 33, 34) + *ReadReal(r, 36, 37) / 60 + *ReadReal(r, 39, 44) / 3600;
  double dec = *ReadReal(r, 46, 47) + *ReadReal(r, 49, 50) / 60 + *ReadReal(r, 52, 56) / 3600;
  if (r[44] == '-') dec = -dec;
  return {ra * std::numbers::pi / 12, dec * std::numbers::pi / 180};
}

TEST(GridfixProgram, UnattendedRunCompletesAndItsNextGenerationReducesAgain) {
  velmora::testing::TempDrive drive;
  const syn::Field field = syn::MakeField(CameraField());
  drive.Write("img.ast", field.text);
  auto r = RunProgram(GRIDFIX2_PATH, {"img.ast"}, kBlank);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "STOP Processing complete\r\n");
  EXPECT_NE(r.out.find("Gridfix2             2013 Jul 09 version"), std::string::npos);
  EXPECT_NE(r.out.find("Auto-rejecting: "), std::string::npos);

  const std::string mpc = drive.Read("img.mpc");
  ASSERT_EQ(mpc.size(), 3 * 148u);
  EXPECT_EQ(mpc.substr(0, 15), "K24A01B       C");
  EXPECT_EQ(mpc.substr(146, 2), "\r\n");
  const std::string ast1 = drive.Read("img.ast1");
  EXPECT_NE(ast1.find("\r\nAxis          "), std::string::npos);
  EXPECT_NE(ast1.find("\r\nCenter        "), std::string::npos);
  EXPECT_NE(ast1.find("EXPOSURE      2024 03 05"), std::string::npos);

  const auto first = RecordPosition(mpc.substr(0, 146));
  const double truthMas = 180 * 3600e3 / std::numbers::pi *
                          velmora::reduction::GreatCircleDistance(
                              first.first, first.second, field.objects[0].ra, field.objects[0].dec);
  EXPECT_LT(truthMas, 200.0);

  // The next generation is valid input again: same object, same place.
  r = RunProgram(GRIDFIX2_PATH, {"img.ast1"}, kBlank);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(drive.root() / "img.ast2"));
  const auto again = RecordPosition(drive.Read("img.mpc").substr(0, 146));
  EXPECT_LT(velmora::reduction::GreatCircleDistance(first.first, first.second, again.first,
                                                    again.second) *
                206264.8,
            0.05);
}

// Frames much smaller than the 4096-pixel normalisation, and narrow strips:
// their terms are nearly alike over the few pixels the standards cover. The
// plate must still be solved and the object put where it is, from as few
// standards as each build checks its plate with.
TEST(GridfixProgram, SmallFramesAndNarrowStripsAreSolvedByEveryBuild) {
  struct Case {
    int order;
    double width, height;
    int standards;
  };
  for (const Case& c : {Case{3, 512, 512, 19}, Case{3, 256, 256, 20}, Case{3, 1024, 1024, 19},
                        Case{3, 1024, 1024, 20}, Case{2, 2048, 48, 20}, Case{2, 256, 256, 12},
                        Case{1, 2048, 48, 10}}) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE("Gridfix" + std::to_string(c.order) + " " + std::to_string(int(c.width)) + "x" +
                   std::to_string(int(c.height)) + ", " + std::to_string(c.standards) +
                   " standards, seed " + std::to_string(seed));
      velmora::testing::TempDrive drive;
      syn::FieldSpec spec;
      spec.width = c.width;
      spec.height = c.height;
      spec.standards = c.standards;
      spec.seed = seed;
      // Distortion the build's plate model can follow, in arcsec at the edge
      // of a 4096-pixel field.
      spec.plate.quadratic = c.order >= 2 ? 2 : 0;
      spec.plate.cubic = c.order == 3 ? 1 : 0;
      spec.objects = {{c.width * 0.4, c.height * 0.6}};
      spec.objectNames = {"     VLM0001"};
      const syn::Field field = syn::MakeField(spec);
      drive.Write("img.ast", field.text);
      const auto r = RunProgram(c.order == 1   ? GRIDFIX1_PATH
                                : c.order == 2 ? GRIDFIX2_PATH
                                               : GRIDFIX3_PATH,
                                {"img.ast"}, kBlank);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "STOP Processing complete\r\n");
      const std::string mpc = drive.Read("img.mpc");
      if (mpc.size() != 148u) {
        ADD_FAILURE() << r.out.substr(r.out.size() > 700 ? r.out.size() - 700 : 0);
        continue;
      }
      EXPECT_TRUE(fs::exists(drive.root() / "img.ast1"));
      const auto at = RecordPosition(mpc.substr(0, 146));
      const double errorMas = 180 * 3600e3 / std::numbers::pi *
                              velmora::reduction::GreatCircleDistance(
                                  at.first, at.second, field.objects[0].ra, field.objects[0].dec);
      // The file holds positions to 0.001 s and 0.01", pixels to 0.01.
      EXPECT_LT(errorMas, 30.0) << mpc;
    }
  }
}

// Standards within a few pixels of one line leave the terms nearly alike
// even in the fitting units: the inversion reports a poor inverse, and the
// program goes on with the fit, which holds along that band.
TEST(GridfixProgram, APoorInverseIsReportedAndTheFitKept) {
  velmora::testing::TempDrive drive;
  syn::PlateTruth plate;
  std::string text = syn::ExposureLine(2024, 3, 5, 1, 2, 3, 60) + "\r\n";
  const syn::Sky axis = syn::TruePosition(plate, 2048, 2048);
  text += syn::PositionLine("AXIS", axis.ra, axis.dec) + "\r\n";
  text += syn::PositionLine("CENTER", axis.ra, axis.dec) + "\r\n";
  for (int i = 0; i < 12; ++i) {
    syn::LineValues v;
    v.name = "0000000001" + std::to_string(10 + i);
    v.x = 200 + 300 * i;
    v.y = v.x + 10 * std::sin(1.7 * i);
    const syn::Sky sky = syn::TruePosition(plate, v.x, v.y);
    v.ra = sky.ra;
    v.dec = sky.dec;
    v.number = i + 1;
    text += syn::ResultLine(v) + "\r\n";
  }
  syn::LineValues object;
  object.name = "     VLM0001";
  object.catalogue = false;
  object.x = object.y = 1234.5;
  text += syn::ResultLine(object) + "\r\n";
  drive.Write("line.ast", text);
  const auto r = RunProgram(GRIDFIX2_PATH, {"line.ast"}, kBlank);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "STOP Processing complete\r\n");
  EXPECT_NE(r.out.find("\r\n ***MATINV: Poor inverse matrix found\r\n"), std::string::npos);
  const std::string mpc = drive.Read("line.mpc");
  ASSERT_EQ(mpc.size(), 148u) << r.out;
  EXPECT_TRUE(fs::exists(drive.root() / "line.ast1"));
  const syn::Sky truth = syn::TruePosition(plate, 1234.5, 1234.5);
  const auto at = RecordPosition(mpc);
  EXPECT_LT(
      velmora::reduction::GreatCircleDistance(at.first, at.second, truth.ra, truth.dec) * 206264.8,
      0.05)
      << mpc;
}

TEST(GridfixProgram, GoldenRecordAcrossMidnightAndMonthEnd) {
  velmora::testing::TempDrive drive;
  syn::FieldSpec spec;
  spec.standards = 30;
  spec.objects = {{2048, 2048}};  // the tangent point: RA 1 rad, Dec 0.3 rad
  spec.objectNames = {"K24A01B"};
  std::string text = syn::MakeField(spec).text;
  // Exposure from 23:59:50 on 31 January for 60 s: mid-exposure is
  // 00:00:20 on 1 February.
  const std::string exposure = syn::ExposureLine(2024, 1, 31, 23, 59, 50.0, 60);
  text.replace(0, text.find('\r'), exposure);
  drive.Write("img.ast", text);
  const auto r = RunProgram(GRIDFIX1_PATH, {"img.ast"}, kBlank);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string mpc = drive.Read("img.mpc");
  EXPECT_EQ(mpc.substr(0, 80),
            "K24A01B       C2024 02 01.00023103 49 10.987+17 11 19.44         15.0 R      568");
  EXPECT_EQ(mpc.substr(80, 12), " 0.020 0.020");  // the bias dominates a noise-free plate
  EXPECT_EQ(mpc.substr(126), " SNR: 0.025 B: 0.020\r\n");
  EXPECT_NE(r.out.find(mpc.substr(0, 126) + "\r\n"), std::string::npos);
}

// The report's date keeps the hundredths of the start second and the
// tenths of the exposure, as the catalogue list's EXPOSURE line gives them:
// 21:30:07.37 plus half of 60.5 s is 21:30:37.62, day 14.89626875.
TEST(GridfixProgram, TheReportsDateKeepsTheHundredthsOfTheStart) {
  velmora::testing::TempDrive drive;
  syn::FieldSpec spec;
  spec.standards = 30;
  spec.objects = {{2048, 2048}, {2048, 2048}, {2048, 2048}};
  spec.objectNames = {"K24A01B", "camera", "chip"};
  std::string text = syn::MakeField(spec).text;
  text.replace(0, text.find('\r'), "Exposure      2026-03-14 21:30:07.37  060.5");
  drive.Write("img.ast", text);
  ASSERT_EQ(RunProgram(GRIDFIX1_PATH, {"img.ast"}, kBlank).status, 0);
  EXPECT_EQ(drive.Read("img.mpc").substr(0, 32), "K24A01B       C2026 03 14.896269");
  // The next generation gives the same date.
  ASSERT_EQ(RunProgram(GRIDFIX1_PATH, {"img.ast1"}, kBlank).status, 0);
  EXPECT_EQ(drive.Read("img.mpc").substr(0, 32), "K24A01B       C2026 03 14.896269");
}

// The answer x ends the passes with the standards of the pass it answered:
// here the wrong standards the pass would have rejected stay, and the
// plate they bend is refused, named by the standard the others contradict.
TEST(GridfixProgram, AnswerXStopsAfterTheFirstQuestion) {
  velmora::testing::TempDrive drive;
  drive.Write("img.ast", syn::MakeField(CameraField()).text);
  const auto r = RunProgram(GRIDFIX3_PATH, {"img.ast"}, "x\r\n");
  std::size_t questions = 0;
  for (auto p = r.out.find("Number of stars left"); p != std::string::npos;
       p = r.out.find("Number of stars left", p + 1)) {
    ++questions;
  }
  EXPECT_EQ(questions, 1u);
  EXPECT_EQ(r.status, 8) << r.out;
  EXPECT_NE(r.out.find("\r\n ***PLATE: the answer x ended the passes before it could be set "
                       "aside\r\n\r\nA standard lies far off the plate of the others!\r\n"),
            std::string::npos)
      << r.out;
  // Without the answer, the passes reject the wrong standards.
  EXPECT_EQ(RunProgram(GRIDFIX3_PATH, {"img.ast"}, std::string(100, '\r')).status, 0);
}

TEST(GridfixProgram, IncompleteRunExitsNonZeroAndKeepsEarlierOutputs) {
  velmora::testing::TempDrive drive;
  syn::FieldSpec spec = CameraField();
  spec.standards = 9;  // too few for the cubic plate
  drive.Write("img.ast", syn::MakeField(spec).text);
  drive.Write("img.mpc", "previous mpc\r\n");
  drive.Write("img.ast1", "previous ast1\r\n");
  const auto r = RunProgram(GRIDFIX3_PATH, {"img.ast"}, kBlank);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "STOP Processing INCOMPLETE\r\n");
  EXPECT_NE(r.out.find("\r\nToo few standards to solve the plate!\r\n"), std::string::npos);
  // A good earlier result (another plate order) is not lost; the failing
  // status keeps it from passing for this run's.
  EXPECT_EQ(drive.Read("img.mpc"), "previous mpc\r\n");
  EXPECT_EQ(drive.Read("img.ast1"), "previous ast1\r\n");

  // An overflowed field: the line, then the error and its code.
  std::string text = syn::MakeField(CameraField()).text;
  const std::size_t at = text.find("K24A01B");
  text.replace(at + 52, 9, "*********");
  drive.Write("bad.ast", text);
  const auto bad = RunProgram(GRIDFIX1_PATH, {"bad.ast"}, kBlank);
  EXPECT_NE(bad.status, 0);
  const std::string badLine = velmora::common::TrimRight(text.substr(at, 147));
  EXPECT_NE(bad.out.find(badLine + "\r\n\r\nError reading input record\r\nError code =    1\r\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(drive.root() / "bad.mpc"));
}

// Every report line is dated from the EXPOSURE line. An input without one
// would give lines of the year 0, one of a year before 1800 (the MPC's
// first) no observation's date, and the middle of an exposure started at
// the last second of 9999 lies in the year 10000, which the report's
// columns cannot hold: each is refused, and no MPC file is written.
TEST(GridfixProgram, ALineWithoutAReportsYearIsNeverWritten) {
  struct Case {
    const char* name;
    const char* exposureLine;  // in place of the input's; nullptr: none
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no EXPOSURE line", nullptr,
       "The input img.ast has no EXPOSURE line: its program objects' report lines would carry no "
       "date (the year 0). Match the frame again, so that its star match file carries the "
       "frame's date and time"},
      {"the year 1", "EXPOSURE      0001 03 05 01 02 03.0  060.0",
       "The middle of the exposure falls in the year 1, outside the years 1800 to 9999 an MPC "
       "report holds"},
      {"the year 1799", "EXPOSURE      1799 12 31 12 00 00.0  060.0",
       "The middle of the exposure falls in the year 1799, outside the years 1800 to 9999 an MPC "
       "report holds"},
      {"past the year 9999", "EXPOSURE      9999 12 31 23 59 59.9  120.0",
       "The middle of the exposure falls in the year 10000, outside the years 1800 to 9999 an "
       "MPC report holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::testing::TempDrive drive;
    std::string text = syn::MakeField(CameraField()).text;
    const std::size_t at = text.find("EXPOSURE");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = text.find('\n', at) + 1;
    text.replace(at, end - at, c.exposureLine ? std::string(c.exposureLine) + "\r\n" : "");
    drive.Write("img.ast", text);
    const auto r = RunProgram(GRIDFIX1_PATH, {"img.ast"}, kBlank);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "STOP Processing INCOMPLETE\r\n");
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(drive.root() / "img.mpc"));
  }
  // The year 1800 is an MPC year.
  velmora::testing::TempDrive drive;
  std::string text = syn::MakeField(CameraField()).text;
  const std::size_t at = text.find("EXPOSURE");
  text.replace(at, 42, "EXPOSURE      1800 01 01 12 00 00.0  060.0");
  drive.Write("img.ast", text);
  const auto r = RunProgram(GRIDFIX1_PATH, {"img.ast"}, kBlank);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(drive.Read("img.mpc").substr(15, 17), "1800 01 01.500347");
}

TEST(GridfixProgram, MissingInputOrArgumentIsAnError) {
  velmora::testing::TempDrive drive;
  auto r = RunProgram(GRIDFIX1_PATH, {"none.ast"}, kBlank);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Input file not found: none.ast"), std::string::npos);
  EXPECT_FALSE(fs::exists(drive.root() / "none.ast"));
  EXPECT_FALSE(fs::exists(drive.root() / "none.mpc"));
  r = RunProgram(GRIDFIX1_PATH, {}, "");
  EXPECT_NE(r.status, 0);
  drive.Write("mpc", "not to be replaced");  // its MPC file would be itself
  r = RunProgram(GRIDFIX1_PATH, {"mpc"}, kBlank);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(drive.Read("mpc"), "not to be replaced");
  drive.Write("img.ast9", syn::MakeField(CameraField()).text);
  r = RunProgram(GRIDFIX1_PATH, {"img.ast9"}, kBlank);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "STOP Processing INCOMPLETE\r\n");
  // A name longer than the program takes is named with the limit, never cut
  // into the name of another file.
  const std::string longName = std::string(77, 'n') + ".ast";
  drive.Write(longName, syn::MakeField(CameraField()).text);
  r = RunProgram(GRIDFIX1_PATH, {longName}, kBlank);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("The input name " + longName + " is longer than the 80 characters"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(drive.root() / (std::string(77, 'n') + ".mpc")));
}

// A program object's line that names it but holds no measured place (cut
// short by a copy that did not end, or edited by hand) ends the run as any
// field it cannot read: its blank columns would place the object at the
// frame's corner and report it there. The earlier results are kept.
TEST(GridfixProgram, AProgramObjectWithoutItsPlaceIsNeverReported) {
  struct Case {
    const char* what;
    std::size_t keep;  // columns of the object's line kept
  };
  for (const Case& c :
       {Case{"its name only", 7}, Case{"cut before its y", 61}, Case{"cut within its x", 56}}) {
    SCOPED_TRACE(c.what);
    velmora::testing::TempDrive drive;
    std::string text = syn::MakeField(CameraField()).text;
    const std::size_t at = text.find("K24A01B");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = text.find("\r\n", at);
    text.replace(at, end - at, text.substr(at, c.keep));
    drive.Write("img.ast", text);
    drive.Write("img.mpc", "previous mpc\r\n");
    drive.Write("img.ast1", "previous ast1\r\n");
    for (const char* program : {GRIDFIX1_PATH, GRIDFIX3_PATH}) {
      const auto r = RunProgram(program, {"img.ast"}, kBlank);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_EQ(r.err, "STOP Processing INCOMPLETE\r\n");
      EXPECT_NE(r.out.find(text.substr(at, c.keep) +
                           "\r\n\r\nError reading input record\r\nError code =    1\r\n"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(drive.Read("img.mpc"), "previous mpc\r\n");
      EXPECT_EQ(drive.Read("img.ast1"), "previous ast1\r\n");
    }
  }
}

// An image whose own name holds ".ast" ("n.astro", beside the image "n")
// has its results under its own name, generation after generation: never
// in the other image's MPC file, and never under names its next step does
// not read.
TEST(GridfixProgram, AnImageNameHoldingAstKeepsItsResultsUnderItsOwnName) {
  velmora::testing::TempDrive drive;
  drive.Write("n.astro.ast", syn::MakeField(CameraField()).text);
  drive.Write("n.mpc", "the image n's mpc\r\n");
  auto r = RunProgram(GRIDFIX1_PATH, {"n.astro.ast"}, kBlank);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(drive.Read("n.mpc"), "the image n's mpc\r\n");
  EXPECT_EQ(drive.Read("n.astro.mpc").substr(0, 15), "K24A01B       C");
  EXPECT_FALSE(fs::exists(drive.root() / "n.asts"));
  r = RunProgram(GRIDFIX2_PATH, {"n.astro.ast1"}, kBlank);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(drive.root() / "n.astro.ast2"));
  EXPECT_EQ(drive.Read("n.mpc"), "the image n's mpc\r\n");
}

// A record an attacker wrote: its escape sequences reach the terminal as
// text, not as commands, wherever the program shows input text (the line it
// cannot read, the names of standards and objects).
TEST(GridfixProgram, InputTextIsShownWithItsControlBytesEscaped) {
  velmora::testing::TempDrive drive;
  syn::FieldSpec spec = CameraField();
  spec.objectNames = {"VLM0001", "camera", "chip"};
  std::string text = syn::MakeField(spec).text;
  const std::size_t star = text.find("000048213007");
  ASSERT_NE(star, std::string::npos);
  text.replace(star, 4, "\x1b[2J");
  drive.Write("img.ast", text);
  auto r = RunProgram(GRIDFIX2_PATH, {"img.ast"}, kBlank);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("\\x1B[2J48213007"), std::string::npos);

  // The line that cannot be read is shown the same way.
  text.replace(text.find("VLM0001") + 52, 9, "\x1b[31m***");
  drive.Write("bad.ast", text);
  r = RunProgram(GRIDFIX2_PATH, {"bad.ast"}, kBlank);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("\\x1B[31m***"), std::string::npos) << r.out;
}

// A program object's name becomes the designation of its MPC record: one
// that the MPC does not take (a control byte, a byte of UTF-8 or Latin-1,
// punctuation) ends the run with a message that names it, and no MPC file
// is written.
TEST(GridfixProgram, AProgramObjectNameNoReportCanCarryIsRefused) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"\x1b]0;pwn\x07obj", R"("\x1B]0;pwn\x07obj" holds the byte \x1B)"},
      {"\xc3\x96LM0001", R"("\xC3\x96LM0001" holds the byte \xC3)"},
      {"C/2023 A3", R"("C/2023 A3" holds '/')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    velmora::testing::TempDrive drive;
    syn::FieldSpec spec = CameraField();
    spec.objectNames = {c.name, "camera", "chip"};
    drive.Write("img.ast", syn::MakeField(spec).text);
    const auto r = RunProgram(GRIDFIX2_PATH, {"img.ast"}, kBlank);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    EXPECT_NE(
        r.out.find("The program object name " + c.shown + ", which an MPC report cannot carry"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "STOP Processing INCOMPLETE\r\n");
    EXPECT_FALSE(fs::exists(drive.root() / "img.mpc"));
  }
}

// Outputs the user made read-only are never replaced: the run says so and
// fails, and neither output is written.
TEST(GridfixProgram, ReadOnlyOutputsAreKeptAndTheRunFails) {
  for (const char* protectedName : {"img.mpc", "img.ast1"}) {
    SCOPED_TRACE(protectedName);
    velmora::testing::TempDrive drive;
    drive.Write("img.ast", syn::MakeField(CameraField()).text);
    const fs::path kept = drive.Write(protectedName, "the user's file\r\n");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read);
    const auto r = RunProgram(GRIDFIX2_PATH, {"img.ast"}, kBlank);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "STOP Processing INCOMPLETE\r\n");
    EXPECT_NE(r.out.find(std::string(protectedName) + " is read-only"), std::string::npos) << r.out;
    EXPECT_EQ(drive.Read(protectedName), "the user's file\r\n");
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::group_read);
    for (const char* other : {"img.mpc", "img.ast1"}) {
      if (std::string(other) != protectedName) {
        EXPECT_FALSE(fs::exists(drive.root() / other));
      }
    }
  }
}

}  // namespace
