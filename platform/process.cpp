#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "win_file.h"
#include "win_path.h"

namespace fs = std::filesystem;

namespace velmora::platform {
namespace {

bool IsExecutableFile(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& name) {
  const char* pathVariable = std::getenv("PATH");
  std::string folders = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (IsExecutableFile(candidate)) return candidate.string();
    start = end + 1;
  }
  throw ProcessError(name + "    not found ! ");
}

// A file descriptor that closes itself.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

Descriptor OpenRedirection(const std::string& windowsPath, int flags, const char* role) {
  fs::path native;
  try {
    native = ToNative(windowsPath);
  } catch (const PathError& error) {
    throw ProcessError(std::string("cannot open ") + role + " " + windowsPath + ": " +
                       error.what());
  }
  const bool output = (flags & O_ACCMODE) != O_RDONLY;
  // An output goes to a file only. A FIFO would hold the start until some
  // reader came, and a device or socket is nobody's log: each is refused by
  // name before it is opened, and the open neither waits (a FIFO swapped
  // in after the look) nor keeps what turns out to be no file.
  if (output) {
    if (const std::optional<std::string> refusal = OutputRefusal(windowsPath)) {
      throw ProcessError(*refusal);
    }
    flags |= O_NONBLOCK | O_NOCTTY;
  }
  int fd = ::open(native.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw ProcessError(std::string("cannot open ") + role + " " + windowsPath + ": " +
                       (errno == ENXIO ? "it is no regular file" : std::strerror(errno)));
  }
  Descriptor opened(fd);
  if (output) {
    struct stat info;
    const int flagsNow = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flagsNow < 0 ||
        ::fcntl(fd, F_SETFL, flagsNow & ~O_NONBLOCK) != 0) {
      throw ProcessError(std::string("cannot open ") + role + " " + windowsPath +
                         ": it is no regular file");
    }
  }
  return opened;
}

// Everything the child needs, prepared before fork so that the child only
// makes async-signal-safe calls.
struct Launch {
  std::string program;
  std::vector<std::string> argumentTexts;
  std::vector<char*> argv;
  std::string folder;
  Descriptor in, out, err;
  bool errorToOutput = false;
  std::vector<int> inherited;
  pid_t endWith = 0;  // the caller, whose end ends the program; 0: none
  // The stop signals are held from before the fork: the child lets them go,
  // the caller's handlers of them reset, with this mask.
  bool stopsHeld = false;
  sigset_t maskBefore{};
};

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Holds the stop signals in the calling thread while it lives.
class StopsHeld {
 public:
  StopsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : kStopSignals) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
  }
  ~StopsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;
  const sigset_t& before() const { return before_; }

 private:
  sigset_t before_;
};

// In a child: reports errno through the close-on-exec pipe and ends.
[[noreturn]] void ReportAndExit(int reportFd) {
  int error = errno;
  ssize_t written = ::write(reportFd, &error, sizeof error);
  (void)written;
  ::_exit(127);
}

// In the child: redirections, folder, exec.
[[noreturn]] void ExecChild(const Launch& launch, int reportFd) {
  auto fail = [reportFd]() { ReportAndExit(reportFd); };
  if (launch.endWith != 0) {
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail();
    // The caller may have ended before the request was made.
    if (::getppid() != launch.endWith) ::_exit(128 + SIGTERM);
  }
  for (int fd : launch.inherited) {
    if (::fcntl(fd, F_SETFD, 0) != 0) fail();
  }
  if (launch.in.get() >= 0 && ::dup2(launch.in.get(), STDIN_FILENO) < 0) fail();
  if (launch.out.get() >= 0 && ::dup2(launch.out.get(), STDOUT_FILENO) < 0) fail();
  if (launch.err.get() >= 0) {
    if (::dup2(launch.err.get(), STDERR_FILENO) < 0) fail();
  } else if (launch.errorToOutput && ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
    fail();
  }
  if (!launch.folder.empty() && ::chdir(launch.folder.c_str()) != 0) fail();
  if (launch.stopsHeld) {
    // A stop meant for the program is never taken by the caller's handler,
    // which the child has until its start.
    for (int signal : kStopSignals) {
      struct sigaction action;
      if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
      struct sigaction byDefault = {};
      byDefault.sa_handler = SIG_DFL;
      sigemptyset(&byDefault.sa_mask);
      if (::sigaction(signal, &byDefault, nullptr) != 0) fail();
    }
    if (::sigprocmask(SIG_SETMASK, &launch.maskBefore, nullptr) != 0) fail();
  }
  ::execv(launch.program.c_str(), launch.argv.data());
  ReportAndExit(reportFd);
}

// Hands what the program writes to its standard output to `receive` until
// the program closes it, or until `receive` wants no more.
void ReceiveOutput(int fd, const std::function<bool(std::string_view)>& receive) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    if (!receive(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return;
  }
}

}  // namespace

std::string ResolveProgram(const std::string& program) {
  if (program.empty()) throw ProcessError("no program named");
  bool hasFolder = program.find_first_of("\\/") != std::string::npos || HasDriveLetter(program);
  if (!hasFolder) return SearchPath(program);
  fs::path native;
  try {
    native = ToNative(program);
  } catch (const PathError& error) {
    throw ProcessError(program + "    not found ! ");
  }
  if (!fs::exists(native)) throw ProcessError(program + "    not found ! ");
  if (!IsExecutableFile(native)) throw ProcessError(program + " is not an executable program");
  return native.string();
}

ProcessResult RunProcess(const ProcessRequest& request) {
  Launch launch;
  launch.program = ResolveProgram(request.program);
  launch.argumentTexts.push_back(launch.program);
  launch.argumentTexts.insert(launch.argumentTexts.end(), request.arguments.begin(),
                              request.arguments.end());
  for (std::string& text : launch.argumentTexts) launch.argv.push_back(text.data());
  launch.argv.push_back(nullptr);
  if (!request.workingFolder.empty()) {
    try {
      launch.folder = ToNative(request.workingFolder).string();
    } catch (const PathError& error) {
      throw ProcessError("no such working folder " + request.workingFolder);
    }
    if (!fs::is_directory(launch.folder)) {
      throw ProcessError("no such working folder " + request.workingFolder);
    }
  }
  const int outputFlags = O_WRONLY | O_CREAT | (request.appendOutput ? O_APPEND : O_TRUNC);
  if (!request.standardInput.empty()) {
    launch.in = OpenRedirection(request.standardInput, O_RDONLY, "input file");
  }
  if (!request.standardOutput.empty()) {
    launch.out = OpenRedirection(request.standardOutput, outputFlags, "output file");
  }
  if (!request.standardError.empty()) {
    launch.err = OpenRedirection(request.standardError, outputFlags, "error file");
  }
  Descriptor received;
  if (request.receiveOutput && request.wait && request.standardOutput.empty()) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) throw ProcessError("cannot create a pipe");
    received = Descriptor(output[0]);
    launch.out = Descriptor(output[1]);
  }
  launch.errorToOutput = request.errorToOutput;
  launch.inherited = request.inheritedDescriptors;
  if (request.wait && request.endWithCaller) launch.endWith = ::getpid();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw ProcessError("cannot create a pipe");
  Descriptor reportRead(report[0]), reportWrite(report[1]);

  std::optional<StopsHeld> stopsHeld;
  if (request.wait && request.onStarted) {
    stopsHeld.emplace();
    launch.stopsHeld = true;
    launch.maskBefore = stopsHeld->before();
  }
  pid_t pid = ::fork();
  if (pid < 0) throw ProcessError("cannot start " + request.program + ": " + std::strerror(errno));
  if (pid == 0) {
    if (request.wait) ExecChild(launch, reportWrite.get());
    // Detached: a new session, and a grandchild that init adopts, so the
    // caller never has to reap it.
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) ReportAndExit(reportWrite.get());
    if (grandchild == 0) ExecChild(launch, reportWrite.get());
    ::_exit(0);
  }
  if (stopsHeld) {
    request.onStarted(pid);
    stopsHeld.reset();
  }
  reportWrite.Reset();
  launch.in.Reset();
  launch.out.Reset();
  launch.err.Reset();

  // The pipe closes on a successful exec; an errno arrives when it failed.
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(reportRead.get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);

  if (received.get() >= 0 && got <= 0) ReceiveOutput(received.get(), request.receiveOutput);
  received.Reset();

  // Waited for in both modes: detached, this is the intermediate child,
  // which ends as soon as the grandchild is started.
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (got > 0) {
    throw ProcessError("cannot start " + request.program + ": " + std::strerror(childError));
  }
  ProcessResult result;
  if (!request.wait) return result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace velmora::platform
