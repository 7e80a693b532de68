/*
 * Runs one job at a time over numbered bands: Run posts it under the mutex and wakes the workers,
 * then caller and workers draw numbers from next_ until none are left.
 */
#include "platform/core/band_pool.h"

namespace plat {

BandPool::BandPool(int workers) {
  threads_.reserve(workers);
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

BandPool::~BandPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

// Bands are few (a handful per thread), so taking each under the lock costs
// nothing next to coding it.
void BandPool::TakeBands() {
  std::unique_lock lock(mutex_);
  while (next_ < count_) {
    const int band = next_++;
    const auto* job = job_;
    lock.unlock();
    (*job)(band);
    lock.lock();
  }
}

void BandPool::Run(int count, const std::function<void(int)>& job) {
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    // Counts all workers, even when bands are fewer: each must check in before Run returns, so
    // none still uses the caller's job.
    busy_ = static_cast<int>(threads_.size());
    ++generation_;
  }
  wake_.notify_all();
  TakeBands();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  job_ = nullptr;
}

void BandPool::Work() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The generation lets a worker that comes late to the wait still see the run, and keeps it
      // from joining one twice.
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    TakeBands();
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace plat
