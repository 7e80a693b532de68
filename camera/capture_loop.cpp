// The camera's timer tick, regions, preview and frame capture.
#include "camera/screen_camera.h"
#include "camera/screen_camera_parts.h"

namespace quillo {

// UNFINISHED: the bodies below are written next; they do nothing yet.
bool TScreenCamera::StartRecording(const QString&) { return false; }
void TScreenCamera::StopRecording() {}
void TScreenCamera::PauseRecording() { Paused = true; }
void TScreenCamera::ResumeRecording() { Paused = false; }
void TScreenCamera::SetPreview(bool On) { Preview = On; }
void TScreenCamera::TimerTick() {}
bool TScreenCamera::SelectFreeHandRegion() { return false; }
bool TScreenCamera::SelectWindowRegion() { return false; }
std::unique_ptr<plat::PackedDib> TScreenCamera::CaptureRegion(int, QImage*, int, int, int, int,
                                                              int) {
  return nullptr;
}
void TScreenCamera::MinimizeApplication() {}
void TScreenCamera::RestoreApplication() {}
int TScreenCamera::AskQuestion(const QString&) { return 0; }
void TScreenCamera::DestroyParts() { parts_.reset(); }
void TScreenCamera::ApplyVideoPriority() {}
void TScreenCamera::ApplicationMinimized() {}
void TScreenCamera::SetTargetFile(const QString& name) {
  std::lock_guard lock(stateLock_);
  targetFile_ = name;
}

}  // namespace quillo
