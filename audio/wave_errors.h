// Exceptions and event types shared by the wave input device and the
// recorder, and the display through which failures inside notification
// handlers reach the user.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "audio/wave_format.h"

namespace audio {

class EWaveAudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A failure reported by the wave service, with the service's error text.
class EWaveAudioSysError : public EWaveAudioError {
 public:
  using EWaveAudioError::EWaveAudioError;
};
// An operation refused in the current state.
class EWaveAudioInvalidOperation : public EWaveAudioError {
 public:
  using EWaveAudioError::EWaveAudioError;
};

class TWaveAudioIO;

using TWaveAudioEvent = std::function<void(TWaveAudioIO& Sender)>;
// Supplies the format when the device has no fixed one. The record is shared:
// the handler may keep its own copy or hand over a new one.
using TWaveAudioGetFormatEvent =
    std::function<void(TWaveAudioIO& Sender, std::shared_ptr<const WaveFormatRecord>& pWaveFormat)>;
// Level 0..100, or -1 when the format gives none.
using TWaveAudioLevelEvent = std::function<void(TWaveAudioIO& Sender, int Level)>;
using TWaveAudioBufferEvent =
    std::function<void(TWaveAudioIO& Sender, const uint8_t* Buffer, uint32_t Bytes)>;

// Shows an exception that a notification handler raised; by default it is
// written to standard error. The application installs its message display.
using ExceptionDisplay = std::function<void(const std::exception&)>;
void SetExceptionDisplay(ExceptionDisplay display);
void ShowException(const std::exception& e);

}  // namespace audio
