#include "camera/record_avi_thread.h"

namespace quillo {
// UNFINISHED: the thread body is written next.
TRecordAVIThread::TRecordAVIThread(TScreenCamera* camera) : Camera(camera) {}
TRecordAVIThread::~TRecordAVIThread() { WaitFor(); }
void TRecordAVIThread::Start() {}
void TRecordAVIThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}
int TRecordAVIThread::RecordAndSave(const QString&) { return 0; }
void TRecordAVIThread::Execute() {}
}  // namespace quillo
