/*
 * Checks RunProcess, which starts the program a ProcessRequest names with its arguments. It
 * resolves the Windows-style paths of the program, standard input, output and error, and the
 * working folder against the TempDrive, matching names without regard to case. A waited run
 * returns a ProcessResult with exited, exitCode and ok(). A program, input file, folder or output
 * that cannot be used throws ProcessError before anything is started. With wait false the call
 * returns at once, without an exit status.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/win_file.h"
#include "restricted_child.h"
#include "special_files.h"
#include "temp_drive.h"

using namespace velmora::platform;
using velmora::testing::TempDrive;

namespace {

// A request naming only the program, with the rest left at their defaults.
ProcessRequest Request(std::string program) {
  ProcessRequest request;
  request.program = std::move(program);
  return request;
}

TEST(Process, ArgumentsReachTheProgramUntouchedByAnyShell) {
  TempDrive drive;
  ProcessRequest request;
  request.program = "echo";
  // Spaces, $, ;, quotes and a glob star reach echo as they are, and echo joins the five arguments
  // with single blanks.
  request.arguments = {"a b", "$HOME", "x;y", "&|<>\"%", "*"};
  request.standardOutput = "C:\\out.txt";
  ProcessResult result = RunProcess(request);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(drive.Read("out.txt"), "a b $HOME x;y &|<>\"% *\n");
}

TEST(Process, StandardInputAndOutputFilesByWindowsPath) {
  TempDrive drive;
  drive.Write("Data/In.txt", "line one\r\nline two\r\n");
  ProcessRequest request;
  request.program = "cat";
  // The path's case differs from the folder and file on the drive, yet the file is found; out.txt
  // also lands in the existing Data folder.
  request.standardInput = "c:\\DATA\\in.TXT";
  request.standardOutput = "C:\\data\\out.txt";
  ASSERT_TRUE(RunProcess(request).ok());
  EXPECT_EQ(drive.Read("Data/out.txt"), "line one\r\nline two\r\n");
  // Appending keeps what is there.
  request.appendOutput = true;
  // With appendOutput the second run's output follows the first's.
  ASSERT_TRUE(RunProcess(request).ok());
  EXPECT_EQ(drive.Read("Data/out.txt"), "line one\r\nline two\r\nline one\r\nline two\r\n");
}

TEST(Process, ErrorStreamToItsOwnFileOrWithTheOutput) {
  TempDrive drive;
  ProcessRequest request;
  request.program = "ls";
  request.arguments = {"C:\\no such file"};
  request.standardOutput = "C:\\out.txt";
  request.standardError = "C:\\err.txt";
  // ls on a missing file exits with a nonzero code, yet exited stays true; its error text goes to
  // err.txt only.
  ProcessResult result = RunProcess(request);
  EXPECT_TRUE(result.exited);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(drive.Read("out.txt"), "");
  EXPECT_NE(drive.Read("err.txt"), "");
  request.standardError.clear();
  request.errorToOutput = true;
  // With no error file and errorToOutput set, the error text lands in out.txt.
  RunProcess(request);
  EXPECT_NE(drive.Read("out.txt"), "");
}

TEST(Process, ExitStatusAndWorkingFolder) {
  TempDrive drive;
  drive.Write("Obs/Night 1/m1.fit", "x");
  ProcessRequest request;
  request.program = "false";
  ProcessResult result = RunProcess(request);
  EXPECT_TRUE(result.exited);
  // false exits with code 1, so ok() is false.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(result.ok());

  request.program = "ls";
  // The folder name holds a blank and is written in another case than on the drive.
  request.workingFolder = "C:\\obs\\night 1\\";
  request.standardOutput = "C:\\list.txt";
  ASSERT_TRUE(RunProcess(request).ok());
  EXPECT_EQ(drive.Read("list.txt"), "m1.fit\n");
}

TEST(Process, MissingProgramsAndFilesAreClearErrorsAndStartNothing) {
  TempDrive drive;
  drive.Write("CODE/readme.txt", "not a program");
  struct Case {
    ProcessRequest request;
    std::string message;
  };
  ProcessRequest missing = Request("C:\\CODE\\Spotwell.exe");
  ProcessRequest notProgram = Request("C:\\CODE\\readme.txt");
  ProcessRequest notOnPath = Request("no-such-program-velmora");
  ProcessRequest noInput = Request("cat");
  noInput.standardInput = "C:\\missing.txt";
  ProcessRequest noFolder = Request("true");
  noFolder.workingFolder = "C:\\missing\\";
  ProcessRequest noDrive = Request("Q:\\x.exe");
  // Only the start of each message is compared; a missing program, one not on the path and one on
  // an unknown drive all give "not found ! " after four blanks.
  for (const Case& c : {Case{missing, "C:\\CODE\\Spotwell.exe    not found ! "},
                        Case{notProgram, "C:\\CODE\\readme.txt is not an executable program"},
                        Case{notOnPath, "no-such-program-velmora    not found ! "},
                        Case{noInput, "cannot open input file C:\\missing.txt"},
                        Case{noFolder, "no such working folder C:\\missing\\"},
                        Case{noDrive, "Q:\\x.exe    not found ! "}}) {
    try {
      RunProcess(c.request);
      ADD_FAILURE() << "no error for " << c.request.program;
    } catch (const ProcessError& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message);
    }
  }
}

// A program's output goes to a file only: a FIFO, a folder, a device or a
// socket in its place is named, nothing is started, and nothing waits for a
// reader of the FIFO.
TEST(Process, AnOutputFileThatIsNoFileIsRefusedByNameWithoutWaiting) {
  for (const velmora::testing::SpecialFile& special : velmora::testing::SpecialFiles()) {
    SCOPED_TRACE(special.kind);
    TempDrive drive;
    special.make(drive.root() / "run.log");
    // A call that waited for the FIFO's reader would not end within 20 seconds, so anything but
    // true fails the case.
    const std::optional<bool> refused = velmora::testing::RunWithTimeLimit(20, [&] {
      ProcessRequest request = Request("sh");
      request.arguments = {"-c", "echo started > started.txt"};
      request.workingFolder = "C:\\";
      request.standardOutput = "C:\\run.log";
      try {
        RunProcess(request);
      } catch (const ProcessError& error) {
        return std::string(error.what()) ==
               std::string("C:\\run.log is not written: ") + special.why;
      }
      return false;
    });
    EXPECT_EQ(refused, std::optional<bool>(true));
    // No started.txt shows that sh never ran.
    EXPECT_FALSE(std::filesystem::exists(drive.root() / "started.txt"));
  }
}

TEST(Process, ProgramsFoundCaseInsensitivelyThroughTheDrive) {
  TempDrive drive;
  std::filesystem::create_directories(drive.root() / "CODE");
  // The link's name differs in case from the requested path.
  std::filesystem::create_symlink("/bin/echo", drive.root() / "CODE" / "Echo.exe");
  ProcessRequest request = Request("c:\\code\\ECHO.EXE");
  request.arguments = {"hi"};
  request.standardOutput = "C:\\o.txt";
  ASSERT_TRUE(RunProcess(request).ok());
  EXPECT_EQ(drive.Read("o.txt"), "hi\n");
}

TEST(Process, DetachedStartReturnsAtOnceAndTheProgramRunsOn) {
  TempDrive drive;
  drive.Write("in.txt", "detached\n");
  ProcessRequest request = Request("cat");
  request.standardInput = "C:\\in.txt";
  request.standardOutput = "C:\\out.txt";
  // With wait false no exit is waited for, so exited stays false.
  request.wait = false;
  ProcessResult result = RunProcess(request);
  EXPECT_FALSE(result.exited);
  // The loop waits up to 200 times 10 ms, two seconds, for cat's output.
  for (int i = 0; i < 200 && drive.Read("out.txt").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(drive.Read("out.txt"), "detached\n");
  ProcessRequest missing = Request("C:\\none.exe");
  missing.wait = false;
  // Even a detached start checks the program first and throws.
  EXPECT_THROW(RunProcess(missing), ProcessError);
}

}  // namespace
