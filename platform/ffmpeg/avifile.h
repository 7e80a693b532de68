// AVI file service in the vocabulary of the Video for Windows AVIFile
// interface, backed by libavformat (OpenDML past 1 GB) and the compressor
// catalogue.
//
// Handles: PAVIFILE and PAVISTREAM are reference-counted owners. A stream keeps
// its file alive, a compressed stream keeps its source stream alive, and the
// file is finished (index, header values) when the last handle of the file and
// of its streams goes away, in whatever order they are released. The release
// functions reset the caller's handle.
//
// Time axis: a video stream's positions are its frames. A frame written at
// position I after position L leaves positions L+1 .. I-1 as empty chunks
// (players repeat the previous frame), so the file's length and duration are
// the positions. A frame for a position already written is dropped (the frame
// already there stays) and the write succeeds with 0 samples written.
//
// Not thread-safe: one thread drives a file and its streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/dib.h"
#include "platform/ffmpeg/vfw.h"

namespace plat {

using HRESULT = int32_t;

// Result codes. Failures are negative (bit 31 set); print them unsigned.
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AviErr(uint32_t code) { return static_cast<HRESULT>(code); }
constexpr HRESULT AVIERR_UNSUPPORTED = AviErr(0x80044065u);
constexpr HRESULT AVIERR_BADFORMAT = AviErr(0x80044066u);
constexpr HRESULT AVIERR_MEMORY = AviErr(0x80044067u);
constexpr HRESULT AVIERR_INTERNAL = AviErr(0x80044068u);
constexpr HRESULT AVIERR_BADFLAGS = AviErr(0x80044069u);
constexpr HRESULT AVIERR_BADPARAM = AviErr(0x8004406Au);
constexpr HRESULT AVIERR_BADSIZE = AviErr(0x8004406Bu);
constexpr HRESULT AVIERR_BADHANDLE = AviErr(0x8004406Cu);
constexpr HRESULT AVIERR_FILEREAD = AviErr(0x8004406Du);
constexpr HRESULT AVIERR_FILEWRITE = AviErr(0x8004406Eu);
constexpr HRESULT AVIERR_FILEOPEN = AviErr(0x8004406Fu);
constexpr HRESULT AVIERR_COMPRESSOR = AviErr(0x80044070u);
constexpr HRESULT AVIERR_NOCOMPRESSOR = AviErr(0x80044071u);
constexpr HRESULT AVIERR_READONLY = AviErr(0x80044072u);
constexpr HRESULT AVIERR_NODATA = AviErr(0x80044073u);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = AviErr(0x80044074u);
constexpr HRESULT AVIERR_CANTCOMPRESS = AviErr(0x80044075u);
constexpr HRESULT AVIERR_USERABORT = AviErr(0x800440C6u);
constexpr HRESULT AVIERR_ERROR = AviErr(0x800440C7u);

// AVIFileOpen modes.
constexpr uint32_t OF_READ = 0x0000;
constexpr uint32_t OF_WRITE = 0x0001;
constexpr uint32_t OF_READWRITE = 0x0002;
constexpr uint32_t OF_SHARE_DENY_WRITE = 0x0020;
constexpr uint32_t OF_CREATE = 0x1000;

constexpr FOURCC streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');
constexpr FOURCC streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');

// AVIStreamWrite flags.
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

// AVICOMPRESSOPTIONS::dwFlags.
constexpr uint32_t AVICOMPRESSF_INTERLEAVE = 0x01;
constexpr uint32_t AVICOMPRESSF_DATARATE = 0x02;
constexpr uint32_t AVICOMPRESSF_KEYFRAMES = 0x04;
constexpr uint32_t AVICOMPRESSF_VALID = 0x08;

struct AviRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Stream header. What the file carries: fccType, dwFlags, wPriority,
// wLanguage, dwScale/dwRate, dwQuality, dwSuggestedBufferSize (at least the
// largest chunk), rcFrame and szName. dwLength comes from the positions
// written; the handler code from the stream's compressor.
struct AVISTREAMINFO {
  FOURCC fccType = 0;
  FOURCC fccHandler = 0;
  uint32_t dwFlags = 0;
  uint32_t dwCaps = 0;
  uint16_t wPriority = 0;
  uint16_t wLanguage = 0;
  uint32_t dwScale = 0;
  uint32_t dwRate = 0;  // dwRate / dwScale = samples per second
  uint32_t dwStart = 0;
  uint32_t dwLength = 0;
  uint32_t dwInitialFrames = 0;
  uint32_t dwSuggestedBufferSize = 0;
  uint32_t dwQuality = 0;  // 0..10000, or 0xFFFFFFFF for the default
  uint32_t dwSampleSize = 0;
  AviRect rcFrame;
  uint32_t dwEditCount = 0;
  uint32_t dwFormatChangeCount = 0;
  char16_t szName[64] = {};
};

// Compression options for AVIMakeCompressedStream. fccHandler names the
// catalogue entry; dwQuality (0..10000) and dwKeyFrameEvery apply when
// AVICOMPRESSF_VALID is set (dwKeyFrameEvery only with AVICOMPRESSF_KEYFRAMES).
// lpFormat and lpParms are the caller's; the service never allocates them.
struct AVICOMPRESSOPTIONS {
  FOURCC fccType = 0;
  FOURCC fccHandler = 0;
  uint32_t dwKeyFrameEvery = 0;
  uint32_t dwQuality = 0;
  uint32_t dwBytesPerSecond = 0;
  uint32_t dwFlags = 0;
  void* lpFormat = nullptr;
  uint32_t cbFormat = 0;
  void* lpParms = nullptr;
  uint32_t cbParms = 0;
  uint32_t dwInterleaveEvery = 0;
};

class AviFile;
class AviStream;
using PAVIFILE = std::shared_ptr<AviFile>;
using PAVISTREAM = std::shared_ptr<AviStream>;

// Library set-up; calls nest. Nothing depends on them here, they are kept so
// callers can pair them as the interface asks.
void AVIFileInit();
void AVIFileExit();

// Opens `path` (a plain file name, never a URL). For writing, mode holds
// OF_WRITE or OF_READWRITE and the file is made anew as with OF_CREATE; the
// file exists from this call on, so an unwritable path fails here with
// AVIERR_FILEOPEN. Any other mode opens an AVI or WAV file for reading (the
// reading calls are in avi_read.h, the save of read streams into a new file
// in avi_merge.h): AVIERR_FILEOPEN when it cannot be opened, AVIERR_BADFORMAT
// when it is neither or its headers are damaged.
// `handler` is unused and must be null.
HRESULT AVIFileOpen(PAVIFILE& file, const std::string& path, uint32_t mode,
                    const void* handler = nullptr);

// A new stream of the file (before the first frame is written).
HRESULT AVIFileCreateStream(const PAVIFILE& file, PAVISTREAM& stream, const AVISTREAMINFO& info);

// A stream that compresses every frame written to it with the catalogue
// entry options->fccHandler and writes the result into `source`.
// AVIERR_NOCOMPRESSOR when the catalogue has no such entry.
HRESULT AVIMakeCompressedStream(PAVISTREAM& compressed, const PAVISTREAM& source,
                                const AVICOMPRESSOPTIONS* options, const void* handler = nullptr);

// Stream format: for video a BITMAPINFOHEADER followed by its colour table or
// codec data, biSize + 4 * biClrUsed bytes for uncompressed frames. Set once,
// at position 0, before the first write. On a compressed stream this opens
// the compressor for that frame size and depth (AVIERR_BADFORMAT if it won't).
HRESULT AVIStreamSetFormat(const PAVISTREAM& stream, int32_t position, const void* format,
                           int32_t size);

// Writes `samples` (1 for video) at `start`. On a compressed stream `data` is
// the frame's pixels (biSizeImage bytes of the format); on a file stream it
// is a chunk as stored. AVIERR_COMPRESSOR when the compressor fails on that
// frame, AVIERR_FILEWRITE when the disk refuses it.
HRESULT AVIStreamWrite(const PAVISTREAM& stream, int32_t start, int32_t samples, const void* data,
                       int32_t size, uint32_t flags, int32_t* samplesWritten = nullptr,
                       int32_t* bytesWritten = nullptr);

// AVIStreamWrite of one video frame on a compressed stream, the frame given as
// rows in the layout of the stream's format wherever they are held (a
// grabbed image, top-down, say), so that no packed copy is made first.
// AVIERR_UNSUPPORTED on a stream that stores chunks as given.
HRESULT AVIStreamWriteRows(const PAVISTREAM& stream, int32_t start, DibRows rows, uint32_t flags,
                           int32_t* samplesWritten = nullptr);

// The stream's header as it stands (dwLength: positions written so far).
HRESULT AVIStreamInfo(const PAVISTREAM& stream, AVISTREAMINFO& info);

// Readable text of the stream's last failure (the library's own where it has one).
std::string AVIStreamErrorText(const PAVISTREAM& stream);

// Clears the options' lpFormat and lpParms (the caller owns what they point to).
HRESULT AVISaveOptionsFree(int count, AVICOMPRESSOPTIONS* const* options);

// Reset the handle; the file is finished when its last handle goes. The
// release that finishes the file returns how that went: AVIERR_FILEWRITE when
// the index, the header's final values, the sync or the close failed (a full
// disk at the very end), so a file that is not whole is never taken for a
// saved one. Any other release returns AVIERR_OK.
HRESULT AVIStreamRelease(PAVISTREAM& stream);
HRESULT AVIFileRelease(PAVIFILE& file);

}  // namespace plat
