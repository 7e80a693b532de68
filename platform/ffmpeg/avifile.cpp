// The AVIFile calls: argument checks and handle bookkeeping over the objects
// of avi_internal.h.
#include "platform/ffmpeg/avifile.h"

#include <atomic>

#include "platform/ffmpeg/avi_internal.h"
#include "platform/ffmpeg/avi_reader.h"
#include "platform/ffmpeg/catalogue_table.h"

namespace plat {

namespace {
// Relaxed order is enough for this counter because it guards no other data.
std::atomic<int> initCount{0};
}  // namespace

void AVIFileInit() { initCount.fetch_add(1, std::memory_order_relaxed); }
void AVIFileExit() {
  // A compare-exchange loop instead of a plain subtraction keeps the count from going below zero:
  // a surplus exit finds 0 and changes nothing. A failed exchange reloads n, so the n > 0 test
  // runs again on the fresh value.
  int n = initCount.load(std::memory_order_relaxed);
  while (n > 0 && !initCount.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
}

HRESULT AVIFileOpen(PAVIFILE& file, const std::string& path, uint32_t mode, const void* handler) {
  // Cleared before any check, so a failed open leaves the caller with an empty handle. A file
  // finished by this reset reports no result; AVIFileRelease does.
  file.reset();
  if (handler) return AVIERR_UNSUPPORTED;
  // Either write flag leads to OpenForWriting, OF_READWRITE included; the reader is used only when
  // both are absent.
  if ((mode & (OF_WRITE | OF_READWRITE)) == 0) {
    std::shared_ptr<ffmpeg::AviReader> reader;
    const HRESULT rc = ffmpeg::AviReader::OpenFile(path, reader);
    if (rc == AVIERR_OK) file = AviFile::ForReading(std::move(reader));
    return rc;
  }
  return AviFile::OpenForWriting(path, file);
}

HRESULT AVIFileCreateStream(const PAVIFILE& file, PAVISTREAM& stream, const AVISTREAMINFO& info) {
  stream.reset();
  if (!file) return AVIERR_BADHANDLE;
  if (file->Reader()) return AVIERR_READONLY;
  int index = -1;
  if (const HRESULT rc = file->CreateStream(info, index); rc != AVIERR_OK) return rc;
  stream = std::make_shared<AviFileStream>(file, index);
  return AVIERR_OK;
}

HRESULT AVIMakeCompressedStream(PAVISTREAM& compressed, const PAVISTREAM& source,
                                const AVICOMPRESSOPTIONS* options, const void* handler) {
  compressed.reset();
  if (!source) return AVIERR_BADHANDLE;
  if (!options || handler) return AVIERR_BADPARAM;
  auto target = std::dynamic_pointer_cast<AviFileStream>(source);
  if (!target) return AVIERR_UNSUPPORTED;  // only a file's own stream takes compressed frames
  // A zero fccType counts as unspecified and passes as video.
  if (options->fccType != 0 && options->fccType != streamtypeVIDEO) return AVIERR_UNSUPPORTED;
  // Checked here so that a handler without a present entry fails this call, before a stream object
  // exists.
  if (!ffmpeg::FindPresentEntry(options->fccHandler)) return AVIERR_NOCOMPRESSOR;
  compressed = std::make_shared<AviCompressedStream>(std::move(target), *options);
  return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(const PAVISTREAM& stream, int32_t position, const void* format,
                           int32_t size) {
  if (!stream) return AVIERR_BADHANDLE;
  return stream->SetFormat(position, format, size);
}

HRESULT AVIStreamWrite(const PAVISTREAM& stream, int32_t start, int32_t samples, const void* data,
                       int32_t size, uint32_t flags, int32_t* samplesWritten,
                       int32_t* bytesWritten) {
  int32_t written = 0;
  const HRESULT rc =
      stream ? stream->Write(start, samples, data, size, flags, written) : AVIERR_BADHANDLE;
  if (samplesWritten) *samplesWritten = written;
  // A sample goes in whole or not at all, so the byte count is size or 0. With positions 0 to 4 of
  // a file's stream filled, a write at 3 returns AVIERR_OK with both counts 0, so the return code
  // alone does not prove that the frame was stored.
  if (bytesWritten) *bytesWritten = written > 0 ? size : 0;
  return rc;
}

HRESULT AVIStreamWriteRows(const PAVISTREAM& stream, int32_t start, DibRows rows, uint32_t flags,
                           int32_t* samplesWritten) {
  int32_t written = 0;
  const HRESULT rc = stream ? stream->WriteRows(start, rows, flags, written) : AVIERR_BADHANDLE;
  if (samplesWritten) *samplesWritten = written;
  return rc;
}

HRESULT AVIStreamInfo(const PAVISTREAM& stream, AVISTREAMINFO& info) {
  if (!stream) return AVIERR_BADHANDLE;
  info = stream->Info();
  return AVIERR_OK;
}

std::string AVIStreamErrorText(const PAVISTREAM& stream) {
  return stream ? stream->ErrorText() : std::string("no stream");
}

HRESULT AVISaveOptionsFree(int count, AVICOMPRESSOPTIONS* const* options) {
  if (count < 0 || (count > 0 && !options)) return AVIERR_BADPARAM;
  for (int i = 0; i < count; ++i) {
    // Null entries are skipped; in the others pointer and size are cleared together, so no length
    // outlives its buffer pointer.
    if (!options[i]) continue;
    options[i]->lpFormat = nullptr;
    options[i]->cbFormat = 0;
    options[i]->lpParms = nullptr;
    options[i]->cbParms = 0;
  }
  return AVIERR_OK;
}

namespace {
// Drops one handle; when that finished the file, its outcome is the result.
template <typename Handle>
HRESULT Release(Handle& handle) {
  if (!handle) return AVIERR_OK;
  // Taken before the reset, since the handle may be the last owner; the shared outcome stays
  // readable after the file object is gone.
  const std::shared_ptr<const ffmpeg::FinishOutcome> outcome = handle->Outcome();
  const bool before = outcome && outcome->finished;
  handle.reset();
  // Only the release that turns finished from false to true returns the stored result, such as
  // AVIERR_FILEWRITE from a failed trailer. Releases before or after it return AVIERR_OK.
  return outcome && outcome->finished && !before ? outcome->result : AVIERR_OK;
}
}  // namespace

HRESULT AVIStreamRelease(PAVISTREAM& stream) { return Release(stream); }
HRESULT AVIFileRelease(PAVIFILE& file) { return Release(file); }

}  // namespace plat
