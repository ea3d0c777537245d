#include "centroid/ordered_work_pool.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "common/row_bands.h"

namespace velmora::spotwell {

OrderedWorkPool::OrderedWorkPool(int threads) {
  if (threads <= 1) return;
  workers_.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { WorkerLoop(); });
}

OrderedWorkPool::~OrderedWorkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

// An item's end is seen by the calling thread without a lock; only when it
// waits for this very item is it woken. (The item's state is stored before
// awaited_ is read, and the caller stores awaited_ before it reads the
// state, so one of the two always sees the other.)
void OrderedWorkPool::Finish(int index, char state) {
  state_[static_cast<size_t>(index)].store(state);
  if (awaited_.load() == index) {
    std::lock_guard<std::mutex> lock(mutex_);
    item_done_.notify_all();
  }
}

void OrderedWorkPool::WorkerLoop() {
  unsigned seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      ++active_;
    }
    for (;;) {
      const int claimed = next_.fetch_add(1);
      if (claimed >= count_) break;
      const int index = order_ ? (*order_)[static_cast<size_t>(claimed)] : claimed;
      if (stop_.load()) {
        Finish(index, kSkipped);
        continue;
      }
      try {
        (*compute_)(index);
      } catch (...) {
        failures_[static_cast<size_t>(index)] = std::current_exception();
        stop_.store(true);
      }
      Finish(index, kDone);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (--active_ == 0) item_done_.notify_all();
  }
}

void OrderedWorkPool::Run(int count, const std::function<void(int)>& compute,
                          const std::function<void(int)>& take,
                          const std::vector<int>* compute_order) {
  if (count <= 0) return;
  if (workers_.empty() && compute_order) {
    // Every item computed first; on a failure, the items before the first
    // that failed or was not computed are taken, then it is rethrown.
    std::vector<char> computed(static_cast<size_t>(count), 0);
    std::exception_ptr failure;
    int failed = count;
    for (const int index : *compute_order) {
      try {
        compute(index);
      } catch (...) {
        failure = std::current_exception();
        failed = index;
        break;
      }
      computed[static_cast<size_t>(index)] = 1;
    }
    for (int index = 0; index < failed && computed[static_cast<size_t>(index)]; ++index)
      take(index);
    if (failure) std::rethrow_exception(failure);
    return;
  }
  if (workers_.empty()) {
    for (int index = 0; index < count; ++index) {
      compute(index);
      take(index);
    }
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // A worker that woke too late for the run before may still be counting
  // past its end: the new run's fields change only once it has left.
  item_done_.wait(lock, [&] { return active_ == 0; });
  const auto size = static_cast<size_t>(count);
  if (capacity_ < size) {
    state_ = std::make_unique<std::atomic<char>[]>(size);
    capacity_ = size;
  }
  for (size_t i = 0; i < size; ++i) state_[i].store(kWaiting, std::memory_order_relaxed);
  failures_.assign(size, nullptr);
  compute_ = &compute;
  order_ = compute_order;
  count_ = count;
  stop_.store(false);
  awaited_.store(-1);
  next_.store(0);
  ++generation_;
  lock.unlock();
  work_ready_.notify_all();

  std::exception_ptr failure;
  for (int index = 0; index < count; ++index) {
    std::atomic<char>& state = state_[static_cast<size_t>(index)];
    if (state.load() == kWaiting) {
      lock.lock();
      awaited_.store(index);
      item_done_.wait(lock, [&] { return state.load() != kWaiting; });
      awaited_.store(-1);
      lock.unlock();
    }
    if (state.load() == kSkipped || failures_[static_cast<size_t>(index)]) {
      failure = failures_[static_cast<size_t>(index)];
      break;
    }
    try {
      take(index);
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  // Nothing of this run may still be running when its callbacks go away.
  stop_.store(true);
  lock.lock();
  item_done_.wait(lock, [&] { return active_ == 0; });
  if (!failure) {
    for (const std::exception_ptr& f : failures_)
      if (f) {
        failure = f;
        break;
      }
  }
  compute_ = nullptr;
  order_ = nullptr;
  count_ = 0;
  if (failure) std::rethrow_exception(failure);
}

int ThreadCountFromEnvironment() { return common::ThreadCountFromEnvironment(); }

}  // namespace velmora::spotwell
