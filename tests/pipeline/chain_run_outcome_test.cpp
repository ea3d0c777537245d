#include "pipeline/chain_run_outcome.h"

#include <gtest/gtest.h>

#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::testing::TempDrive;

namespace {

ChainBatchInput Input() {
  ChainBatchInput input;
  input.driveText = "C:";
  input.imageFolder = "C:\\obs\\";
  input.name = "m1";
  input.spotwellPath = "C:\\CODE\\Spotwell.exe";
  input.gridfixPath = "C:\\CODE\\Gridfix2.exe";
  input.startFolder = "C:\\CODE\\";
  return input;
}

const std::string kRecord =
    "     VLM0001  C2026 03 14.89618110 12 31.194+12 33 40.52         15.0 R      568"
    " 0.024 0.030 Ast: 0.013 0.023 Obj: 0.000 0.000 SNR: 0.026 B: 0.020";

TEST(ChainRunOutcome, BatchLinesAreNamedByTheirStep) {
  const ChainBatchInput input = Input();
  struct Case {
    std::string text, step;
  };
  for (const Case& c : {Case{"C:\\CODE\\Spotwell.exe m1.shf", "centroid step 1"},
                        Case{"c:\\code\\SPOTWELL.EXE m1.cnt", "centroid step 2"},
                        Case{"C:\\CODE\\pellucor2.dll m1.ast", "line filter"},
                        Case{"C:\\CODE\\Gridfix2.exe m1.ast", "plate reduction"},
                        Case{"C:\\CODE\\pellucor1.dll m1.mpc C:\\CODE\\mpc.mpc", "extractor"},
                        Case{"copy m1.ast m1_old.ast", "batch line 7"}}) {
    EXPECT_EQ(ChainStepOfLine(7, c.text, input), c.step) << c.text;
  }
}

TEST(ChainRunOutcome, SaysWhichStepFailedOrThatNoMpcLineCameOut) {
  TempDrive drive;
  const ChainBatchInput input = Input();
  const std::string log =
      "output\nbatchrun: 2 failures in C:\\CODE\\m1.bat\n"
      "batchrun: line 11 (exit status 1): C:\\CODE\\Spotwell.exe m1.shf\n"
      "batchrun: line 36 (The file cannot be copied: C:\\obs\\m1.ast): copy m1.ast m1_old.ast\n";
  EXPECT_EQ(EvaluateChainRun(input, 1, log).failures,
            (std::vector<std::string>{
                "centroid step 1 failed (exit status 1)",
                "batch line 36 failed (The file cannot be copied: C:\\obs\\m1.ast)"}));
  EXPECT_EQ(EvaluateChainRun(input, 2, "output\n").failures,
            std::vector<std::string>{"the batch run failed (exit status 2)"});

  // Every step succeeded, yet the reduction gave no measure.
  for (const std::string& mpc : {std::string(), std::string(146, ' ') + "\r\n"}) {
    drive.Write("obs/m1.mpc", mpc);
    EXPECT_EQ(EvaluateChainRun(input, 0, "").failures,
              std::vector<std::string>{"no MPC line came out of the plate reduction"});
  }
  drive.Write("obs/m1.mpc", kRecord + "\r\n");
  EXPECT_EQ(
      EvaluateChainRun(input, 0, "").failures,
      std::vector<std::string>{"the extractor left no line for      VLM0001 in mpc_local.mpc"});
  const std::string reported = kRecord.substr(0, 80);
  drive.Write("obs/mpc_local.mpc", "another line\r\n" + reported + "\r\n");
  const ChainRunOutcome good = EvaluateChainRun(input, 0, "");
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.reportLines, std::vector<std::string>{reported});
}

}  // namespace
