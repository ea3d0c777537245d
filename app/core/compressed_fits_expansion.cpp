#include "app/core/compressed_fits_expansion.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/core/compressed_fits_name.h"
#include "common/file_limits.h"
#include "common/printable_text.h"
#include "image/fits_file_units.h"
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

// Why the compressed file cannot be expanded whole: cut short, or holding
// no image at all (a file cut after its first header); nothing when it
// holds every byte its headers promise. A file that is no FITS file is left
// to the tool, which says what it makes of it.
std::optional<std::string> NotWholeReason(const std::string& path) {
  const image::FitsFileUnits units = image::ReadFitsFileUnits(path);
  const std::string shown = common::PrintableText(path);
  if (units.cutShort) {
    return shown + " is cut short: " + units.fault +
           " (a copy or a download that did not end?); copy it again whole";
  }
  if (!units.whole()) return std::nullopt;
  const bool data = std::any_of(units.units.begin(), units.units.end(),
                                [](const image::FitsFileUnit& unit) { return unit.dataSize > 0; });
  if (data) return std::nullopt;
  const bool one = units.units.size() == 1;
  return shown + " holds no image, only " +
         (one ? std::string("its primary header")
              : std::to_string(units.units.size()) + " headers") +
         " (cut short after " + (one ? "it" : "them") + "?); copy it again whole";
}

// What the system says of a write that failed with `error` (an errno
// value), after `written` bytes.
std::string WriteFailure(int error, std::uint64_t written) {
  const std::string after = std::to_string(written) + " bytes of it were written";
  switch (error) {
    case ENOSPC:
      return "the disk is full (" + after + ")";
    case EDQUOT:
      return "the disk quota is used up (" + after + ")";
    case EFBIG:
      return "it is larger than this process may write, its file size limit (" + after + ")";
    default:
      return std::string(std::strerror(error)) + " (" + after + ")";
  }
}

// Whether funpack, though it ended with status 0, said it failed.
bool SaysItFailed(const std::string& report) {
  return report.find("FITSIO status") != std::string::npos ||
         report.find("rror") != std::string::npos;
}

// funpack's output, written to a new file as it comes; the first failed
// write stops it.
class ExpansionWriter {
 public:
  explicit ExpansionWriter(const std::string& part)
      : file_(platform::OpenFile(part, "wbx")), error_(file_ ? 0 : errno) {}
  ~ExpansionWriter() { Close(); }
  ExpansionWriter(const ExpansionWriter&) = delete;
  ExpansionWriter& operator=(const ExpansionWriter&) = delete;

  bool Write(std::string_view bytes) {
    if (error_ != 0) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    written_ += bytes.size();
    return true;
  }
  // Flushes and closes the file; false when that fails.
  bool Close() {
    if (!file_) return error_ == 0;
    errno = 0;
    if ((std::fflush(file_) != 0 || std::fclose(file_) != 0) && error_ == 0) {
      error_ = errno != 0 ? errno : EIO;
    }
    file_ = nullptr;
    return error_ == 0;
  }
  int error() const { return error_; }
  std::uint64_t written() const { return written_; }

 private:
  std::FILE* file_;
  int error_;
  std::uint64_t written_ = 0;
};

// Runs funpack on `input`, its output into `part`. The reason it failed
// (with `outcome` ToolFailed or WriteFailed), or empty when it expanded the
// file.
std::string RunFunpack(const std::string& input, const std::string& part,
                       const std::string& expandedName, Outcome& outcome) {
  const std::string report = platform::TemporaryPathBeside(expandedName);
  ExpansionWriter writer(part);
  platform::ProcessRequest request;
  request.program = "funpack";
  // The file names go to no argument: funpack reads names in its own syntax,
  // in which "M31 (2).fits.fz" is a file "M31 " with a filter.
  request.arguments = {"-S", "-"};
  request.standardInput = input;
  request.receiveOutput = [&writer](std::string_view bytes) { return writer.Write(bytes); };
  request.standardError = report;
  // Killed with its caller: no expansion goes on for a run that ended.
  request.endWithCaller = true;
  std::string reason;
  outcome = Outcome::ToolFailed;
  try {
    const platform::ProcessResult result = platform::RunProcess(request);
    const std::string said = PrintableReport(platform::ReadWholeFile(report).value_or(""));
    if (!writer.Close()) {
      outcome = Outcome::WriteFailed;
      reason = "the expanded frame " + expandedName +
               " cannot be written: " + WriteFailure(writer.error(), writer.written()) +
               "; what was written of it is removed";
    } else if (!result.ok() || SaysItFailed(said)) {
      reason = said;
      if (reason.empty()) {
        reason = result.exited ? "funpack gave no reason"
                               : "funpack was ended by signal " + std::to_string(result.signal);
      }
    }
  } catch (const platform::ProcessError& error) {
    reason = error.what();
  }
  writer.Close();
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
  if (std::optional<std::string> notWhole = NotWholeReason(windowsPath)) {
    expansion.outcome = Outcome::NotWhole;
    expansion.reason = std::move(*notWhole);
    return expansion;
  }
  // What an expansion killed before its end left beside the frame goes
  // first; each run names its own.
  const std::string& expanded = expansion.expandedName;
  platform::RemoveInterruptedWrites(expanded);
  const std::string part = platform::TemporaryPathBeside(expanded);
  expansion.reason = RunFunpack(windowsPath, part, expanded, expansion.outcome);
  if (expansion.reason.empty()) {
    // funpack's word alone does not make the frame whole.
    const image::FitsFileUnits units = image::ReadFitsFileUnits(part);
    if (!units.whole()) expansion.reason = "its expansion is not whole: " + units.fault;
  }
  if (!expansion.reason.empty()) {
    platform::RemoveFile(part);
    return expansion;
  }
  if (platform::FileExists(expanded)) {
    if (image::SameUnitsButChecksums(part, expanded)) {
      // An earlier expansion of the same file, or the frame it was made
      // from: it stays as it is, so that a run reading it meanwhile reads
      // on undisturbed.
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
