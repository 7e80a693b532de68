// The AVI reading side over any bytes held in memory: opening, the stream
// list and decoding every frame of the first video stream by its own decoder
// must end in a result code or "no frame", never in a crash, an overrun, a
// leak or a hang, and never report more frames decoded than positions.
#include <sched.h>

#include <cstdint>
#include <cstdlib>

#include "platform/ffmpeg/avi_read.h"

// The decoders take as many threads as the process may use processors, and
// opening one per input then costs more than the decoding of a few tiny
// frames (tens of milliseconds under the sanitizers). One processor keeps
// every decoder on the calling thread; the parallel runs come from
// QUILLO_FUZZ_JOBS instead.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int cpu = sched_getcpu();
  if (cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plat::AviDecodeAllResult r = plat::AviDecodeAllFrames(data, size);
  if (r.frames < 0 || r.frames > r.length || (r.frames > 0 && !r.hasVideo)) std::abort();
  return 0;
}
