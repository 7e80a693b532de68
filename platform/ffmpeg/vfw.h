// Video compressor catalogue in the vocabulary of the Video for Windows
// compressor interface (ICInfo, ICOpen, ICCompressQuery, about/configure),
// backed by the encoders of the linked libavcodec.
//
// The catalogue is a fixed, ordered table (best first); only the entries whose
// encoder the linked libavcodec has are listed, so catalogue indexes are dense.
// Every function here may be called from any thread except ICAbout and
// ICConfigure, which show modal Qt dialogs and belong on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/dib.h"
#include "platform/core/video_encoder.h"

class QWidget;

namespace plat {

using FOURCC = uint32_t;

// c0 + c1 * 2^8 + c2 * 2^16 + c3 * 2^24.
constexpr FOURCC mmioFOURCC(char c0, char c1, char c2, char c3) {
  return static_cast<uint32_t>(static_cast<uint8_t>(c0)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c1)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c2)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c3)) << 24);
}

constexpr FOURCC ICTYPE_VIDEO = mmioFOURCC('v', 'i', 'd', 'c');

// Compressor result codes.
constexpr int32_t ICERR_OK = 0;
constexpr int32_t ICERR_UNSUPPORTED = -1;
constexpr int32_t ICERR_BADFORMAT = -2;
constexpr int32_t ICERR_MEMORY = -3;
constexpr int32_t ICERR_INTERNAL = -4;
constexpr int32_t ICERR_BADFLAGS = -5;
constexpr int32_t ICERR_BADPARAM = -6;
constexpr int32_t ICERR_BADSIZE = -7;
constexpr int32_t ICERR_BADHANDLE = -8;
constexpr int32_t ICERR_ERROR = -100;
constexpr int32_t ICERR_BADBITDEPTH = -200;
constexpr int32_t ICERR_BADIMAGESIZE = -201;

// Open modes.
constexpr uint32_t ICMODE_COMPRESS = 1;
constexpr uint32_t ICMODE_DECOMPRESS = 2;
constexpr uint32_t ICMODE_QUERY = 4;

// Capability flags of a catalogue entry (ICINFO::dwFlags).
constexpr uint32_t VIDCF_QUALITY = 0x0001;        // honours the quality setting
constexpr uint32_t VIDCF_TEMPORAL = 0x0004;       // inter frames, key-frame interval honoured
constexpr uint32_t VIDCF_COMPRESSFRAMES = 0x0008; // frame-by-frame compression
constexpr uint32_t VIDCF_FASTTEMPORALC = 0x0020;  // no previous frame needed from the caller

// Interface version reported in ICINFO::dwVersionICM (1.04).
constexpr uint32_t ICVERSION = 0x0104;

// Compressor description record: 568 bytes, as the catalogue stores it.
struct ICINFO {
  uint32_t dwSize = sizeof(ICINFO);
  FOURCC fccType = 0;
  FOURCC fccHandler = 0;
  uint32_t dwFlags = 0;
  uint32_t dwVersion = 0;     // libavcodec version of the encoder (AV_VERSION_INT form)
  uint32_t dwVersionICM = 0;
  char16_t szName[16] = {};          // short name, zero-terminated when shorter
  char16_t szDescription[128] = {};  // readable description
  char16_t szDriver[128] = {};       // backing library and encoder
};
static_assert(sizeof(ICINFO) == 568);

// Video for Windows version: the high word is the interface version (1.10).
uint32_t VideoForWindowsVersion();

// Fills `info` with the catalogue entry `index` of type `fccType` ('vidc', or 0
// for any type). Returns false when there is no such entry (past the end).
bool ICInfo(FOURCC fccType, uint32_t index, ICINFO& info);

// An open compressor. Owned through HIC; closing is resetting the handle.
class Compressor;
struct CompressorCloser {
  void operator()(Compressor* c) const;
};
using HIC = std::unique_ptr<Compressor, CompressorCloser>;

// Opens the catalogue entry with `fccHandler` (the handler code is compared
// without regard to case, as compressor handlers are). Null when unknown.
HIC ICOpen(FOURCC fccType, FOURCC fccHandler, uint32_t mode);
inline void ICClose(HIC& hic) { hic.reset(); }

// Copies the entry's record into `info`; returns the bytes copied (0 for null).
uint32_t ICGetInfo(const HIC& hic, ICINFO& info);

// ICERR_OK exactly when the encoder opens for that input: an uncompressed
// bottom-up DIB of 8, 16 (5-5-5), 24 or 32 bits. `out` may be null; when given,
// its size must equal the input's and its compression the entry's handler.
int32_t ICCompressQuery(const HIC& hic, const BitmapInfoHeader* in, const BitmapInfoHeader* out);

// About box: the encoder's description and library version (modal to parent).
bool ICQueryAbout(const HIC& hic);
void ICAbout(const HIC& hic, QWidget* parent);
// Configuration dialog where the entry has a setting worth offering. The
// setting is kept per user by the catalogue and used by later encoders.
bool ICQueryConfigure(const HIC& hic);
void ICConfigure(const HIC& hic, QWidget* parent);

// The encoder behind catalogue entry `handler`, opened for settings' frame size
// and depth. Null with `error` set when the entry is unknown or won't open.
std::unique_ptr<VideoEncoder> CreateCatalogueEncoder(uint32_t handler,
                                                     const EncoderSettings& settings,
                                                     std::string& error);

// Four-character code as text, e.g. "MSVC" (non-printable bytes as '?').
std::string FourccText(FOURCC code);

}  // namespace plat
