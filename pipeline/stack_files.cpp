#include "stack_files.h"

#include "pipeline/work_file_lock.h"
#include "platform/message_service.h"
#include "platform/win_file.h"

namespace velmora::pipeline {

using platform::ShowMessage;

std::string StackReferenceName(const std::string& stackRefBytes) {
  std::string name = stackRefBytes.substr(0, stackRefBytes.find('\n'));
  if (name.size() > 254) name.resize(254);
  // A line end typed into the file is no part of the name.
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
  return name;
}

std::string StackTail(const std::string& stackCntBytes) {
  size_t start = 0;
  for (int line = 0; line < 8; ++line) {
    size_t end = stackCntBytes.find('\n', start);
    if (end == std::string::npos) return "";
    start = end + 1;
  }
  // The whole tail is kept, however long: cutting it would drop measures.
  return stackCntBytes.substr(start);
}

bool RebuildStackFiles(const std::string& imageFolder) {
  // A run of the stacked image reads them: they are rebuilt only while no
  // run holds its work files.
  const WorkFilesWriterLock lock(imageFolder, "stack");
  if (lock.busy()) {
    ShowMessage(lock.BusyText(imageFolder + "stack.ast"));
    return false;
  }
  const std::string refPath = imageFolder + "stack.ref";
  std::optional<std::string> ref = platform::ReadWholeFile(refPath);
  if (!ref) {
    ShowMessage(refPath + " not found");
    return false;
  }
  const std::string reference = StackReferenceName(*ref);
  const std::string cntPath = imageFolder + "stack.cnt";
  std::optional<std::string> stackCnt = platform::ReadWholeFile(cntPath);
  if (!stackCnt) {
    ShowMessage(cntPath + " not found");
    return false;
  }
  const std::string tail = StackTail(*stackCnt);
  // Both reference files are read before either output is replaced, so a
  // missing one leaves the stacked image's files as they were.
  std::string sources[2];
  const char* extensions[2] = {".ast", ".cnt"};
  for (int i = 0; i < 2; ++i) {
    const std::string source = reference + extensions[i];
    std::optional<std::string> bytes = platform::ReadWholeFile(source);
    if (!bytes) {
      ShowMessage("error read   " + source);
      return false;
    }
    sources[i] = std::move(*bytes);
  }
  for (int i = 0; i < 2; ++i) {
    const std::string target = imageFolder + "stack" + extensions[i];
    if (!platform::WriteFileAtomic(target, sources[i] + tail)) {
      ShowMessage("error to create  " + target);
      return false;
    }
  }
  return true;
}

}  // namespace velmora::pipeline
