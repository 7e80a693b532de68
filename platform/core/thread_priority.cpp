#include "platform/core/thread_priority.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace plat {

bool SetCurrentThreadPriority(TThreadPriority priority) {
  static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
  const int index = static_cast<int>(priority);
  if (index < 0 || index > tpTimeCritical) return false;
  // On Linux a nice value set on a thread id applies to that thread alone.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice[index]) == 0;
}

void UsePreciseTimers() { prctl(PR_SET_TIMERSLACK, 50'000UL, 0, 0, 0); }

}  // namespace plat
