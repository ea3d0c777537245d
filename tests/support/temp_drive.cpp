#include "temp_drive.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace velmora::testing {

TempDrive::TempDrive() {
  std::string pattern = (fs::temp_directory_path() / "velmora_test_XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern);
  if (const char* value = std::getenv("VELMORA_DRIVE_C")) {
    hadDriveC_ = true;
    previousDriveC_ = value;
  }
  setenv("VELMORA_DRIVE_C", root_.c_str(), 1);
  previousFolder_ = fs::current_path();
  fs::current_path(root_);
}

TempDrive::~TempDrive() {
  std::error_code ec;
  fs::current_path(previousFolder_, ec);
  if (hadDriveC_) {
    setenv("VELMORA_DRIVE_C", previousDriveC_.c_str(), 1);
  } else {
    unsetenv("VELMORA_DRIVE_C");
  }
  fs::remove_all(root_, ec);
}

fs::path TempDrive::Write(const std::string& relative, const std::string& bytes) const {
  fs::path path = root_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return path;
}

std::string TempDrive::Read(const std::string& relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace velmora::testing
