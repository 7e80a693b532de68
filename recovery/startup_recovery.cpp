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

// Removes the partial saves in `folder` that no process holds locked (a save
// that runs holds its partial file locked).
void RemovePartialSaves(const QString& folder) {
  const QDir dir(folder);
  for (const QFileInfo& f : dir.entryInfoList({QStringLiteral(".quillo-save-*.avi"),
                                               QStringLiteral(".quillo-recover-*.avi")},
                                              QDir::Files | QDir::Hidden | QDir::NoSymLinks))
    if (!InUse(f.absoluteFilePath())) QFile::remove(f.absoluteFilePath());
}

}  // namespace

void RecoveryReport::Add(const RecoveryReport& other) {
  repaired << other.repaired;
  failed << other.failed;
  kept << other.kept;
}

bool IsPartialSave(const QString& fileName) {
  const QString name = QFileInfo(fileName).fileName();
  return name.endsWith(QStringLiteral(".avi"), Qt::CaseInsensitive) &&
         (name.startsWith(QStringLiteral(".quillo-save-")) ||
          name.startsWith(QStringLiteral(".quillo-recover-")));
}

RecoveryReport RepairRecordingsInFolder(const QString& folder) {
  RecoveryReport report;
  if (folder.isEmpty()) return report;
  const QDir dir(folder);
  const QFileInfoList files =
      dir.entryInfoList({QStringLiteral("*.avi")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                        QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& f : files) {
    if (IsPartialSave(f.fileName())) continue;
    const plat::AviRepairReport r = plat::RepairUnfinishedAvi(f.absoluteFilePath().toStdString());
    if (r.result == plat::AviRepairResult::Repaired) report.repaired << f.absoluteFilePath();
    if (r.result == plat::AviRepairResult::Failed) report.failed << f.absoluteFilePath();
  }
  return report;
}

RecoveryReport RecoverSoundRecording(const QString& noteFolder, const SoundMerge& merge) {
  RecoveryReport report;
  for (const QString& noteFile : RecordingNoteFiles(noteFolder))
    report.Add(RecoverNotedRecording(noteFile, merge));
  return report;
}

RecoveryReport RecoverNotedRecording(const QString& noteFile, const SoundMerge& merge) {
  RecoveryReport report;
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
  // What a save killed halfway wrote is a worse copy of what is here.
  if (videoOk && haveSound) RemovePartialSaves(QFileInfo(note->target).absolutePath());
  if (videoOk && haveSound && merge) {
    // A note without the sound's start (an older one) merges as before.
    const QString saved =
        merge(note->video, note->sound, note->target, ReadRecordingNoteSoundStart(noteFile).value_or(0));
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
  if (kept) {
    // Both parts have copies where the user finds them now.
    QFile::remove(note->video);
    QFile::remove(note->sound);
    RemoveRecordingNote(noteFile);
  } else {
    report.failed << note->target;
    for (const QString& part : {note->video, note->sound})
      if (QFileInfo(part).isFile()) report.kept << part;
  }
  return report;
}

QString RecoveryReportText(const RecoveryReport& report) {
  auto lines = [](const QStringList& files) {
    QString out;
    for (const QString& f : files) out += QStringLiteral("\n    ") + f;
    return out;
  };
  QStringList parts;
  if (!report.repaired.isEmpty())
    parts << QStringLiteral("上次未正常结束的录像已恢复：") + lines(report.repaired);
  if (!report.failed.isEmpty())
    parts << QStringLiteral("以下录像未能恢复：") + lines(report.failed);
  if (!report.kept.isEmpty())
    parts << QStringLiteral("未能恢复的录像内容保存在：") + lines(report.kept) +
                 QStringLiteral("\n下次启动时将再次尝试恢复，这些文件不会被删除。");
  return parts.join(QStringLiteral("\n\n"));
}

}  // namespace quillo
