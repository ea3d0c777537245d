// The run folders the program makes below a program folder of a test drive
// (each run of batch files gets one: "runs\<name>\"), taken one at a time as
// they appear.
#pragma once

#include <set>
#include <string>

#include "temp_drive.h"

namespace velmora::testing {

class RunFolders {
 public:
  // programFolder: below the drive's root, "" for the root itself.
  RunFolders(const TempDrive& drive, const std::string& programFolder);

  struct Folder {
    std::string windows;   // "C:\CODE\runs\...\"
    std::string relative;  // "CODE/runs/.../", for TempDrive::Read
  };
  // The one run folder made since the last call (a test failure when there
  // are none or several).
  Folder Next();
  // No run folder at all.
  bool None() const;

 private:
  const TempDrive& drive_;
  std::string programFolder_;
  std::set<std::string> seen_;
};

}  // namespace velmora::testing
