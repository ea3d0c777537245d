/*
 * Runs the built program as a child process with input from /dev/null and its two output streams
 * sent to files in the current folder, waits for it to finish, then reads both files into the
 * result and deletes them.
 */
#include "fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

extern char** environ;

namespace velmora::spotwell::testing {

RunOutput RunSpotwellProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string exe = SPOTWELL_EXE;
  argv.push_back(exe.data());
  // Copied so that argv can hold writable char pointers without touching the caller's strings.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "spotwell.stdout", O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, "spotwell.stderr", O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Status stays -1 when the spawn fails; the output files may then not exist, and take returns an
  // empty string.
  RunOutput result{-1, "", ""};
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -2.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }
  auto take = [](const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing.
    std::filesystem::remove(name, ec);
    return text;
  };
  result.out = take("spotwell.stdout");
  result.err = take("spotwell.stderr");
  return result;
}

}  // namespace velmora::spotwell::testing
