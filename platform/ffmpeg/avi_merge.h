// Reading AVI and WAV files as streams, and saving read streams together into
// a new AVI file without recompressing them (the AVISaveV of the AVIFile
// interface), over libavformat.
//
// AVIFileOpen (avifile.h) with a mode that holds neither OF_WRITE nor
// OF_READWRITE opens a file for reading through AviFile::OpenForReading: an
// AVI file or a WAV file (RIFF WAVE, PCM), whatever its name says.
//
// Not thread-safe: one thread drives a file and its streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ffmpeg/avifile.h"

namespace plat {

// The stream `index` of type `type` (streamtypeVIDEO, streamtypeAUDIO, or 0
// for any) of a file opened for reading. AVIERR_NODATA when there is none.
// The stream keeps its file's data; the file handle may be released.
HRESULT AVIFileGetStream(const PAVIFILE& file, PAVISTREAM& stream, FOURCC type, int32_t index);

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
// `handler` is unused and must be null.
HRESULT AVISaveV(const std::string& path, const void* handler, const AVISAVECALLBACK& callback,
                 int count, const PAVISTREAM* streams, AVICOMPRESSOPTIONS* const* options);

}  // namespace plat
