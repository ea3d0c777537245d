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
                          velmora::reduction::grtcrc(first.first, first.second, field.objects[0].ra,
                                                     field.objects[0].dec);
  EXPECT_LT(truthMas, 200.0);

  // The next generation is valid input again: same object, same place.
  r = RunProgram(GRIDFIX2_PATH, {"img.ast1"}, kBlank);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(drive.root() / "img.ast2"));
  const auto again = RecordPosition(drive.Read("img.mpc").substr(0, 146));
  EXPECT_LT(
      velmora::reduction::grtcrc(first.first, first.second, again.first, again.second) * 206264.8,
      0.05);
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

TEST(GridfixProgram, AnswerXStopsAfterTheFirstQuestion) {
  velmora::testing::TempDrive drive;
  drive.Write("img.ast", syn::MakeField(CameraField()).text);
  const auto r = RunProgram(GRIDFIX3_PATH, {"img.ast"}, "x\r\n");
  EXPECT_EQ(r.status, 0);
  std::size_t questions = 0;
  for (auto p = r.out.find("Number of stars left"); p != std::string::npos;
       p = r.out.find("Number of stars left", p + 1)) {
    ++questions;
  }
  EXPECT_EQ(questions, 1u);
}

TEST(GridfixProgram, IncompleteRunExitsNonZeroAndLeavesThePreviousOutputs) {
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
}

}  // namespace
