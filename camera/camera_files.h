// File operations of the camera's recording thread: deleting with progress,
// the merge of the temporary files into the target and opening them again as
// streams. They report through the events of the active camera.
#pragma once

#include <QString>
#include <vector>

#include "platform/ffmpeg/avifile.h"

namespace quillo {

class TScreenCamera;

// Deletes the file with up to 50 tries, calling OnDeleting of the active
// camera before each (2 x try %, "Deleting Temp File") and with 100 at the
// end. True when the file is gone; false when the handler cancelled or the
// file can't be deleted.
bool DeleteFileWithProgress(const QString& FileName);

// Opens the first stream of an existing file for reading; OnError of `camera`
// with the message of the open's result, or "Unable to get stream".
void OpenStreamFromFile(TScreenCamera* camera, const QString& FileName, plat::PAVISTREAM& Stream);

// Saves the streams (video first) into FileName without recompressing them,
// replacing an existing file only once the new one is complete. Progress goes
// to OnSaving ("Saving Video..."); a cleared Continue cancels the save.
// False with OnError on failure; `result` (when given) gets the save's code,
// AVIERR_USERABORT for a cancelled save.
bool SaveMergedFile(TScreenCamera* camera, const QString& FileName,
                    std::vector<plat::PAVISTREAM>& Streams, plat::HRESULT* result = nullptr);

// Moves the temporary files of a recording whose save failed to names of
// their own in the same folder, where the next recording does not delete
// them, and tells the user through OnError. False when nothing could be kept.
// `keptVideo` and `keptSound` (when given) get where each file is now (its
// old name when it was not there or could not be moved).
bool KeepTemporaryFiles(TScreenCamera* camera, QString* keptVideo = nullptr,
                        QString* keptSound = nullptr);

// A recording with sound that an earlier run left in the temporary files
// (its note is still there: a kill before the start-up recovery could merge
// it, or a merge that failed) is recovered before a new recording reuses the
// names, or else kept under names of its own. Files another running copy of
// the program is writing are left alone. Recording thread.
void RecoverNotedRecording(TScreenCamera* camera);

// The note of the camera's recording with sound: beside its temporary files,
// with this process's tag in its name.
QString CameraNoteFile(const TScreenCamera* camera);

// Sets the camera's TempVideoFile and TempAudioFile for a recording into
// `target`: "tmpVideoStream-<tag>.avi" and "tmpAudioStream-<tag>.wav" in the
// private temporary folder of the target's folder (plat::PrivateTempFolder,
// checked anew at every call), the tag telling running copies of the program
// apart. Both are empty when no private folder on disk can be had (the
// recording then fails with "Can not delete video temp file."). UI thread,
// before the recording thread starts.
void ChooseTemporaryFiles(TScreenCamera* camera, const QString& target);

// Progress of the save: 0 go on, -1 stop (the save then ends with AVIERR_USERABORT).
int SaveProgressCallback(int Percent);

}  // namespace quillo
