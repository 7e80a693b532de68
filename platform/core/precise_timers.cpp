/*
 * Sets the calling thread's timer slack, in nanoseconds, through prctl.
 */
#include "platform/core/precise_timers.h"

#include <sys/prctl.h>

namespace plat {

void UsePreciseTimers() { prctl(PR_SET_TIMERSLACK, 50'000UL, 0, 0, 0); }

}  // namespace plat
