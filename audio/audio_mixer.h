// The recording mixer: one mixer device, one of its destination lines, the
// source lines that feed it, their volume and mute controls and the
// destination's selector. Mixer calls never throw: failures are kept in
// LastError and show as -1 or empty results. Use a mixer on the thread that
// created it; change notifications reach MixerWndProc on that thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pulse/message_target.h"
#include "platform/pulse/mixer.h"

namespace audio {

// ASCII lower case: device and line names are compared without case.
std::string Lower(std::string s);

using plat::MMRESULT;

enum TMixerControlType { mcVolume, mcMute, mcSelect, mcMix };
constexpr int kMixerControlTypes = 4;

class TAudioMixer;
class TAudioMixerLine;

using TMixerLineNotifyEvent = std::function<void(TAudioMixer& Sender, TAudioMixerLine& MixerLine)>;
using TMixerControlNotifyEvent = std::function<void(
    TAudioMixer& Sender, TAudioMixerLine& MixerLine, TMixerControlType ControlType)>;

class TAudioMixerLine {
 public:
  TAudioMixerLine(TAudioMixer& mixer, int source_index);

  TAudioMixer& Mixer;
  int SourceIndex = -1;  // -1: the destination line itself
  plat::MixerLine LineInfo;
  MMRESULT LastError = 0;
  const std::string& Name() const { return LineInfo.szName; }
  bool HasControl(TMixerControlType t) const { return available_ & (1u << t); }
  const plat::MixerControl& Control(TMixerControlType t) const { return controls_[t]; }

  int GetVolume();  // 0..100, -1 without a volume control or on failure
  void SetVolume(int value);
  int GetSelectedLine();  // of a destination's selector, -1 when none
  void SelectLine(int source_index);
  int LineOfItem(int item, TMixerControlType type);
  int ItemOfLine(int source_index, TMixerControlType type);

  void Reload(int source_index);

 private:
  // The selector: mcMix when there is one, else mcSelect; null without.
  const plat::MixerControl* Selector();
  bool ItemTexts(const plat::MixerControl& c, std::vector<std::string>* texts);

  uint32_t available_ = 0;
  std::array<plat::MixerControl, kMixerControlTypes> controls_{};
};

class TAudioMixer {
 public:
  TAudioMixer();
  virtual ~TAudioMixer();
  TAudioMixer(const TAudioMixer&) = delete;
  TAudioMixer& operator=(const TAudioMixer&) = delete;

  uint32_t MixerID() const { return mixer_id_; }
  void SetMixerID(uint32_t id);
  std::string MixerName() const { return caps_.szPname; }
  void SetMixerName(const std::string& name);
  uint32_t DestinationID() const { return destination_id_; }
  void SetDestinationID(uint32_t id);
  std::string DestinationName() const { return destination_->Name(); }
  void SetDestinationName(const std::string& name);

  TMixerLineNotifyEvent OnLineChange;
  TMixerControlNotifyEvent OnControlChange;

  plat::HMIXER MixerHandle() const { return handle_; }
  const plat::MixerCaps& MixerCaps() const { return caps_; }
  MMRESULT LastError() const { return last_error_; }
  TAudioMixerLine& Destination() { return *destination_; }
  uint32_t MixerCount() const { return plat::mixerGetNumDevs(); }
  uint32_t DestinationCount() const { return caps_.cDestinations; }
  int LineCount() const { return static_cast<int>(lines_.size()); }
  TAudioMixerLine& Lines(int index) { return *lines_.at(static_cast<size_t>(index)); }

  int GetMixerNames(std::vector<std::string>* list);
  int GetDestinationNames(std::vector<std::string>* list);

  // Handles MM_MIXM_LINE_CHANGE and MM_MIXM_CONTROL_CHANGE of this mixer.
  virtual bool MixerWndProc(const plat::Msg& msg);

 private:
  void ReloadMixer(bool destination_only);

  uint32_t mixer_id_ = 0;
  uint32_t destination_id_ = 0;
  plat::HMIXER handle_ = 0;
  plat::MixerCaps caps_;
  MMRESULT last_error_ = 0;
  std::shared_ptr<plat::MessageWindow> window_;
  std::unique_ptr<TAudioMixerLine> destination_;
  std::vector<std::unique_ptr<TAudioMixerLine>> lines_;
};

}  // namespace audio
