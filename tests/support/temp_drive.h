// A throw-away C: drive for one test: a fresh temporary folder that
// VELMORA_DRIVE_C points at while the test runs, and the current folder
// moved into it. Everything is removed and restored afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::testing {

class TempDrive {
 public:
  TempDrive();
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Writes bytes to a native file below the root (folders made as needed).
  std::filesystem::path Write(const std::string& relative, const std::string& bytes) const;
  // Reads a native file below the root; empty when missing.
  std::string Read(const std::string& relative) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path previousFolder_;
  std::string previousDriveC_;
  bool hadDriveC_ = false;
};

}  // namespace velmora::testing
