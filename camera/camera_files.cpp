#include "camera/camera_files.h"

#include <QFile>

#include "camera/screen_camera.h"

namespace quillo {
// UNFINISHED: progress, locks and the merge are written next.
bool DeleteFileWithProgress(const QString& FileName) {
  return !QFile::exists(FileName) || QFile::remove(FileName);
}
void OpenStreamFromFile(TScreenCamera*, const QString&, plat::PAVISTREAM& Stream) { Stream.reset(); }
bool SaveMergedFile(TScreenCamera*, const QString&, std::vector<plat::PAVISTREAM>&) { return false; }
int SaveProgressCallback(int) { return 0; }
bool HasNonAsciiChars(const QString& Text) {
  for (char c : Text.toUtf8())
    if (static_cast<unsigned char>(c) >= 128) return true;
  return false;
}
bool IsDirectory(const QString&) { return false; }
bool FileIsLocked(const QString&) { return false; }
QString SaveErrorText(int32_t) { return {}; }
QString OpenStreamErrorText(int32_t) { return {}; }
}  // namespace quillo
