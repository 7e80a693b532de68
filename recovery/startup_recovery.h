// What the program does at start-up, before the recordings list is shown,
// for recordings that never finished: silent recordings in the recording
// folder are repaired in place; a recording with sound named by a note is
// repaired (its temporary video and sound) and merged into its target.
//
// Runs on the UI thread before the main window exists; the work is reading
// headers, and for an unfinished file walking its chunks once.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace quillo {

struct RecoveryReport {
  QStringList repaired;  // recordings made whole
  QStringList failed;    // unfinished recordings that could not be repaired (left as they were)
  // Where what the failed recordings with sound hold is kept: their temporary
  // video and sound, left with their note for the next start.
  QStringList kept;
  void Add(const RecoveryReport& other);
};

// The half-written file of a save that never ended (a merge into a hidden
// ".quillo-save-XXXXXX.avi" or ".quillo-recover-XXXXXX.avi" beside the
// target): never a recording of its own.
bool IsPartialSave(const QString& fileName);

// Every "*.avi" file (any letter case) directly in `folder` that is an
// unfinished AVI is made whole; partial saves and other files are not touched.
RecoveryReport RepairRecordingsInFolder(const QString& folder);

// Merges a repaired temporary video and sound into a file beside `target`,
// the first `soundStartMs` of the sound left out (the note's; 0 when it has
// none), and returns the name it saved as (the target, or a free name beside
// it when a file has the target's name: MergeSoundRecording); empty on failure.
using SoundMerge = std::function<QString(const QString& video, const QString& sound, const QString& target,
                                         double soundStartMs)>;

// Recovers the recording of every note in `noteFolder` (RecordingNoteFiles)
// with RecoverNotedRecording, one after the other.
RecoveryReport RecoverSoundRecording(const QString& noteFolder, const SoundMerge& merge);

// Recovers the recording of one note: the video and the sound are repaired;
// once both are there, the partial saves that a killed save of them left
// beside the target (and that no process still writes) are removed, and
// `merge` is called. After a good
// merge the temporary files and the note go. When the merge fails, the video (playable, without
// sound) is kept as the target if no file has that name, and the sound beside
// it with the extension ".wav", so nothing is lost; the note then goes if both
// could be kept, and stays for the next start otherwise; the temporary files
// then stay too. Files another process holds locked (a recording that is
// still running) are not touched, nor is their note.
RecoveryReport RecoverNotedRecording(const QString& noteFile, const SoundMerge& merge);

// What the user is told at start-up about a recovery, in Chinese: the files
// recovered, those that could not be and where their contents are kept.
// Empty when there is nothing to tell.
QString RecoveryReportText(const RecoveryReport& report);

}  // namespace quillo
