// Mixer service over PulseAudio introspection. There is one mixer device
// (while a server answers) with one destination, "Recording Control": its
// source lines are the server's sources in index order (monitors of outputs
// included), each with a volume (0..65535, linear to the server's 0..100 %)
// and a mute control; the destination has a MUX over them whose selected item
// is the server's default source. Selecting an item makes that source the
// default input.
//
// An open mixer posts MM_MIXM_LINE_CHANGE (wparam: handle, lparam: line id)
// when sources come or go and MM_MIXM_CONTROL_CHANGE (lparam: control id) when
// a volume, a mute or the default source changes, to its callback target.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pulse/message_target.h"
#include "platform/pulse/mm_types.h"

namespace plat {

constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001u;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002u;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001u;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001u;

constexpr uint32_t MIXER_GETLINEINFOF_DESTINATION = 0;
constexpr uint32_t MIXER_GETLINEINFOF_SOURCE = 1;
constexpr uint32_t MIXER_GETLINEINFOF_LINEID = 2;

constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;

struct MixerCaps {
  std::string szPname;  // product name
  uint32_t cDestinations = 0;
};

struct MixerLine {
  uint32_t dwDestination = 0;  // in for DESTINATION and SOURCE
  uint32_t dwSource = 0;       // in for SOURCE
  uint32_t dwLineID = 0;       // in for LINEID
  uint32_t fdwLine = 0;
  uint32_t dwComponentType = 0;
  uint32_t cChannels = 0;
  uint32_t cConnections = 0;  // sources of a destination
  uint32_t cControls = 0;
  std::string szShortName;
  std::string szName;
};

struct MixerControl {
  uint32_t dwControlID = 0;
  uint32_t dwControlType = 0;
  uint32_t fdwControl = 0;
  uint32_t cMultipleItems = 0;  // items of a MUX
  std::string szShortName;
  std::string szName;
  uint32_t dwMinimum = 0;
  uint32_t dwMaximum = 0;
};

uint32_t mixerGetNumDevs();
MMRESULT mixerGetDevCaps(uint32_t mixer_id, MixerCaps* caps);
// flags: CALLBACK_WINDOW (or CALLBACK_THREAD) with `callback`, or CALLBACK_NULL.
MMRESULT mixerOpen(HMIXER* handle, uint32_t mixer_id, std::shared_ptr<MessageTarget> callback,
                   uint32_t flags);
MMRESULT mixerClose(HMIXER handle);
MMRESULT mixerGetLineInfo(HMIXER handle, MixerLine* line, uint32_t flags);
// The line's control of `control_type` (MIXERR_INVALCONTROL when it has none).
MMRESULT mixerGetLineControls(HMIXER handle, uint32_t line_id, uint32_t control_type,
                              MixerControl* control);
// One value for a volume or mute control (all channels alike), one per item
// for a MUX (1 for the selected item, else 0).
MMRESULT mixerGetControlDetails(HMIXER handle, uint32_t control_id, std::vector<uint32_t>* values);
MMRESULT mixerGetControlListText(HMIXER handle, uint32_t control_id,
                                 std::vector<std::string>* texts);
MMRESULT mixerSetControlDetails(HMIXER handle, uint32_t control_id,
                                const std::vector<uint32_t>& values);

// The mapping of volume values: 0..65535 <-> 0..PA_VOLUME_NORM, linear.
uint32_t MixerVolumeFromServer(uint32_t server_volume);
uint32_t MixerVolumeToServer(uint32_t mixer_volume);

}  // namespace plat
