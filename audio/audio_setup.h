// The screen camera's sound set-up: the list of the twenty recording formats
// and the list of sound inputs with the selected input, its volume and
// whether it has a volume control. The camera owns one of these; each call
// opens its own mixer for the call and closes it again.
#pragma once

#include <string>
#include <vector>

namespace audio {

class TAudioMixer;

class TAudioSetup {
 public:
  std::vector<std::string> AudioFormatNames;
  std::vector<std::string> AudioInputNames;
  int AudioFormatIndex = -1;  // 0..19, the recording's PCMFormat minus 1
  int SelectedInput = -1;
  int InputVolume = 0;  // 0..100
  bool InputVolumeAvailable = false;

  // Fills AudioFormatNames with the 20 descriptions; an AudioFormatIndex of
  // -1 becomes the recorder's default format minus 1.
  std::vector<std::string>& GetAudioFormatNames();
  // Refills AudioInputNames; the three kept values change only where an input
  // destination answers.
  std::vector<std::string>& GetAudioInputInfo();
  void SelectAudioInput(int index);
  void SetAudioInputVolume(int index, int volume);

 private:
  // Points `mixer` at the device whose destination 0 is "Recording Control".
  static void ChooseRecordingMixer(TAudioMixer& mixer);
};

}  // namespace audio
