#include "common/row_bands.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

namespace velmora::common {

namespace {

thread_local int threadShare = 0;  // none in force

int ThreadsWanted() {
  if (const char* text = std::getenv("VELMORA_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value >= 1 && value <= 1024) return static_cast<int>(value);
  }
  // The cores this process may run on (taskset, a container's share), not
  // all the machine's: more threads than those only wait for each other.
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int cores = CPU_COUNT(&allowed);
    if (cores > 0) return cores;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace

int ThreadCountFromEnvironment() {
  const int wanted = ThreadsWanted();
  return threadShare > 0 ? std::min(wanted, threadShare) : wanted;
}

ThreadShare::ThreadShare(int threads) : previous_(threadShare) {
  threadShare = std::max(threads, 1);
}

ThreadShare::~ThreadShare() { threadShare = previous_; }

void ForEachRowBand(int firstRow, int endRow, const std::function<void(int, int)>& work) {
  constexpr int kMinRowsPerBand = 64;
  const int rows = endRow - firstRow;
  if (rows <= 0) return;
  const int bands = std::clamp(rows / kMinRowsPerBand, 1, ThreadCountFromEnvironment());
  if (bands == 1) {
    work(firstRow, endRow);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<size_t>(bands));
  auto band = [&](int k) {
    try {
      work(firstRow + static_cast<int>(static_cast<long long>(rows) * k / bands),
           firstRow + static_cast<int>(static_cast<long long>(rows) * (k + 1) / bands));
    } catch (...) {
      failures[static_cast<size_t>(k)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(bands - 1));
  for (int k = 1; k < bands; ++k) threads.emplace_back(band, k);
  band(0);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace velmora::common
