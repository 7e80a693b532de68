// Wave input service over PulseAudio. Devices are the server's sources in
// index order (monitors of outputs included); WAVE_MAPPER is the default
// source. One recording stream per open device.
//
// Notifications go to the callback target given on open, in this order:
// MM_WIM_OPEN, then MM_WIM_DATA for every buffer in the order the buffers
// were added (wparam: the device handle, lparam: the WaveHdr*), then
// MM_WIM_CLOSE after the last buffer. The service never blocks on the target.
//
// When the stream breaks while open (the server goes away, the source is
// removed), every queued buffer comes back at once with the bytes recorded so
// far, as on a reset; from then on waveInAddBuffer and waveInStart fail with
// MMSYSERR_NODRIVER, while reset and close work as usual (close notifies).
//
// Headers and blocks belong to the caller; between waveInAddBuffer and their
// return they must stay valid and untouched.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/pulse/message_target.h"
#include "platform/pulse/mm_types.h"

namespace plat {

uint32_t waveInGetNumDevs();
MMRESULT waveInGetDevCaps(uint32_t device_id, WaveInCaps* caps);

// flags: CALLBACK_THREAD, CALLBACK_WINDOW or CALLBACK_NULL, optionally with
// WAVE_FORMAT_QUERY (then only the format and device are checked; `handle`
// may be null and no notification is sent). Formats: PCM 8-bit unsigned or
// 16-bit signed, 1 or 2 channels, 8000/11025/22050/44100/48000 Hz with
// consistent block align and byte rate; anything else is WAVERR_BADFORMAT.
MMRESULT waveInOpen(HWAVEIN* handle, uint32_t device_id, const WaveFormatEx* format,
                    std::shared_ptr<MessageTarget> callback, uintptr_t instance,
                    uint32_t flags);
MMRESULT waveInClose(HWAVEIN handle);  // WAVERR_STILLPLAYING while buffers are queued
MMRESULT waveInPrepareHeader(HWAVEIN handle, WaveHdr* hdr);
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WaveHdr* hdr);
MMRESULT waveInAddBuffer(HWAVEIN handle, WaveHdr* hdr);
// Start captures into the queued buffers; stop pauses (returning the buffer
// in progress when it holds data); reset stops and returns every buffer.
MMRESULT waveInStart(HWAVEIN handle);
MMRESULT waveInStop(HWAVEIN handle);
MMRESULT waveInReset(HWAVEIN handle);
// Bytes captured since open or the last reset, in the kind asked for
// (TIME_MS, TIME_SAMPLES, TIME_BYTES; other kinds are answered in bytes).
MMRESULT waveInGetPosition(HWAVEIN handle, MMTime* time);
// Copies the text for `error` (cut to size - 1 characters and terminated);
// MMSYSERR_BADERRNUM for codes this service does not know.
MMRESULT waveInGetErrorText(MMRESULT error, char* text, size_t size);

// True for the formats the service accepts.
bool IsSupportedWaveFormat(const WaveFormatEx& f);

}  // namespace plat
