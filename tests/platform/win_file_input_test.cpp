// What the file layer reads: only regular files (links to them count) no
// larger than the reader's limit. A folder, a device, a FIFO or a file too
// large is refused at once, with errno and a message that say which.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>

#include "platform/win_file.h"
#include "temp_drive.h"

namespace fs = std::filesystem;
using namespace velmora::platform;

namespace {

class WinFileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.Write("obs/m1.xy", "'A'  1.00  2.00  0.0  3.0  0.0 \r\n");
    fs::create_symlink(drive_.root() / "obs/m1.xy", drive_.root() / "obs/link.xy");
    fs::create_directories(drive_.root() / "obs/folder.xy");
    fs::create_symlink("/dev/zero", drive_.root() / "obs/zero.gaia");
    fs::create_symlink("/dev/null", drive_.root() / "obs/null.xy");
    ASSERT_EQ(::mkfifo((drive_.root() / "obs/fifo.gaia").c_str(), 0644), 0);
  }

  // Runs a call that must not wait, on a thread of its own; a FIFO that
  // made it wait is given a writer so that the test can end. The call's
  // errno is set on this thread too.
  template <typename Call>
  auto WithoutWaiting(Call call) {
    auto result = std::async(std::launch::async, [&] {
      errno = 0;
      auto value = call();
      return std::pair{value, errno};
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the call waits";
      const int fd = ::open((drive_.root() / "obs/fifo.gaia").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    auto [value, error] = result.get();
    errno = error;
    return value;
  }

  velmora::testing::TempDrive drive_;
};

TEST_F(WinFileInput, OnlyRegularFilesAreRead) {
  const std::string xy = "'A'  1.00  2.00  0.0  3.0  0.0 \r\n";
  EXPECT_EQ(ReadWholeFile("C:\\obs\\m1.xy"), xy);
  EXPECT_EQ(ReadWholeFile("C:\\obs\\LINK.xy"), xy);
  struct Case {
    const char* path;
    int error;
    const char* why;
  };
  const Case cases[] = {
      {"C:\\obs\\folder.xy", EISDIR, "it is a folder, not a file"},
      {"C:\\obs\\zero.gaia", ENODEV, "it is a character device, not a file"},
      {"C:\\obs\\null.xy", ENODEV, "it is a character device, not a file"},
      {"C:\\obs\\fifo.gaia", ENODEV, "it is a FIFO (a named pipe), not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = c.path;
    const std::string message = path + " is not read: " + c.why;
    errno = 0;
    EXPECT_EQ(WithoutWaiting([&] { return ReadWholeFile(path); }), std::nullopt);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(InputRefusal(path, errno), message);
    for (const char* mode : {"rb", "r+b"}) {
      errno = 0;
      std::FILE* file = WithoutWaiting([&] { return OpenFile(path, mode); });
      EXPECT_EQ(file, nullptr) << mode;
      if (file) std::fclose(file);
      EXPECT_EQ(errno, c.error) << mode;
    }
    errno = 0;
    EXPECT_FALSE(WithoutWaiting([&] { return OpenInput(path).is_open(); }));
    EXPECT_EQ(errno, c.error);
    EXPECT_FALSE(WithoutWaiting([&] { return CopyFile(path, "C:\\obs\\copy.txt"); }));
    EXPECT_TRUE(PathExists(path));
  }
  EXPECT_FALSE(fs::exists(drive_.root() / "obs/copy.txt"));
  EXPECT_FALSE(PathExists("C:\\obs\\m2.xy"));
  // Other failures are the system's own to tell.
  EXPECT_EQ(InputRefusal("C:\\obs\\m2.xy", ENOENT), std::nullopt);
}

TEST_F(WinFileInput, AFileLargerThanItsReadersLimitIsRefused) {
  const fs::path big = drive_.root() / "obs/big.xy";
  { std::ofstream out(big, std::ios::binary); }
  fs::resize_file(big, 65536);  // sparse: no disk is used
  EXPECT_EQ(ReadWholeFile("C:\\obs\\big.xy", 65536)->size(), 65536u);
  fs::resize_file(big, 65537);
  errno = 0;
  EXPECT_EQ(ReadWholeFile("C:\\obs\\big.xy", 65536), std::nullopt);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(InputRefusal("C:\\obs\\big.xy", EFBIG, 65536, "an object list"),
            "C:\\obs\\big.xy is not read: it holds 65537 bytes, more than the 65536 bytes an "
            "object list can need");
  errno = 0;
  EXPECT_EQ(OpenFile("C:\\obs\\big.xy", "rb", 65536), nullptr);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_FALSE(OpenInput("C:\\obs\\big.xy", std::ios::binary, 65536).is_open());
  // A reader without a limit of its own has the layer's.
  fs::resize_file(big, kTextFileLimit + 1);
  errno = 0;
  EXPECT_EQ(ReadWholeFile("C:\\obs\\big.xy"), std::nullopt);
  EXPECT_EQ(errno, EFBIG);
  std::FILE* file = OpenFile("C:\\obs\\big.xy", "rb");
  EXPECT_NE(file, nullptr);
  if (file) std::fclose(file);
}

// A name that stands for no regular file is never replaced by one: a
// folder, a FIFO, a link to a device stay what they are.
TEST_F(WinFileInput, NoWriteReplacesWhatIsNoRegularFile) {
  drive_.Write("obs/other.txt", "other");
  for (const char* path : {"C:\\obs\\folder.xy", "C:\\obs\\fifo.gaia"}) {
    SCOPED_TRACE(path);
    const std::string target = path;
    const std::function<bool()> writes[] = {
        [&] { return WriteFileAtomic(target, "new"); },
        [&] { return AppendToFile(target, "more"); },
        [&] { return CopyFile("C:\\obs\\other.txt", target); },
        [&] { return RenameFile("C:\\obs\\other.txt", target); },
    };
    for (const auto& write : writes) {
      errno = 0;
      EXPECT_FALSE(WithoutWaiting(write));
      EXPECT_TRUE(errno == EISDIR || errno == ENODEV) << errno;
    }
  }
  EXPECT_TRUE(fs::is_directory(drive_.root() / "obs/folder.xy"));
  EXPECT_TRUE(fs::is_fifo(drive_.root() / "obs/fifo.gaia"));
  EXPECT_EQ(drive_.Read("obs/other.txt"), "other");
}

}  // namespace
