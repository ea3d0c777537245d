#include "fitsverify.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace velmora::testing {

// Runs fitsverify (argument list, no shell) with its report in a file.
std::string FitsverifyProblems(const std::filesystem::path& file) {
  const std::filesystem::path report = file.string() + ".verify.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string program = "fitsverify";
  std::string path = file.string();
  char* argv[] = {program.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "fitsverify", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "fitsverify could not be started";
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  const std::string out = text.str();
  std::filesystem::remove(report);
  if (out.find("found 0 warning(s) and 0 error(s)") != std::string::npos) return "";
  return out.empty() ? "no report" : out;
}

}  // namespace velmora::testing
