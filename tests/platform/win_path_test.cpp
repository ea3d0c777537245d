#include "platform/win_path.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/win_file.h"
#include "restricted_child.h"
#include "temp_drive.h"

namespace fs = std::filesystem;
using namespace velmora::platform;

namespace {

TEST(WinPath, DriveCMapsToConfiguredRootWithCaseInsensitiveNames) {
  velmora::testing::TempDrive drive;
  drive.Write("CODE/centroid.setup", "x");
  EXPECT_EQ(ToNative("C:\\CODE\\Centroid.setup"), drive.root() / "CODE/centroid.setup");
  EXPECT_EQ(ToNative("c:\\code\\CENTROID.SETUP"), drive.root() / "CODE/centroid.setup");
  EXPECT_TRUE(FileExists("C:\\code\\Centroid.Setup"));
}

TEST(WinPath, MissingNamesAreKeptAsWritten) {
  velmora::testing::TempDrive drive;
  EXPECT_EQ(ToNative("C:\\New Folder\\Image.FIT"), drive.root() / "New Folder/Image.FIT");
  EXPECT_FALSE(FileExists("C:\\New Folder\\Image.FIT"));
}

TEST(WinPath, DotDotNeverLeavesTheDriveRoot) {
  velmora::testing::TempDrive drive;
  EXPECT_EQ(ToNative("C:\\..\\..\\etc\\passwd"), drive.root() / "etc/passwd");
  EXPECT_EQ(ToNative("C:\\a\\..\\b\\.\\c"), drive.root() / "b/c");
}

TEST(WinPath, ZDriveIsTheNativeRootAndRoundTrips) {
  velmora::testing::TempDrive drive;
  EXPECT_EQ(ToNative("Z:\\tmp"), fs::path("/tmp"));
  EXPECT_EQ(ToWindows("/usr/share"), "Z:\\usr\\share");
  EXPECT_EQ(ToWindows(drive.root() / "obs" / "a.fit"), "C:\\obs\\a.fit");
  EXPECT_EQ(ToWindows(drive.root()), "C:\\");
}

// A file given as a link keeps its own name (its work files go beside it);
// folders reached through links map to the drive that holds them.
TEST(WinPath, ALinkNamedLastKeepsItsNameAndFolderLinksAreResolved) {
  velmora::testing::TempDrive drive;
  fs::create_directories(drive.root() / "Archive");
  fs::create_directories(drive.root() / "Night");
  fs::create_symlink(drive.root() / "Archive" / "f.fit", drive.root() / "Night" / "linked.fit");
  fs::create_symlink("/dev/zero", drive.root() / "Night" / "zero.fit");
  fs::create_symlink(drive.root() / "Night", drive.root() / "Tonight");
  EXPECT_EQ(ToWindows(drive.root() / "Night" / "linked.fit"), "C:\\Night\\linked.fit");
  EXPECT_EQ(ToWindows(drive.root() / "Night" / "zero.fit"), "C:\\Night\\zero.fit");
  EXPECT_EQ(ToWindows(drive.root() / "Tonight" / "linked.fit"), "C:\\Night\\linked.fit");
  EXPECT_EQ(ToWindows(drive.root() / "Tonight"), "C:\\Tonight");
  EXPECT_EQ(ToWindows(drive.root() / "Night" / ".."), "C:\\");
  const fs::path outside = drive.root().parent_path() / (drive.root().filename().string() + "_c");
  fs::create_symlink(drive.root(), outside);
  EXPECT_EQ(ToWindows(outside), "C:\\");
  EXPECT_EQ(ToWindows(outside / "Night" / "linked.fit"), "C:\\Night\\linked.fit");
  fs::remove(outside);
}

TEST(WinPath, RelativePathsAndRootedPathsUseTheCurrentFolder) {
  velmora::testing::TempDrive drive;
  fs::create_directories(drive.root() / "Night");
  fs::current_path(drive.root() / "Night");
  EXPECT_EQ(CurrentFolderWindows(), "C:\\Night\\");
  EXPECT_EQ(ToNative("img.shf"), drive.root() / "Night/img.shf");
  EXPECT_EQ(ToNative("\\CODE\\x"), drive.root() / "CODE/x");
}

// A name typed in a folder the user looks at: with a drive as it stands,
// from a backslash on the folder's drive, otherwise below the folder.
TEST(WinPath, ANameInAFolder) {
  const struct {
    const char* folder;
    const char* name;
    const char* path;
  } cases[] = {
      {"C:\\night1", "C:\\misc\\n3.fit", "C:\\misc\\n3.fit"},
      {"C:\\night1", "d:/frames/x.fit", "d:/frames/x.fit"},
      {"C:\\night1", "\\misc\\n3.fit", "C:\\misc\\n3.fit"},
      {"Z:\\home\\obs", "\\tmp\\x.fit", "Z:\\tmp\\x.fit"},
      {"C:\\night1", "..\\misc\\n3.fit", "C:\\night1\\..\\misc\\n3.fit"},
      {"C:\\night1\\", "sub\\n3.fit", "C:\\night1\\sub\\n3.fit"},
      {"C:\\", "n3.fit", "C:\\n3.fit"},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsPathIn(c.folder, c.name), c.path) << c.name;
}

TEST(WinPath, UnmappedDriveIsAnError) {
  velmora::testing::TempDrive drive;
  unsetenv("VELMORA_DRIVE_Q");
  EXPECT_THROW(ToNative("Q:\\x"), PathError);
  EXPECT_THROW(ToNative(""), PathError);
  EXPECT_FALSE(FileExists("Q:\\x"));
  setenv("VELMORA_DRIVE_Q", (drive.root() / "q").c_str(), 1);
  EXPECT_EQ(ToNative("Q:\\x"), drive.root() / "q/x");
  unsetenv("VELMORA_DRIVE_Q");
}

TEST(WinFile, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  velmora::testing::TempDrive drive;
  ASSERT_TRUE(WriteFileAtomic("C:\\a.txt", "old"));
  ASSERT_TRUE(WriteFileAtomic("C:\\A.TXT", "new contents"));
  EXPECT_EQ(drive.Read("a.txt"), "new contents");
  EXPECT_EQ(ListFolder("C:\\", "*").size(), 1u);
  EXPECT_FALSE(WriteFileAtomic("C:\\missing folder\\a.txt", "x"));
}

TEST(WinFile, WildcardsMatchOnlyTheNamedFolder) {
  velmora::testing::TempDrive drive;
  drive.Write("obs/a.BAT", "");
  drive.Write("obs/b.bat", "");
  drive.Write("obs/c.txt", "");
  drive.Write("obs/sub/d.bat", "");
  EXPECT_EQ(ListFolder("C:\\obs\\", "*.bat"), (std::vector<std::string>{"a.BAT", "b.bat"}));
  EXPECT_EQ(ListFolder("C:\\obs", "?.txt"), (std::vector<std::string>{"c.txt"}));
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  for (const Case& c : {Case{"*.ast*", "img.ast1", true}, Case{"*.ast", "img.ast1", false},
                        Case{"img.*", "IMG.fit", true}, Case{"a?c", "abc", true},
                        Case{"a?c", "ac", false}, Case{"*", "", true}}) {
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(WinFile, CopyRenameRemoveAppend) {
  velmora::testing::TempDrive drive;
  drive.Write("x.txt", "one");
  EXPECT_TRUE(CopyFile("C:\\X.txt", "C:\\y.txt"));
  EXPECT_TRUE(RenameFile("C:\\y.txt", "C:\\z.txt"));
  EXPECT_TRUE(AppendToFile("C:\\z.txt", "two"));
  EXPECT_EQ(drive.Read("z.txt"), "onetwo");
  EXPECT_TRUE(RemoveFile("C:\\Z.TXT"));
  EXPECT_FALSE(RemoveFile("C:\\Z.TXT"));
  EXPECT_FALSE(ReadWholeFile("C:\\z.txt").has_value());
}

// On a disk with room for the old files but not for what is written, each
// write fails and leaves the file it would replace exactly as it was, with
// no temporary file beside it.
TEST(WinFile, WritesThatFindTheDiskFullLeaveTheOldFile) {
  velmora::testing::TempDrive drive;
  const std::string big(6000, 'b');
  struct Case {
    const char* name;
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"copy", [] { return CopyFile("C:\\big.txt", "C:\\target.txt"); }},
      {"append", [&] { return AppendToFile("C:\\target.txt", big); }},
      {"whole write", [&] { return WriteFileAtomic("C:\\target.txt", big); }},
  };
  for (const Case& c : cases) {
    drive.Write("big.txt", big);
    drive.Write("target.txt", "old line\r\n");
    const auto written = velmora::testing::RunWithFileSizeLimit(4096, c.write);
    ASSERT_TRUE(written.has_value()) << c.name;
    EXPECT_FALSE(*written) << c.name;
    EXPECT_EQ(drive.Read("target.txt"), "old line\r\n") << c.name;
    EXPECT_EQ(ListFolder("C:\\", "target.txt*"), std::vector<std::string>{"target.txt"}) << c.name;
    // With room, each completes.
    EXPECT_TRUE(c.write()) << c.name;
    EXPECT_NE(drive.Read("target.txt"), "old line\r\n") << c.name;
  }
  // A missing source, or a target that must not be overwritten, copies nothing.
  EXPECT_TRUE(CopyFile("C:\\big.txt", "C:\\same.txt"));
  EXPECT_EQ(drive.Read("same.txt"), big);
  EXPECT_FALSE(CopyFile("C:\\missing.txt", "C:\\target.txt"));
  EXPECT_FALSE(CopyFile("C:\\big.txt", "C:\\target.txt", /*overwrite=*/false));
}

}  // namespace
