// The thread priorities of the camera's recording thread and timer thread.
#pragma once

#include "platform/core/thread_priority.h"

namespace quillo {

using plat::SetCurrentThreadPriority;
using plat::TThreadPriority;
using plat::tpHigher;
using plat::tpHighest;
using plat::tpIdle;
using plat::tpLower;
using plat::tpLowest;
using plat::tpNormal;
using plat::tpTimeCritical;

}  // namespace quillo
