#include "fuzz/fuzz_input.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace velmora::fuzz {
namespace {

platform::ScriptedMessageService* messages = nullptr;

fs::path MakeSandbox() {
  std::string pattern = (fs::temp_directory_path() / "velmora_fuzz_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  fs::path root = fs::canonical(pattern);
  // Drive C: only: the current folder stays, so that the fuzzer's own
  // relative paths (corpus, artifacts) keep working.
  setenv("VELMORA_DRIVE_C", root.c_str(), 1);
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

platform::ScriptedMessageService& Messages() {
  Sandbox();
  return *messages;
}

void ClearMessages() { Messages().Clear(); }

}  // namespace velmora::fuzz
