#include "pipeline/batch_run_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "platform/win_file.h"
#include "platform/win_path.h"

namespace velmora::pipeline {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunsFolder = "runs\\";

std::string WithoutExtension(const std::string& file) {
  const size_t dot = file.find_last_of('.');
  const size_t slash = file.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    return file.substr(0, dot);
  }
  return file;
}

bool HasEnded(const fs::path& runFolder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(runFolder, ec)) {
    const fs::path& file = entry.path();
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".bat") continue;
    if (!fs::exists(fs::path(file).replace_extension(".status"), ec)) return false;
  }
  return true;
}

}  // namespace

std::string CreateBatchRunFolder(const std::string& programFolder) {
  // The program folder is where the programs are; a run never makes it.
  const std::string runs = programFolder + kRunsFolder;
  if (!platform::FolderExists(programFolder) || !platform::CreateFolder(runs)) return "";
  fs::path nativeRuns;
  try {
    nativeRuns = platform::ToNative(runs);
  } catch (const platform::PathError&) {
    return "";
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  static std::atomic<int> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        std::string(stamp) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // mkdir fails on a folder that is there: the folder is this run's alone.
    if (::mkdir((nativeRuns / name).c_str(), 0755) == 0) return runs + name + "\\";
    if (errno != EEXIST) return "";
  }
  return "";
}

void RemoveBatchRunFolder(const std::string& runFolder) {
  try {
    std::error_code ec;
    fs::remove_all(platform::ToNative(runFolder), ec);
  } catch (const platform::PathError&) {
  }
}

int RemoveEndedBatchRunFolders(const std::string& programFolder, std::chrono::hours maxAge) {
  fs::path runs;
  try {
    runs = platform::ToNative(programFolder + kRunsFolder);
  } catch (const platform::PathError&) {
    return 0;
  }
  std::error_code ec;
  const auto oldest = fs::file_time_type::clock::now() - maxAge;
  int removed = 0;
  for (const auto& entry : fs::directory_iterator(runs, ec)) {
    if (!entry.is_directory(ec)) continue;
    const auto written = fs::last_write_time(entry.path(), ec);
    if (ec || written > oldest || !HasEnded(entry.path())) continue;
    if (fs::remove_all(entry.path(), ec) > 0 && !ec) ++removed;
  }
  return removed;
}

std::string BatchLogPath(const std::string& batchFile) {
  return WithoutExtension(batchFile) + ".log";
}

std::string BatchStatusPath(const std::string& batchFile) {
  return WithoutExtension(batchFile) + ".status";
}

}  // namespace velmora::pipeline
