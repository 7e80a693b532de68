#include "recovery/startup_recovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "audio/wave_repair.h"
#include "platform/ffmpeg/avi_repair.h"
#include "recovery/recording_note.h"

namespace quillo {
namespace {

// True when another process holds an exclusive lock on the file (a writer).
bool InUse(const QString& name) {
  const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

}  // namespace

RecoveryReport RepairRecordingsInFolder(const QString& folder) {
  RecoveryReport report;
  if (folder.isEmpty()) return report;
  const QDir dir(folder);
  const QFileInfoList files =
      dir.entryInfoList({QStringLiteral("*.avi")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                        QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& f : files) {
    const plat::AviRepairReport r = plat::RepairUnfinishedAvi(f.absoluteFilePath().toStdString());
    if (r.result == plat::AviRepairResult::Repaired) report.repaired << f.absoluteFilePath();
    if (r.result == plat::AviRepairResult::Failed) report.failed << f.absoluteFilePath();
  }
  return report;
}

RecoveryReport RecoverSoundRecording(const QString& noteFolder, const SoundMerge& merge) {
  RecoveryReport report;
  const QString noteFile = RecordingNoteFile(noteFolder);
  const std::optional<RecordingNote> note = ReadRecordingNote(noteFile);
  if (!note) return report;
  const bool haveVideo = QFileInfo(note->video).isFile();
  const bool haveSound = QFileInfo(note->sound).isFile();
  if (!haveVideo && !haveSound) {  // nothing was recorded, or it was saved and cleaned up
    RemoveRecordingNote(noteFile);
    return report;
  }
  // A recording still running (another copy of the program) holds its
  // files locked: it and its note are left alone.
  if ((haveVideo && InUse(note->video)) || (haveSound && InUse(note->sound))) return report;
  bool videoOk = false;
  if (haveVideo) {
    const auto r = plat::RepairUnfinishedAvi(note->video.toStdString());
    if (r.result == plat::AviRepairResult::InUse) return report;
    videoOk = r.result == plat::AviRepairResult::Repaired || r.result == plat::AviRepairResult::Whole;
  }
  if (haveSound) audio::RepairUnfinishedWave(note->sound.toStdString());
  if (videoOk && haveSound && merge) {
    const QString saved = merge(note->video, note->sound, note->target);
    if (!saved.isEmpty()) {
      report.repaired << saved;
      // The parts are in the target now; a later recording reuses the names.
      QFile::remove(note->video);
      QFile::remove(note->sound);
      RemoveRecordingNote(noteFile);
      return report;
    }
  }
  // No merge: keep the parts where the user finds them, never over a file.
  bool kept = true;
  if (haveVideo) {
    kept = videoOk && !QFileInfo::exists(note->target) && QFile::copy(note->video, note->target);
    if (kept) report.repaired << note->target;
  }
  if (haveSound) {
    const QFileInfo t(note->target);
    const QString wav = t.path() + '/' + t.completeBaseName() + QStringLiteral(".wav");
    const bool soundKept = !QFileInfo::exists(wav) && QFile::copy(note->sound, wav);
    if (soundKept) report.repaired << wav;
    kept = kept && soundKept;
  }
  if (kept)
    RemoveRecordingNote(noteFile);
  else
    report.failed << note->target;
  return report;
}

}  // namespace quillo
