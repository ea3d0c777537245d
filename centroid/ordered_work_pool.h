// A fixed pool of worker threads for work items that are independent of one
// another but whose results must be taken in order: the workers compute the
// items in any order, and the calling thread takes each finished item in
// increasing index, as soon as it and every item before it are done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::spotwell {

class OrderedWorkPool {
 public:
  // threads <= 1 makes no worker: every item is computed and taken on the
  // calling thread, one after the other.
  explicit OrderedWorkPool(int threads);
  ~OrderedWorkPool();
  OrderedWorkPool(const OrderedWorkPool&) = delete;
  OrderedWorkPool& operator=(const OrderedWorkPool&) = delete;

  int Threads() const { return workers_.empty() ? 1 : static_cast<int>(workers_.size()); }

  // Calls compute(index) for index 0 .. count - 1 on the workers and
  // take(index) on the calling thread in increasing index. Returns when all
  // are taken. An exception of compute or take stops the run after the items
  // already started and is rethrown here (the lowest index's first).
  // compute_order, when given, is the order in which the items are computed
  // (every index once); they are still taken in increasing index.
  void Run(int count, const std::function<void(int)>& compute, const std::function<void(int)>& take,
           const std::vector<int>* compute_order = nullptr);

 private:
  enum : char { kWaiting = 0, kDone = 1, kSkipped = 2 };
  void WorkerLoop();
  void Finish(int index, char state);

  std::vector<std::thread> workers_;
  // Workers claim items by counting next_ up, without a lock; the lock
  // guards the start and end of a run and the waits.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable item_done_;
  bool stopping_ = false;       // the pool is going away
  unsigned generation_ = 0;     // counts the runs started
  int active_ = 0;              // workers inside a run (guarded by mutex_)
  // The current run: set while no worker is active.
  const std::function<void(int)>* compute_ = nullptr;
  const std::vector<int>* order_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::atomic<bool> stop_{false};  // a failure: claimed items are skipped
  std::atomic<int> awaited_{-1};   // the item the calling thread waits for
  std::unique_ptr<std::atomic<char>[]> state_;
  std::size_t capacity_ = 0;
  std::vector<std::exception_ptr> failures_;
};

// The number of threads to measure with: VELMORA_THREADS when it holds a
// whole number from 1 up, else every core of the machine.
int ThreadCountFromEnvironment();

}  // namespace velmora::spotwell
