// A fixed set of worker threads that run one job over a number of bands and
// return when every band is done. The pool owns its threads and joins them on
// destruction. Run is called from one thread at a time (its owner's: an
// encoder's, a grabber's), which takes bands itself too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

class BandPool {
 public:
  explicit BandPool(int workers);
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  // Calls job(band) once for every band in 0..count-1, spread over the
  // workers and the calling thread; returns after the last call finished.
  void Run(int count, const std::function<void(int)>& job);

 private:
  void Work();
  void TakeBands();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;  // guarded by mutex_ for hand-over
  int count_ = 0;
  int next_ = 0;        // next band to take, guarded by mutex_
  int busy_ = 0;        // workers still inside the current run
  uint64_t generation_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace plat
