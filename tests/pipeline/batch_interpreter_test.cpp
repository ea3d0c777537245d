#include "pipeline/batch_interpreter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "pipeline/batch_failure_report.h"
#include "pipeline/batch_launch.h"
#include "pipeline/batch_run_folder.h"
#include "pipeline/work_file_lock.h"
#include "platform/process.h"
#include "platform/win_file.h"
#include "platform/win_path.h"
#include "pseudo_terminal.h"
#include "read_only_folder.h"
#include "restricted_child.h"
#include "temp_drive.h"

using namespace velmora::pipeline;
using velmora::testing::TempDrive;
namespace fs = std::filesystem;

namespace {

bool Exists(const TempDrive& drive, const std::string& relative) {
  return fs::exists(drive.root() / relative);
}

TEST(BatchInterpreter, SplitsArgumentsAtBlanksKeepingQuotedBlanks) {
  using V = std::vector<std::string>;
  EXPECT_EQ(BatchInterpreter::SplitArguments("a  b\tc "), (V{"a", "b", "c"}));
  EXPECT_EQ(BatchInterpreter::SplitArguments("\"C:\\my obs\\x.exe\" \"m 1.shf\"   "),
            (V{"C:\\my obs\\x.exe", "m 1.shf"}));
  EXPECT_EQ(BatchInterpreter::SplitArguments("a \"\" b"), (V{"a", "", "b"}));
  EXPECT_EQ(BatchInterpreter::SplitArguments(""), V{});
}

TEST(BatchInterpreter, EchoOffAndTexts) {
  TempDrive drive;
  std::ostringstream out;
  BatchInterpreter interpreter("C:\\", out);
  interpreter.RunText(
      "echo off                 \r\necho  Centroid  m1.shf \r\necho.\r\necho\r\ncls   \r\n");
  EXPECT_EQ(out.str(), "\nC:\\>echo off\n Centroid  m1.shf \n\nECHO is off.\n");
  EXPECT_EQ(interpreter.failures(), 0);
}

TEST(BatchInterpreter, DriveLineAndCdFollowThePathLayer) {
  TempDrive drive;
  fs::create_directories(drive.root() / "Obs" / "Night 1");
  fs::create_directories(drive.root() / "other");
  setenv("VELMORA_DRIVE_D", (drive.root() / "other").c_str(), 1);
  std::ostringstream out;
  BatchInterpreter interpreter("C:\\", out);
  interpreter.RunText("echo off\r\ncd c:\\obs\\      \r\n");
  EXPECT_EQ(interpreter.CurrentFolder(), "C:\\Obs\\");
  interpreter.RunLine("cd \"Night 1\"");
  EXPECT_EQ(interpreter.CurrentFolder(), "C:\\Obs\\Night 1\\");
  interpreter.RunLine("cd ..");
  EXPECT_EQ(interpreter.CurrentFolder(), "C:\\Obs\\");
  interpreter.RunLine("cd ..\\..\\..");  // never above the drive root
  EXPECT_EQ(interpreter.CurrentFolder(), "C:\\");
  // cd to another drive sets that drive's folder; the drive line switches.
  interpreter.RunLine("cd D:\\");
  EXPECT_EQ(interpreter.CurrentFolder(), "C:\\");
  interpreter.RunLine("D:");
  EXPECT_EQ(interpreter.CurrentFolder(), "D:\\");
  interpreter.RunLine("C:");
  EXPECT_EQ(interpreter.CurrentFolder(), "C:\\");
  EXPECT_EQ(interpreter.failures(), 0);
  for (const char* bad : {"cd C:\\missing", "Q:", "cd Q:\\x"}) {
    interpreter.RunLine(bad);
  }
  EXPECT_EQ(interpreter.failures(), 3);
  EXPECT_EQ(interpreter.CurrentFolder(), "C:\\");
  unsetenv("VELMORA_DRIVE_D");
}

TEST(BatchInterpreter, DelActsOnlyOnWhatItNamesInItsFolder) {
  TempDrive drive;
  for (const char* file :
       {"obs/m1.cnt", "obs/m1.00.cnt", "obs/m2.CNT", "obs/m1.shf", "obs/sub/m3.cnt", "m4.cnt",
        "code/a.bat", "code/b.BAT", "code/keep.txt"}) {
    drive.Write(file, "x");
  }
  std::ostringstream out;
  BatchInterpreter interpreter("C:\\obs\\", out);
  interpreter.RunText("echo off\r\ndel m1.cnt     \r\n");
  EXPECT_FALSE(Exists(drive, "obs/m1.cnt"));
  EXPECT_TRUE(Exists(drive, "obs/m1.00.cnt"));
  interpreter.RunLine("del *.cnt");  // this folder only, not sub\ and not the root
  EXPECT_FALSE(Exists(drive, "obs/m1.00.cnt"));
  EXPECT_FALSE(Exists(drive, "obs/m2.CNT"));
  EXPECT_TRUE(Exists(drive, "obs/sub/m3.cnt"));
  EXPECT_TRUE(Exists(drive, "m4.cnt"));
  EXPECT_TRUE(Exists(drive, "obs/m1.shf"));
  interpreter.RunLine("del C:\\code\\*.bat");
  EXPECT_FALSE(Exists(drive, "code/a.bat"));
  EXPECT_FALSE(Exists(drive, "code/b.BAT"));
  EXPECT_TRUE(Exists(drive, "code/keep.txt"));
  EXPECT_EQ(interpreter.failures(), 0);
  // Nothing to delete is said, and is no failure: a first run finds no
  // results of an earlier one.
  interpreter.RunLine("del m9.cnt");
  interpreter.RunLine("del *.ast");
  EXPECT_EQ(interpreter.failures(), 0);
  EXPECT_NE(out.str().find("Could Not Find C:\\obs\\m9.cnt"), std::string::npos);
  EXPECT_NE(out.str().find("Could Not Find C:\\obs\\*.ast"), std::string::npos);
  // Wildcards in folders and whole folders are refused.
  for (const char* line : {"del C:\\*\\m3.cnt", "del sub", "del C:\\obs"}) {
    interpreter.RunLine(line);
  }
  EXPECT_EQ(interpreter.failures(), 3);
  EXPECT_TRUE(Exists(drive, "obs/sub/m3.cnt"));
}

TEST(BatchInterpreter, AFileThatCannotBeDeletedFailsTheLine) {
  TempDrive drive;
  drive.Write("obs/m1.mpc", "an earlier result");
  drive.Write("obs/m1.cnt", "another");
  std::ostringstream out;
  BatchInterpreter interpreter("C:\\obs\\", out);
  velmora::testing::ReadOnlyFolder readOnly(drive.root() / "obs");
  if (!readOnly.holds()) GTEST_SKIP() << "no way to make a folder read-only here";
  interpreter.RunText("echo off\r\ndel m1.mpc     \r\ndel *.cnt\r\n");
  EXPECT_TRUE(Exists(drive, "obs/m1.mpc"));
  ASSERT_EQ(interpreter.failures(), 2);
  EXPECT_EQ(interpreter.failedLines()[0].line, 2);
  EXPECT_EQ(interpreter.failedLines()[0].text, "del m1.mpc");
  EXPECT_EQ(interpreter.failedLines()[0].reason, "Access is denied: C:\\obs\\m1.mpc");
  EXPECT_EQ(interpreter.ExitStatus(), 1);
}

// A read-only file is not deleted, by name or by a wildcard, even when the
// folder would allow it: the interpreter names it, answers "Access is
// denied." and fails the line, and the other files of a wildcard go.
TEST(BatchInterpreter, AReadOnlyFileIsNotDeleted) {
  TempDrive drive;
  const fs::path kept = drive.Write("obs/m1.mpc", "the user's result");
  drive.Write("obs/m1.cnt", "x");
  drive.Write("obs/m2.mpc", "y");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::ostringstream out;
  BatchInterpreter interpreter("C:\\obs\\", out);
  interpreter.RunText("echo off\r\ndel m1.mpc     \r\ndel *.mpc\r\ndel m1.cnt\r\n");
  EXPECT_EQ(drive.Read("obs/m1.mpc"), "the user's result");
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(Exists(drive, "obs/m2.mpc"));
  EXPECT_FALSE(Exists(drive, "obs/m1.cnt"));
  EXPECT_EQ(out.str(),
            "\nC:\\obs>echo off\nC:\\obs\\m1.mpc\nAccess is denied.\nC:\\obs\\m1.mpc\nAccess is "
            "denied.\n");
  ASSERT_EQ(interpreter.failures(), 2);
  EXPECT_EQ(interpreter.failedLines()[0].line, 2);
  EXPECT_EQ(interpreter.failedLines()[1].line, 3);
  EXPECT_EQ(interpreter.failedLines()[1].reason, "Access is denied: C:\\obs\\m1.mpc");
  EXPECT_EQ(interpreter.ExitStatus(), 1);
}

// A failed line of the interpreter's own is reported and the batch file goes
// on, as in the command interpreter; a program that fails ends it, since its
// later programs would work on files it did not make. The run's status says
// what failed first.
TEST(BatchInterpreter, AFailedLineGoesOnAndAFailedProgramEndsTheBatchFile) {
  TempDrive drive;
  drive.Write("obs/m1.cnt", "x");
  std::ostringstream out;
  BatchInterpreter interpreter("C:\\obs\\", out);
  interpreter.RunText(
      "echo off\r\ncd C:\\missing\r\necho after cd\r\nsh -c \"exit 0\"\r\n"
      "sh -c \"exit 3\"   \r\necho after\r\ncopy m1.cnt m1.00.cnt\r\n");
  EXPECT_NE(out.str().find("after cd\n"), std::string::npos);
  EXPECT_EQ(out.str().find("\nafter\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("The batch file ends here: a program of it failed.\n"),
            std::string::npos);
  EXPECT_FALSE(Exists(drive, "obs/m1.00.cnt"));
  const std::vector<BatchFailure>& failed = interpreter.failedLines();
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].line, 2);
  EXPECT_EQ(failed[0].reason, "The system cannot find the path specified.");
  EXPECT_EQ(failed[1].line, 5);
  EXPECT_EQ(failed[1].text, "sh -c \"exit 3\"");
  EXPECT_EQ(failed[1].reason, "exit status 3");
  EXPECT_EQ(interpreter.ExitStatus(), 1);

  std::ostringstream programOut;
  BatchInterpreter programFirst("C:\\obs\\", programOut);
  programFirst.RunText("sh -c \"exit 5\"\r\nsh -c \"exit 0\"\r\n");
  EXPECT_EQ(programFirst.failures(), 1);
  EXPECT_EQ(programFirst.ExitStatus(), 5);

  // The report at the end of the run's output reads back line for line.
  const std::string report = FormatFailureReport("C:\\CODE\\m1.bat", failed);
  EXPECT_EQ(report.substr(0, report.find('\n')), "batchrun: 2 failures in C:\\CODE\\m1.bat");
  const std::vector<BatchFailure> read = ReadFailureReport("program output\n" + report);
  ASSERT_EQ(read.size(), 2u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].line, failed[i].line);
    EXPECT_EQ(read[i].text, failed[i].text);
    EXPECT_EQ(read[i].reason, failed[i].reason);
  }
  EXPECT_TRUE(ReadFailureReport(FormatFailureReport("x.bat", {})).empty());
  // The status file a run leaves: its exit status, then the report.
  const std::string status = FormatRunStatus(3, report);
  EXPECT_EQ(ReadRunExitStatus(status), std::optional<int>(3));
  EXPECT_EQ(ReadFailureReport(status).size(), 2u);
  EXPECT_EQ(ReadRunExitStatus("not a status"), std::nullopt);
}

TEST(BatchInterpreter, CopyAndRename) {
  TempDrive drive;
  drive.Write("obs/m1.cnt", "result");
  drive.Write("obs/m1.ast", "ast");
  drive.Write("obs/m2.ast", "other");
  std::ostringstream out;
  BatchInterpreter interpreter("C:\\obs\\", out);
  interpreter.RunText("echo off\r\ncopy m1.cnt m1.00.cnt  \r\ncopy m1.ast m1_old.ast  \r\n");
  EXPECT_EQ(drive.Read("obs/m1.00.cnt"), "result");
  EXPECT_EQ(drive.Read("obs/m1_old.ast"), "ast");
  EXPECT_NE(out.str().find("        1 file(s) copied."), std::string::npos);
  interpreter.RunLine("copy m2.ast m1_old.ast");  // replaces, as in a batch file
  EXPECT_EQ(drive.Read("obs/m1_old.ast"), "other");
  interpreter.RunLine("rename m1.00.cnt \"m1 first.cnt\"");
  EXPECT_EQ(drive.Read("obs/m1 first.cnt"), "result");
  EXPECT_EQ(interpreter.failures(), 0);
  for (const char* line : {"copy missing.cnt x.cnt", "copy m1.cnt M1.CNT", "rename m2.ast m1.ast",
                           "rename m2.ast ..\\m2.ast", "rename nothing.ast x.ast"}) {
    interpreter.RunLine(line);
  }
  EXPECT_EQ(interpreter.failures(), 5);
  EXPECT_EQ(drive.Read("obs/m1.ast"), "ast");
  EXPECT_EQ(drive.Read("obs/m1.cnt"), "result");
  EXPECT_FALSE(Exists(drive, "m2.ast"));
}

// A copy that finds the disk full fails its line and leaves the target it
// would replace as it was: no empty or cut-off file where results were.
TEST(BatchInterpreter, ACopyOnAFullDiskLeavesTheOldTarget) {
  TempDrive drive;
  drive.Write("obs/m1.cnt", std::string(8000, 'n'));
  drive.Write("obs/m1.00.cnt", "the first run's result\r\n");
  const auto copied = velmora::testing::RunWithFileSizeLimit(4096, [] {
    std::ostringstream out;
    BatchInterpreter interpreter("C:\\obs\\", out);
    interpreter.RunLine("copy m1.cnt m1.00.cnt  ");
    return interpreter.failures() == 0;
  });
  ASSERT_TRUE(copied.has_value());
  EXPECT_FALSE(*copied);
  EXPECT_EQ(drive.Read("obs/m1.00.cnt"), "the first run's result\r\n");
  EXPECT_EQ(velmora::platform::ListFolder("C:\\obs\\", "*"),
            (std::vector<std::string>{"m1.00.cnt", "m1.cnt"}));
}

// A batch file that starts itself, directly or through others, hands control
// on for ever: the chain stops at a fixed depth with a message and the run
// ends normally.
TEST(BatchInterpreter, ABatchFileThatStartsItselfStopsAtTheDepthLimit) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const Case cases[] = {
      {"itself", {{"a.bat", "echo off\r\na.bat\r\n"}}},
      {"itself by its full path", {{"a.bat", "C:\\obs\\A.BAT\r\n"}}},
      {"a cycle of two", {{"a.bat", "b.bat\r\n"}, {"b.bat", "echo b\r\na.bat\r\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive drive;
    for (const auto& [name, text] : c.files) drive.Write("obs/" + name, text);
    std::ostringstream out;
    BatchInterpreter interpreter("C:\\obs\\", out);
    EXPECT_TRUE(interpreter.RunFile("C:\\obs\\a.bat"));
    EXPECT_EQ(interpreter.failures(), 1);
    EXPECT_NE(out.str().find("batch files have started one another 32 deep (does one start "
                             "itself?)"),
              std::string::npos);
    EXPECT_EQ(interpreter.ExitStatus(), 1);
  }
}

TEST(BatchInterpreter, RedirectionAndChainingAreRefused) {
  TempDrive drive;
  drive.Write("obs/m1.cnt", "x");
  std::ostringstream out;
  BatchInterpreter interpreter("C:\\obs\\", out);
  for (const char* line :
       {"echo x > C:\\obs\\m1.cnt", "del m1.cnt & echo y", "echo a | more", "cd C:\\ && del *.*"}) {
    interpreter.RunLine(line);
  }
  EXPECT_EQ(interpreter.failures(), 4);
  EXPECT_EQ(drive.Read("obs/m1.cnt"), "x");
  EXPECT_EQ(interpreter.CurrentFolder(), "C:\\obs\\");
}

TEST(BatchInterpreter, AMissingProgramIsReportedAndEndsTheBatchFile) {
  TempDrive drive;
  drive.Write("obs/m1.cnt", "x");
  for (const char* program : {"C:\\astro\\Spotwell.exe m1.shf   ", "nosuchprogram-velmora x"}) {
    SCOPED_TRACE(program);
    std::ostringstream out;
    BatchInterpreter interpreter("C:\\obs\\", out);
    interpreter.RunText(std::string("echo off\r\n") + program + "\r\ndel m1.cnt\r\n");
    EXPECT_EQ(interpreter.failures(), 1);
    EXPECT_TRUE(out.str().find("C:\\astro\\Spotwell.exe    not found ! ") != std::string::npos ||
                out.str().find("'nosuchprogram-velmora' is not recognized") != std::string::npos)
        << out.str();
    EXPECT_TRUE(Exists(drive, "obs/m1.cnt"));
  }
}

#ifdef VELMORA_BATCHRUN
// The program itself: programs named ".exe" that are links to our programs,
// run in the batch file's folder, with the start parameters' input file
// shared by pause and the programs.
TEST(BatchRunProgram, RunsProgramLinesWithTheSharedKeyboardAnswers) {
  TempDrive drive;
  fs::create_directories(drive.root() / "CODE");
  fs::create_symlink("/bin/echo", drive.root() / "CODE" / "Echo.exe");
  fs::create_symlink("/bin/dd", drive.root() / "CODE" / "Two.dll");
  drive.Write("my obs/m 1.shf", "x");
  drive.Write("CODE/answers.txt", "ABCDEF");
  drive.Write("CODE/run.bat",
              "echo off \r\ncls  \r\nC:\r\ncd \"C:\\my obs\\\"      \r\n"
              "C:\\CODE\\Echo.exe \"m 1.shf\" second   \r\n"
              "pause    \r\nC:\\code\\two.dll bs=1 count=2 status=none\r\n"
              "pause    \r\nC:\\CODE\\Two.dll bs=1 count=2 status=none\r\n"
              "copy \"m 1.shf\" \"m 1.cnt\"  \r\n");
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = {"--wait", "C:\\CODE\\run.bat", " < C:\\CODE\\answers.txt"};
  request.workingFolder = "C:\\";
  request.standardOutput = "C:\\out.txt";
  request.errorToOutput = true;
  ASSERT_TRUE(velmora::platform::RunProcess(request).ok());
  EXPECT_EQ(drive.Read("out.txt"),
            "\nC:\\>echo off\n"
            "m 1.shf second\n"
            "Press any key to continue . . . \nBC"
            "Press any key to continue . . . \nEF"
            "        1 file(s) copied.\n");
  EXPECT_EQ(drive.Read("my obs/m 1.cnt"), "x");
}

TEST(BatchRunProgram, DetachedRunWritesItsLogBesideTheBatchFile) {
  TempDrive drive;
  drive.Write("CODE/job.bat", "echo off\r\necho done\r\npause\r\n");
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = {"C:\\CODE\\job.bat"};
  request.workingFolder = "C:\\";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(velmora::platform::RunProcess(request).ok());
  std::string log;
  for (int i = 0; i < 300 && log.find("continue") == std::string::npos; ++i) {
    usleep(10000);
    log = drive.Read("CODE/job.log");
  }
  EXPECT_EQ(log, "\nC:\\>echo off\ndone\nPress any key to continue . . . \n");
}

// Started from a terminal with no display (a remote login), a run that is
// not waited for reads nothing from that terminal: its pause and a program
// that reads its standard input to the end go on, while the terminal stays
// open and nobody types.
TEST(BatchRunProgram, ADetachedRunReadsNoKeysFromTheTerminalItWasStartedFrom) {
  TempDrive drive;
  drive.Write("obs/m1.cnt", "x");
  drive.Write("CODE/job.bat", "echo off\r\npause\r\ncat\r\ncopy m1.cnt m1.00.cnt\r\n");
  velmora::testing::PseudoTerminal terminal(VELMORA_BATCHRUN, {"C:\\CODE\\job.bat", " "},
                                            (drive.root() / "obs").string());
  ASSERT_TRUE(terminal.Wait(std::chrono::seconds(30))) << terminal.output();
  EXPECT_EQ(terminal.exitCode(), 0);
  for (int i = 0; i < 3000 && !Exists(drive, "obs/m1.00.cnt"); ++i) usleep(10000);
  EXPECT_EQ(drive.Read("obs/m1.00.cnt"), "x") << drive.Read("CODE/job.log");
  EXPECT_EQ(terminal.output(), "");
}

TEST(BatchRunProgram, StartedThroughTheInstalledRunnerWithTheImageFolder) {
  TempDrive drive;
  fs::create_directories(drive.root() / "CODE");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_THROW(StartBatchFile("C:\\CODE\\job.bat", " ", "C:\\"), velmora::platform::ProcessError);
  fs::create_symlink(VELMORA_BATCHRUN, drive.root() / "CODE" / "batchrun");
  drive.Write("CODE/Blank.txt", std::string(100, '\r'));
  drive.Write("obs/m1.cnt", "x");
  drive.Write("CODE/job.bat", "pause\r\ncopy m1.cnt m1.00.cnt\r\n");
  StartBatchFile("C:\\CODE\\job.bat", " < C:\\CODE\\Blank.txt", "C:\\obs\\");
  for (int i = 0; i < 300 && !fs::exists(drive.root() / "obs" / "m1.00.cnt"); ++i) usleep(10000);
  EXPECT_EQ(drive.Read("obs/m1.00.cnt"), "x");
}

// A stand-in terminal program in C:\bin, put first on PATH with a display
// named while it lives: "runs" runs the command after -e with its output in
// a file beside itself; "fails" starts nothing, as a terminal without a
// display to open.
class StandInTerminal {
 public:
  StandInTerminal(const TempDrive& drive, bool runs, bool slow = false)
      : path_(std::getenv("PATH")) {
    const fs::path terminal = drive.Write(
        "bin/x-terminal-emulator",
        !runs  ? "#!/bin/sh\nexit 1\n"
        : slow ? "#!/bin/sh\nshift\n\"$@\" 2>&1 | while IFS= read -r line; do printf '%s\\n' "
                 "\"$line\"; done > \"$0.out\"\n"
               : "#!/bin/sh\nshift\nexec \"$@\" > \"$0.out\" 2>&1\n");
    fs::permissions(terminal, fs::perms::owner_all);
    setenv("PATH", ((drive.root() / "bin").string() + ":" + path_).c_str(), 1);
    setenv("DISPLAY", ":99", 1);
  }
  ~StandInTerminal() {
    setenv("PATH", path_.c_str(), 1);
    unsetenv("DISPLAY");
  }
  // Starts batchrun as the request says while the terminal program is there.
  // A slow terminal shows the run's output line by line, a byte at a time.
  static bool Start(const TempDrive& drive, bool runs,
                    const velmora::platform::ProcessRequest& request, bool slow = false) {
    StandInTerminal terminal(drive, runs, slow);
    return velmora::platform::RunProcess(request).ok();
  }

 private:
  std::string path_;
};

// Waits for a file of the drive to be there with something in it; its
// content.
std::string WaitFor(const TempDrive& drive, const std::string& relative) {
  for (int i = 0; i < 3000 && (!Exists(drive, relative) || drive.Read(relative).empty()); ++i) {
    usleep(10000);
  }
  return drive.Read(relative);
}

TEST(BatchRunProgram, OnADesktopRunsInATerminalWindowOfItsOwn) {
  TempDrive drive;
  drive.Write("my obs/m1.cnt", "x");
  drive.Write("CODE/Blank.txt", "\r");
  drive.Write("CODE/job.bat", "echo off\r\npause\r\ncopy m1.cnt m1.00.cnt\r\n");
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = {"C:\\CODE\\job.bat", " < C:\\CODE\\Blank.txt"};
  request.workingFolder = "C:\\my obs\\";
  // An earlier run's log and status are never taken for this run's.
  drive.Write("CODE/job.log", "an earlier run\n");
  drive.Write("CODE/job.status", "exit status 1\n");
  ASSERT_TRUE(StandInTerminal::Start(drive, true, request));
  // The window's output is in the log as well, and the status follows.
  EXPECT_EQ(WaitFor(drive, "CODE/job.status"), "exit status 0\n");
  EXPECT_EQ(drive.Read("my obs/m1.00.cnt"), "x");
  EXPECT_EQ(drive.Read("CODE/job.log"),
            "\nC:\\my obs>echo off\nPress any key to continue . . . \n        1 file(s) copied.\n");
  EXPECT_EQ(drive.Read("bin/x-terminal-emulator.out"), drive.Read("CODE/job.log"));
}

// The status of a run in a window comes only once its log holds all the
// run wrote, however slowly the window takes it.
TEST(BatchRunProgram, AWindowRunsLogIsWholeWhenItsStatusIsThere) {
  TempDrive drive;
  drive.Write("obs/m1.cnt", "x");
  drive.Write("CODE/job.bat", "echo off\r\nsh -c \"yes x | head -c 400000\"\r\n");
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = {"C:\\CODE\\job.bat", " "};
  request.workingFolder = "C:\\obs\\";
  ASSERT_TRUE(StandInTerminal::Start(drive, true, request, true));
  EXPECT_EQ(WaitFor(drive, "CODE/job.status"), "exit status 0\n");
  const std::string log = drive.Read("CODE/job.log");
  EXPECT_EQ(log.size(), std::string("\nC:\\obs>echo off\n").size() + 400000);
}

// A terminal program that starts nothing (no display to open) does not
// lose the run: it goes on detached, once.
TEST(BatchRunProgram, ARunTheTerminalNeverStartsGoesOnWithoutAWindow) {
  TempDrive drive;
  drive.Write("obs/m1.cnt", "x");
  drive.Write("CODE/job.bat", "echo off\r\ncopy m1.cnt m1.00.cnt\r\n");
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = {"C:\\CODE\\job.bat", " "};
  request.workingFolder = "C:\\obs\\";
  request.standardError = "C:\\err.txt";
  ASSERT_TRUE(StandInTerminal::Start(drive, false, request));
  EXPECT_EQ(WaitFor(drive, "CODE/job.status"), "exit status 0\n");
  EXPECT_EQ(drive.Read("obs/m1.00.cnt"), "x");
  EXPECT_EQ(drive.Read("CODE/job.log"), "\nC:\\obs>echo off\n        1 file(s) copied.\n");
  EXPECT_NE(drive.Read("err.txt").find("it runs without a window"), std::string::npos);
}

// Two runs on one image at once: the second waits for the first's lock on
// the image's work files, says so in its log, and runs after it.
TEST(BatchRunProgram, ASecondRunOfAnImageWaitsForTheFirst) {
  TempDrive drive;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  drive.Write("obs/m1.fit", "");
  // Each run notes its start and end in the image folder.
  for (const char* run : {"a", "b"}) {
    drive.Write(std::string("CODE/") + run + ".bat",
                std::string("echo off\r\nsh -c \"echo start ") + run +
                    " >> order.txt; while [ ! -f release ]; do sleep 0.05; done; echo end " + run +
                    " >> order.txt\"\r\n");
  }
  for (const char* run : {"a", "b"}) {
    velmora::platform::ProcessRequest request;
    request.program = VELMORA_BATCHRUN;
    request.arguments = {"--lock", "C:\\obs\\m1", std::string("C:\\CODE\\") + run + ".bat", " "};
    request.workingFolder = "C:\\obs\\";
    ASSERT_TRUE(velmora::platform::RunProcess(request).ok());
    if (run[0] == 'a') {
      for (int i = 0; i < 6000 && !Exists(drive, "obs/order.txt"); ++i) usleep(10000);
    }
  }
  // The first run holds the lock until the second has said that it waits.
  for (int i = 0; i < 6000; ++i) {
    if (drive.Read("CODE/b.log").find("Waiting for another run") != std::string::npos) break;
    usleep(10000);
  }
  drive.Write("obs/release", "");
  EXPECT_EQ(WaitFor(drive, "CODE/a.status"), "exit status 0\n");
  EXPECT_EQ(WaitFor(drive, "CODE/b.status"), "exit status 0\n");
  EXPECT_EQ(drive.Read("obs/order.txt"), "start a\nend a\nstart b\nend b\n");
  EXPECT_NE(drive.Read("CODE/b.log").find("Waiting for another run on C:\\obs\\m1 to end"),
            std::string::npos)
      << drive.Read("CODE/b.log");
  // The lock file goes with the last run, just after it has written its
  // status (the outcome is taken while the image is still held).
  for (int i = 0; i < 1000 && Exists(drive, "obs/m1.lock"); ++i) usleep(10000);
  EXPECT_FALSE(Exists(drive, "obs/m1.lock"));
}

// Whether a process is still there (not yet ended, or ended and not reaped).
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

bool WaitUntilGone(pid_t pid) {
  for (int i = 0; i < 500 && Alive(pid); ++i) usleep(10000);
  return !Alive(pid);
}

// Starts the runner, not waited for, on a batch file whose program notes
// its own process and its runner's in pidsFile: both, once noted.
std::pair<pid_t, pid_t> StartRunner(const TempDrive& drive,
                                    const std::vector<std::string>& arguments,
                                    const std::string& folder, const std::string& pidsFile) {
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = arguments;
  request.workingFolder = folder;
  request.standardOutput = "C:\\out.txt";
  request.wait = false;
  velmora::platform::RunProcess(request);
  std::istringstream pids(WaitFor(drive, pidsFile));
  pid_t program = 0, runner = 0;
  pids >> program >> runner;
  return {program, runner};
}

// A run ended from outside (its window closed, a kill) leaves a status that
// says so, so that nothing waits for it for ever, and its program ends with
// it instead of working on under a run that is over.
TEST(BatchRunProgram, ARunEndedByASignalLeavesItsStatusAndEndsItsProgram) {
  TempDrive drive;
  // The program notes its own and its runner's process number, then waits.
  drive.Write("job.bat", "echo off\r\nsh -c \"echo $$ $PPID > pids.txt; exec sleep 30\"\r\n");
  const auto [program, runner] = StartRunner(
      drive, {"--wait", "--status", "C:\\job.status", "C:\\job.bat"}, "C:\\", "pids.txt");
  ASSERT_GT(runner, 0);
  kill(runner, SIGTERM);
  const std::string status = WaitFor(drive, "job.status");
  EXPECT_EQ(ReadRunExitStatus(status), std::optional<int>(128 + SIGTERM)) << status;
  EXPECT_EQ(ReadStoppedRun(status), "the run was stopped by signal 15 before its end") << status;
  EXPECT_NE(drive.Read("out.txt").find("batchrun: the run was stopped by signal 15"),
            std::string::npos);
  EXPECT_TRUE(WaitUntilGone(program));
}

// A runner killed outright cannot end its program; the program keeps the
// image's lock it was given, so no new run works on the image beside it,
// and lets go when it ends. The batch file counts as running till then.
TEST(BatchRunProgram, AProgramThatOutlivesItsKilledRunnerKeepsTheImage) {
  TempDrive drive;
  drive.Write("obs/m1.fit", "");
  drive.Write("CODE/runs/r/job.bat",
              "echo off\r\nsh -c \"trap '' TERM; echo $$ $PPID > pids.txt; "
              "while [ ! -f release ]; do sleep 0.05; done\"\r\n");
  const auto [program, runner] =
      StartRunner(drive, {"--wait", "--lock", "C:\\obs\\m1", "C:\\CODE\\runs\\r\\job.bat"},
                  "C:\\obs\\", "obs/pids.txt");
  ASSERT_GT(runner, 0);
  kill(runner, SIGKILL);
  ASSERT_TRUE(WaitUntilGone(runner));
  ASSERT_TRUE(Alive(program));
  EXPECT_TRUE(WorkFileLock("C:\\obs\\", "m1", WorkFileLock::NoWaiting{}).busy());
  EXPECT_TRUE(BatchFileRunning("C:\\CODE\\runs\\r\\job.bat"));
  drive.Write("obs/release", "");
  ASSERT_TRUE(WaitUntilGone(program));
  EXPECT_TRUE(WorkFileLock("C:\\obs\\", "m1", WorkFileLock::NoWaiting{}).held());
  EXPECT_FALSE(BatchFileRunning("C:\\CODE\\runs\\r\\job.bat"));
}

// batchrun --wait on C:\job.bat, its output and errors in C:\out.txt.
velmora::platform::ProcessRequest WaitForJobBat() {
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.arguments = {"--wait", "C:\\job.bat"};
  request.workingFolder = "C:\\";
  request.standardOutput = "C:\\out.txt";
  request.errorToOutput = true;
  return request;
}

TEST(BatchRunProgram, ExitsWithTheFailedProgramsStatusAfterItsReport) {
  TempDrive drive;
  drive.Write("job.bat", "echo off\r\nsh -c \"exit 4\"\r\nsh -c \"exit 2\"\r\necho end\r\n");
  velmora::platform::ProcessRequest request = WaitForJobBat();
  EXPECT_EQ(velmora::platform::RunProcess(request).exitCode, 4);
  EXPECT_EQ(drive.Read("out.txt"),
            "\nC:\\>echo off\n"
            "The batch file ends here: a program of it failed.\n"
            "batchrun: 1 failure in C:\\job.bat\n"
            "batchrun: line 2 (exit status 4): sh -c \"exit 4\"\n");
  drive.Write("job.bat", "echo off\r\nsh -c \"exit 0\"\r\ndel nothing.mpc\r\n");
  // With --status the run leaves its status too.
  request.arguments = {"--wait", "--status", "C:\\job.status", "C:\\job.bat"};
  EXPECT_EQ(velmora::platform::RunProcess(request).exitCode, 0);
  EXPECT_EQ(drive.Read("out.txt"), "\nC:\\>echo off\nCould Not Find C:\\nothing.mpc\n");
  EXPECT_EQ(drive.Read("job.status"), "exit status 0\n");
}

TEST(BatchRunProgram, ABatchFileThatStartsItselfEndsWithAFailureNotACrash) {
  TempDrive drive;
  drive.Write("job.bat", "echo off\r\njob.bat\r\n");
  const velmora::platform::ProcessRequest request = WaitForJobBat();
  const velmora::platform::ProcessResult result = velmora::platform::RunProcess(request);
  EXPECT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(drive.Read("out.txt").find("The batch file job.bat is not run"), std::string::npos);
}

// The batch runner itself, started by a batch file on that batch file: each
// interpreter tells the programs it starts how deep the chain is, so the
// chain of processes stops at the limit too, each level failing.
TEST(BatchRunProgram, ABatchFileThatStartsTheRunnerOnItselfStopsAtTheDepthLimit) {
  TempDrive drive;
  const std::string runner = velmora::platform::ToWindows(VELMORA_BATCHRUN);
  drive.Write("job.bat", "echo on\r\n" + runner + " --wait C:\\job.bat\r\n");
  const velmora::platform::ProcessResult result = velmora::platform::RunProcess(WaitForJobBat());
  EXPECT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exitCode, 1);
  const std::string out = drive.Read("out.txt");
  int levels = 0;
  for (auto at = out.find("C:\\>echo on"); at != std::string::npos;
       at = out.find("C:\\>echo on", at + 1)) {
    ++levels;
  }
  EXPECT_EQ(levels, BatchInterpreter::kMaxBatchDepth);
  EXPECT_NE(out.find("The batch file C:\\job.bat is not run: batch files have started one "
                     "another 32 deep"),
            std::string::npos);
}

TEST(BatchRunProgram, MissingBatchOrInputFileFails) {
  TempDrive drive;
  drive.Write("a.bat", "echo off\r\n");
  velmora::platform::ProcessRequest request;
  request.program = VELMORA_BATCHRUN;
  request.workingFolder = "C:\\";
  request.standardOutput = "C:\\out.txt";
  request.errorToOutput = true;
  request.arguments = {"--wait", "C:\\none.bat"};
  EXPECT_EQ(velmora::platform::RunProcess(request).exitCode, 1);
  request.arguments = {"--wait", "C:\\a.bat", " < C:\\Blank.txt"};
  EXPECT_EQ(velmora::platform::RunProcess(request).exitCode, 1);
  EXPECT_NE(drive.Read("out.txt").find("cannot read the input file C:\\Blank.txt"),
            std::string::npos);
}

// A batch file that is no file is refused by name at once: a FIFO no
// longer holds the runner waiting for a writer.
TEST(BatchRunProgram, ABatchFileThatIsNoFileIsRefusedByNameWithoutWaiting) {
  TempDrive drive;
  ASSERT_EQ(::mkfifo((drive.root() / "fifo.bat").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", drive.root() / "zero.bat");
  fs::create_directory(drive.root() / "folder.bat");
  const std::pair<const char*, const char*> cases[] = {
      {"fifo.bat", "it is a FIFO (a named pipe), not a file"},
      {"zero.bat", "it is a character device, not a file"},
      {"folder.bat", "it is a folder, not a file"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    velmora::platform::ProcessRequest request = WaitForJobBat();
    request.arguments = {"--wait", std::string("C:\\") + name};
    request.standardInput = "/dev/null";
    EXPECT_EQ(velmora::platform::RunProcess(request).exitCode, 1);
    EXPECT_NE(drive.Read("out.txt").find(std::string("C:\\") + name + " is not read: " + why),
              std::string::npos)
        << drive.Read("out.txt");
  }
}
#endif

}  // namespace
