/*
 * Writes, finds, reads and deletes small text notes that tie a recording's target path to its
 * video and sound files. A note is a magic line followed by key=value lines. Both readers go
 * through NoteLines and then ParseNote, so a note lacking one of the three paths counts as no note
 * for either. Nothing is cached: each lookup goes back to the disk.
 */
#include "recovery/recording_note.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

namespace quillo {
namespace {
constexpr char kMagic[] = "quillo-recording-note 1";
constexpr qint64 kMaxNoteSize = 64 * 1024;  // three paths; anything larger is not ours
// The sound before the first picture is the input's opening: a fraction of a
// second. A value beyond this is a damaged note, read as unknown rather than
// dropping a recording's sound.
constexpr double kMaxSoundStartMs = 10000;

bool PlausibleSoundStart(double ms) { return std::isfinite(ms) && std::abs(ms) <= kMaxSoundStartMs; }
}  // namespace

// The names built here must keep matching the patterns in RecordingNoteFiles, or notes are written
// but not found. Folder "/a" with tag "7" gives "/a/quillo-recording-7.note".
QString RecordingNoteFile(const QString& folder, const QString& tag) {
  QString f = folder;
  if (!f.isEmpty() && !f.endsWith('/')) f += '/';
  if (tag.isEmpty()) return f + QStringLiteral("quillo-recording.note");
  return f + QStringLiteral("quillo-recording-%1.note").arg(tag);
}

QStringList RecordingNoteFiles(const QString& folder) {
  // An empty path would make QDir list the current directory.
  if (folder.isEmpty()) return {};
  const QDir dir(folder);
  QStringList out;
  for (const QString& name :
       dir.entryList({QStringLiteral("quillo-recording.note"), QStringLiteral("quillo-recording-*.note")},
                     QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name))
    out << dir.absoluteFilePath(name);
  return out;
}

bool IsNamedByRecordingNote(const QString& file) {
  if (file.isEmpty()) return false;
  const QFileInfo info(file);
  const QString path = info.absoluteFilePath();
  // Searches only the file's own folder, so a note kept elsewhere doesn't count.
  for (const QString& noteFile : RecordingNoteFiles(info.absolutePath())) {
    const std::optional<RecordingNote> note = ReadRecordingNote(noteFile);
    if (note && (QFileInfo(note->video).absoluteFilePath() == path ||
                 QFileInfo(note->sound).absoluteFilePath() == path))
      return true;
  }
  return false;
}

bool WriteRecordingNote(const QString& noteFile, const RecordingNote& note, std::optional<double> soundStartMs) {
  // A line break inside a path would split its value into two lines when read back.
  for (const QString& v : {note.target, note.video, note.sound})
    if (v.isEmpty() || v.contains('\n') || v.contains('\r')) return false;
  if (soundStartMs && !PlausibleSoundStart(*soundStartMs)) return false;
  QSaveFile out(noteFile);  // written beside, synced and renamed on commit
  if (!out.open(QIODevice::WriteOnly)) return false;
  const QByteArray text = QByteArray(kMagic) + "\ntarget=" + note.target.toUtf8() +
                          "\nvideo=" + note.video.toUtf8() + "\nsound=" + note.sound.toUtf8() + "\n";
  out.write(text);
  if (soundStartMs) out.write("soundStartMs=" + QByteArray::number(*soundStartMs, 'f', 3) + "\n");
  // commit() also fails if an earlier write did, so the writes above go unchecked; on failure an
  // existing note stays as it was.
  return out.commit();
}

namespace {
// The key=value lines of a whole note; nothing when it is not one.
std::optional<QList<QByteArray>> NoteLines(const QString& noteFile) {
  QFile in(noteFile);
  if (in.size() > kMaxNoteSize || !in.open(QIODevice::ReadOnly)) return std::nullopt;
  const QList<QByteArray> lines = in.readAll().split('\n');
  if (lines.isEmpty() || lines[0] != kMagic) return std::nullopt;
  return lines.mid(1);
}

std::optional<RecordingNote> ParseNote(const QList<QByteArray>& lines) {
  RecordingNote n;
  for (const QByteArray& line : lines) {
    // Splits at the first '=', so a path may contain more: "video=/a=b.avi" gives "/a=b.avi". The
    // empty piece after the last newline is skipped, and a repeated key keeps its last value.
    const int eq = line.indexOf('=');
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq);
    const QString value = QString::fromUtf8(line.mid(eq + 1));
    if (key == "target") n.target = value;
    if (key == "video") n.video = value;
    if (key == "sound") n.sound = value;
  }
  if (n.target.isEmpty() || n.video.isEmpty() || n.sound.isEmpty()) return std::nullopt;
  return n;
}
}  // namespace

std::optional<RecordingNote> ReadRecordingNote(const QString& noteFile) {
  const auto lines = NoteLines(noteFile);
  return lines ? ParseNote(*lines) : std::nullopt;
}

std::optional<double> ReadRecordingNoteSoundStart(const QString& noteFile) {
  const auto lines = NoteLines(noteFile);
  if (!lines || !ParseNote(*lines)) return std::nullopt;
  std::optional<double> out;
  for (const QByteArray& line : *lines)
    if (line.startsWith("soundStartMs=")) {
      bool ok = false;
      // 13 is the length of "soundStartMs=".
      const double ms = line.mid(13).toDouble(&ok);
      // The last such line decides, so a damaged one clears an earlier good value.
      out = ok && PlausibleSoundStart(ms) ? std::optional<double>(ms) : std::nullopt;
    }
  return out;
}

bool RemoveRecordingNote(const QString& noteFile) {
  // A note that is already gone counts as removed.
  return !QFile::exists(noteFile) || QFile::remove(noteFile);
}

}  // namespace quillo
