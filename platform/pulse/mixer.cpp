/*
 * Presents PulseAudio's sources in the shape of the Windows mixer API: a single recording
 * destination with one line per source, a volume and a mute control on it, and a selector for the
 * default source. A handle from mixerOpen leads through g_mixers to a Mixer with its own server
 * connection. Calls that read or set lines and controls work from a source list fetched anew, not
 * from the cache. The cache and the stored default name serve to detect changes: callbacks on the
 * loop's thread compare them with new server values and post a message where they differ.
 */
#include "platform/pulse/mixer.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/pulse/pulse_conn.h"

namespace plat {

namespace {

using pulse::Connection;
using pulse::LoopLock;
using pulse::SourceInfo;

constexpr uint32_t kDestinationLineId = 0xFFFF0000u;
constexpr uint32_t kSourceLineBase = 0x00010000u;
constexpr uint32_t kMuxControlId = 1;
constexpr uint32_t kSourceControlBase = 0x00100000u;
constexpr uint32_t kMaxVolume = 65535;

// A source takes a block of four ids, of which two are used. Index 5 gives 0x100014 for volume and
// 0x100015 for mute; dividing the offset by 4 gives 5 again, and the remainder tells which
// control.
uint32_t VolumeControlId(uint32_t pa_index) { return kSourceControlBase + pa_index * 4; }
uint32_t MuteControlId(uint32_t pa_index) { return kSourceControlBase + pa_index * 4 + 1; }

// One open mixer. The cache is guarded by the main loop lock of `conn`; the
// subscription callbacks run on that loop's thread and only post.
struct Mixer {
  std::unique_ptr<Connection> conn;
  std::shared_ptr<MessageTarget> target;
  HMIXER handle = 0;
  std::map<uint32_t, std::pair<pa_volume_t, bool>> cache;  // pa index -> volume, mute
  std::string default_source;

  // The target goes under the loop lock, so a running callback finishes with it first and later
  // ones find it null. The lock has to be released before conn is reset, since it refers to conn.
  // Resetting conn here matters too: members are destroyed in reverse order, so the cache would
  // otherwise go while callbacks could still use it.
  ~Mixer() {
    if (conn) {
      LoopLock lock(*conn);
      target.reset();
    }
    conn.reset();
  }
  void Post(uint32_t code, uint32_t id) {
    if (target) target->Post(Msg{code, handle, id});
  }
};

std::mutex g_mu;
std::map<HMIXER, std::shared_ptr<Mixer>> g_mixers;
HMIXER g_next = 0x2000;

// The returned copy keeps the Mixer alive through the caller's work, even if another thread closes
// the handle meanwhile.
std::shared_ptr<Mixer> Find(HMIXER h) {
  std::lock_guard lock(g_mu);
  auto it = g_mixers.find(h);
  return it == g_mixers.end() ? nullptr : it->second;
}

void SourceChangedCb(pa_context*, const pa_source_info* i, int eol, void* ud) {
  if (eol || !i) return;
  auto* m = static_cast<Mixer*>(ud);
  auto now = std::make_pair(pa_cvolume_max(&i->volume), i->mute != 0);
  auto it = m->cache.find(i->index);
  // A source not seen before just sets the starting point; there is no older value to compare
  // with.
  if (it == m->cache.end()) {
    m->cache[i->index] = now;
    return;
  }
  auto old = it->second;
  it->second = now;
  if (old.first != now.first) m->Post(MM_MIXM_CONTROL_CHANGE, VolumeControlId(i->index));
  if (old.second != now.second) m->Post(MM_MIXM_CONTROL_CHANGE, MuteControlId(i->index));
}

void ServerChangedCb(pa_context*, const pa_server_info* i, void* ud) {
  auto* m = static_cast<Mixer*>(ud);
  if (!i) return;
  std::string def = i->default_source_name ? i->default_source_name : "";
  if (def != m->default_source) {
    m->default_source = def;
    m->Post(MM_MIXM_CONTROL_CHANGE, kMuxControlId);
  }
}

// An event carries an index but no values, so the new ones are requested here and compared in the
// reply callbacks. Waiting is not possible on the loop's own thread; unref gives up our reference
// while the request runs on.
void SubscribeCb(pa_context* c, pa_subscription_event_type_t t, uint32_t idx, void* ud) {
  auto* m = static_cast<Mixer*>(ud);
  const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
    if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
      if (auto* op = pa_context_get_source_info_by_index(c, idx, SourceChangedCb, m))
        pa_operation_unref(op);
    } else {
      if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) m->cache.erase(idx);
      m->Post(MM_MIXM_LINE_CHANGE, kDestinationLineId);
      // Fetches the new source's values into the cache. Without that, its first later change would
      // count as the starting point and go unreported.
      if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
        if (auto* op = pa_context_get_source_info_by_index(c, idx, SourceChangedCb, m))
          pa_operation_unref(op);
      }
    }
  } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    if (auto* op = pa_context_get_server_info(c, ServerChangedCb, m)) pa_operation_unref(op);
  }
}

// Finds the source behind a line or control id.
bool SourceByIndex(const std::vector<SourceInfo>& s, uint32_t pa_index, size_t* pos) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i].index == pa_index) {
      *pos = i;
      return true;
    }
  return false;
}

// dwSource is the place in the current list and can shift as sources come and go; the line id
// follows the server's index. Index 7 at place 2 gives dwSource 2 and line id 0x10007.
void FillSourceLine(const SourceInfo& s, uint32_t pos, MixerLine* line) {
  line->dwDestination = 0;
  line->dwSource = pos;
  line->dwLineID = kSourceLineBase + s.index;
  line->fdwLine = 1;  // active
  line->dwComponentType =
      s.monitor ? MIXERLINE_COMPONENTTYPE_SRC_ANALOG : MIXERLINE_COMPONENTTYPE_SRC_LINE;
  line->cChannels = s.channels;
  line->cConnections = 0;
  line->cControls = 2;
  line->szName = s.description;
  line->szShortName = s.description.substr(0, 15);
}

bool Sync(Mixer& m, const std::function<pa_operation*(pa_context*)>& start) {
  LoopLock lock(*m.conn);
  pa_operation* op = start(m.conn->Context());
  return m.conn->WaitOp(op);
}

}  // namespace

// Adding half the divisor rounds to the nearest step, in 64 bits because the product for an
// amplified volume can overflow 32. A server volume of 32768 gives 32768; 98304, one and a half
// times the norm, is capped at 65535.
uint32_t MixerVolumeFromServer(uint32_t v) {
  uint64_t r = (static_cast<uint64_t>(v) * kMaxVolume + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
  return static_cast<uint32_t>(std::min<uint64_t>(r, kMaxVolume));
}

// 65535 gives exactly PA_VOLUME_NORM, 65536. 32768 gives 32769, which MixerVolumeFromServer turns
// back into 32768.
uint32_t MixerVolumeToServer(uint32_t v) {
  v = std::min(v, kMaxVolume);
  return static_cast<uint32_t>((static_cast<uint64_t>(v) * PA_VOLUME_NORM + kMaxVolume / 2) /
                               kMaxVolume);
}

uint32_t mixerGetNumDevs() {
  std::vector<SourceInfo> s;
  return pulse::QuerySources(&s) ? 1 : 0;
}

MMRESULT mixerGetDevCaps(uint32_t mixer_id, MixerCaps* caps) {
  if (!caps) return MMSYSERR_INVALPARAM;
  if (mixer_id != 0 || mixerGetNumDevs() == 0) return MMSYSERR_BADDEVICEID;
  caps->szPname = "PulseAudio Mixer";
  caps->cDestinations = 1;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(HMIXER* handle, uint32_t mixer_id, std::shared_ptr<MessageTarget> callback,
                   uint32_t flags) {
  if (!handle) return MMSYSERR_INVALPARAM;
  *handle = 0;
  const uint32_t kind = flags & 0x00070000u;
  if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW && kind != CALLBACK_THREAD)
    return MMSYSERR_INVALFLAG;
  if (mixer_id != 0) return MMSYSERR_BADDEVICEID;
  auto m = std::make_shared<Mixer>();
  m->conn = Connection::Open(nullptr);
  if (!m->conn) return MMSYSERR_NODRIVER;
  std::vector<SourceInfo> sources;
  if (!m->conn->ListSources(&sources) || !m->conn->DefaultSourceName(&m->default_source))
    return MMSYSERR_NODRIVER;
  {
    std::lock_guard lock(g_mu);
    m->handle = ++g_next;
    g_mixers[m->handle] = m;
  }
  LoopLock lock(*m->conn);
  // The cache is filled before the subscription starts, so the first event already has values to
  // compare with.
  for (auto& s : sources) m->cache[s.index] = {s.volume, s.mute};
  if (kind != CALLBACK_NULL && callback) {
    m->target = std::move(callback);
    // The callback gets a bare pointer; it holds because ~Mixer gives up the connection before the
    // other members go.
    pa_context_set_subscribe_callback(m->conn->Context(), SubscribeCb, m.get());
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                    PA_SUBSCRIPTION_MASK_SERVER);
    m->conn->WaitOp(pa_context_subscribe(m->conn->Context(), mask, nullptr, nullptr));
  }
  *handle = m->handle;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER handle) {
  std::shared_ptr<Mixer> m;
  {
    std::lock_guard lock(g_mu);
    auto it = g_mixers.find(handle);
    if (it == g_mixers.end()) return MMSYSERR_INVALHANDLE;
    // Taking the pointer out of the map first lets the teardown run after g_mu is released. A call
    // still working on this Mixer in another thread delays the teardown until it returns.
    m = it->second;
    g_mixers.erase(it);
  }
  return MMSYSERR_NOERROR;  // `m` tears the connection down here
}

MMRESULT mixerGetLineInfo(HMIXER handle, MixerLine* line, uint32_t flags) {
  auto m = Find(handle);
  if (!m) return MMSYSERR_INVALHANDLE;
  if (!line) return MMSYSERR_INVALPARAM;
  std::vector<SourceInfo> s;
  if (!m->conn->ListSources(&s)) return MMSYSERR_ERROR;
  auto fill_destination = [&] {
    *line = MixerLine{};
    line->dwLineID = kDestinationLineId;
    line->fdwLine = 1;
    line->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    line->cChannels = 2;
    line->cConnections = static_cast<uint32_t>(s.size());
    line->cControls = 1;
    line->szName = "Recording Control";
    line->szShortName = "Recording";
  };
  switch (flags & 0xF) {
    case MIXER_GETLINEINFOF_DESTINATION:
      if (line->dwDestination != 0) return MMSYSERR_INVALPARAM;
      fill_destination();
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_SOURCE: {
      if (line->dwDestination != 0 || line->dwSource >= s.size()) return MMSYSERR_INVALPARAM;
      uint32_t pos = line->dwSource;
      FillSourceLine(s[pos], pos, line);
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINEINFOF_LINEID: {
      if (line->dwLineID == kDestinationLineId) {
        fill_destination();
        return MMSYSERR_NOERROR;
      }
      size_t pos;
      if (line->dwLineID < kSourceLineBase ||
          !SourceByIndex(s, line->dwLineID - kSourceLineBase, &pos))
        return MIXERR_INVALLINE;
      FillSourceLine(s[pos], static_cast<uint32_t>(pos), line);
      return MMSYSERR_NOERROR;
    }
    default:
      return MMSYSERR_INVALFLAG;
  }
}

MMRESULT mixerGetLineControls(HMIXER handle, uint32_t line_id, uint32_t control_type,
                              MixerControl* control) {
  auto m = Find(handle);
  if (!m) return MMSYSERR_INVALHANDLE;
  if (!control) return MMSYSERR_INVALPARAM;
  std::vector<SourceInfo> s;
  if (!m->conn->ListSources(&s)) return MMSYSERR_ERROR;
  *control = MixerControl{};
  control->dwControlType = control_type;
  if (line_id == kDestinationLineId) {
    if (control_type != MIXERCONTROL_CONTROLTYPE_MUX) return MIXERR_INVALCONTROL;
    control->dwControlID = kMuxControlId;
    control->fdwControl = 0x1 | 0x2;  // uniform, multiple
    control->cMultipleItems = static_cast<uint32_t>(s.size());
    control->szName = "Recording Source";
    control->szShortName = "Source";
    // The maximum is the last position, 2 for three sources; with none, the guard keeps 0 - 1 from
    // wrapping.
    control->dwMaximum = control->cMultipleItems ? control->cMultipleItems - 1 : 0;
    return MMSYSERR_NOERROR;
  }
  size_t pos;
  if (line_id < kSourceLineBase || !SourceByIndex(s, line_id - kSourceLineBase, &pos))
    return MIXERR_INVALLINE;
  const uint32_t idx = s[pos].index;
  if (control_type == MIXERCONTROL_CONTROLTYPE_VOLUME) {
    control->dwControlID = VolumeControlId(idx);
    control->szName = control->szShortName = "Volume";
    control->dwMaximum = kMaxVolume;
    return MMSYSERR_NOERROR;
  }
  if (control_type == MIXERCONTROL_CONTROLTYPE_MUTE) {
    control->dwControlID = MuteControlId(idx);
    control->fdwControl = 0x1;
    control->szName = control->szShortName = "Mute";
    control->dwMaximum = 1;
    return MMSYSERR_NOERROR;
  }
  return MIXERR_INVALCONTROL;
}

MMRESULT mixerGetControlDetails(HMIXER handle, uint32_t control_id,
                                std::vector<uint32_t>* values) {
  auto m = Find(handle);
  if (!m) return MMSYSERR_INVALHANDLE;
  if (!values) return MMSYSERR_INVALPARAM;
  values->clear();
  std::vector<SourceInfo> s;
  if (!m->conn->ListSources(&s)) return MMSYSERR_ERROR;
  if (control_id == kMuxControlId) {
    std::string def;
    if (!m->conn->DefaultSourceName(&def)) return MMSYSERR_ERROR;
    // Values follow the list order, with 1 at the default source; if no name matches, they are all
    // 0.
    for (auto& src : s) values->push_back(src.name == def ? 1 : 0);
    return MMSYSERR_NOERROR;
  }
  size_t pos;
  if (control_id < kSourceControlBase ||
      !SourceByIndex(s, (control_id - kSourceControlBase) / 4, &pos))
    return MIXERR_INVALCONTROL;
  switch ((control_id - kSourceControlBase) % 4) {
    case 0: values->push_back(MixerVolumeFromServer(s[pos].volume)); return MMSYSERR_NOERROR;
    case 1: values->push_back(s[pos].mute ? 1 : 0); return MMSYSERR_NOERROR;
    default: return MIXERR_INVALCONTROL;
  }
}

MMRESULT mixerGetControlListText(HMIXER handle, uint32_t control_id,
                                 std::vector<std::string>* texts) {
  auto m = Find(handle);
  if (!m) return MMSYSERR_INVALHANDLE;
  if (!texts) return MMSYSERR_INVALPARAM;
  texts->clear();
  if (control_id != kMuxControlId) return MIXERR_INVALCONTROL;
  std::vector<SourceInfo> s;
  if (!m->conn->ListSources(&s)) return MMSYSERR_ERROR;
  // Same order as the selector's values, so text i belongs to value i.
  for (auto& src : s) texts->push_back(src.description);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXER handle, uint32_t control_id,
                                const std::vector<uint32_t>& values) {
  auto m = Find(handle);
  if (!m) return MMSYSERR_INVALHANDLE;
  std::vector<SourceInfo> s;
  if (!m->conn->ListSources(&s)) return MMSYSERR_ERROR;
  if (control_id == kMuxControlId) {
    if (values.size() != s.size()) return MMSYSERR_INVALPARAM;
    // The first non-zero value wins: {0, 1, 1} selects the second source, and all zeros are an
    // error.
    auto it = std::find_if(values.begin(), values.end(), [](uint32_t v) { return v != 0; });
    if (it == values.end()) return MIXERR_INVALVALUE;
    std::string name = s[static_cast<size_t>(it - values.begin())].name;
    bool ok = Sync(*m, [&](pa_context* c) {
      return pa_context_set_default_source(c, name.c_str(), nullptr, nullptr);
    });
    return ok ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
  }
  size_t pos;
  if (values.size() != 1 || control_id < kSourceControlBase ||
      !SourceByIndex(s, (control_id - kSourceControlBase) / 4, &pos))
    return values.size() != 1 ? MMSYSERR_INVALPARAM : MIXERR_INVALCONTROL;
  const uint32_t idx = s[pos].index;
  bool ok;
  switch ((control_id - kSourceControlBase) % 4) {
    case 0: {
      if (values[0] > kMaxVolume) return MIXERR_INVALVALUE;
      pa_cvolume cv;
      // All channels get the same level, which evens out differences between them. pa_cvolume_set
      // needs at least one channel, hence the lower bound of 1.
      pa_cvolume_set(&cv, std::max<uint8_t>(s[pos].channels, 1),
                     MixerVolumeToServer(values[0]));
      ok = Sync(*m, [&](pa_context* c) {
        return pa_context_set_source_volume_by_index(c, idx, &cv, nullptr, nullptr);
      });
      break;
    }
    case 1:
      // As with the volume, the cache is not touched here; the server's change event updates it
      // and sends the message to a subscribed target.
      ok = Sync(*m, [&](pa_context* c) {
        return pa_context_set_source_mute_by_index(c, idx, values[0] ? 1 : 0, nullptr, nullptr);
      });
      break;
    default:
      return MIXERR_INVALCONTROL;
  }
  return ok ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

}  // namespace plat
