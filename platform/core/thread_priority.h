// Thread priorities in the vocabulary of the thread classes above the layer,
// and the settings that make a thread's sleeps precise.
#pragma once

namespace plat {

enum TThreadPriority {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical,
};

// Gives the calling thread `priority` as a nice value of its own (19 for
// tpIdle down to -15 for tpTimeCritical). Raising a thread above normal needs
// the privilege to do so; without it the thread keeps its priority and the
// result is false.
bool SetCurrentThreadPriority(TThreadPriority priority);

// Makes the calling thread's timed waits end within about 50 microseconds of
// their deadline (the kernel's default slack is 50 microseconds for normal
// threads but can be larger for background ones). Best effort.
void UsePreciseTimers();

}  // namespace plat
