// The recording thread's file operations: deleting with progress, the
// helpers that test paths and locks, the merge and its error texts.
#include "camera/camera_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QTemporaryFile>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "camera/screen_camera.h"
#include "recovery/recording_note.h"
#include "recovery/sound_merge.h"
#include "recovery/startup_recovery.h"
#include "platform/ffmpeg/avi_merge.h"
#include "platform/qt/sync_call.h"
#include "platform/qt/system_paths.h"

namespace quillo {

namespace {

// The arrow with the hourglass for the length of an operation, shown by the
// UI thread whichever thread runs the operation.
class BusyCursor {
 public:
  BusyCursor() {
    Run([] { QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor)); });
  }
  ~BusyCursor() {
    Run([] { QGuiApplication::restoreOverrideCursor(); });
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  static void Run(std::function<void()> f) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (plat::IsUiThread())
      f();
    else
      plat::PostToUi(std::move(f));
  }
};

void Deleting(int percent, const QString& caption, bool& go) {
  TScreenCamera* camera = TScreenCamera::ActiveCamera();
  if (camera && camera->OnDeleting) camera->OnDeleting(camera, percent, caption, go);
}

bool Exists(const QString& name) {
  QFileInfo info(name);
  return info.exists() || info.isSymLink();
}

}  // namespace

bool HasNonAsciiChars(const QString& Text) {
  for (char c : Text.toUtf8())
    if (static_cast<unsigned char>(c) >= 128) return true;
  return false;
}

bool IsDirectory(const QString& Path) {
  if (Path.isEmpty()) return false;
  return QFileInfo(Path).isDir();
}

bool FileIsLocked(const QString& FileName) {
  if (!QFileInfo::exists(FileName)) return false;
  const QByteArray name = QFile::encodeName(FileName);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!locked) ::flock(fd, LOCK_UN);
  ::close(fd);
  return locked;
}

bool DeleteFileWithProgress(const QString& FileName) {
  BusyCursor busy;
  bool go = true;
  // A file another process holds locked stays: removing it would take it
  // from under its writer. Such a file counts as not deleted.
  const bool locked = FileIsLocked(FileName);
  bool result = false;
  for (int i = 1; i <= 50; ++i) {
    if (!Exists(FileName)) {
      Deleting(100, QString(), go);
      return true;
    }
    Deleting(2 * i, QStringLiteral("Deleting Temp File"), go);
    if (!go) {
      Deleting(100, QString(), go);
      return false;
    }
    result = !locked && QFile::remove(FileName);
  }
  return result;
}

QString SaveErrorText(int32_t result) {
  switch (static_cast<uint32_t>(result)) {
    case 0x80044065u: return QStringLiteral("Error: unsupported format!");
    case 0x80044066u: return QStringLiteral("Error: bad format!");
    case 0x80044067u: return QStringLiteral("Error: out of memory!");
    case 0x80044068u: return QStringLiteral("Error: internal error!");
    case 0x80044069u: return QStringLiteral("Error: bad flags!");
    case 0x8004406Au: return QStringLiteral("Error: bad params!");
    case 0x8004406Bu: return QStringLiteral("Error: bad size!");
    case 0x8004406Cu: return QStringLiteral("Error: bad handle!");
    case 0x8004406Du: return QStringLiteral("Error: reading files!");
    case 0x8004406Eu: return QStringLiteral("Error: writing files!");
    case 0x8004406Fu: return QStringLiteral("Error: opening files!");
    case 0x80044070u: return QStringLiteral("Error: in compressor!");
    case 0x80044071u: return QStringLiteral("Error: no compressor!");
    case 0x80044072u: return QStringLiteral("Error: read-only files!");
    case 0x80044073u: return QStringLiteral("Error: no data!");
    case 0x80044074u: return QStringLiteral("Error: buffer too small!");
    case 0x80044075u: return QStringLiteral("Error: cannot compress!");
    case 0x800440C6u: return QStringLiteral("Error: user abort!");
    case 0x800440C7u: return QStringLiteral("Error: generic!");
    default:
      return QStringLiteral("Avi error number: ") + QString::number(static_cast<uint32_t>(result));
  }
}

QString OpenStreamErrorText(int32_t result) {
  switch (static_cast<uint32_t>(result)) {
    case 0x80040154u:
      return QStringLiteral(
          "According to the registry, the type of stream file specified in AVIFileOpen does not "
          "have a handler to process it.");
    case 0x80044066u:
      return QStringLiteral(
          "The file could not be read, indicating a corrupt file or an unrecognized format.");
    case 0x80044067u:
      return QStringLiteral("The file could not be opened because of insufficient memory.");
    case 0x8004406Du: return QStringLiteral("A disk error occurred while reading the stream file.");
    case 0x8004406Fu: return QStringLiteral("A disk error occurred while opening the stream file.");
    default: return QStringLiteral("Unknown error opening stream file");
  }
}

void OpenStreamFromFile(TScreenCamera* camera, const QString& FileName, plat::PAVISTREAM& Stream) {
  Stream.reset();
  if (!QFileInfo::exists(FileName)) return;
  plat::PAVIFILE file;
  const plat::HRESULT rc =
      plat::AVIFileOpen(file, QFile::encodeName(FileName).toStdString(), plat::OF_READ);
  if (rc != plat::AVIERR_OK) {
    camera->Error(OpenStreamErrorText(rc));
    return;
  }
  if (plat::AVIFileGetStream(file, Stream, 0, 0) != plat::AVIERR_OK)
    camera->Error(QStringLiteral("Unable to get stream"));
  plat::AVIFileRelease(file);
}

int SaveProgressCallback(int Percent) {
  TScreenCamera* camera = TScreenCamera::ActiveCamera();
  if (!camera || !camera->OnSaving) return 0;
  bool go = true;
  camera->OnSaving(camera, Percent, QStringLiteral("Saving Video..."), go);
  return go ? 0 : -1;
}

namespace {

// AVISaveV into `path`. A progress handler that throws ends the save too: its
// partial file goes, as after a failed save, and the exception goes on.
plat::HRESULT SaveInto(const QString& path, std::vector<plat::PAVISTREAM>& streams) {
  try {
    return plat::AVISaveV(QFile::encodeName(path).toStdString(), nullptr, SaveProgressCallback,
                          static_cast<int>(streams.size()), streams.data(), nullptr);
  } catch (...) {
    QFile::remove(path);
    throw;
  }
}

// Saves into a new file in `folder` and returns its name (empty on failure,
// with `rc` set).
QString SaveBeside(const QString& folder, std::vector<plat::PAVISTREAM>& streams,
                   plat::HRESULT& rc) {
  QTemporaryFile part(folder + QStringLiteral(".quillo-save-XXXXXX.avi"));
  part.setAutoRemove(false);
  if (!part.open()) {
    rc = plat::AVIERR_FILEOPEN;
    return QString();
  }
  const QString name = part.fileName();
  // Held locked while it is written: the start-up recovery of another copy
  // of the program removes only partial saves that nobody writes.
  ::flock(part.handle(), LOCK_EX | LOCK_NB);
  rc = SaveInto(name, streams);
  part.close();
  if (rc != plat::AVIERR_OK) {
    QFile::remove(name);
    return QString();
  }
  return name;
}

// The process's file creation mask, read without changing it (umask() would
// change it for every thread for a moment); 022 when it can't be read.
mode_t CreationMask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("Umask:")) {
        bool ok = false;
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) return static_cast<mode_t>(mask);
      }
  }
  return 022;
}

// Puts `from` in the place of `to` at once (an existing `to` is replaced).
// The new file was made private while it was written; it gets the modes a
// file the program creates has.
bool ReplaceFile(const QString& from, const QString& to) {
  const QByteArray name = QFile::encodeName(from);
  ::chmod(name.constData(), 0666 & ~CreationMask());
  return std::rename(name.constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

bool SaveMergedFile(TScreenCamera* camera, const QString& FileName,
                    std::vector<plat::PAVISTREAM>& Streams, plat::HRESULT* result) {
  plat::HRESULT ignored = plat::AVIERR_OK;
  plat::HRESULT& rc = result ? *result : ignored;
  rc = plat::AVIERR_OK;
  // An existing target stays until the new file is complete; one that
  // another program holds locked is not replaced at all.
  if (Exists(FileName) && (FileIsLocked(FileName) || QFileInfo(FileName).isDir())) {
    camera->Error(QStringLiteral("Can not delete existing video file."));
    rc = plat::AVIERR_FILEOPEN;
    return false;
  }
  BusyCursor busy;
  const QString targetFolder = QFileInfo(FileName).absolutePath() + QLatin1Char('/');
  QString saved;
  if (HasNonAsciiChars(FileName)) {
    // Through "quillotmp-<tag>.avi" beside the temporary files, copied once
    // complete; the copy made, it goes (one per process would pile up).
    const QString temp = plat::PrivateTempFolder(targetFolder);
    if (temp.isEmpty()) {
      rc = plat::AVIERR_FILEOPEN;
    } else {
      const QString tmpAvi = temp + QStringLiteral("quillotmp-%1.avi").arg(plat::ProcessTag());
      rc = SaveInto(tmpAvi, Streams);
      if (rc == plat::AVIERR_OK) {
        QTemporaryFile copy(targetFolder + QStringLiteral(".quillo-save-XXXXXX.avi"));
        copy.setAutoRemove(false);
        if (copy.open()) {
          saved = copy.fileName();
          copy.close();
          QFile::remove(saved);
          if (!QFile::copy(tmpAvi, saved)) {
            QFile::remove(saved);
            saved.clear();
            rc = plat::AVIERR_FILEWRITE;
          }
        } else {
          rc = plat::AVIERR_FILEOPEN;
        }
      }
      if (rc == plat::AVIERR_OK) QFile::remove(tmpAvi);
    }
  } else {
    saved = SaveBeside(targetFolder, Streams, rc);
  }
  if (rc != plat::AVIERR_OK) {
    camera->Error(SaveErrorText(rc));
    return false;
  }
  if (!ReplaceFile(saved, FileName)) {
    QFile::remove(saved);
    camera->Error(QStringLiteral("Can not delete existing video file."));
    rc = plat::AVIERR_FILEWRITE;
    return false;
  }
  return true;
}

bool KeepTemporaryFiles(TScreenCamera* camera, QString* keptVideo, QString* keptSound) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
  QStringList kept;
  QString ignored[2];
  QString* where[2] = {keptVideo ? keptVideo : &ignored[0], keptSound ? keptSound : &ignored[1]};
  const QString temps[2] = {camera->TempVideoFile, camera->TempAudioFile};
  for (int i = 0; i < 2; ++i) {
    const QString& temp = temps[i];
    *where[i] = temp;
    if (temp.isEmpty() || !QFileInfo::exists(temp)) continue;
    const QFileInfo info(temp);
    const QString name =
        info.absolutePath() + QStringLiteral("/kept-%1-%2").arg(stamp, info.fileName());
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(name).constData()) == 0) {
      kept << name;
      *where[i] = name;
    }
  }
  if (kept.isEmpty()) return false;
  camera->Error(QStringLiteral("录像未能保存，文件已保留在 ") +
                kept.join(QStringLiteral(" 和 ")));
  return true;
}

}  // namespace quillo

namespace quillo {

QString CameraNoteFile(const TScreenCamera* camera) {
  return RecordingNoteFile(QFileInfo(camera->TempVideoFile).absolutePath(), plat::ProcessTag());
}

void ChooseTemporaryFiles(TScreenCamera* camera, const QString& target) {
  const QString folder = plat::PrivateTempFolder(QFileInfo(target).absolutePath());
  if (folder.isEmpty()) {
    camera->TempVideoFile.clear();
    camera->TempAudioFile.clear();
    return;
  }
  const QString tag = plat::ProcessTag();
  camera->TempVideoFile = folder + QStringLiteral("tmpVideoStream-%1.avi").arg(tag);
  camera->TempAudioFile = folder + QStringLiteral("tmpAudioStream-%1.wav").arg(tag);
}

void RecoverNotedRecording(TScreenCamera* camera) {
  if (camera->TempVideoFile.isEmpty()) return;
  const QString noteFile = CameraNoteFile(camera);
  if (!QFileInfo::exists(noteFile)) return;
  RecoverNotedRecording(noteFile, MergeSoundRecording);
  const std::optional<RecordingNote> note = ReadRecordingNote(noteFile);
  if (!note) return;
  // Not recovered: while another copy of the program records into these
  // files they are its own; otherwise they move aside before the new
  // recording takes their names.
  if (note->video != camera->TempVideoFile && note->sound != camera->TempAudioFile) return;
  if (FileIsLocked(camera->TempVideoFile) || FileIsLocked(camera->TempAudioFile)) return;
  QString video, sound;
  const std::optional<double> soundStart = ReadRecordingNoteSoundStart(noteFile);
  if (KeepTemporaryFiles(camera, &video, &sound))
    WriteRecordingNote(noteFile, {note->target, video, sound}, soundStart);
}

}  // namespace quillo
