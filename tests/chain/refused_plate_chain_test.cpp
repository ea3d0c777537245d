// A frame whose plate Gridfix refuses, through the whole chain: the verdict
// names why, no report line comes out and no report is written; the same
// frame with a plate order its standards can check is measured.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// 14 catalogue stars on the frame: enough for the linear plate, too few for
// the cubic one to be checked. Before, the cubic plate went to the reports
// as "Processing complete".
TEST(ChainRefusedPlate, TheVerdictNamesWhyThePlateWasRefused) {
  ChainDrive chain;
  const std::string frame = chain.CopyNight(VELMORA_FEW_STANDARDS_NIGHT, "few").at(0);
  const auto refused = chain.RunChain({"--plate-order", "3", frame});
  EXPECT_EQ(refused.status, 1) << refused.output;
  const std::string reason =
      "plate reduction failed (exit status 5: Too few standards to check the plate!)";
  EXPECT_TRUE(Has(refused.output, "  FAILED: " + reason + "\n")) << refused.output;
  EXPECT_TRUE(Has(refused.output, "0 of 1 images measured; failed:\n  " + frame + ": " + reason))
      << refused.output;
  EXPECT_FALSE(Has(refused.output, "MPC lines of this run")) << refused.output;
  const std::string log = chain.drive().Read("few/few_01.chain.log");
  EXPECT_TRUE(Has(log, " standards for 10 unknowns per axis: ")) << log;
  EXPECT_TRUE(Has(log, " to spare; checking the plate's 9 terms takes 19 standards at least\r\n"))
      << log;
  EXPECT_TRUE(Has(log, "\r\nToo few standards to check the plate!\r\n")) << log;
  EXPECT_TRUE(Has(log, "STOP Processing INCOMPLETE")) << log;
  for (const char* file :
       {"few/few_01.mpc", "few/mpc_local.mpc", "few/mpc_localx.mpc", "CODE/mpc.mpc"}) {
    EXPECT_FALSE(fs::exists(chain.drive().root() / file)) << file;
  }

  const auto measured = chain.RunChain({"--plate-order", "1", frame});
  EXPECT_EQ(measured.status, 0) << measured.output;
  EXPECT_TRUE(Has(measured.output, "  measured: 1 MPC line in C:\\few\\mpc_local.mpc\n"))
      << measured.output;
  EXPECT_TRUE(Has(measured.output, "\nMPC lines of this run:\n     VLM0002 tC2026 03 12.965625"))
      << measured.output;
}

}  // namespace
