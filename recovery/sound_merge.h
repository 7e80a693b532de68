// The merge of a recovered recording with sound: its temporary video and
// sound saved together into the target as recorded (video first, then the
// sound, never recompressed), with the same AVI service the camera saves
// with. Used at start-up only, on the UI thread, before any window exists.
#pragma once

#include <QString>

namespace quillo {

// A name for a recovered recording beside `target` that no file has: the
// target itself when it is free, else its name with the next free number
// ("录像 1.avi" -> "录像 1 (2).avi", "(3)", ...). Empty when none is free.
QString FreeRecoveryName(const QString& target);

// Saves `video` (the first stream of an AVI file) and `sound` (a PCM WAV file)
// into a new file beside `target`, renamed to FreeRecoveryName(target) once it
// is complete, so an existing file is never replaced. The first
// `soundStartMs` of the sound (heard before the first picture) are left out,
// or as much silence put before it when negative, as a finished recording's
// save does, so picture and sound start together. Returns the name saved
// as, or empty when the save failed (nothing is left behind then).
QString MergeSoundRecording(const QString& video, const QString& sound, const QString& target,
                            double soundStartMs = 0);

}  // namespace quillo
