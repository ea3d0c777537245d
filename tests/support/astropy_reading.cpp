#include "astropy_reading.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace velmora::testing {
namespace {

// Runs /usr/bin/python3 with the arguments (an argument list, no shell),
// its output in `report`; true when it exited with status 0.
bool RunPython(std::vector<std::string> arguments, const std::filesystem::path& report) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string program = "/usr/bin/python3";
  std::vector<char*> argv = {program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<std::string> AstropyUnits(const std::filesystem::path& file) {
  const std::filesystem::path script =
      std::filesystem::path(__FILE__).parent_path() / "astropy_units.py";
  const std::filesystem::path report = file.string() + ".astropy.txt";
  if (!RunPython({"-c", "import astropy"}, report)) {
    std::filesystem::remove(report);
    return std::nullopt;
  }
  const bool read = RunPython({script.string(), file.string()}, report);
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(report);
  if (!read) return "astropy refused: " + text.str();
  return text.str();
}

}  // namespace velmora::testing
