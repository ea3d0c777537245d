// What decides whether the headless chain reports an image as measured: the
// log of its batch run (part 1), the run's exit status (the first byte of
// part 2), the image's MPC observation file (the rest of part 2) and the
// image folder's report (part 3). A run that failed, or whose log reports a
// failed line, is never success, and success always names the report lines
// it found in the report.
#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "pipeline/batch_failure_report.h"
#include "pipeline/chain_run_outcome.h"
#include "pipeline/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> parts = fuzz::SplitParts(fuzz::AsText(data, size), 3);
  const int status = parts[1].empty() ? 0 : static_cast<unsigned char>(parts[1][0]) % 4;
  fuzz::WriteSandboxFile("obs/m1.mpc", parts[1].empty() ? "" : parts[1].substr(1));
  fuzz::WriteSandboxFile("obs/mpc_local.mpc", parts[2]);
  pipeline::ChainBatchInput input;
  input.driveText = "C:";
  input.imageFolder = "C:\\obs\\";
  input.name = "m1";
  input.spotwellPath = "C:\\CODE\\Spotwell.exe";
  input.gridfixPath = "C:\\CODE\\Gridfix1.exe";
  input.startFolder = "C:\\CODE\\";
  const pipeline::ChainRunOutcome outcome = pipeline::EvaluateChainRun(input, status, parts[0]);
  const bool reported = !pipeline::ReadFailureReport(parts[0]).empty();
  if (outcome.ok() && (status != 0 || reported)) std::abort();
  if (outcome.ok() && outcome.reportLines.empty()) std::abort();
  const std::vector<std::string> report = pipeline::SplitLines(parts[2]);
  for (const std::string& line : outcome.reportLines) {
    if (std::find(report.begin(), report.end(), line) == report.end()) std::abort();
  }
  return 0;
}
