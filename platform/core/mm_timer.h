// Periodic timers in the manner of the multimedia timer service: each runs a
// callback on a thread of its own at fixed deadlines, start + k x delay,
// measured on the steady clock with absolute waits, so the period does not
// drift with the callback's time. A callback that falls behind by more than a
// period does not fire a burst to catch up: the next deadline is then one
// period after it returned.
//
// Thread contract: any thread may set and kill timers. The callback runs on
// the timer's thread and must be short (post a message and return).
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

// Smallest and largest period the service takes, in milliseconds.
struct TIMECAPS {
  uint32_t wPeriodMin = 1;
  uint32_t wPeriodMax = 1000000;
};
TIMECAPS timeGetDevCaps();

using MMTimerCallback = std::function<void(uint32_t timerId)>;

// Starts a periodic timer whose first tick comes `delay` ms from now. The
// resolution is accepted for the callers' sake; every timer here runs at the
// finest one. Returns the timer's identifier, never reused while the process
// lives, or 0 when the delay lies outside TIMECAPS, the callback is empty or
// no thread could be started.
uint32_t timeSetEvent(uint32_t delay, uint32_t resolution, MMTimerCallback callback);

// Stops the timer and waits for its thread: once it returns, the callback is
// not running and never runs again. False for an unknown identifier. Must not
// be called from the timer's own callback (it returns false there and the
// timer stops after the callback).
bool timeKillEvent(uint32_t timerId);

}  // namespace plat
