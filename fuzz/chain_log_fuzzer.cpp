// What decides whether the headless chain reports an image as measured: the
// log of its batch run (part 1), whether the extractor ran (the first byte
// of part 2), the image's MPC observation file (the rest of part 2) and the
// reports (part 3, in all three). A run whose log reports a failed line is
// never success, an extractor that failed or never ran collected nothing,
// and a line said to be measured is always one that the reports hold.
#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "pipeline/batch_failure_report.h"
#include "pipeline/chain_run_outcome.h"
#include "pipeline/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 3);
  const bool extractorRan = parts[1].empty() || static_cast<unsigned char>(parts[1][0]) % 2 == 0;
  fuzz::WriteSandboxFile("obs/m1.mpc", parts[1].empty() ? "" : parts[1].substr(1));
  for (const char* report : {"obs/mpc_local.mpc", "obs/mpc_localx.mpc", "CODE/mpc.mpc"}) {
    fuzz::WriteSandboxFile(report, parts[2]);
  }
  const pipeline::ExtractorCall extractor{
      "C:\\obs\\",
      {"m1.mpc", "C:\\CODE\\mpc.mpc", "mpc_local.mpc", "568", "mpc_localx.mpc", "-", "x", "1"}};
  const std::vector<pipeline::BatchFailure> failed = pipeline::ReadFailureReport(parts[0]);
  // Every file counts as written during the run.
  const pipeline::ChainRunOutcome outcome = pipeline::EvaluateChainRun(
      "m1", failed, extractorRan ? std::optional(extractor) : std::nullopt, timespec{});
  if (outcome.ok() && !failed.empty()) std::abort();
  if (outcome.measured() && !extractorRan) std::abort();
  for (const pipeline::BatchFailure& failure : failed) {
    if (pipeline::StepOfLine(failure.text, "m1") == pipeline::ChainStep::Extractor &&
        outcome.measured()) {
      std::abort();
    }
  }
  const std::vector<std::string> report = pipeline::SplitLines(parts[2]);
  for (const std::string& line : outcome.reportLines) {
    if (std::find(report.begin(), report.end(), line) == report.end()) std::abort();
  }
  return 0;
}
