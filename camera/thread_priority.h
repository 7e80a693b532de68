// Thread priorities of the camera's recording thread and timer thread, in the
// order of the component library's scale. Mapped to the system's scheduling
// by SetCurrentThreadPriority.
#pragma once

namespace quillo {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Applies `priority` to the calling thread as far as the system lets an
// ordinary user go (raising needs privileges, so values above tpNormal keep
// the normal priority when refused). Returns false when refused.
bool SetCurrentThreadPriority(TThreadPriority priority);

}  // namespace quillo
