// Saving streams read from AVI and WAV files together into a new AVI file
// without recompressing them (the AVISaveV of the AVIFile interface), over
// libavformat. The files are opened for reading with AVIFileOpen (avifile.h)
// and their streams taken with AVIFileGetStream (avi_read.h): an AVI file or
// a WAV file (RIFF WAVE, PCM), whatever its name says.
//
// Not thread-safe: one thread drives a file and its streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ffmpeg/avi_read.h"
#include "platform/ffmpeg/avifile.h"

namespace plat {

// Where a read sound stream starts when it is saved, in milliseconds of its
// own time: a positive value leaves out that much of its beginning, a
// negative one puts as much silence before it. Whole sample frames, rounded
// to the nearest. AVIERR_UNSUPPORTED for a stream that is not PCM sound.
HRESULT AVIStreamSetSaveStart(const PAVISTREAM& stream, double milliseconds);

// Progress of a save in percent (0..100); a non-zero answer stops the save,
// which then returns AVIERR_USERABORT.
using AVISAVECALLBACK = std::function<int(int percent)>;

// Saves `count` read streams into a new AVI file at `path`, in the given
// order (the first stream is the first of the file), each copied as
// recorded: `options` must be null or hold only null entries (no
// compression). A video stream keeps its positions (skipped positions stay
// empty chunks) and its header values; the streams are interleaved by time.
// The file is written in place: callers that must keep an existing file save
// beside it and rename. On failure or cancellation the partial file is removed.
// Streams of a file read from memory cannot be saved (AVIERR_UNSUPPORTED).
// `handler` is unused and must be null.
HRESULT AVISaveV(const std::string& path, const void* handler, const AVISAVECALLBACK& callback,
                 int count, const PAVISTREAM* streams, AVICOMPRESSOPTIONS* const* options);

}  // namespace plat
