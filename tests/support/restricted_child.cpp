#include "restricted_child.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

namespace velmora::testing {
namespace {

constexpr int kSetupFailed = 3;

std::optional<bool> RunInChild(const std::function<bool()>& restrict,
                               const std::function<bool()>& action) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (!restrict()) ::_exit(kSetupFailed);
    ::_exit(action() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

// Takes the two capabilities that override file permissions out of the
// effective set and out of the bounding set, so that programs started from
// here do not get them back either. A process without them (not root)
// is bound by the permissions already.
bool DropFileAccessOverrides() {
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EPERM) return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[0].effective &= ~(1u << capability);
    data[0].permitted &= ~(1u << capability);
    data[0].inheritable &= ~(1u << capability);
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

std::optional<bool> RunWithFileSizeLimit(std::uint64_t limit, const std::function<bool()>& action) {
  return RunInChild(
      [limit] {
        // Past the limit a write fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        return ::setrlimit(RLIMIT_FSIZE, &size) == 0;
      },
      action);
}

std::optional<bool> RunBoundByFilePermissions(const std::function<bool()>& action) {
  return RunInChild(DropFileAccessOverrides, action);
}

// Only the effective set changes: the rights stay permitted, so they can
// be taken up again.
ThreadBoundByFilePermissions::ThreadBoundByFilePermissions() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  effective_ = data[0].effective;
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[0].effective &= ~(1u << capability);
  }
  holds_ = ::syscall(SYS_capset, &header, data) == 0;
}

ThreadBoundByFilePermissions::~ThreadBoundByFilePermissions() {
  if (!holds_) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  data[0].effective = effective_;
  ::syscall(SYS_capset, &header, data);
}

std::optional<bool> RunWithTimeLimit(unsigned seconds, const std::function<bool()>& action) {
  return RunInChild(
      [seconds] {
        ::alarm(seconds);  // ends the child
        return true;
      },
      action);
}

namespace {

// A mount namespace of the child's own: directly when the process may make
// one, else inside a user namespace of its own in which it is root.
bool OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  return ::getuid() == 0;
}

}  // namespace

std::optional<bool> RunOnSmallDisk(const std::filesystem::path& folder, std::uint64_t bytes,
                                   const std::function<bool()>& action) {
  return RunInChild(
      [folder, bytes] {
        if (!OwnMountNamespace()) return false;
        // The mount stays within the child's namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        const std::string options = "size=" + std::to_string(bytes);
        return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
      },
      action);
}

}  // namespace velmora::testing
