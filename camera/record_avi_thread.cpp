// The camera's recording thread: one attempt after the other on the target
// until one does not ask for the default compressor, then the end of the
// save is reported and the temporary files are cleaned up.
#include "camera/record_avi_thread.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "camera/camera_files.h"
#include "camera/recording_attempt.h"
#include "camera/screen_camera.h"
#include "camera/screen_camera_parts.h"
#include "platform/qt/sync_call.h"
#include "recovery/recording_note.h"

namespace quillo {

namespace {

// The folder part of a path: up to and including its last '/'.
QString FolderPart(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : path.left(slash + 1);
}

}  // namespace

namespace camera {

TRecordAVIThread::TRecordAVIThread(TScreenCamera* camera) : Camera(camera) {
  catalogue_.entries = camera->Compressors;
  catalogue_.count = camera->CompressorCount();
}

TRecordAVIThread::~TRecordAVIThread() { WaitFor(); }

void TRecordAVIThread::Start() {
  if (!thread_.joinable() && !finished_) thread_ = std::thread([this] { Execute(); });
}

void TRecordAVIThread::WaitFor() {
  if (!thread_.joinable()) return;
  ++waitDepth_;
  plat::WaitServingCalls([this] { return finished_.load(); });
  --waitDepth_;
  if (thread_.joinable()) thread_.join();
}

void TRecordAVIThread::Execute() {
  TScreenCamera* cam = Camera;
  SetCurrentThreadPriority(priority_);
  TAttemptResult result = TAttemptResult::Failed;
  bool keep = false, partial = false;
  try {
    cam->SaveSucceeded = false;
    const QString target = cam->TargetFile();
    if (TargetTakesAFile(target)) {
      do {
        TRecordingAttempt attempt(cam, target, catalogue_);
        attempt.priority = &priority_;
        bool escaped = false;
        try {
          result = attempt.Run();
        } catch (...) {
          // Past the attempt's own handling: the recording ends here, and
          // frames it wrote are kept, never removed by the clean-up below.
          escaped = true;
          result = TAttemptResult::Failed;
          cam->Recording = false;
        }
        noteWritten_ = noteWritten_ || attempt.NoteWritten();
        keep = attempt.KeepTemporaryFiles() || (escaped && cam->CapturedFrames > 0);
        partial = attempt.Partial() || escaped;
      } while (result == TAttemptResult::Retry);
    } else {
      cam->Error(QStringLiteral("Not exist file path."));
      // Nothing is recorded: the attempt ends as a failed start does.
      cam->StopReason = 2;
      cam->Recording = false;
      cam->Notify(cam->OnStop);
      if (cam->RestoreAppOnStop) cam->RestoreApplication();
    }
  } catch (...) {
    cam->Recording = false;
  }
  // Apart: a progress handler that throws must not skip the clean-up (which
  // keeps and names what a failure left).
  try {
    ReportEndOfSave(partial);
  } catch (...) {
  }
  try {
    CleanUpTemporaryFiles(keep);
  } catch (...) {
  }
  finished_ = true;
  // The camera reacts on the UI thread (timer, frame window, keys).
  QPointer<TScreenCamera> alive(cam);
  TRecordAVIThread* self = this;
  plat::PostToUi([alive, self] {
    if (alive && alive->parts_->RecordThread.get() == self) alive->RecordingThreadDone();
    // (RecordingThreadDone acts only on a thread that has ended.)
    if (alive && !alive->Recording && !alive->Preview) {
      alive->SetTimerEnabled(false);
      alive->HideFrameWindow();
      alive->ReleaseCameraKeysWhenIdle();
    }
  });
}

void TRecordAVIThread::ReportEndOfSave(bool partial) {
  TScreenCamera* cam = Camera;
  if (!cam->OnSaving) return;
  bool go = true;
  // Only a whole recording saved is a success. Every other end still closes
  // the save's progress (a report at 100 % with no caption, as a deletion
  // ends), so its window goes and the program can be closed.
  if (cam->SaveSucceeded && !partial)
    cam->OnSaving(cam, 100, QStringLiteral("Saving Success..."), go);
  else
    cam->OnSaving(cam, 100, QString(), go);
}

void TRecordAVIThread::CleanUpTemporaryFiles(bool keep) {
  TScreenCamera* cam = Camera;
  const QString note = CameraNoteFile(cam);
  if (keep) {
    // The note follows what is left on disk: the kept files' new names. Files
    // that could not be moved stay where they are, still named by the note.
    QString keptVideo, keptSound;
    // (the sound's start offset read before the rewrite, so a recovery of the
    // kept files still aligns the sound as the save would have)
    const std::optional<double> soundStart = ReadRecordingNoteSoundStart(note);
    if (KeepTemporaryFiles(cam, &keptVideo, &keptSound) && noteWritten_ &&
        !WriteRecordingNote(note, {cam->TargetFile(), keptVideo, keptSound}, soundStart))
      RemoveRecordingNote(note);
    return;
  }
  // Saved, cancelled or never recorded: this thread's note and files go. A
  // note of another recording keeps the files it names.
  if (noteWritten_) RemoveRecordingNote(note);
  DeleteUnnotedTemporaryFiles(cam);
}

}  // namespace camera

void DeleteUnnotedTemporaryFiles(TScreenCamera* cam) {
  const std::optional<RecordingNote> note =
      cam->TempVideoFile.isEmpty() ? std::nullopt : ReadRecordingNote(CameraNoteFile(cam));
  auto named = [&](const QString& file) {
    return note && (note->video == file || note->sound == file);
  };
  // A note that can't be read (half there) still guards the files.
  const bool guarded = !note && QFileInfo::exists(CameraNoteFile(cam));
  for (const QString& file : {cam->TempVideoFile, cam->TempAudioFile})
    if (!file.isEmpty() && !named(file) && !guarded) DeleteFileWithProgress(file);
}

// The target's folder exists and takes a file of the target's name: probed
// with a file of that name made and removed again (a target that exists
// already needs a folder it may write in).
bool TargetTakesAFile(const QString& target) {
  if (!IsDirectory(FolderPart(target))) return false;
  const QByteArray path = QFile::encodeName(target);
  if (QFileInfo::exists(target))
    return ::access(QFile::encodeName(FolderPart(target)).constData(), W_OK | X_OK) == 0;
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST;  // made meanwhile: the save goes beside it
  ::close(fd);
  ::unlink(path.constData());
  return true;
}

}  // namespace quillo
