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

void OrderedWorkPool::WorkerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [&] { return stopping_ || next_ < count_; });
    if (stopping_) return;
    const int index = next_++;
    ++running_;
    const std::function<void(int)>* compute = compute_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*compute)(index);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    --running_;
    done_[static_cast<size_t>(index)] = 1;
    if (failure) {
      failures_[static_cast<size_t>(index)] = failure;
      next_ = count_;  // start nothing more
    }
    item_done_.notify_all();
  }
}

void OrderedWorkPool::Run(int count, const std::function<void(int)>& compute,
                          const std::function<void(int)>& take) {
  if (count <= 0) return;
  if (workers_.empty()) {
    for (int index = 0; index < count; ++index) {
      compute(index);
      take(index);
    }
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  compute_ = &compute;
  count_ = count;
  next_ = 0;
  running_ = 0;
  done_.assign(static_cast<size_t>(count), 0);
  failures_.assign(static_cast<size_t>(count), nullptr);
  work_ready_.notify_all();
  std::exception_ptr failure;
  for (int index = 0; index < count; ++index) {
    // Either the item is done, or nothing runs and nothing more will start
    // (a failure stopped the run before the item was started).
    item_done_.wait(lock, [&] {
      return done_[static_cast<size_t>(index)] != 0 || (next_ >= count_ && running_ == 0);
    });
    if (!done_[static_cast<size_t>(index)] || failures_[static_cast<size_t>(index)]) {
      failure = failures_[static_cast<size_t>(index)];
      break;
    }
    lock.unlock();
    try {
      take(index);
    } catch (...) {
      failure = std::current_exception();
      lock.lock();
      next_ = count_;
      break;
    }
    lock.lock();
  }
  // Nothing of this run may still be running when its callbacks go away.
  next_ = count_;
  item_done_.wait(lock, [&] { return running_ == 0; });
  if (!failure) {
    for (const std::exception_ptr& f : failures_)
      if (f) {
        failure = f;
        break;
      }
  }
  compute_ = nullptr;
  count_ = 0;
  if (failure) std::rethrow_exception(failure);
}

int ThreadCountFromEnvironment() { return common::ThreadCountFromEnvironment(); }

}  // namespace velmora::spotwell
