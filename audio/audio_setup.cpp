/*
 * Lists the recording formats and sound inputs, and applies a chosen input or volume. The input
 * calls share one path: a local mixer is pointed at the recording device, then its destinations
 * are visited in turn, and the presence of a selector decides whether the source lines or the
 * destination itself count as inputs. Results stay in the object's public fields; the name lists
 * are returned by reference, so a later call refills the list the caller still holds.
 */
#include "audio/audio_setup.h"

#include "audio/audio_mixer.h"
#include "audio/stock_recorder.h"

namespace audio {

std::vector<std::string>& TAudioSetup::GetAudioFormatNames() {
  AudioFormatNames.clear();
  // Format values start at 1 and list positions at 0: format 1 is entry 0, format 20 is entry 19.
  for (int v = 1; v <= 20; ++v) {
    WaveFormatEx f{};
    PCMFormatToWaveFormat(&f, static_cast<TPCMFormat>(v));
    AudioFormatNames.push_back(DescribeWaveFormat(f));
  }
  if (AudioFormatIndex == -1) {
    TStockAudioRecorder recorder;  // only for its default format
    AudioFormatIndex = static_cast<int>(recorder.PCMFormat()) - 1;
  }
  return AudioFormatNames;
}

void TAudioSetup::ChooseRecordingMixer(TAudioMixer& mixer) {
  // Without a match the mixer stays on the last device scanned.
  int chosen = -1;
  const uint32_t n = mixer.MixerCount();
  for (uint32_t i = 0; i < n; ++i) {
    mixer.SetMixerID(i);
    // The scan goes on after a match: if devices 0 and 2 both match, 2 is chosen.
    if (Lower(mixer.DestinationName()) == "recording control") chosen = static_cast<int>(i);
  }
  if (chosen >= 0) mixer.SetMixerID(static_cast<uint32_t>(chosen));
}

std::vector<std::string>& TAudioSetup::GetAudioInputInfo() {
  AudioInputNames.clear();
  TAudioMixer mixer;
  ChooseRecordingMixer(mixer);
  for (uint32_t d = 0; d < mixer.DestinationCount(); ++d) {
    mixer.SetDestinationID(d);
    TAudioMixerLine& dest = mixer.Destination();
    if (dest.HasControl(mcSelect)) {
      SelectedInput = dest.GetSelectedLine();
      if (SelectedInput >= 0 && SelectedInput < mixer.LineCount()) {
        TAudioMixerLine& line = mixer.Lines(SelectedInput);
        InputVolume = line.GetVolume();
        InputVolumeAvailable = line.HasControl(mcVolume);
      } else {
        // No selected source: no line to read a volume from.
        InputVolume = 0;
        InputVolumeAvailable = false;
      }
      // Names go in by line order, the same order Lines() is indexed by.
      for (int i = 0; i < mixer.LineCount(); ++i) AudioInputNames.push_back(mixer.Lines(i).Name());
    } else if (dest.HasControl(mcVolume) || dest.HasControl(mcMute)) {
      // Without a selector this holds the destination's number, not a source line's.
      SelectedInput = static_cast<int>(d);
      InputVolume = dest.GetVolume();
      InputVolumeAvailable = dest.HasControl(mcVolume);
      AudioInputNames.push_back(dest.Name());
    }
  }
  return AudioInputNames;
}

void TAudioSetup::SelectAudioInput(int index) {
  TAudioMixer mixer;
  ChooseRecordingMixer(mixer);
  for (uint32_t d = 0; d < mixer.DestinationCount(); ++d) {
    mixer.SetDestinationID(d);
    if (mixer.Destination().HasControl(mcSelect)) mixer.Destination().SelectLine(index);
  }
}

void TAudioSetup::SetAudioInputVolume(int index, int volume) {
  TAudioMixer mixer;
  ChooseRecordingMixer(mixer);
  for (uint32_t d = 0; d < mixer.DestinationCount(); ++d) {
    mixer.SetDestinationID(d);
    TAudioMixerLine& dest = mixer.Destination();
    if (dest.HasControl(mcSelect)) {
      // An index outside the source lines changes nothing.
      if (index >= 0 && index < mixer.LineCount()) mixer.Lines(index).SetVolume(volume);
    } else if (dest.HasControl(mcVolume) || dest.HasControl(mcMute)) {
      dest.SetVolume(volume);
    }
  }
}

}  // namespace audio
