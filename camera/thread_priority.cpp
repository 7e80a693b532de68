#include "camera/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillo {

// The scale mapped onto nice values of the calling thread (Linux gives each
// thread its own): idle 19 ... normal 0 ... time-critical -15.
bool SetCurrentThreadPriority(TThreadPriority priority) {
  static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
  const int nice = kNice[static_cast<int>(priority) < 0 || priority > tpTimeCritical ? tpNormal
                                                                                       : priority];
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, tid, nice) == 0) return true;
  // Raising is refused without privileges: stay at the normal priority.
  setpriority(PRIO_PROCESS, tid, 0);
  return false;
}

}  // namespace quillo
