// Thread-mode wave input under the thread sanitizer: reopening right after a
// close makes the caller wait for the close while the worker thread handles
// it and drops the callback target. The wait must go by the device's atomic
// flags and lock alone; any shared state touched without them is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/wave_audio_in.h"
#include "platform/pulse/wave_in.h"

using namespace audio;
using namespace std::chrono_literals;

// libpulse is not built with the sanitizer: the memory of its own mutexes,
// reused between its connections, looks like a race to it.
extern "C" const char* __tsan_default_suppressions() { return "race:pa_mutex_lock\n"; }

namespace {

class ReopeningIn : public TWaveAudioIn {
 public:
  ~ReopeningIn() override { DestroyDevice(); }
  // Opens at once, also while a close is still in progress (SetActive would
  // see the device still active and do nothing).
  bool OpenNow() { return InternalOpen(); }
};

}  // namespace

TEST(WaveAudioInThreads, ReopeningRightAfterACloseWaitsForTheWorker) {
  ASSERT_GT(plat::waveInGetNumDevs(), 0u) << "needs a PulseAudio server";
  ReopeningIn in;
  in.SetAsync(true);
  in.SetBufferLength(20);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    bool opened = false;
    // Waits for the previous close, which the worker completes meanwhile.
    ASSERT_NO_THROW(opened = in.OpenNow());
    ASSERT_TRUE(opened);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * i));
    in.SetActive(false);
  }
}
