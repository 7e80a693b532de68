/*
 * Answers the catalogue's enumerate, open, query and encoder-creation calls from the table of
 * present entries. A caller lists entries with ICInfo or opens one by handler code with ICOpen;
 * the handle then carries the entry and its description to ICGetInfo and ICCompressQuery. Both the
 * query and real compression end in CreateCatalogueEncoder, so a format is accepted by the same
 * code that will later encode it.
 */
#include <algorithm>
#include <cstring>

#include "platform/ffmpeg/catalogue_table.h"
#include "platform/ffmpeg/compressor.h"
#include "platform/ffmpeg/ffmpeg_encoder.h"
#include "platform/ffmpeg/msvc_choice.h"
#include "platform/ffmpeg/vfw.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace plat {

using ffmpeg::CatalogueEntry;

namespace {

// Copies at most N - 1 characters and zeroes the rest, so the array ends in a null: with N = 4,
// "ABCDE" becomes "ABC".
template <size_t N>
void CopyText(char16_t (&dst)[N], std::u16string_view src) {
  const size_t n = std::min(src.size(), N - 1);
  std::copy_n(src.data(), n, dst);
  std::fill(dst + n, dst + N, u'\0');
}

ICINFO InfoOf(const CatalogueEntry& e) {
  ICINFO info;
  info.fccType = ICTYPE_VIDEO;
  info.fccHandler = e.handler;
  info.dwFlags = e.flags;
  info.dwVersion = avcodec_version();
  info.dwVersionICM = ICVERSION;
  CopyText(info.szName, e.name);
  CopyText(info.szDescription, e.description);
  // A null encoder name marks the raw writer. Widening byte by byte below is right only while
  // encoder names are plain ASCII.
  std::string driver = e.encoder ? std::string("libavcodec ") + e.encoder : "quillo rawvideo";
  CopyText(info.szDriver, std::u16string(driver.begin(), driver.end()));
  return info;
}

// Libraries' chatter (x264's statistics, option notes) stays off the terminal;
// their errors come back to the callers as texts.
void QuietLibraries() { ffmpeg::CaptureLibraryLog(); }

}  // namespace

uint32_t VideoForWindowsVersion() { return 0x010A0000u; }

std::string FourccText(FOURCC code) {
  std::string s(4, ' ');
  // The first character sits in the lowest byte. Unprintable bytes become '?', while spaces stay,
  // so the raw entry's code keeps its trailing space.
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    s[static_cast<size_t>(i)] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

bool ICInfo(FOURCC fccType, uint32_t index, ICINFO& info) {
  if (fccType != 0 && fccType != ICTYPE_VIDEO && fccType != mmioFOURCC('V', 'I', 'D', 'C'))
    return false;
  // The index counts present entries, not table rows, so a caller can count up from 0 until this
  // returns false.
  const auto present = ffmpeg::PresentEntries();
  if (index >= present.size()) return false;
  info = InfoOf(*present[index]);
  return true;
}

void CompressorCloser::operator()(Compressor* c) const { delete c; }

HIC ICOpen(FOURCC fccType, FOURCC fccHandler, uint32_t mode) {
  if (fccType != ICTYPE_VIDEO && fccType != mmioFOURCC('V', 'I', 'D', 'C')) return nullptr;
  if (mode != ICMODE_QUERY && mode != ICMODE_COMPRESS) return nullptr;
  const CatalogueEntry* entry = ffmpeg::FindPresentEntry(fccHandler);
  if (!entry) return nullptr;
  // The entry pointer refers to the static table, so the handle owns only the Compressor and its
  // copy of the info.
  return HIC(new Compressor{entry, InfoOf(*entry)});
}

uint32_t ICGetInfo(const HIC& hic, ICINFO& info) {
  if (!hic) return 0;
  info = hic->info;
  return sizeof(ICINFO);
}

int32_t ICCompressQuery(const HIC& hic, const BitmapInfoHeader* in, const BitmapInfoHeader* out) {
  if (!hic) return ICERR_BADHANDLE;
  if (!in) return ICERR_BADPARAM;
  if (in->biSize < sizeof(BitmapInfoHeader) || in->biCompression != BI_RGB || in->biPlanes != 1)
    return ICERR_BADFORMAT;
  const int depth = in->biBitCount;
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return ICERR_BADBITDEPTH;
  // A negative height, which marks a top-down DIB, is refused here too.
  if (in->biWidth <= 0 || in->biHeight <= 0) return ICERR_BADIMAGESIZE;
  if (out && (out->biWidth != in->biWidth || out->biHeight != in->biHeight ||
              (out->biCompression != hic->entry->handler && out->biCompression != BI_RGB)))
    return ICERR_BADFORMAT;
  EncoderSettings s;
  s.width = in->biWidth;
  s.height = in->biHeight;
  s.depth = depth;
  s.threads = 1;
  // Limits of the codec itself, such as even sizes for H.264, show only when it is opened, so a
  // one-thread encoder is made and dropped at once.
  s.queryOnly = true;
  std::string error;
  return CreateCatalogueEncoder(hic->entry->handler, s, error) ? ICERR_OK : ICERR_BADFORMAT;
}

std::unique_ptr<VideoEncoder> CreateCatalogueEncoder(uint32_t handler,
                                                     const EncoderSettings& settings,
                                                     std::string& error) {
  QuietLibraries();
  const CatalogueEntry* entry = ffmpeg::FindPresentEntry(handler);
  if (!entry) {
    error = "压缩器列表中没有“" + FourccText(handler) + "”";
    return nullptr;
  }
  // This test must come before the libavcodec path: the entry has an encoder name as well, but
  // CreateLibavEncoder knows no pixel format for it.
  if (entry->handler == mmioFOURCC('M', 'S', 'V', 'C')) return ffmpeg::CreateMsvcEncoder(settings, error);
  if (!entry->encoder) return ffmpeg::CreateRawDibEncoder(settings, error);
  return ffmpeg::CreateLibavEncoder(*entry, settings, error);
}

}  // namespace plat
