// Makes a folder read-only for as long as the object lives: no file can be
// created, renamed or removed in it. Its permissions are taken away; a
// process with the rights to ignore them (root) also finds the folder
// marked immutable. Restored on destruction.
#pragma once

#include <filesystem>

namespace velmora::testing {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // False when this system gives no way to keep this process from writing
  // there (the test should then be skipped).
  bool holds() const { return holds_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::perms previous_;
  bool immutable_ = false;
  bool holds_ = false;
};

}  // namespace velmora::testing
