// The temporary files a killed write leaves beside its target, removed by
// the next writer of that target, and only those.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

// Every writer that replaces a file through a temporary one (a rewrite, an
// append, a copy: the FITS writer, the reports, the batch files ...) first
// removes what killed writes of that file left, so that none stays for good:
// only temporary files of the file's own name whose writer is known to have
// ended. The temporary file of a writer at work is kept, whether its process
// runs here or it holds its lock from elsewhere (another container), and so
// are other files' and every other name.
TEST(InterruptedWrites, EveryWriterOfAFileRemovesWhatKilledWritesOfItLeft) {
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(::getpid());
  struct Writer {
    const char* what;
    std::function<bool()> write;
  };
  const Writer writers[] = {
      {"rewrite", [] { return WriteFileAtomic("C:\\obs\\m1.fit", "new"); }},
      {"append", [] { return AppendToFile("C:\\obs\\m1.fit", "more"); }},
      {"copy", [] { return CopyFile("C:\\obs\\source.fit", "C:\\obs\\m1.fit"); }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.what);
    velmora::testing::TempDrive drive;
    drive.Write("obs/m1.fit", "old");
    drive.Write("obs/source.fit", "copied");
    const std::string killed = "m1.fit.tmp" + dead + "_0";
    const std::string running = "m1.fit.tmp" + alive + "_5";
    const std::string heldElsewhere = "m1.fit.tmp" + dead + "_1";
    const std::string others[] = {"m2.fit.tmp" + dead + "_0", "m1.fit.tmp" + dead,
                                  "m1.fit.tmp" + dead + "_notes"};
    drive.Write("obs/" + killed, std::string(1 << 20, 'p'));  // a frame cut short
    drive.Write("obs/" + running, "partial");
    drive.Write("obs/" + heldElsewhere, "partial");
    for (const std::string& name : others) drive.Write("obs/" + name, "kept");
    // A link of a temporary file's name is nobody's temporary file.
    std::filesystem::create_symlink(drive.root() / "obs" / "source.fit",
                                    drive.root() / "obs" / ("m1.fit.tmp" + dead + "_2"));
    const int held = ::open((drive.root() / "obs" / heldElsewhere).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(writer.write());
    ::close(held);
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "obs" / killed));
    for (const std::string& name :
         {running, heldElsewhere, others[0], others[1], others[2], "m1.fit.tmp" + dead + "_2"}) {
      EXPECT_TRUE(
          std::filesystem::exists(std::filesystem::symlink_status(drive.root() / "obs" / name)))
          << name;
    }
  }
}

}  // namespace
