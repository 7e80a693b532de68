/*
 * Presents a mixer device as one destination line and the source lines connected to it. The mixer
 * owns the lines, and they call back into it for the handle and the destination number. A change
 * of device or destination goes through ReloadMixer, which discards the source lines and builds
 * new ones, so references to them must not be kept across a change. Change messages reach a
 * message window, and MixerWndProc matches them by ID to a line or control before it calls a
 * handler.
 */
#include "audio/audio_mixer.h"

#include <algorithm>
#include <cctype>

#include "audio/wave_format.h"

namespace audio {

namespace {

// The order must match TMixerControlType: Reload uses the position as index into controls_ and as
// bit number in available_, and the other methods index controls_ by the type.
constexpr uint32_t kControlTypes[kMixerControlTypes] = {
    plat::MIXERCONTROL_CONTROLTYPE_VOLUME, plat::MIXERCONTROL_CONTROLTYPE_MUTE,
    plat::MIXERCONTROL_CONTROLTYPE_MUX, plat::MIXERCONTROL_CONTROLTYPE_MIXER};

// Of names that differ only in case the first one wins.
int FindNoCase(const std::vector<std::string>& list, const std::string& value) {
  for (size_t i = 0; i < list.size(); ++i)
    if (Lower(list[i]) == Lower(value)) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::string Lower(std::string s) {
  // A negative char passed to tolower would be undefined, hence the step through unsigned char.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- TAudioMixerLine ---------------------------------------------------------

TAudioMixerLine::TAudioMixerLine(TAudioMixer& mixer, int source_index) : Mixer(mixer) {
  Reload(source_index);
}

// A negative index describes the destination itself, 0 and up one of its sources. The object can
// be reloaded, so LineInfo and available_ are cleared; after a failed query no control counts as
// present.
void TAudioMixerLine::Reload(int source_index) {
  SourceIndex = source_index;
  LineInfo = plat::MixerLine{};
  LineInfo.dwDestination = Mixer.DestinationID();
  uint32_t flags = plat::MIXER_GETLINEINFOF_DESTINATION;
  if (source_index >= 0) {
    LineInfo.dwSource = static_cast<uint32_t>(source_index);
    flags = plat::MIXER_GETLINEINFOF_SOURCE;
  }
  LastError = plat::mixerGetLineInfo(Mixer.MixerHandle(), &LineInfo, flags);
  available_ = 0;
  if (LastError != 0) return;
  // Volume and mute alone give 1 | 2 = 3. A type the line lacks is no error and leaves LastError
  // at 0.
  for (int t = 0; t < kMixerControlTypes; ++t)
    if (plat::mixerGetLineControls(Mixer.MixerHandle(), LineInfo.dwLineID, kControlTypes[t],
                                   &controls_[t]) == 0)
      available_ |= 1u << t;
}

int TAudioMixerLine::GetVolume() {
  if (!HasControl(mcVolume)) {
    LastError = plat::MIXERR_INVALCONTROL;
    return -1;
  }
  std::vector<uint32_t> v;
  LastError = plat::mixerGetControlDetails(Mixer.MixerHandle(), controls_[mcVolume].dwControlID, &v);
  // A maximum of 0 leaves no scale for a percentage.
  if (LastError != 0 || v.empty() || controls_[mcVolume].dwMaximum == 0) return -1;
  // Only the first value counts. With a maximum of 200, a raw 50 gives 50 * 100 / 200 = 25
  // percent.
  return static_cast<int>(MulDiv(v[0], 100, controls_[mcVolume].dwMaximum));
}

void TAudioMixerLine::SetVolume(int value) {
  if (!HasControl(mcVolume)) {
    LastError = plat::MIXERR_INVALCONTROL;
    return;
  }
  // 150 becomes 100 and -5 becomes 0, which keeps the scaled value between 0 and the control's
  // maximum.
  value = std::clamp(value, 0, 100);
  const auto v = static_cast<uint32_t>(MulDiv(controls_[mcVolume].dwMaximum, value, 100));
  LastError = plat::mixerSetControlDetails(Mixer.MixerHandle(), controls_[mcVolume].dwControlID, {v});
}

// The mixer control is preferred when the line has both kinds. GetSelectedLine and SelectLine
// repeat this choice for `type`, so the three must change together, or item numbers would be
// looked up in the wrong control's list.
const plat::MixerControl* TAudioMixerLine::Selector() {
  if (HasControl(mcMix)) return &controls_[mcMix];
  if (HasControl(mcSelect)) return &controls_[mcSelect];
  LastError = plat::MIXERR_INVALCONTROL;
  return nullptr;
}

bool TAudioMixerLine::ItemTexts(const plat::MixerControl& c, std::vector<std::string>* texts) {
  LastError = plat::mixerGetControlListText(Mixer.MixerHandle(), c.dwControlID, texts);
  return LastError == 0;
}

// Values {0, 0, 1} make item 2 the selected one, and LineOfItem then finds the source line that
// bears its text. When several items are set, only the first is reported.
int TAudioMixerLine::GetSelectedLine() {
  const plat::MixerControl* sel = Selector();
  if (!sel) return -1;
  std::vector<uint32_t> values;
  LastError = plat::mixerGetControlDetails(Mixer.MixerHandle(), sel->dwControlID, &values);
  if (LastError != 0) return -1;
  const TMixerControlType type = HasControl(mcMix) ? mcMix : mcSelect;
  for (size_t i = 0; i < values.size(); ++i)
    if ((values[i] & 0xFF) != 0) return LineOfItem(static_cast<int>(i), type);
  return -1;
}

void TAudioMixerLine::SelectLine(int source_index) {
  const plat::MixerControl* sel = Selector();
  if (!sel) return;
  const TMixerControlType type = HasControl(mcMix) ? mcMix : mcSelect;
  int item = ItemOfLine(source_index, type);
  if (item < 0) {
    LastError = plat::MMSYSERR_INVALPARAM;
    return;
  }
  // Holds one value per item with a single 1: item 2 of 4 writes {0, 0, 1, 0}, so the other items
  // are switched off, on a mixer control too.
  std::vector<uint32_t> values(sel->cMultipleItems, 0);
  if (static_cast<size_t>(item) >= values.size()) {
    LastError = plat::MMSYSERR_INVALPARAM;
    return;
  }
  values[static_cast<size_t>(item)] = 1;
  LastError = plat::mixerSetControlDetails(Mixer.MixerHandle(), sel->dwControlID, values);
}

// Items and source lines have separate numbering and are joined by name, compared exactly. Of
// lines with equal names the first is returned; a text that fits no line gives -1 and leaves
// LastError at 0.
int TAudioMixerLine::LineOfItem(int item, TMixerControlType type) {
  const plat::MixerControl& c = controls_[type];
  if (!HasControl(type) || item < 0 || static_cast<uint32_t>(item) >= c.cMultipleItems) {
    LastError = plat::MMSYSERR_INVALPARAM;
    return -1;
  }
  std::vector<std::string> texts;
  if (!ItemTexts(c, &texts) || static_cast<size_t>(item) >= texts.size()) return -1;
  for (int i = 0; i < Mixer.LineCount(); ++i)
    if (Mixer.Lines(i).Name() == texts[static_cast<size_t>(item)]) return Mixer.Lines(i).SourceIndex;
  return -1;
}

// The reverse of LineOfItem, with the same match by name; SelectLine turns its -1 into an invalid
// parameter error.
int TAudioMixerLine::ItemOfLine(int source_index, TMixerControlType type) {
  if (!HasControl(type) || source_index < 0 || source_index >= Mixer.LineCount()) return -1;
  std::vector<std::string> texts;
  if (!ItemTexts(controls_[type], &texts)) return -1;
  const std::string& name = Mixer.Lines(source_index).Name();
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == name) return static_cast<int>(i);
  return -1;
}

// ---- TAudioMixer -------------------------------------------------------------

TAudioMixer::TAudioMixer() {
  // The order matters: ReloadMixer passes the window to mixerOpen and calls Reload on the
  // destination line, so both must exist by then.
  window_ = std::make_shared<plat::MessageWindow>([this](const plat::Msg& m) { MixerWndProc(m); });
  destination_ = std::make_unique<TAudioMixerLine>(*this, -1);
  ReloadMixer(false);
}

TAudioMixer::~TAudioMixer() {
  // The lines go first because they refer to this mixer, and the window last because the open
  // handle was given it for its messages.
  lines_.clear();
  destination_.reset();
  if (handle_) plat::mixerClose(handle_);
  window_->Destroy();
}

void TAudioMixer::SetMixerID(uint32_t id) {
  // An unknown ID is ignored and the current device stays open.
  if (id == mixer_id_ || id >= MixerCount()) return;
  mixer_id_ = id;
  ReloadMixer(false);
}

void TAudioMixer::SetDestinationID(uint32_t id) {
  if (id == destination_id_) return;
  destination_id_ = id;
  ReloadMixer(true);
}

void TAudioMixer::SetMixerName(const std::string& name) {
  if (name == MixerName()) return;
  std::vector<std::string> names;
  GetMixerNames(&names);
  int i = FindNoCase(names, name);
  if (i >= 0) SetMixerID(static_cast<uint32_t>(i));
}

void TAudioMixer::SetDestinationName(const std::string& name) {
  if (name == DestinationName()) return;
  std::vector<std::string> names;
  GetDestinationNames(&names);
  int i = FindNoCase(names, name);
  if (i >= 0) SetDestinationID(static_cast<uint32_t>(i));
}

int TAudioMixer::GetMixerNames(std::vector<std::string>* list) {
  list->clear();
  const uint32_t n = MixerCount();
  for (uint32_t i = 0; i < n; ++i) {
    plat::MixerCaps caps;
    plat::mixerGetDevCaps(i, &caps);
    // A device whose caps can't be read still gets an entry, so the position in the list remains
    // the mixer ID that SetMixerName passes on.
    list->push_back(caps.szPname);
  }
  return static_cast<int>(list->size());
}

int TAudioMixer::GetDestinationNames(std::vector<std::string>* list) {
  list->clear();
  for (uint32_t d = 0; d < DestinationCount(); ++d) {
    plat::MixerLine line;
    line.dwDestination = d;
    if (plat::mixerGetLineInfo(handle_, &line, plat::MIXER_GETLINEINFOF_DESTINATION) == 0)
      list->push_back(line.szName);
  }
  return static_cast<int>(list->size());
}

// With destination_only the open handle and the caps stay and just the lines are rebuilt;
// otherwise the device is closed and opened again first.
void TAudioMixer::ReloadMixer(bool destination_only) {
  while (!lines_.empty()) lines_.pop_back();
  if (!destination_only) {
    if (handle_) {
      plat::mixerClose(handle_);
      handle_ = 0;
    }
    caps_ = plat::MixerCaps{};
    plat::mixerGetDevCaps(mixer_id_, &caps_);
    last_error_ = plat::mixerOpen(&handle_, mixer_id_, window_, plat::CALLBACK_WINDOW);
    // 0 stands for no open device, which MixerWndProc and the destructor test for.
    if (last_error_ != 0) handle_ = 0;
  }
  // Must come before the reload, which reads the destination number; a new device may have fewer
  // destinations than the last one.
  if (destination_id_ >= DestinationCount()) destination_id_ = 0;
  destination_->Reload(-1);
  // A destination that can't be read gets no source lines.
  const int count = destination_->LastError == 0
                        ? static_cast<int>(destination_->LineInfo.cConnections)
                        : 0;
  for (int i = 0; i < count; ++i) lines_.push_back(std::make_unique<TAudioMixerLine>(*this, i));
}

// True means the message was for this mixer, even when no handler is set or no line fits; false
// leaves it to others.
bool TAudioMixer::MixerWndProc(const plat::Msg& msg) {
  if (msg.code != plat::MM_MIXM_LINE_CHANGE && msg.code != plat::MM_MIXM_CONTROL_CHANGE)
    return false;
  // Drops messages that name another handle, and all of them while no device is open.
  if (msg.wparam != handle_ || handle_ == 0) return false;
  const auto id = static_cast<uint32_t>(msg.lparam);
  if (msg.code == plat::MM_MIXM_LINE_CHANGE) {
    if (!OnLineChange) return true;
    // The destination is tried before the sources, and at most one handler call is made per
    // message.
    if (destination_->LineInfo.dwLineID == id) {
      OnLineChange(*this, *destination_);
      return true;
    }
    for (auto& l : lines_)
      if (l->LineInfo.dwLineID == id) {
        OnLineChange(*this, *l);
        // Also keeps the loop from walking lines_ further after a handler that caused a reload.
        break;
      }
    return true;
  }
  if (!OnControlChange) return true;
  // Writes *type only on a match, so a line without the control leaves it as it was.
  auto find = [id](TAudioMixerLine& line, TMixerControlType* type) {
    bool found = false;
    for (int t = 0; t < kMixerControlTypes; ++t)
      if (line.HasControl(static_cast<TMixerControlType>(t)) &&
          line.Control(static_cast<TMixerControlType>(t)).dwControlID == id) {
        *type = static_cast<TMixerControlType>(t);  // the last match counts
        found = true;
      }
    return found;
  };
  TMixerControlType type = mcVolume;
  if (find(*destination_, &type)) {
    OnControlChange(*this, *destination_, type);
    return true;
  }
  for (auto& l : lines_)
    if (find(*l, &type)) {
      OnControlChange(*this, *l, type);
      break;
    }
  return true;
}

}  // namespace audio
