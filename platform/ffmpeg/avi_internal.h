// Objects behind PAVIFILE and PAVISTREAM (internal to the backend).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/video_encoder.h"
#include "platform/ffmpeg/avifile.h"
#include "platform/ffmpeg/avi_output_file.h"
#include "platform/ffmpeg/ffmpeg_encoder.h"  // PacketFree

struct AVFormatContext;
struct AVPacket;

namespace plat {

namespace ffmpeg {
struct OutputContextFree {
  void operator()(AVFormatContext* c) const;
};

// What a video stream's chunks are: decoder name, tag, bits, codec data and,
// for uncompressed 8-bit frames, the palette (0x00RRGGBB entries).
struct VideoFormat {
  int width = 0;
  int height = 0;
  StreamCodecInfo codec;
  std::vector<uint32_t> palette;
};

// Values libavformat does not take from us, written into each stream header
// once the file is finished. Implemented in avi_header_patch.cpp.
struct StreamHeaderValues {
  uint32_t fccType = 0;
  uint32_t dwFlags = 0;
  uint16_t wPriority = 0;
  uint16_t wLanguage = 0;
  uint32_t dwSuggestedBufferSize = 0;  // a larger value already there stays
  uint32_t dwQuality = 0;
  AviRect rcFrame;                     // left as written when empty
};
// False when the file's header could not be found or written.
bool PatchStreamHeaders(const std::string& path, const std::vector<StreamHeaderValues>& values);
// The 'strh' chunks of an AVI file's header list, in stream order; empty when
// the file is not an AVI file or its header list cannot be read.
std::vector<AVISTREAMINFO> ReadStreamHeaders(const std::string& path);
// The values above as a stream header holds them.
StreamHeaderValues HeaderValues(const AVISTREAMINFO& info);

// How finishing a file went, shared by the file and the handles of its
// streams, so that the release that finishes the file can report it.
struct FinishOutcome {
  bool finished = false;
  HRESULT result = AVIERR_OK;
  std::string error;
};

class AviReader;  // avi_reader.h
}  // namespace ffmpeg

// An AVI file being written. Its streams are kept by index; the file is
// finished by the destructor, which runs when the last handle goes.
// A file opened for reading holds only its reader (avi_reader.h).
class AviFile {
 public:
  static HRESULT OpenForWriting(const std::string& path, PAVIFILE& out);
  // A file opened for reading (avi_reader.cpp): only Reader() is used then.
  static PAVIFILE ForReading(std::shared_ptr<ffmpeg::AviReader> reader);
  const std::shared_ptr<ffmpeg::AviReader>& Reader() const { return reader_; }
  ~AviFile();
  AviFile(const AviFile&) = delete;
  AviFile& operator=(const AviFile&) = delete;

  HRESULT CreateStream(const AVISTREAMINFO& info, int& index);
  HRESULT SetVideoFormat(int index, const ffmpeg::VideoFormat& format);
  bool HasFormat(int index) const { return streams_[static_cast<size_t>(index)].formatted; }
  // Writes one chunk at `position`, filling the positions between with empty chunks.
  HRESULT WriteChunk(int index, int64_t position, const uint8_t* data, size_t size, bool key,
                     int32_t& samplesWritten);
  AVISTREAMINFO Info(int index) const;
  // The compressed stream above a file stream records its compressor's code and quality.
  void SetCompressor(int index, FOURCC handler, uint32_t quality);
  const std::string& LastError() const { return lastError_; }
  std::shared_ptr<const ffmpeg::FinishOutcome> Outcome() const { return outcome_; }

 private:
  AviFile() = default;
  HRESULT StartWriting();
  // Writes the index and the header's final values, syncs and closes the
  // file; the result goes into outcome_.
  void Finish();
  bool PatchHeaders();

  struct Stream {
    AVISTREAMINFO info;
    bool formatted = false;
    int64_t next = 0;          // first position not yet written
    uint32_t largest = 0;      // largest chunk written, bytes
  };
  std::string path_;
  std::shared_ptr<ffmpeg::FinishOutcome> outcome_ = std::make_shared<ffmpeg::FinishOutcome>();
  std::unique_ptr<ffmpeg::SyncedOutputFile> out_;  // outlives fmt_, which writes into it
  std::unique_ptr<AVFormatContext, ffmpeg::OutputContextFree> fmt_;
  std::unique_ptr<AVPacket, ffmpeg::PacketFree> packet_;  // reused, never owns data
  std::vector<Stream> streams_;
  bool started_ = false;
  std::string lastError_;
  std::shared_ptr<ffmpeg::AviReader> reader_;
};

class AviStream {
 public:
  virtual ~AviStream() = default;
  virtual HRESULT SetFormat(int32_t position, const void* format, int32_t size) = 0;
  virtual HRESULT Write(int32_t start, int32_t samples, const void* data, int32_t size,
                        uint32_t flags, int32_t& samplesWritten) = 0;
  // One frame given as rows (AVIStreamWriteRows); only compressed streams take them.
  virtual HRESULT WriteRows(int32_t /*start*/, DibRows /*rows*/, uint32_t /*flags*/,
                            int32_t& samplesWritten) {
    samplesWritten = 0;
    return AVIERR_UNSUPPORTED;
  }
  virtual AVISTREAMINFO Info() const = 0;
  // The file's finishing outcome (null for a stream without a file).
  virtual std::shared_ptr<const ffmpeg::FinishOutcome> Outcome() const { return nullptr; }
  const std::string& ErrorText() const { return error_; }

 protected:
  std::string error_;
};

// A stream of the file itself: chunks go into the file as they are given.
class AviFileStream final : public AviStream {
 public:
  AviFileStream(PAVIFILE file, int index) : file_(std::move(file)), index_(index) {}
  HRESULT SetFormat(int32_t position, const void* format, int32_t size) override;
  HRESULT Write(int32_t start, int32_t samples, const void* data, int32_t size, uint32_t flags,
                int32_t& samplesWritten) override;
  AVISTREAMINFO Info() const override { return file_->Info(index_); }
  std::shared_ptr<const ffmpeg::FinishOutcome> Outcome() const override { return file_->Outcome(); }

  HRESULT SetCodedFormat(const ffmpeg::VideoFormat& format);
  HRESULT WriteCoded(int64_t position, const uint8_t* data, size_t size, bool key,
                     int32_t& samplesWritten);
  // The first position not yet written. Positions count from 0 whatever the
  // header's dwStart says, as in AviFile::WriteChunk (dwLength is its count).
  int64_t NextPosition() const { return Info().dwLength; }
  void SetCompressor(FOURCC handler, uint32_t quality) { file_->SetCompressor(index_, handler, quality); }

 private:
  PAVIFILE file_;
  int index_;
};

// A stream that compresses frames with a catalogue encoder into a file stream.
class AviCompressedStream final : public AviStream {
 public:
  AviCompressedStream(std::shared_ptr<AviFileStream> target, const AVICOMPRESSOPTIONS& options);
  HRESULT SetFormat(int32_t position, const void* format, int32_t size) override;
  HRESULT Write(int32_t start, int32_t samples, const void* data, int32_t size, uint32_t flags,
                int32_t& samplesWritten) override;
  HRESULT WriteRows(int32_t start, DibRows rows, uint32_t flags, int32_t& samplesWritten) override;
  AVISTREAMINFO Info() const override;
  std::shared_ptr<const ffmpeg::FinishOutcome> Outcome() const override { return target_->Outcome(); }

 private:
  std::shared_ptr<AviFileStream> target_;
  AVICOMPRESSOPTIONS options_;
  std::unique_ptr<VideoEncoder> encoder_;
  std::unique_ptr<PackedDib> frame_;  // the stream format (header, colour table) the encoder reads each frame by
  EncodedFrame packet_;               // the encoder's output, reused
};

}  // namespace plat
