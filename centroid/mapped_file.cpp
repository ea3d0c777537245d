#include "centroid/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>

namespace velmora::spotwell {

namespace {

// The views that are in use, for the bus error handler: it may run on any
// thread at any moment, so it reads nothing but these atomics and the
// message written before a slot's range is published.
struct GuardSlot {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> taken{false};
  char message[1024];
  std::size_t message_length = 0;
};
constexpr int kGuardSlots = 16;
GuardSlot guard_slots[kGuardSlots];
struct sigaction previous_action;
std::once_flag handler_installed;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardSlot& slot : guard_slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin != 0 && begin <= address && address < slot.end.load(std::memory_order_acquire)) {
      ssize_t ignored = write(STDERR_FILENO, slot.message, slot.message_length);
      (void)ignored;
      _exit(1);
    }
  }
  // Not a view of ours: the handler that was there before decides.
  if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
    previous_action.sa_sigaction(signal, info, context);
  } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(signal);
  } else {
    // The default action: the faulting read runs again and ends the process.
    std::signal(signal, SIG_DFL);
  }
}

void InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &action, &previous_action);
}

int TakeGuardSlot(const void* data, std::size_t length, const std::string& message) {
  std::call_once(handler_installed, InstallHandler);
  for (int k = 0; k < kGuardSlots; ++k) {
    GuardSlot& slot = guard_slots[k];
    bool expected = false;
    if (!slot.taken.compare_exchange_strong(expected, true)) continue;
    slot.message_length = std::min(message.size(), sizeof slot.message);
    std::copy_n(message.data(), slot.message_length, slot.message);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    slot.end.store(begin + length, std::memory_order_release);
    slot.begin.store(begin, std::memory_order_release);
    return k;
  }
  return -1;
}

void ReleaseGuardSlot(int k) {
  GuardSlot& slot = guard_slots[k];
  slot.begin.store(0, std::memory_order_release);
  slot.end.store(0, std::memory_order_release);
  slot.taken.store(false, std::memory_order_release);
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Map(std::FILE* file, std::uint64_t offset,
                                            std::size_t length,
                                            const std::string& cut_short_message) {
  const long page = sysconf(_SC_PAGESIZE);
  if (file == nullptr || length == 0 || page <= 0) return nullptr;
  const std::uint64_t start = offset - offset % static_cast<std::uint64_t>(page);
  const auto lead = static_cast<std::size_t>(offset - start);
  void* base = mmap(nullptr, lead + length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(file),
                    static_cast<off_t>(start));
  if (base == MAP_FAILED) return nullptr;
  std::unique_ptr<MappedFile> view(new MappedFile);
  view->base_ = base;
  view->mapped_ = lead + length;
  view->data_ = static_cast<const unsigned char*>(base) + lead;
  view->length_ = length;
  view->guard_ = TakeGuardSlot(base, lead + length, cut_short_message);
  // Without a guard a cut file would end the process unexplained: read it.
  if (view->guard_ < 0) return nullptr;
  return view;
}

MappedFile::~MappedFile() {
  if (guard_ >= 0) ReleaseGuardSlot(guard_);
  if (base_ != nullptr) munmap(base_, mapped_);
}

}  // namespace velmora::spotwell
