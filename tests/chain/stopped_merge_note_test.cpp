// The extractor that completes reports a killed run left unequal says so on
// standard error, which reaches only the image's run log. The user learns it
// where they look: velmora-chain's lines for the image on its standard
// output, word for word as the extractor said it. A run with nothing to
// complete prints and keeps what it always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/report_journal.h"
#include "platform/process.h"
#include "tests/chain/chain_drive.h"

namespace fs = std::filesystem;
using velmora::testing::ChainDrive;

namespace {

constexpr const char* kReports[] = {"CODE/mpc.mpc", "night1/mpc_local.mpc",
                                    "night1/mpc_localx.mpc"};

// The lines of text that begin with start.
std::vector<std::string> LinesFrom(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  }
  return lines;
}

struct Outputs {
  int status = -1;
  std::string out, err;
};

// velmora-chain with its two output streams kept apart.
Outputs RunChainApart(const ChainDrive& chain, const std::vector<std::string>& arguments) {
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_CHAIN;
  request.arguments = arguments;
  request.workingFolder = "C:\\CODE";
  request.standardInput = "/dev/null";
  request.standardOutput = "C:\\chain.out";
  request.standardError = "C:\\chain.err";
  const velmora::platform::ProcessResult result = velmora::platform::RunProcess(request);
  return {result.exited ? result.exitCode : -1, chain.drive().Read("chain.out"),
          chain.drive().Read("chain.err")};
}

TEST(StoppedMergeNote, TheChainTellsTheExtractorsCompletionWithTheImageThatMadeIt) {
  ChainDrive chain;
  const std::vector<std::string> frames =
      chain.CopyNight(VELMORA_SAMPLE_NIGHT, "night1", {"night1_01", "night1_02"});
  ASSERT_EQ(chain.RunChain({"--plate-order", "2", frames.at(0)}).status, 0);
  // Left as an extractor killed after its first rename leaves them: the
  // collected report holds the first image's line, the folder's reports do
  // not, and the journal names what each gets.
  std::vector<velmora::pipeline::JournalEntry> entries;
  std::vector<std::string> before;
  for (const char* report : kReports) {
    const std::vector<std::string> lines =
        velmora::testing::ReportObservations(chain.drive().Read(report));
    ASSERT_EQ(lines.size(), 1u) << report;
    entries.push_back({(chain.drive().root() / report).string(), lines});
  }
  for (const char* report : {kReports[1], kReports[2]}) chain.drive().Write(report, "");
  chain.drive().Write(std::string("CODE/") + velmora::pipeline::kReportJournalName,
                      velmora::pipeline::FormatReportJournal(entries));

  const Outputs mended = RunChainApart(chain, {"--plate-order", "2", frames.at(1)});
  EXPECT_EQ(mended.status, 0) << mended.out << mended.err;
  const std::string said =
      "pellucor1: a run stopped while it wrote the reports left its lines out of "
      "C:\\night1\\mpc_local.mpc and C:\\night1\\mpc_localx.mpc: they are put in from its "
      "journal, so that the reports agree";
  const std::string log = chain.drive().Read("night1/night1_02.chain.log");
  EXPECT_EQ(LinesFrom(log, said), std::vector<std::string>{said}) << log;
  // In the image's lines, after its verdict and before the closing count.
  const size_t measured = mended.out.find("  measured: 1 MPC line in C:\\night1\\");
  const size_t note = mended.out.find("\n  " + said + "\n");
  ASSERT_NE(measured, std::string::npos) << mended.out;
  ASSERT_NE(note, std::string::npos) << mended.out;
  EXPECT_LT(measured, note) << mended.out;
  EXPECT_LT(note, mended.out.find("1 of 1 images measured\n")) << mended.out;
  EXPECT_EQ(mended.err.find("pellucor1"), std::string::npos) << mended.err;
  for (const char* report : kReports)
    EXPECT_EQ(velmora::testing::ReportObservations(chain.drive().Read(report)).size(), 2u)
        << report;

  // With nothing to complete, the image's lines hold no note.
  const Outputs plain = RunChainApart(chain, {"--plate-order", "2", frames.at(0)});
  EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.out.find("pellucor1"), std::string::npos) << plain.out;
  EXPECT_EQ(chain.drive().Read("night1/night1_01.chain.log").find("note: "), std::string::npos);
}

}  // namespace
