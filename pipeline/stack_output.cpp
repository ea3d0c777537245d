#include "pipeline/stack_output.h"

#include "pipeline/work_file_lock.h"
#include "platform/message_service.h"
#include "platform/win_file.h"

namespace velmora::pipeline {

std::optional<std::string> StackMatchFileText(const std::string& bytes) {
  // The first line is the reference's FITS name, replaced by the stack's.
  size_t at = bytes.find('\n');
  if (at == std::string::npos) return std::nullopt;
  ++at;
  std::string text = "stack.fit\r\n";
  for (int line = 0; line < 6; ++line) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    std::string piece = bytes.substr(at, end - at);
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    text += piece + "\r\n";
    at = end + 1;
  }
  return text;
}

bool WriteStackReferenceFile(const std::string& folder, const std::string& baseName) {
  const std::string path = folder + "stack.ref";
  // The stacked image's files are written only while no run holds them.
  const WorkFilesWriterLock lock(folder, "stack");
  if (lock.busy()) {
    platform::ShowMessage(lock.BusyText(path));
    return false;
  }
  if (!platform::WriteFileAtomic(path, folder + baseName)) {
    platform::ShowMessage("Create file error ..." + path);
    return false;
  }
  return true;
}

bool WriteStackMatchFile(const std::string& folder, const std::string& baseName) {
  const std::string referencePath = folder + baseName + ".shf";
  const std::optional<std::string> reference = platform::ReadWholeFile(referencePath);
  if (!reference) {
    platform::ShowMessage(referencePath + " not found");
    return false;
  }
  const std::string path = folder + "stack.shf";
  const WorkFilesWriterLock lock(folder, "stack");
  if (lock.busy()) {
    platform::ShowMessage(lock.BusyText(path));
    return false;
  }
  const std::optional<std::string> text = StackMatchFileText(*reference);
  if (!text) {
    // A star match file without its six header lines cannot describe the stack.
    platform::ShowMessage(referencePath + " has fewer than 7 lines");
    return false;
  }
  if (!platform::WriteFileAtomic(path, *text)) {
    platform::ShowMessage("error to create:  " + path);
    return false;
  }
  return true;
}

}  // namespace velmora::pipeline
