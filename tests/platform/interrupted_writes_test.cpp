// The temporary files a killed write leaves beside its target, removed by
// the next writer of that target, and only those.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/win_file.h"
#include "temp_drive.h"

using namespace velmora::platform;

namespace {

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(InterruptedWrites, LeftoversOfEndedProcessesAreRemovedAndNothingElse) {
  velmora::testing::TempDrive drive;
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(::getpid());
  // A name so long that the temporary name cuts it to the file system's limit.
  const std::string long_name = std::string(250, 'n') + ".cnt";
  const std::string cut = long_name.substr(0, kFileNameLimit - (".tmp" + dead + "_7").size());
  drive.Write("obs/seeing.test", "old");
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {"seeing.test.tmp" + dead + "_0", true},
      {"SEEING.TEST.tmp" + dead + "_12", true},  // names match without regard to case
      {cut + ".tmp" + dead + "_7", true},
      {"seeing.test.tmp" + alive + "_3", false},  // a write going on now
      {"seeing.test.tmp" + dead, false},          // not a temporary file's name
      {"seeing.test.tmpx_1", false},
      {"seeing.tmp" + dead + "_0", false},  // another target's
      {"seeing.test.old.tmp" + dead + "_0", false},
  };
  for (const auto& f : files) drive.Write("obs/" + f.name, "partial");
  EXPECT_EQ(RemoveInterruptedWrites("C:\\obs\\seeing.test"), 2);
  EXPECT_EQ(RemoveInterruptedWrites("C:\\obs\\" + long_name), 1);
  for (const auto& f : files) EXPECT_EQ(FileExists("C:\\obs\\" + f.name), !f.removed) << f.name;
  EXPECT_EQ(drive.Read("obs/seeing.test"), "old");
  // A folder that is not there has nothing to remove.
  EXPECT_EQ(RemoveInterruptedWrites("C:\\nowhere\\seeing.test"), 0);
}

}  // namespace
