// What the camera owns beside its public state: the capture timer, the frame
// window and the recording thread (internal to the camera).
#pragma once

#include <memory>

#include "camera/camera_links.h"
#include "camera/record_avi_thread.h"
#include "camera/screen_camera.h"

namespace quillo {

struct TScreenCamera::Parts {
  std::unique_ptr<TCaptureTimer> CaptureTimer;
  std::unique_ptr<TCameraFrame> FrameWindow;
  std::unique_ptr<camera::TRecordAVIThread> RecordThread;

  bool TimerEnabled() const { return CaptureTimer && CaptureTimer->Enabled(); }
};

}  // namespace quillo
