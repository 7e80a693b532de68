// RIFF chunk reader and writer on any seekable byte stream, in the manner of
// the multimedia file service: descend into chunks (searching by id or form
// type), create chunks whose sizes are filled in on ascending (with a zero pad
// byte after an odd-sized chunk), and read/write/seek through a handle whose
// own disk offset is where the next transfer happens. The handle never owns
// the stream.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/byte_stream.h"
#include "audio/wave_format.h"

namespace audio {

constexpr uint32_t mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
// The first four characters of `s`, padded with blanks.
uint32_t mmioStringToFOURCC(const char* s);

constexpr uint32_t MMIO_FINDCHUNK = 0x0010;
constexpr uint32_t MMIO_FINDRIFF = 0x0020;
constexpr uint32_t MMIO_FINDLIST = 0x0040;
constexpr uint32_t MMIO_CREATERIFF = 0x0020;
constexpr uint32_t MMIO_CREATELIST = 0x0040;
constexpr uint32_t MMIO_DIRTY = 0x10000000;

constexpr uint32_t MMIOERR_CANNOTREAD = 261;
constexpr uint32_t MMIOERR_CANNOTWRITE = 262;
constexpr uint32_t MMIOERR_CANNOTSEEK = 263;
constexpr uint32_t MMIOERR_CHUNKNOTFOUND = 265;

struct MMCKINFO {
  uint32_t ckid = 0;
  uint32_t cksize = 0;
  uint32_t fccType = 0;       // form or list type of RIFF and LIST chunks
  uint32_t dwDataOffset = 0;  // stream position of the chunk's data
  uint32_t dwFlags = 0;       // MMIO_DIRTY: created here, size to fill in
};

// Requests of the I/O procedure and the state it works on.
constexpr uint32_t MMIOM_READ = 0;
constexpr uint32_t MMIOM_WRITE = 1;
constexpr uint32_t MMIOM_SEEK = 2;
constexpr uint32_t MMIOM_OPEN = 3;
constexpr uint32_t MMIOM_CLOSE = 4;
constexpr uint32_t MMIOM_WRITEFLUSH = 5;

struct MMIOInfo {
  TStream* stream = nullptr;  // the first info word
  int64_t lDiskOffset = 0;
};
// Answers one request on `info`'s stream: bytes moved, the new position, 0,
// or -1 on failure (also when the stream throws).
int64_t StreamIOProc(MMIOInfo* info, uint32_t msg, intptr_t p1, intptr_t p2);

class MMIOHandle {
 public:
  ~MMIOHandle();  // closes; the stream stays open
  MMIOHandle(const MMIOHandle&) = delete;
  MMIOHandle& operator=(const MMIOHandle&) = delete;

  // Bytes moved, -1 on failure.
  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // New position, -1 on failure.
  int64_t Seek(int64_t offset, SeekOrigin origin);
  // flags: MMIO_FINDCHUNK (ck->ckid), MMIO_FINDRIFF / MMIO_FINDLIST
  // (ck->fccType) or 0 (the next chunk). The search stays inside `parent`.
  uint32_t Descend(MMCKINFO* ck, const MMCKINFO* parent, uint32_t flags);
  // Leaves a chunk, positioned after it. A created chunk gets its size and,
  // when odd, a zero pad byte. When the pad cannot be written the size is
  // still filled in and the position left at the end of the data, and the
  // result is MMIOERR_CANNOTWRITE.
  uint32_t Ascend(MMCKINFO* ck);
  // flags: 0, MMIO_CREATERIFF or MMIO_CREATELIST; ck->cksize is written as
  // given and corrected on ascending.
  uint32_t CreateChunk(MMCKINFO* ck, uint32_t flags);

 private:
  friend std::unique_ptr<MMIOHandle> OpenStreamMMIO(TStream* stream);
  MMIOHandle() = default;
  MMIOInfo info_;
};

// An unbuffered handle on `stream` positioned at 0; nullptr without a stream.
std::unique_ptr<MMIOHandle> OpenStreamMMIO(TStream* stream);

// Reads the format (a block of max(chunk size, 18) bytes), the data size and
// the stream position of the first data byte of a RIFF WAVE stream. Fails
// cleanly on anything malformed; the stream is left at position 0.
bool ReadWaveHeader(TStream* stream, PWaveFormat* format, uint32_t* data_size,
                    uint32_t* data_offset);

// Empties `stream` and writes the RIFF "WAVE", "fmt " (18 + cbSize bytes of
// `format`) and open "data" headers. The caller writes the samples through
// the returned handle, ascends out of `data`, then out of `riff`, then drops
// the handle. nullptr on failure.
std::unique_ptr<MMIOHandle> CreateWaveHeader(TStream* stream, const WaveFormatRecord& format,
                                             MMCKINFO* riff, MMCKINFO* data);

}  // namespace audio
