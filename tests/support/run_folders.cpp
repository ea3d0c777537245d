#include "run_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace velmora::testing {

RunFolders::RunFolders(const TempDrive& drive, const std::string& programFolder)
    : drive_(drive), programFolder_(programFolder) {}

RunFolders::Folder RunFolders::Next() {
  std::vector<std::string> made;
  const fs::path runs = drive_.root() / programFolder_ / "runs";
  if (fs::exists(runs)) {
    for (const auto& entry : fs::directory_iterator(runs)) {
      if (seen_.insert(entry.path().filename().string()).second) {
        made.push_back(entry.path().filename().string());
      }
    }
  }
  EXPECT_EQ(made.size(), 1u) << "run folders made since the last look";
  if (made.empty()) return {};
  const std::string below = programFolder_.empty() ? "" : programFolder_ + "\\";
  const std::string relative = programFolder_.empty() ? "" : programFolder_ + "/";
  return {"C:\\" + below + "runs\\" + made[0] + "\\", relative + "runs/" + made[0] + "/"};
}

bool RunFolders::None() const {
  const fs::path runs = drive_.root() / programFolder_ / "runs";
  return !fs::exists(runs) || fs::is_empty(runs);
}

}  // namespace velmora::testing
