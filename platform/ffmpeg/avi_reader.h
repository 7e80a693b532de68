// Objects behind a PAVIFILE opened for reading, its streams and frame
// decoders (internal to the backend).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ffmpeg/avi_internal.h"
#include "platform/ffmpeg/avi_read.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct SwsContext;

namespace plat {

namespace ffmpeg {

struct InputContextClose {
  void operator()(AVFormatContext* c) const;
};
struct IoContextFree {
  void operator()(AVIOContext* c) const;
};

// The demuxer of one AVI or WAV file (on disk or in memory) and what its
// headers say about its audio and video streams.
class AviReader {
 public:
  static HRESULT OpenFile(const std::string& path, std::shared_ptr<AviReader>& out);
  // `data` must outlive the reader. A reader in memory has no path: its
  // streams are read and decoded but cannot be saved into another file.
  static HRESULT OpenMemory(const uint8_t* data, size_t size, std::shared_ptr<AviReader>& out);
  ~AviReader();
  AviReader(const AviReader&) = delete;
  AviReader& operator=(const AviReader&) = delete;

  struct Stream {
    int formatIndex = 0;  // libavformat's stream number
    AVISTREAMINFO info;
    int64_t lastChunk = -1;  // last position with a chunk in the index, -1 if unknown
    // Positions before the length whose chunk in the index holds a frame
    // (empty chunks repeat the frame before); -1 when there is no index.
    int64_t frameChunks = -1;
    // The file's own 'strh' values (AVI files on disk), kept for a save.
    bool fromAvi = false;
    StreamHeaderValues header;
    // PCM sound: bytes per sample frame, frames per second, 8-bit unsigned.
    int blockAlign = 0;
    int sampleRate = 0;
    bool unsignedSamples = false;
  };
  const std::vector<Stream>& Streams() const { return streams_; }
  const std::string& Path() const { return path_; }  // empty in memory
  int64_t Size() const { return size_; }              // bytes of the file
  AVFormatContext* Format() const { return fmt_.get(); }

  // The next packet of libavformat stream `formatIndex` (packets of other
  // streams are skipped). 0, AVERROR_EOF or another negative error.
  int ReadPacket(int formatIndex, AVPacket* pkt);
  // Moves reading to the key frame at or before `position`.
  bool Seek(int formatIndex, int64_t position);
  // The frame decoder that read packets last: another one that reads next
  // must first seek to where it stands (the demuxer is shared).
  const void* LastUser() const { return lastUser_; }
  // Nothing has been read or sought yet: reading starts at the first chunk.
  bool AtStart() const { return atStart_; }
  void SetLastUser(const void* user) { lastUser_ = user; }

 private:
  AviReader() = default;
  HRESULT Open(const std::string& url, bool wav);
  void ListStreams();
  void TakeFileHeaders();

  struct Memory {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
  };
  static int ReadMemory(void* opaque, uint8_t* buf, int size);
  static int64_t SeekMemory(void* opaque, int64_t offset, int whence);

  std::string path_;
  int64_t size_ = 0;
  Memory memory_;
  std::unique_ptr<AVIOContext, IoContextFree> io_;  // memory input only
  std::unique_ptr<AVFormatContext, InputContextClose> fmt_;
  std::vector<Stream> streams_;
  const void* lastUser_ = nullptr;
  bool atStart_ = true;
};

// Frame sizes the decoders take (the screen grabber's limits): memory for
// a picture beyond them is never asked for.
bool UsableFrameSize(int width, int height);

}  // namespace ffmpeg

// A stream of a file opened for reading: its header; writing is refused.
// Frame decoders (avi_read.h) and saves (avi_merge.h) read through it.
class AviReadStream final : public AviStream {
 public:
  AviReadStream(PAVIFILE file, std::shared_ptr<ffmpeg::AviReader> reader, size_t stream)
      : file_(std::move(file)), reader_(std::move(reader)), stream_(stream) {}
  HRESULT SetFormat(int32_t, const void*, int32_t) override { return AVIERR_READONLY; }
  HRESULT Write(int32_t, int32_t, const void*, int32_t, uint32_t, int32_t& samplesWritten) override {
    samplesWritten = 0;
    return AVIERR_READONLY;
  }
  AVISTREAMINFO Info() const override { return Entry().info; }

  const ffmpeg::AviReader::Stream& Entry() const { return reader_->Streams()[stream_]; }
  const std::shared_ptr<ffmpeg::AviReader>& Reader() const { return reader_; }
  // Where a save starts this sound stream (avi_merge.h), in sample frames:
  // positive leaves them out, negative puts as much silence before.
  int64_t saveStartFrames = 0;

 private:
  PAVIFILE file_;  // keeps the file open as long as a stream of it is held
  std::shared_ptr<ffmpeg::AviReader> reader_;
  size_t stream_;
};

}  // namespace plat
