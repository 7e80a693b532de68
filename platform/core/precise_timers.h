// Timed waits that end on time: what a timer thread sets for itself.
#pragma once

namespace plat {

// Makes the calling thread's timed waits end within about 50 microseconds of
// their deadline (the kernel's slack for a thread can be larger, for one
// started from a background process say). Best effort.
void UsePreciseTimers();

}  // namespace plat
