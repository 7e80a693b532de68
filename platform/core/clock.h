// Millisecond clock in the manner of the multimedia timer service: an unsigned
// 32-bit count of milliseconds since an arbitrary start that wraps after about
// 49.7 days. Differences are taken in unsigned arithmetic, so they survive a wrap.
#pragma once

#include <cstdint>

namespace plat {

uint32_t timeGetTime();

// Sleeps the calling thread for `ms` milliseconds.
void SleepMs(uint32_t ms);

}  // namespace plat
