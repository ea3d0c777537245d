#include "fuzz/fuzz_input.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace velmora::fuzz {
namespace {

platform::ScriptedMessageService* messages = nullptr;

// Memory, where a folder there can be made: the programs flush every file
// they replace to the disk, and a run of millions of inputs must not wait
// for it.
fs::path TemporaryBase() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

fs::path MakeSandbox() {
  std::string pattern = (TemporaryBase() / "velmora_fuzz_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  fs::path root = fs::canonical(pattern);
  // Drive C: only: the current folder stays, so that the fuzzer's own
  // relative paths (corpus, artifacts) keep working. No other letter but Z:
  // (the whole file system) is mapped.
  setenv("VELMORA_DRIVE_C", root.c_str(), 1);
  // One thread: the results are the same on any number, a run is short, and
  // fuzzing runs one process per core.
  setenv("VELMORA_THREADS", "1", 1);
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    if (letter != 'C') unsetenv((std::string("VELMORA_DRIVE_") + letter).c_str());
  }
  auto service = std::make_unique<platform::ScriptedMessageService>();
  messages = service.get();
  platform::InstallMessageService(std::move(service));
  static const fs::path removeAtExit = root;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(removeAtExit, ec);
  });
  return root;
}

}  // namespace

std::string AsText(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::string FirstLines(const std::string& text, std::size_t lines) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < lines && at != std::string::npos; ++k) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? text : text.substr(0, at);
}

std::vector<std::string> SplitParts(const std::string& text, std::size_t count) {
  std::vector<std::string> parts;
  const std::string separator = kPartSeparator;
  std::size_t start = 0;
  while (parts.size() + 1 < count) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) break;
    parts.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  parts.push_back(text.substr(std::min(start, text.size())));
  parts.resize(count);
  return parts;
}

const fs::path& Sandbox() {
  static const fs::path root = MakeSandbox();
  return root;
}

void WriteSandboxFile(const std::string& relative, const std::string& bytes) {
  const fs::path path = Sandbox() / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void RemoveSandboxFile(const std::string& relative) {
  std::error_code ec;
  fs::remove(Sandbox() / relative, ec);
}

platform::ScriptedMessageService& Messages() {
  Sandbox();
  return *messages;
}

void ClearMessages() { Messages().Clear(); }

}  // namespace velmora::fuzz
