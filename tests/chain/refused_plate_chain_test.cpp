// A frame whose plate Gridfix refuses, through the whole chain: the verdict
// names why (and the star trails Spotwell set aside as no standards), no
// report line comes out and no report is written; the same frame with a
// plate order its standards can check is measured.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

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

// How many lines of a Spotwell log carry a reject text (from column 13).
int Rejected(const std::string& log, const std::string& reject) {
  int count = 0;
  for (size_t at = 0; (at = log.find(reject, at)) != std::string::npos; at += reject.size()) {
    if (at == 12 || (at > 12 && log[at - 13] == '\n')) ++count;
  }
  return count;
}

// 300 stars trailed by 300 pixels: on the second frame Spotwell's second
// run sets aside so many trails for their ends that the cubic plate has
// too few standards to be checked. The verdict says how many, why, that
// the stars are trails and what keeps them (before, it named only the
// plate's refusal).
TEST(ChainRefusedPlate, TrailsSetAsideAsNoStandardsAreNamedWithThePlate) {
  ChainDrive chain;
  const std::string frame =
      chain.CopyNight(VELMORA_TRAILS_300_NIGHT, "trails", {"trails300_02"}).at(0);
  const auto refused = chain.RunChain({"--plate-order", "3", frame});
  EXPECT_EQ(refused.status, 1) << refused.output;
  const std::string log = chain.drive().Read("trails/trails300_02.ast.log");
  const std::pair<const char*, const char*> rejections[] = {
      {"  reject - trail ends too faint", "trail ends too faint"},
      {"  reject - neighbour trail alongside", "neighbour trail alongside"},
      {"  reject - trail too long or short", "trail too long or short"},
      {"  reject - trail too wide or narrow", "trail too wide or narrow"},
      {"  reject - trail too steep or shallow", "trail too steep or shallow"}};
  int total = 0;
  std::string reasons;
  for (const auto& [reject, reason] : rejections) {
    const int count = Rejected(log, reject);
    if (count == 0) continue;
    total += count;
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
  }
  ASSERT_GT(Rejected(log, rejections[0].first), 0) << log;
  ASSERT_GT(Rejected(log, rejections[1].first), 0) << log;
  const std::string reason =
      "plate reduction failed (exit status 5: Too few standards to check the plate!): centroid "
      "step 2 set aside " +
      std::to_string(total) + " catalogue stars as no standards (" + reasons +
      "); the stars are trails of about 303 pixels at +30.0 degrees: shorter trails (a shorter "
      "exposure, or tracking nearer the sidereal rate) keep more of them as standards";
  EXPECT_TRUE(Has(refused.output, "  FAILED: " + reason + "\n")) << refused.output;
  EXPECT_TRUE(Has(refused.output, "0 of 1 images measured; failed:\n  " + frame + ": " + reason))
      << refused.output;
  EXPECT_FALSE(fs::exists(chain.drive().root() / "trails" / "mpc_local.mpc"));
}

}  // namespace
