// A C: drive set up as the main job sets it up: the console programs in
// C:\CODE under their Windows names (the start folder, where the default
// settings find them) and generated nights copied into folders of their own.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "temp_drive.h"

namespace velmora::testing {

// The three reports of a run on C:\night1, below the drive's root: the
// collected report of the start folder and the night folder's two.
inline constexpr const char* kNightReports[] = {"CODE/mpc.mpc", "night1/mpc_local.mpc",
                                                "night1/mpc_localx.mpc"};

// The observation lines of a report, as it holds them without line ends.
inline std::vector<std::string> ReportObservations(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 80 && line[14] == 'C') lines.push_back(line);
  }
  return lines;
}

class ChainDrive {
 public:
  ChainDrive() {
    std::filesystem::create_directories(code());
    for (auto [target, name] :
         {std::pair{VELMORA_SPOTWELL, "Spotwell.exe"}, std::pair{VELMORA_GRIDFIX1, "Gridfix1.exe"},
          std::pair{VELMORA_GRIDFIX2, "Gridfix2.exe"}, std::pair{VELMORA_GRIDFIX3, "Gridfix3.exe"},
          std::pair{VELMORA_PELLUCOR1, "pellucor1.dll"},
          std::pair{VELMORA_PELLUCOR2, "pellucor2.dll"}, std::pair{VELMORA_BATCHRUN, "batchrun"}}) {
      std::filesystem::create_symlink(target, code() / name);
    }
  }

  const TempDrive& drive() const { return drive_; }
  std::filesystem::path code() const { return drive_.root() / "CODE"; }

  // Copies the frames of a generated night (those named, or all) with their
  // lists into C:\<folder>; the frames' Windows paths, in name order. With
  // `renamed` ({"other2", "night1"}) the files' names take the second
  // prefix in place of the first.
  std::vector<std::string> CopyNight(
      const std::string& generated, const std::string& folder,
      const std::vector<std::string>& frames = {},
      const std::pair<std::string, std::string>& renamed = {}) const {
    namespace fs = std::filesystem;
    const fs::path night = drive_.root() / folder;
    fs::create_directories(night);
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(generated)) {
      const std::string stem = entry.path().stem().string();
      const std::string frame = stem.substr(0, stem.find('.'));
      if (!frames.empty() && std::find(frames.begin(), frames.end(), frame) == frames.end()) {
        continue;
      }
      std::string name = entry.path().filename().string();
      if (!renamed.first.empty() && name.rfind(renamed.first, 0) == 0) {
        name = renamed.second + name.substr(renamed.first.size());
      }
      fs::copy_file(entry.path(), night / name);
      if (entry.path().extension() == ".fit") paths.push_back("C:\\" + folder + "\\" + name);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  struct Run {
    int status = -1;
    std::string output;
  };
  // velmora-chain on the frames, started in C:\CODE as the main job starts
  // it (or in the folder given), its output in C:\<log>.
  Run RunChain(const std::vector<std::string>& arguments, const std::string& log = "chain.log",
               const std::string& folder = "C:\\CODE") const {
    platform::ProcessRequest request;
    request.program = VELMORA_CHAIN;
    request.arguments = arguments;
    request.workingFolder = folder;
    request.standardInput = "/dev/null";
    request.standardOutput = "C:\\" + log;
    request.errorToOutput = true;
    const platform::ProcessResult result = platform::RunProcess(request);
    return {result.exited ? result.exitCode : -1, drive_.Read(log)};
  }

  // RunChain, but a chain that has not ended after `seconds` (it waits for
  // something that never comes) is killed: nothing then.
  std::optional<Run> RunChainWithin(int seconds, const std::vector<std::string>& arguments,
                                    const std::string& log = "chain.log") const {
    const pid_t pid = StartChain(arguments, drive_.root() / log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, drive_.Read(log)};
  }

  // velmora-chain started in C:\CODE and not waited for, its output in the
  // native file `output`; its process.
  pid_t StartChain(const std::vector<std::string>& arguments,
                   const std::filesystem::path& output) const {
    std::vector<std::string> texts = {VELMORA_CHAIN};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string folder = code().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = ::open("/dev/null", O_RDONLY);
      if (out < 0 || in < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

 private:
  TempDrive drive_;
};

}  // namespace velmora::testing
