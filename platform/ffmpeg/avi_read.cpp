// The reading calls of the AVI file service over the demuxer and decoder of
// avi_reader.h.
#include "platform/ffmpeg/avi_read.h"

#include <algorithm>

#include "platform/ffmpeg/avi_reader.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace plat {

// Finds streams in an opened file, answers questions about their positions from the values the
// reader gathered at opening, and decodes a whole video stream for tools. The position queries
// depend on a dynamic cast to AviReadStream, so a null handle and a stream being written both end
// in the error value. The two decode-all entries differ only in how they open the input; they then
// share one loop built on the public calls.
HRESULT AVIFileGetStream(const PAVIFILE& file, PAVISTREAM& stream, FOURCC type, int32_t index) {
  stream.reset();
  if (!file) return AVIERR_BADHANDLE;
  const std::shared_ptr<ffmpeg::AviReader>& reader = file->Reader();
  if (!reader) return AVIERR_UNSUPPORTED;  // a file being written has no streams to read
  if (index < 0) return AVIERR_BADPARAM;
  int32_t seen = 0;
  const auto& streams = reader->Streams();
  for (size_t i = 0; i < streams.size(); ++i) {
    if (type != 0 && streams[i].info.fccType != type) continue;
    // Only streams of the wanted type are counted: in a file of video, sound, sound, asking for
    // sound with index 1 gives the stream at i = 2.
    if (seen++ == index) {
      stream = std::make_shared<AviReadStream>(file, reader, i);
      return AVIERR_OK;
    }
  }
  return AVIERR_NODATA;
}

namespace {
const AviReadStream* ReadStream(const PAVISTREAM& stream) {
  return dynamic_cast<const AviReadStream*>(stream.get());
}
}  // namespace

int32_t AVIStreamStart(const PAVISTREAM& stream) {
  const AviReadStream* s = ReadStream(stream);
  return s ? static_cast<int32_t>(s->Info().dwStart) : -1;
}

int32_t AVIStreamLength(const PAVISTREAM& stream) {
  const AviReadStream* s = ReadStream(stream);
  return s ? static_cast<int32_t>(s->Info().dwLength) : -1;
}

int32_t AVIStreamEnd(const PAVISTREAM& stream) {
  const AviReadStream* s = ReadStream(stream);
  if (!s) return -1;
  // Added in 64 bits and then capped, so a start of 10 with a length of 2147483647 gives
  // 2147483647 and not a negative position.
  const int64_t end = int64_t{s->Info().dwStart} + s->Info().dwLength;
  return static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
}

int32_t AVIStreamFrameCount(const PAVISTREAM& stream) {
  const AviReadStream* s = ReadStream(stream);
  if (!s) return -1;
  const int64_t chunks = s->Entry().frameChunks;
  // A negative count means the file has no index, so each position is taken to hold a frame.
  if (chunks < 0) return static_cast<int32_t>(s->Info().dwLength);
  return static_cast<int32_t>(std::min<int64_t>(chunks, INT32_MAX));
}

HRESULT AVIStreamCheckFrameSize(const PAVISTREAM& stream) {
  const AviReadStream* s = ReadStream(stream);
  if (!s) return AVIERR_BADHANDLE;
  if (s->Info().fccType != streamtypeVIDEO) return AVIERR_BADFORMAT;
  const AVStream* st = s->Reader()->Format()->streams[s->Entry().formatIndex];
  return ffmpeg::UsableFrameSize(st->codecpar->width, st->codecpar->height) ? AVIERR_OK
                                                                             : AVIERR_BADFORMAT;
}

namespace {
AviDecodeAllResult DecodeAll(HRESULT opened, PAVIFILE file) {
  AviDecodeAllResult r;
  r.open = opened;
  if (opened != AVIERR_OK) return r;
  PAVISTREAM video;
  // From here on a failure leaves `open` at AVIERR_OK; hasVideo staying false tells the caller
  // that no stream could be decoded.
  if (AVIFileGetStream(file, video, streamtypeVIDEO, 0) != AVIERR_OK) return r;
  r.length = AVIStreamLength(video);
  PGETFRAME frames = AVIStreamGetFrameOpen(video);
  if (!frames) return r;
  r.hasVideo = true;
  // The first position without a frame ends the loop: if position 40 of 100 fails, frames is 40
  // and length stays 100.
  for (int32_t p = 0; p < r.length && AVIStreamGetFrame(frames, p); ++p) ++r.frames;
  return r;
}
}  // namespace

AviDecodeAllResult AviDecodeAllFrames(const std::string& path) {
  PAVIFILE file;
  const HRESULT rc = AVIFileOpen(file, path, OF_READ);
  return DecodeAll(rc, std::move(file));
}

AviDecodeAllResult AviDecodeAllFrames(const uint8_t* data, size_t size) {
  std::shared_ptr<ffmpeg::AviReader> reader;
  const HRESULT rc = ffmpeg::AviReader::OpenMemory(data, size, reader);
  // The reader is only moved into a file when opening worked; otherwise DecodeAll gets null and
  // returns before using it.
  return DecodeAll(rc, rc == AVIERR_OK ? AviFile::ForReading(std::move(reader)) : nullptr);
}

}  // namespace plat
