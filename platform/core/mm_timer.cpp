/*
 * Keeps one process-wide table from identifier to timer object, each object owning a thread that
 * alternates between a timed wait and the callback. Setting a timer starts that thread under the
 * table's lock; killing one takes the object out under the lock and destroys it afterwards, which
 * stops and joins the thread. A timer's thread holds neither the table's lock nor its own while
 * calling back.
 */
#include "platform/core/mm_timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/precise_timers.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

class PeriodicThread {
 public:
  PeriodicThread(uint32_t id, uint32_t period, MMTimerCallback callback)
      : id_(id), period_(std::chrono::milliseconds(period)), callback_(std::move(callback)),
        thread_([this] { Run(); }) {}

  ~PeriodicThread() {
    Stop();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
      else
        thread_.join();
    }
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so Run cannot miss the wake between testing the flag and going to sleep.
    stop_ = true;
    wake_.notify_all();
  }

  bool OnOwnThread() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  void Run() {
    UsePreciseTimers();
    Clock::time_point deadline = Clock::now() + period_;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (wake_.wait_until(lock, deadline, [this] { return stop_; })) break;
      // Released so that Stop, even when reached from the callback itself, can take the mutex.
      lock.unlock();
      callback_(id_);
      lock.lock();
      deadline += period_;
      const Clock::time_point now = Clock::now();
      // With period 10 and deadline 100, a return at 115 leaves 110, which fires at once; a return
      // at 125 gives 120 < 125, so 135.
      if (deadline + period_ < now) deadline = now + period_;
    }
  }

  const uint32_t id_;
  const Clock::duration period_;
  const MMTimerCallback callback_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is in place
};

struct Registry {
  std::mutex mutex;
  std::map<uint32_t, std::unique_ptr<PeriodicThread>> timers;
  uint32_t lastId = 0;
};

Registry& Timers() {
  static Registry registry;
  return registry;
}

}  // namespace

TIMECAPS timeGetDevCaps() { return TIMECAPS{}; }

uint32_t timeSetEvent(uint32_t delay, uint32_t /*resolution*/, MMTimerCallback callback) {
  const TIMECAPS caps = timeGetDevCaps();
  if (delay < caps.wPeriodMin || delay > caps.wPeriodMax || !callback) return 0;
  Registry& r = Timers();
  std::lock_guard<std::mutex> lock(r.mutex);
  uint32_t id = ++r.lastId;
  if (id == 0) id = ++r.lastId;  // after a wrap; 0 means "no timer"
  try {
    r.timers.emplace(id, std::make_unique<PeriodicThread>(id, delay, std::move(callback)));
  } catch (...) {  // no thread or no memory
    return 0;
  }
  return id;
}

bool timeKillEvent(uint32_t timerId) {
  Registry& r = Timers();
  std::unique_ptr<PeriodicThread> timer;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.timers.find(timerId);
    if (it == r.timers.end()) return false;
    // A thread cannot join itself, so only the flag is set and the entry stays in the table.
    if (it->second->OnOwnThread()) {
      it->second->Stop();
      return false;
    }
    timer = std::move(it->second);
    r.timers.erase(it);
  }
  timer.reset();  // joins outside the lock: the callback may set other timers
  return true;
}

}  // namespace plat
