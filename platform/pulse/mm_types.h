// Vocabulary of the multimedia sound services: result codes, the wave format
// record, wave headers, time positions and the records of the wave input and
// mixer services. Plain data only; the services are in wave_in.h and mixer.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using MMRESULT = uint32_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// Device number meaning "the system's choice": the default input.
constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;

// Open flags.
constexpr uint32_t CALLBACK_NULL = 0x00000000u;
constexpr uint32_t CALLBACK_WINDOW = 0x00010000u;
constexpr uint32_t CALLBACK_THREAD = 0x00020000u;
constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001u;

// Notifications, posted to the callback target with the device handle as the
// first parameter and (for data) the returned header as the second.
constexpr uint32_t MM_WOM_OPEN = 0x3BB;
constexpr uint32_t MM_WOM_CLOSE = 0x3BC;
constexpr uint32_t MM_WOM_DONE = 0x3BD;
constexpr uint32_t MM_WIM_OPEN = 0x3BE;
constexpr uint32_t MM_WIM_CLOSE = 0x3BF;
constexpr uint32_t MM_WIM_DATA = 0x3C0;
constexpr uint32_t MM_MIXM_LINE_CHANGE = 0x3D0;
constexpr uint32_t MM_MIXM_CONTROL_CHANGE = 0x3D1;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The sample rates of the fixed PCM formats, in Hz, lowest first; the wave
// input service records at exactly these.
constexpr uint32_t kPCMRates[] = {8000, 11025, 22050, 44100, 48000};

// The wave format record: 18 bytes, little-endian, then cbSize extra bytes.
#pragma pack(push, 1)
struct WaveFormatEx {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

// Header flags.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// One capture buffer. The caller owns the header and the block it points to;
// between add and return the service writes lpData and dwBytesRecorded.
struct WaveHdr {
  uint8_t* lpData = nullptr;
  uint32_t dwBufferLength = 0;
  uint32_t dwBytesRecorded = 0;
  uintptr_t dwUser = 0;
  uint32_t dwFlags = 0;
  uint32_t dwLoops = 0;
  WaveHdr* lpNext = nullptr;
  uintptr_t reserved = 0;
};

// Time position kinds.
constexpr uint32_t TIME_MS = 0x0001;
constexpr uint32_t TIME_SAMPLES = 0x0002;
constexpr uint32_t TIME_BYTES = 0x0004;
constexpr uint32_t TIME_SMPTE = 0x0008;

struct MMTime {
  uint32_t wType = TIME_MS;  // in: the kind asked for; out: the kind given
  uint32_t ms = 0;
  uint32_t sample = 0;
  uint32_t cb = 0;
  struct {
    uint8_t hour = 0, min = 0, sec = 0, frame = 0, fps = 0;
  } smpte;
};

// Capability bits: 11025, 22050, 44100 Hz in the order mono 8-bit, stereo
// 8-bit, mono 16-bit, stereo 16-bit.
constexpr uint32_t WAVE_FORMAT_1M08 = 1u << 0;
constexpr uint32_t WAVE_FORMAT_4S16 = 1u << 11;

struct WaveInCaps {
  std::string szPname;      // device name: the sound source's description
  uint32_t dwFormats = 0;   // WAVE_FORMAT_* bits
  uint16_t wChannels = 0;
};

// Handles of the services: 0 is no handle.
using HWAVEIN = uintptr_t;
using HMIXER = uintptr_t;

}  // namespace plat
