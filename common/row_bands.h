// Work on the rows of an image split into bands, one band per thread, for
// loops whose rows are independent of one another: each row's result is
// the same whichever thread computes it, so the outcome is the same on any
// number of threads.
#pragma once

#include <functional>

namespace velmora::common {

// The number of threads to work with: VELMORA_THREADS when it holds a whole
// number from 1 up, else every core this process may run on; no more than
// the calling thread's share (ThreadShare) while one is in force.
int ThreadCountFromEnvironment();

// While it lives, the calling thread works on at most `threads` threads:
// for work that runs beside other work of the same process, so that
// together they do not ask for more threads than there are cores.
class ThreadShare {
 public:
  explicit ThreadShare(int threads);
  ~ThreadShare();
  ThreadShare(const ThreadShare&) = delete;
  ThreadShare& operator=(const ThreadShare&) = delete;

 private:
  int previous_;
};

// Calls work(first, end) for consecutive bands that cover the rows
// first .. end - 1 of [firstRow, endRow), on up to ThreadCountFromEnvironment()
// threads (the calling thread among them), and returns when all are done.
// A few rows are not worth a thread: small ranges run in one call.
void ForEachRowBand(int firstRow, int endRow, const std::function<void(int, int)>& work);

}  // namespace velmora::common
