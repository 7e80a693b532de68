// Reading side of the AVI file service: an AVI or WAV file opened with OF_READ
// (AVIFileOpen in avifile.h), its streams, and frame-by-frame decoding of a
// video stream into packed DIBs by the stream's own decoder (libavcodec).
//
// Nothing in the file is trusted: sizes, counts and indexes are checked before
// memory is taken for them, and a damaged file ends in a result code or in
// "no frame", never in a crash or a hang.
//
// Positions are the stream's frames counted from 0, as the writer counts
// them. An empty chunk (a position the recorder skipped) shows the frame
// before it, as players do.
//
// Not thread-safe: one thread drives a file, its streams and their decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/dib.h"
#include "platform/ffmpeg/avifile.h"

namespace plat {

// The file's stream number `index` among those of type `type` (streamtypeVIDEO,
// streamtypeAUDIO, or 0 for any type). AVIERR_NODATA when there is none.
// The stream keeps its file open; the file handle may be released.
HRESULT AVIFileGetStream(const PAVIFILE& file, PAVISTREAM& stream, FOURCC type, int32_t index);

// First position, number of positions and the position after the last, of a
// stream opened for reading; -1 for a null handle or a written stream.
int32_t AVIStreamStart(const PAVISTREAM& stream);
int32_t AVIStreamLength(const PAVISTREAM& stream);
int32_t AVIStreamEnd(const PAVISTREAM& stream);

// Positions of a video stream whose chunk holds a frame of its own, as the
// file's index lists them (a skipped position's empty chunk repeats the
// frame before it); the stream's length when the file has no index. -1 for
// a null handle or a written stream.
int32_t AVIStreamFrameCount(const PAVISTREAM& stream);

// AVIERR_OK when the video stream's frame size is one a picture can have;
// AVIERR_BADFORMAT when its header claims a size no frame decoder takes
// (none at all, or beyond 65536 pixels a side or 2^28 pixels); AVIERR_BADHANDLE
// for a null handle or a written stream.
HRESULT AVIStreamCheckFrameSize(const PAVISTREAM& stream);

// A frame decoder on a video stream. Closing is resetting the handle.
class AviGetFrame;
struct AviGetFrameCloser {
  void operator()(AviGetFrame* g) const;
};
using PGETFRAME = std::unique_ptr<AviGetFrame, AviGetFrameCloser>;

// Opens the stream's decoder. `wanted` may be null (the default format: 24-bit
// bottom-up DIBs of the stream's frame size) or ask for a depth of 24 or 32
// bits at the stream's size. Null when the stream is not video, there is no
// decoder for it, its frame size is not usable or `wanted` is not offered.
PGETFRAME AVIStreamGetFrameOpen(const PAVISTREAM& stream, const BitmapInfoHeader* wanted = nullptr);

// The decoded frame shown at `position`: a packed DIB (header, then the
// pixel rows) owned by the decoder and valid until its next call or its
// close. Null past the end, before the first frame, or when the frame cannot
// be decoded (a damaged or cut file).
const BitmapInfoHeader* AVIStreamGetFrame(const PGETFRAME& frames, int32_t position);
// The same frame as a picture of its own that the caller may keep (and share
// across threads); the decoder then uses other memory for its next frames.
std::shared_ptr<const PackedDib> AVIStreamGetFrameShared(const PGETFRAME& frames, int32_t position);
inline void AVIStreamGetFrameClose(PGETFRAME& frames) { frames.reset(); }

// Readable text of the last failure of the decoder (the library's own).
std::string AVIStreamGetFrameErrorText(const PGETFRAME& frames);

// Plain entry for tools (fuzzing, benchmarks): opens a file path or a buffer
// in memory as an AVI, takes its first video stream and decodes every
// position in order until the first that gives no frame.
struct AviDecodeAllResult {
  HRESULT open = AVIERR_OK;  // AVIFileOpen's result
  bool hasVideo = false;     // a video stream was found and its decoder opened
  int32_t length = 0;        // AVIStreamLength of that stream
  int32_t frames = 0;        // positions decoded
};
AviDecodeAllResult AviDecodeAllFrames(const std::string& path);
AviDecodeAllResult AviDecodeAllFrames(const uint8_t* data, size_t size);

}  // namespace plat
