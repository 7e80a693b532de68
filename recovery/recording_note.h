// The note a recording with sound leaves while it runs: where its temporary
// video and sound go and which target they are merged into. It is written
// when the recording starts and removed once the target is saved, so a note
// found at start-up names a recording that was never merged.
//
// The file is small UTF-8 text, one "key=value" per line after a first line
// "quillo-recording-note 1"; it is written to a temporary name, synced and
// renamed, so a note is either whole or absent. Once the recording knows how
// much sound it heard before its first picture, it rewrites the note with
// that too ("soundStartMs"); a note without it (an older version, or a kill
// before the sound began) reads as unknown.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace quillo {

struct RecordingNote {
  QString target;  // the AVI the recording is saved as
  QString video;   // temporary AVI with the pictures
  QString sound;   // temporary WAV with the sound
};

// The note's file in a folder (the private temporary folder of the camera's
// temporary files): "quillo-recording-<tag>.note", where the tag tells the
// running copies of the program apart; "quillo-recording.note" without one
// (the name earlier versions used).
QString RecordingNoteFile(const QString& folder, const QString& tag = QString());

// Every note file in `folder`, tagged or not, sorted by name.
QStringList RecordingNoteFiles(const QString& folder);

// True when a note beside `file` (notes sit in the folder of the temporary
// files they name) names it as its video or its sound: the file is all a
// recovery has of that recording, and no clean-up may remove it.
bool IsNamedByRecordingNote(const QString& file);

// False when the note could not be written (the recording may go on; it is
// only not recoverable after a crash).
// `soundStartMs`: the milliseconds of sound at the start of the note's sound
// that came before the first picture, once the recording knows them; the
// merge drops them (negative: silence to add) as a finished recording's save
// does.
bool WriteRecordingNote(const QString& noteFile, const RecordingNote& note,
                        std::optional<double> soundStartMs = std::nullopt);
// Nothing when the file is missing or is not a whole note.
std::optional<RecordingNote> ReadRecordingNote(const QString& noteFile);
// The sound start a whole note holds; nothing when it has none (an older
// version, a recording killed before its sound began) or a damaged one.
std::optional<double> ReadRecordingNoteSoundStart(const QString& noteFile);
bool RemoveRecordingNote(const QString& noteFile);

}  // namespace quillo
