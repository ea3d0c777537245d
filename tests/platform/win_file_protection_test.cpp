// What the file layer does to files the user protected, and to names near
// the file system's limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "platform/win_file.h"
#include "temp_drive.h"

namespace fs = std::filesystem;
using namespace velmora::platform;

namespace {

mode_t ModeOf(const fs::path& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Every change the layer makes to a file, each refused on a read-only file:
// the file keeps its bytes and its mode, nothing is left beside it, and the
// reason says that it is read-only. Run as root too, where the system
// itself would let every one of them through.
TEST(WinFileProtection, ReadOnlyFileIsNeverChangedOrRemoved) {
  velmora::testing::TempDrive drive;
  struct Case {
    const char* what;
    std::function<bool()> change;
  };
  const Case cases[] = {
      {"whole write", [] { return WriteFileAtomic("C:\\obs\\mpc_local.mpc", "new"); }},
      {"append", [] { return AppendToFile("C:\\obs\\MPC_LOCAL.mpc", "more"); }},
      {"copy over", [] { return CopyFile("C:\\obs\\other.txt", "C:\\obs\\mpc_local.mpc"); }},
      {"rename over", [] { return RenameFile("C:\\obs\\other.txt", "C:\\obs\\mpc_local.mpc"); }},
      {"remove", [] { return RemoveFile("C:\\obs\\mpc_local.mpc"); }},
      {"open to write",
       [] {
         std::FILE* file = OpenFile("C:\\obs\\mpc_local.mpc", "r+b");
         if (file) std::fclose(file);
         return file != nullptr;
       }},
      {"stream to write", [] { return OpenOutput("C:\\obs\\mpc_local.mpc").is_open(); }},
  };
  for (const Case& c : cases) {
    const fs::path file = drive.Write("obs/mpc_local.mpc", "kept\r\n");
    drive.Write("obs/other.txt", "other");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    ASSERT_TRUE(IsReadOnly("C:\\obs\\mpc_local.mpc"));
    errno = 0;
    EXPECT_FALSE(c.change()) << c.what;
    EXPECT_EQ(errno, EACCES) << c.what;
    EXPECT_EQ(drive.Read("obs/mpc_local.mpc"), "kept\r\n") << c.what;
    EXPECT_EQ(ModeOf(file), 0440u) << c.what;
    EXPECT_EQ(ListFolder("C:\\obs", "*").size(), 2u) << c.what;
    EXPECT_EQ(FileFailureReason("C:\\obs\\mpc_local.mpc", EACCES), "the file is read-only");
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_FALSE(IsReadOnly("C:\\obs\\mpc_local.mpc"));
  }
  // Reading it is another matter.
  const fs::path file = drive.Write("obs/mpc_local.mpc", "kept\r\n");
  fs::permissions(file, fs::perms::owner_read);
  EXPECT_EQ(ReadWholeFile("C:\\obs\\mpc_local.mpc").value_or(""), "kept\r\n");
  // Its copy carries the read-only mark, as a copy does on Windows.
  EXPECT_TRUE(CopyFile("C:\\obs\\mpc_local.mpc", "C:\\obs\\copy.mpc"));
  EXPECT_EQ(ModeOf(drive.root() / "obs/copy.mpc"), 0400u);
}

TEST(WinFileProtection, RewrittenFilesKeepTheirModeNewFilesFollowTheUmask) {
  velmora::testing::TempDrive drive;
  const fs::path shared = drive.Write("obs/m1.shf", "old");
  fs::permissions(shared, static_cast<fs::perms>(0664));
  const fs::path script = drive.Write("obs/run.bat", "old");
  fs::permissions(script, static_cast<fs::perms>(0750));
  ASSERT_TRUE(WriteFileAtomic("C:\\obs\\m1.shf", "new"));
  ASSERT_TRUE(AppendToFile("C:\\obs\\run.bat", " more"));
  EXPECT_EQ(drive.Read("obs/m1.shf"), "new");
  EXPECT_EQ(drive.Read("obs/run.bat"), "old more");
  EXPECT_EQ(ModeOf(shared), 0664u);
  EXPECT_EQ(ModeOf(script), 0750u);

  const mode_t mask = ::umask(022);
  ASSERT_TRUE(WriteFileAtomic("C:\\obs\\fresh.txt", "x"));
  ::umask(mask);
  EXPECT_EQ(ModeOf(drive.root() / "obs/fresh.txt"), 0644u);
}

TEST(WinFileProtection, ThroughALinkTheFileItNamesIsReplaced) {
  velmora::testing::TempDrive drive;
  const fs::path real = drive.Write("reports/mpc.mpc", "old");
  fs::create_directories(drive.root() / "CODE");
  fs::create_symlink(real, drive.root() / "CODE/mpc.mpc");
  ASSERT_TRUE(WriteFileAtomic("C:\\CODE\\mpc.mpc", "new"));
  EXPECT_TRUE(fs::is_symlink(drive.root() / "CODE/mpc.mpc"));
  EXPECT_EQ(drive.Read("reports/mpc.mpc"), "new");
}

// A temporary name is the target's name cut to fit, so every name the file
// system takes can be written, and a longer one is refused with a reason
// that names the limit.
TEST(WinFileProtection, NamesUpToTheLimitAreWrittenLongerOnesNameIt) {
  velmora::testing::TempDrive drive;
  fs::create_directories(drive.root() / "obs");
  for (std::size_t length : {236u, 245u, 250u, 254u, 255u}) {
    const std::string name(length - 4, 'a');
    const std::string path = "C:\\obs\\" + name + ".shf";
    EXPECT_TRUE(WriteFileAtomic(path, "line\r\n")) << length;
    EXPECT_TRUE(WriteFileAtomic(path, "again\r\n")) << length;
    EXPECT_TRUE(AppendToFile(path, "more\r\n")) << length;
    EXPECT_TRUE(CopyFile(path, "C:\\obs\\" + name + ".cnt")) << length;
    EXPECT_EQ(ReadWholeFile(path).value_or(""), "again\r\nmore\r\n") << length;
    EXPECT_EQ(ListFolder("C:\\obs", "*").size(), 2u) << length;
    RemoveFile(path);
    RemoveFile("C:\\obs\\" + name + ".cnt");
  }
  const std::string tooLong = "C:\\obs\\" + std::string(252, 'b') + ".shf";
  errno = 0;
  EXPECT_FALSE(WriteFileAtomic(tooLong, "x"));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(FileFailureReason(tooLong, errno),
            "the name " + std::string(252, 'b') +
                ".shf is longer than the 255 bytes a file name may hold");
  EXPECT_TRUE(ListFolder("C:\\obs", "*").empty());
}

}  // namespace
