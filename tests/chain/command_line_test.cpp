// Every console program answers "--help" and an option it does not take
// with its usage, and reads and writes no file for either.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "temp_drive.h"

namespace fs = std::filesystem;

namespace {

struct Program {
  const char* path;
  const char* name;
  int unknownStatus;  // the program's status for a command line it refuses
};

const Program kPrograms[] = {
    {VELMORA_SPOTWELL, "Spotwell", 1},   {VELMORA_GRIDFIX1, "Gridfix1", 1},
    {VELMORA_GRIDFIX2, "Gridfix2", 1},   {VELMORA_GRIDFIX3, "Gridfix3", 1},
    {VELMORA_PELLUCOR1, "pellucor1", 1}, {VELMORA_PELLUCOR2, "pellucor2", 1},
    {VELMORA_BATCHRUN, "batchrun", 2},   {VELMORA_CHAIN, "velmora-chain", 2},
};

class ConsoleProgramOptions : public ::testing::Test {
 protected:
  struct Answer {
    int status = -1;
    std::string out, err;
  };
  // The program started in an empty folder C:\work with its output kept
  // outside that folder; nothing may appear in the folder.
  Answer Run(const Program& program, const std::vector<std::string>& arguments) {
    fs::remove_all(drive_.root() / "work");
    fs::create_directories(drive_.root() / "work");
    velmora::platform::ProcessRequest request;
    request.program = program.path;
    request.arguments = arguments;
    request.workingFolder = "C:\\work";
    request.standardInput = "/dev/null";
    request.standardOutput = "C:\\out.txt";
    request.standardError = "C:\\err.txt";
    const auto result = velmora::platform::RunProcess(request);
    Answer answer{result.exited ? result.exitCode : -1, drive_.Read("out.txt"),
                  drive_.Read("err.txt")};
    for (const auto& entry : fs::directory_iterator(drive_.root() / "work")) {
      ADD_FAILURE() << program.name << " left " << entry.path().filename();
    }
    return answer;
  }

  velmora::testing::TempDrive drive_;
};

TEST_F(ConsoleProgramOptions, HelpShowsTheUsageAndAnUnknownOptionIsRefusedWithIt) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    for (const char* help : {"--help", "-h"}) {
      const Answer answer = Run(program, {help});
      EXPECT_EQ(answer.status, 0) << answer.out << answer.err;
      EXPECT_EQ(answer.out.rfind("usage: ", 0), 0u) << answer.out << answer.err;
    }
    // Before, among or after the values a program takes (batchrun hands
    // what follows the batch file on to it as its parameters).
    std::vector<std::vector<std::string>> refused{{"--frobnicate"}, {"-x", "m1.shf"}};
    if (std::string(program.name) != "batchrun") refused.push_back({"m1.ast", "--verbose"});
    for (const std::vector<std::string>& arguments : refused) {
      const Answer answer = Run(program, arguments);
      EXPECT_EQ(answer.status, program.unknownStatus) << answer.out << answer.err;
      EXPECT_NE(answer.err.find(std::string(program.name) + ": unknown option " +
                                (arguments[0][0] == '-' ? arguments[0] : arguments[1])),
                std::string::npos)
          << answer.err;
      EXPECT_NE(answer.err.find("usage: "), std::string::npos) << answer.err;
    }
  }
}

TEST_F(ConsoleProgramOptions, TheSpecifiedArgumentHandlingStays) {
  // The line filter's wrong argument count.
  Answer answer = Run(kPrograms[5], {"a.ast", "b.ast"});
  EXPECT_EQ(answer.status, 1);
  EXPECT_EQ(answer.out, "Arg. number error \n");
  // A lone "-" is the extractor's "no observation note", no option: the
  // run goes as far as the missing observation file.
  answer = Run(kPrograms[4],
               {"m1.mpc", "C:\\mpc.mpc", "mpc_local.mpc", "568", "mpc_localx.mpc", "-", "x", "1"});
  EXPECT_EQ(answer.status, 1);
  EXPECT_EQ(answer.err.find("unknown option"), std::string::npos) << answer.err;
  EXPECT_NE(answer.err.find("m1.mpc"), std::string::npos) << answer.err;
  // batchrun's options that need a value.
  answer = Run(kPrograms[6], {"--wait", "--lock"});
  EXPECT_EQ(answer.status, 2);
  EXPECT_NE(answer.err.find("--lock needs a value"), std::string::npos) << answer.err;
}

// velmora-chain's plate order is 1, 2 or 3 and nothing else: a value that
// only starts with one is refused, never taken for the order of its digit.
TEST_F(ConsoleProgramOptions, TheChainTakesOnlyAWholePlateOrder) {
  for (const char* order : {"0", "4", "1.9", "2abc", "", " 2", "02", "+1"}) {
    SCOPED_TRACE(order);
    const Answer answer = Run(kPrograms[7], {"--plate-order", order, "C:\\night\\m1.fit"});
    EXPECT_EQ(answer.status, 2) << answer.out << answer.err;
    EXPECT_NE(answer.err.find("velmora-chain: --plate-order needs 1, 2 or 3\nusage: "),
              std::string::npos)
        << answer.err;
  }
  const Answer last = Run(kPrograms[7], {"C:\\night\\m1.fit", "--plate-order"});
  EXPECT_EQ(last.status, 2);
  EXPECT_NE(last.err.find("--plate-order needs 1, 2 or 3"), std::string::npos) << last.err;
}

}  // namespace
