#include "app/core/compressed_fits_expansion.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>

#include "app/core/compressed_fits_name.h"
#include "common/file_limits.h"
#include "common/printable_text.h"
#include "platform/process.h"
#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::app {
namespace {

using Outcome = CompressedFitsExpansion::Outcome;

// What a program printed, as a message shows any text (every byte outside
// printable ASCII as "\xHH"); at most a few lines are kept.
std::string PrintableReport(const std::string& output) {
  std::string text;
  int lines = 0;
  std::size_t at = 0;
  while (at < output.size() && lines < 8) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() && text.empty()) continue;
    if (lines > 0) text += '\n';
    text += common::PrintableText(line);
    ++lines;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Whether two FITS files hold the same content. The expansion tool stamps
// the time into its CHECKSUM and DATASUM cards, so those cards (80 bytes,
// each at a multiple of 80 like every card) are not compared.
bool SameFitsContent(const std::string& a, const std::string& b) {
  const auto sizeA = platform::FileSize(a), sizeB = platform::FileSize(b);
  if (!sizeA || !sizeB || *sizeA != *sizeB) return false;
  std::ifstream first = platform::OpenInput(a), second = platform::OpenInput(b);
  if (!first || !second) return false;
  std::string x(80, '\0'), y(80, '\0');
  while (first.read(x.data(), 80) && second.read(y.data(), 80)) {
    if (x == y) continue;
    const bool stamped = (x.rfind("CHECKSUM=", 0) == 0 && y.rfind("CHECKSUM=", 0) == 0) ||
                         (x.rfind("DATASUM =", 0) == 0 && y.rfind("DATASUM =", 0) == 0);
    if (!stamped) return false;
  }
  // A last piece shorter than a card compares whole.
  const std::streamsize left = first.gcount();
  if (left > 0) {
    second.read(y.data(), left);
    if (second.gcount() != left || x.compare(0, left, y, 0, left) != 0) return false;
  }
  return true;
}

// Runs funpack on `input`, its output into `part`; empty when it expanded
// the file, else its reason.
std::string RunFunpack(const std::string& input, const std::string& part,
                       const std::string& expandedName) {
  const std::string report = platform::TemporaryPathBeside(expandedName);
  platform::ProcessRequest request;
  request.program = "funpack";
  // The file names go to no argument: funpack reads names in its own syntax,
  // in which "M31 (2).fits.fz" is a file "M31 " with a filter.
  request.arguments = {"-S", "-"};
  request.standardInput = input;
  request.standardOutput = part;
  request.standardError = report;
  // Killed with its caller: no expansion goes on for a run that ended.
  request.endWithCaller = true;
  std::string reason;
  try {
    const platform::ProcessResult result = platform::RunProcess(request);
    if (!result.ok() || !platform::FileExists(part)) {
      reason = PrintableReport(platform::ReadWholeFile(report).value_or(""));
      if (reason.empty()) {
        reason = result.exited ? "funpack gave no reason"
                               : "funpack was ended by signal " + std::to_string(result.signal);
      }
    }
  } catch (const platform::ProcessError& error) {
    reason = error.what();
  }
  platform::RemoveFile(report);
  return reason;
}

}  // namespace

CompressedFitsExpansion ExpandCompressedFits(
    const std::string& windowsPath,
    const std::function<bool(const std::string& question)>& replaceDiffering) {
  CompressedFitsExpansion expansion;
  expansion.expandedName = ExpandedFitsName(windowsPath);
  try {
    platform::ResolveProgram("funpack");
  } catch (const platform::ProcessError&) {
    expansion.outcome = Outcome::NoTool;
    return expansion;
  }
  // Only a file is handed to the tool, which would wait for ever on a FIFO
  // and read a device to no end.
  if (std::FILE* file = platform::OpenFile(windowsPath, "rb", common::kFrameFileLimit)) {
    std::fclose(file);
  } else if (const auto refusal =
                 platform::InputRefusal(windowsPath, errno, common::kFrameFileLimit, "a frame")) {
    expansion.outcome = Outcome::NotAFile;
    expansion.reason = *refusal;
    return expansion;
  }
  // What an expansion killed before its end left beside the frame goes
  // first; the tool refuses to write over a file, so each run names its own.
  const std::string& expanded = expansion.expandedName;
  platform::RemoveInterruptedWrites(expanded);
  const std::string part = platform::TemporaryPathBeside(expanded);
  expansion.reason = RunFunpack(windowsPath, part, expanded);
  if (!expansion.reason.empty()) {
    platform::RemoveFile(part);
    expansion.outcome = Outcome::ToolFailed;
    return expansion;
  }
  if (platform::FileExists(expanded)) {
    if (SameFitsContent(part, expanded)) {
      // An earlier expansion of the same file: it stays as it is, so that a
      // run reading it meanwhile reads on undisturbed.
      platform::RemoveFile(part);
      expansion.outcome = Outcome::Expanded;
      return expansion;
    }
    if (!replaceDiffering(expanded + " already exists and differs from " + windowsPath +
                          "\n\nReplace it with the expanded file ?")) {
      platform::RemoveFile(part);
      expansion.outcome = Outcome::KeptDiffering;
      return expansion;
    }
  }
  if (!platform::RenameFile(part, expanded)) {
    platform::RemoveFile(part);
    expansion.outcome = Outcome::CannotRename;
    return expansion;
  }
  expansion.outcome = Outcome::Expanded;
  return expansion;
}

}  // namespace velmora::app
