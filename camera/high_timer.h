// THighTimer: a non-visual component that calls OnTimer every Interval
// milliseconds, at millisecond resolution, in one of two ways:
//
// - thread mode (UseThread true, the default): a timer thread sleeps the
//   interval to an absolute deadline, then delivers the tick, on the UI
//   thread through the synchronised call (Synchronize true, the default) or
//   on the timer thread itself. The next sleep starts after the tick has
//   been delivered, so a slow handler stretches the period; ticks never
//   overlap and none is made up.
// - window mode (UseThread false): a periodic timer posts a timer message to
//   a hidden object on the UI thread every Interval ms whatever the handler
//   does; ticks that come while a handler runs queue and are handled back to
//   back when it returns, and one dispatched inside a running handler (one
//   that runs an event loop) is dropped by the InTick guard.
//
// Thread contract: property writes, creation and destruction on the UI
// thread. OnTimer runs on the UI thread, except in thread mode with
// Synchronize false, where it runs on the timer thread. Once a write has
// stopped the timer (Enabled off, a new OnTimer, a restart) or the timer has
// been destroyed, no further tick is delivered: every stop waits for the
// timer thread to end (serving its synchronised calls meanwhile), except a
// stop from inside that thread's own synchronised tick, where the thread
// ends by itself as soon as the tick returns, without another tick.
// A handler exception is shown to the user in a message box (the
// application's standard handling); in thread mode it also ends that
// thread's ticks until the next restart.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "camera/thread_priority.h"

namespace quillo {

// Raised by the property write that starts window mode when no periodic
// timer can be had.
class EOutOfResources : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSCThreadedTimer;
class THighTimerWindow;

class THighTimer : public QObject {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  explicit THighTimer(QObject* owner = nullptr);
  ~THighTimer() override;
  THighTimer(const THighTimer&) = delete;
  THighTimer& operator=(const THighTimer&) = delete;

  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool Value);
  // Milliseconds; writes are clamped to MinPeriod..MaxPeriod.
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t Value);
  const TNotifyEvent& OnTimer() const { return onTimer_; }
  void SetOnTimer(TNotifyEvent Value);
  bool Synchronize() const { return synchronize_.load(std::memory_order_relaxed); }
  void SetSynchronize(bool Value);
  bool UseThread() const { return useThread_; }
  void SetUseThread(bool Value);
  TThreadPriority ThreadPriority() const { return threadPriority_; }
  void SetThreadPriority(TThreadPriority Value);

  // The timer service's period range, read at creation (1 and 1000000 ms).
  uint32_t MinPeriod() const { return minPeriod_; }
  uint32_t MaxPeriod() const { return maxPeriod_; }

  // What runs now, for owners and tests: a timer thread (thread mode), the
  // periodic timer's identifier (window mode, 0 when none runs) and the
  // hidden object of window mode.
  bool HasTimerThread() const { return TimerThread != nullptr; }
  uint32_t TimerID() const { return timerId_; }
  bool HasTimerWindow() const { return !TimerWindow.isNull(); }
  bool InTick() const { return inTick_; }

  // Calls OnTimer with this timer as sender when it is assigned.
  void DoTimer();

 private:
  friend class THighTimerWindow;
  friend class TSCThreadedTimer;

  void UpdateTimer();
  // Steps 1 and 2 of UpdateTimer: ends the timer thread, kills the periodic timer.
  void StopRunning();
  void ReleaseTimerWindow();
  void HandleTimerMessage(uint32_t id);

  std::atomic<bool> enabled_{false};
  uint32_t interval_ = 1000;
  TNotifyEvent onTimer_;
  std::atomic<bool> synchronize_{true};
  bool useThread_ = true;
  TThreadPriority threadPriority_ = tpNormal;
  uint32_t minPeriod_ = 1;
  uint32_t maxPeriod_ = 1000000;
  uint32_t timerId_ = 0;
  bool inTick_ = false;
  bool destroying_ = false;

  std::shared_ptr<TSCThreadedTimer> TimerThread;
  // Threads stopped from inside their own synchronised tick: they end by
  // themselves right after it and are joined at the next stop.
  std::vector<std::shared_ptr<TSCThreadedTimer>> endingThreads_;
  QPointer<THighTimerWindow> TimerWindow;
};

}  // namespace quillo
