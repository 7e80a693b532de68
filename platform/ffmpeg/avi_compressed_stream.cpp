// Compressed streams: frames in, catalogue encoder, chunks into a file stream.
#include <algorithm>
#include <cstring>

#include "platform/ffmpeg/avi_internal.h"

namespace plat {

AviCompressedStream::AviCompressedStream(std::shared_ptr<AviFileStream> target,
                                         const AVICOMPRESSOPTIONS& options)
    : target_(std::move(target)), options_(options) {
  const bool valid = (options.dwFlags & AVICOMPRESSF_VALID) != 0;
  target_->SetCompressor(options.fccHandler, valid ? options.dwQuality : 0xFFFFFFFFu);
}

HRESULT AviCompressedStream::SetFormat(int32_t position, const void* format, int32_t size) {
  if (position != 0) return AVIERR_UNSUPPORTED;
  if (encoder_) return AVIERR_UNSUPPORTED;  // the compressor is open for one format
  if (!format || size < static_cast<int32_t>(sizeof(BitmapInfoHeader))) return AVIERR_BADFORMAT;
  BitmapInfoHeader h;
  std::memcpy(&h, format, sizeof h);
  if (h.biSize != sizeof h || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight <= 0)
    return AVIERR_BADFORMAT;
  const uint32_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : 0;
  if (colours > 256 || h.biSize + 4 * colours > static_cast<uint32_t>(size)) return AVIERR_BADFORMAT;

  // Quality 0..10000 and the key-frame interval go to the encoder as given
  // (see the catalogue for each encoder's mapping); without the options'
  // flags the encoder keeps its defaults.
  EncoderSettings s;
  s.width = h.biWidth;
  s.height = h.biHeight;
  s.depth = h.biBitCount;
  const bool valid = (options_.dwFlags & AVICOMPRESSF_VALID) != 0;
  s.quality = valid && options_.dwQuality <= 10000 ? static_cast<int>(options_.dwQuality) : -1;
  if (valid && (options_.dwFlags & AVICOMPRESSF_KEYFRAMES))
    s.keyFrameInterval = static_cast<int>(std::min<uint32_t>(options_.dwKeyFrameEvery, 100000));
  std::string error;
  auto encoder = CreateCatalogueEncoder(options_.fccHandler, s, error);
  if (!encoder) {
    error_ = error;
    return AVIERR_BADFORMAT;
  }
  auto frame = PackedDib::Create(s.width, s.height, s.depth);
  if (!frame) return AVIERR_MEMORY;
  ffmpeg::VideoFormat coded;
  coded.width = s.width;
  coded.height = s.height;
  coded.codec = encoder->CodecInfo();
  if (colours > 0) {
    const auto* table = static_cast<const uint8_t*>(format) + h.biSize;
    std::memcpy(frame->ColorTable(), table, 4 * colours);
    coded.palette.resize(colours);
    std::memcpy(coded.palette.data(), table, 4 * colours);
  }
  if (const HRESULT rc = target_->SetCodedFormat(coded); rc != AVIERR_OK) {
    error_ = target_->ErrorText();
    return rc;
  }
  encoder_ = std::move(encoder);
  frame_ = std::move(frame);
  return AVIERR_OK;
}

HRESULT AviCompressedStream::Write(int32_t start, int32_t samples, const void* data, int32_t size,
                                   uint32_t flags, int32_t& samplesWritten) {
  samplesWritten = 0;
  if (!encoder_) return AVIERR_BADFORMAT;
  if (samples != 1 || !data || start < 0) return AVIERR_BADPARAM;
  const size_t image = frame_->RowSize() * static_cast<size_t>(frame_->Height());
  if (size < 0 || static_cast<size_t>(size) < image) {
    error_ = "the frame holds fewer bytes than its format needs";
    return AVIERR_BADSIZE;
  }
  const DibRows rows{static_cast<const uint8_t*>(data), static_cast<ptrdiff_t>(frame_->RowSize())};
  return WriteRows(start, rows, flags, samplesWritten);
}

HRESULT AviCompressedStream::WriteRows(int32_t start, DibRows rows, uint32_t /*flags*/,
                                       int32_t& samplesWritten) {
  samplesWritten = 0;
  if (!encoder_) return AVIERR_BADFORMAT;
  if (!rows.first || start < 0) return AVIERR_BADPARAM;
  // A position that already holds a frame keeps it; compressing this one
  // would put the compressor's reference out of step with the file.
  if (start < target_->NextPosition()) return AVIERR_OK;
  // The catalogue's encoders give one packet per frame, so the packet belongs
  // at this frame's position (an empty one repeats the previous frame). They
  // read the caller's pixels where they are; frame_ gives the format.
  if (!encoder_->EncodeRows(*frame_, rows, packet_, error_)) return AVIERR_COMPRESSOR;
  const HRESULT rc = target_->WriteCoded(start, packet_.data.data(), packet_.data.size(),
                                         packet_.keyFrame, samplesWritten);
  if (rc != AVIERR_OK) error_ = target_->ErrorText();
  return rc;
}

AVISTREAMINFO AviCompressedStream::Info() const {
  AVISTREAMINFO info = target_->Info();
  info.fccHandler = options_.fccHandler;
  return info;
}

}  // namespace plat
