// The screen camera's creation and destruction, its property rules, public
// state, compressor catalogue and sound set-up.
#include "camera/screen_camera.h"

#include <QApplication>
#include <QWidget>

#include "audio/audio_setup.h"
#include "camera/hotkey_window.h"
#include "camera/screen_camera_parts.h"
#include "camera/sound_flag.h"
#include "platform/core/clock.h"
#include "platform/qt/system_paths.h"
#include "platform/x11/monitors.h"

namespace quillo {

std::atomic<bool> SoundRecording{false};

namespace {
// The camera constructed last, not owned, and null when there is none. The constructor sets it as
// its final step, so ActiveCamera() doesn't hand out a camera whose lists are still being built.
std::atomic<TScreenCamera*> g_activeCamera{nullptr};

QStringList ToStringList(const std::vector<std::string>& v) {
  QStringList out;
  // fromStdString reads the bytes as UTF-8.
  for (const std::string& s : v) out << QString::fromStdString(s);
  return out;
}
}  // namespace

TScreenCamera* TScreenCamera::ActiveCamera() { return g_activeCamera.load(); }

TScreenCamera::TScreenCamera(std::function<void()> stopRoutine, QObject* owner)
    : QObject(owner),
      stopRoutine_(std::move(stopRoutine)),
      audioSetup_(std::make_unique<audio::TAudioSetup>()),
      parts_(std::make_unique<Parts>()) {
  // 1. The temporary files are chosen at every start, beside the target
  // (ChooseTemporaryFiles).
  // 2. The desktop's size.
  const plat::ScreenRect desk = plat::DesktopBounds();
  DisplayWidth = desk.width;
  DisplayHeight = desk.height;
  // 3. The default compressor.
  HandlerFourCC = DefaultFourCC;
  // This entry survives only if the capture that opens GetVideoCompressorNames throws; once past
  // that, the list is cleared and rebuilt.
  CompressorNames = QStringList{QStringLiteral("MS Video Codec")};
  codecName_ = QStringLiteral("MS Video Codec");
  UseDefaultCodec = false;
  // 4.-5. The rest of the creation values are the members' initialisers.
  CurrentRegionColor = RegionColor1.load();
  Now = [] { return plat::timeGetTime(); };
  // Gives "0 : 0 : 0 : 0", so the text is well formed before any recording.
  elapsedTimeText_ = ElapsedText(TElapsedParts{});
  // 6. The lists. A failing sound service leaves its lists empty.
  try {
    // Both calls share one try: a throw from the first skips the second too. The compressor list
    // has its own try and is still built.
    GetAudioFormatNames();
    GetAudioInputInfo();
  } catch (...) {
  }
  try {
    GetVideoCompressorNames();
  } catch (...) {
  }
  // 7. Keep the frame window on the screen while the application is minimised.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState) { ApplicationMinimized(); });
  // 8. The camera's keys are held only while it works (HoldCameraKeys).
  // 9.
  g_activeCamera = this;
}

TScreenCamera::~TScreenCamera() { Shutdown(); }

void TScreenCamera::Shutdown() {
  // StopReason changes only when a recording was running; otherwise the reason of the last stop
  // stays readable.
  if (Recording) {
    Recording = false;
    StopReason = 2;
  }
  // A failed compare_exchange_strong writes the current value into its first argument, hence a
  // local copy of `this`. The comparison keeps an older camera from clearing the pointer of a
  // newer one.
  TScreenCamera* self = this;
  g_activeCamera.compare_exchange_strong(self, nullptr);
  try {
    // The destructor comes through here, where an escaping exception would end the program;
    // catching it also lets the keys below be released.
    DestroyParts();
  } catch (...) {
  }
  UnregisterHotkeys();
  ReleaseCameraKeys();
}

// ---- Property rules ----

void TScreenCamera::SetCurrentMonitor(int value) {
  // Monitors count from 1: with two attached, 1 and 2 are taken, while 0 and 3 leave the old
  // choice. Testing for an unchanged value first avoids listing the monitors.
  if (value != FCurrentMonitor && value >= 1 && value <= MonitorCount()) FCurrentMonitor = value;
}

void TScreenCamera::SetUpdateRate(int value) {
  // Like the setters below, this ignores a value out of range rather than clamping it: 0 or 501
  // keeps the previous rate.
  if (value >= 1 && value <= 500) FUpdateRate = value;
}

void TScreenCamera::SetPlayBack_FPS(int value) {
  if (value >= 1 && value <= 1000) FPlayBack_FPS = value;
}

void TScreenCamera::SetRecord_MSPF(int value) {
  // Milliseconds per frame, so 40 means 25 frames a second. The lower bound keeps zero out of any
  // division by the frame period.
  if (value >= 1 && value <= 1000) FRecord_MSPF = value;
}

void TScreenCamera::SetCompressionQuality(int value) {
  if (value >= 1 && value <= 10000) FCompressionQuality = value;
}

// Sets the format and its bit count together, so that they agree. 15 bit is stored as 16 bit, and
// any format not listed becomes 32 bit.
void TScreenCamera::SetColors(TPixelFormat value) {
  switch (value) {
    case effects::pf8bit:
      FColors = effects::pf8bit;
      FBitsPerPixel = 8;
      break;
    case effects::pf15bit:
    case effects::pf16bit:
      FColors = effects::pf16bit;
      FBitsPerPixel = 16;
      break;
    case effects::pf24bit:
      FColors = effects::pf24bit;
      FBitsPerPixel = 24;
      break;
    default:
      FColors = effects::pf32bit;
      FBitsPerPixel = 32;
      break;
  }
}

void TScreenCamera::SetFilterColor(int value) {
  if (value >= 0 && value <= 1) FFilterColor = value;
}

void TScreenCamera::SetVideoPriority(TThreadPriority value) {
  FVideoPriority = value;
  ApplyVideoPriority();
}

effects::TFrameFilterSettings TScreenCamera::Filters() const {
  // The settings are copied out under the lock, so a reader on another thread can't get a
  // half-replaced set.
  std::lock_guard lock(stateLock_);
  return filters_;
}

void TScreenCamera::SetFilters(const effects::TFrameFilterSettings& value) {
  std::lock_guard lock(stateLock_);
  filters_ = value;
}

// ---- Public state ----

QString TScreenCamera::CodecName() const {
  std::lock_guard lock(stateLock_);
  return codecName_;
}

void TScreenCamera::SetCodecName(const QString& name) {
  std::lock_guard lock(stateLock_);
  codecName_ = name;
}

QString TScreenCamera::ElapsedTimeText() const {
  std::lock_guard lock(stateLock_);
  return elapsedTimeText_;
}

void TScreenCamera::SetElapsed(double ms) {
  // The text is built before the lock is taken, which keeps the locked part down to the
  // assignment.
  const QString text = ElapsedText(SplitElapsedTime(ms));
  std::lock_guard lock(stateLock_);
  elapsedTimeText_ = text;
}

QString TScreenCamera::TargetFile() const {
  std::lock_guard lock(stateLock_);
  return targetFile_;
}

// Drops the fraction, then takes off the larger units in turn: 3723004.9 becomes 3723004, which is
// 1 h, leaving 123004; 2 min, leaving 3004; 3 s and 4 ms. Negative input and NaN fail the
// comparison and give zero. Hours are not carried into days.
TElapsedParts SplitElapsedTime(double Milliseconds) {
  const int64_t x = Milliseconds > 0 ? static_cast<int64_t>(Milliseconds) : 0;
  TElapsedParts p;
  p.Hours = x / 3600000;
  p.Minutes = (x - p.Hours * 3600000) / 60000;
  p.Seconds = (x - p.Hours * 3600000 - p.Minutes * 60000) / 1000;
  p.Milliseconds = x - p.Hours * 3600000 - p.Minutes * 60000 - p.Seconds * 1000;
  return p;
}

QString ElapsedText(const TElapsedParts& p) {
  // The numbers are not padded: 1 h, 2 min, 3 s and 4 ms read "1 : 2 : 3 : 4".
  return QStringLiteral("%1 : %2 : %3 : %4").arg(p.Hours).arg(p.Minutes).arg(p.Seconds).arg(
      p.Milliseconds);
}

// ---- Monitors ----

int TScreenCamera::MonitorCount() const {
  return static_cast<int>(plat::ListMonitors().size());
}

void TScreenCamera::RegionBounds(int& left, int& top, int& width, int& height) const {
  // One list serves the desktop bounds, the range check and the lookup, so a monitor unplugged
  // meanwhile can't make the index run past the end.
  const std::vector<plat::MonitorInfo> monitors = plat::ListMonitors();
  plat::ScreenRect r = plat::DesktopBounds(monitors);
  // Read once, so the number checked is the number used. If that monitor is no longer there, the
  // whole desktop's bounds stand.
  const int n = FCurrentMonitor;
  if (!RecordAllMonitors && n >= 1 && n <= static_cast<int>(monitors.size()))
    r = monitors[static_cast<size_t>(n - 1)].rect;
  left = r.left;
  top = r.top;
  width = r.width;
  height = r.height;
}

void TScreenCamera::GetMonitorOrigin(int& Left, int& Top) const {
  int w = 0, h = 0;
  RegionBounds(Left, Top, w, h);
}

void TScreenCamera::GetMonitorExtent(int& Width, int& Height) const {
  int l = 0, t = 0;
  RegionBounds(l, t, Width, Height);
}

// Covers the whole desktop only with RecordAllMonitors on; otherwise it is the current monitor's
// rectangle, in desktop coordinates.
void TScreenCamera::SetFullScreenRegion() {
  int l = 0, t = 0, w = 0, h = 0;
  RegionBounds(l, t, w, h);
  ScreenLeft = l;
  ScreenTop = t;
  ScreenWidth = w;
  ScreenHeight = h;
}

// ---- Compressors ----

QStringList TScreenCamera::GetVideoCompressorNames() {
  // A real frame of the present region is what each compressor is asked about, so the resulting
  // list holds for that frame's format and size.
  std::unique_ptr<plat::PackedDib> sample =
      CaptureRegion(1, nullptr, ScreenLeft, ScreenTop, ScreenWidth, ScreenHeight, FFilterColor);
  // Emptied before the sample is tested: a failed capture leaves an empty catalogue, not the
  // previous one.
  FCompressorCount = 0;
  CompressorNames.clear();
  if (!sample) return CompressorNames;
  // `i` numbers the installed compressors, FCompressorCount the accepted ones. If 0 and 2 accept
  // the sample and 1 refuses, entries 0 and 1 hold compressors 0 and 2, because a refused entry is
  // overwritten by the next candidate.
  for (uint32_t i = 0; i <= 50 && FCompressorCount < static_cast<int>(Compressors.size()); ++i) {
    plat::ICINFO& entry = Compressors[static_cast<size_t>(FCompressorCount)];
    if (!plat::ICInfo(plat::ICTYPE_VIDEO, i, entry)) continue;
    plat::HIC hic = plat::ICOpen(entry.fccType, entry.fccHandler, plat::ICMODE_QUERY);
    if (!hic) continue;
    if (plat::ICCompressQuery(hic, sample->Header(), nullptr) == plat::ICERR_OK) {
      // Refreshes the entry from the opened compressor before its description is read as the
      // display name.
      plat::ICGetInfo(hic, entry);
      CompressorNames << QString::fromStdU16String(
          std::u16string(entry.szDescription,
                         std::char_traits<char16_t>::length(entry.szDescription)));
      // Raised along with the name list, so one index fits both CompressorNames and Compressors.
      ++FCompressorCount;
    }
    plat::ICClose(hic);
  }
  return CompressorNames;
}

void TScreenCamera::ShowCompressorAbout(int Index, QWidget* Parent) {
  // Checked against the count, not the array's size: entries beyond it may be left from a refused
  // compressor or an earlier, longer list.
  if (Index < 0 || Index >= FCompressorCount) return;
  try {
    const plat::ICINFO& e = Compressors[static_cast<size_t>(Index)];
    plat::HIC hic = plat::ICOpen(e.fccType, e.fccHandler, plat::ICMODE_QUERY);
    if (hic) plat::ICAbout(hic, Parent);
  } catch (...) {
  }
}

void TScreenCamera::ShowCompressorConfig(int Index, QWidget* Parent) {
  if (Index < 0 || Index >= FCompressorCount) return;
  try {
    const plat::ICINFO& e = Compressors[static_cast<size_t>(Index)];
    plat::HIC hic = plat::ICOpen(e.fccType, e.fccHandler, plat::ICMODE_QUERY);
    if (hic) plat::ICConfigure(hic, Parent);
  } catch (...) {
  }
}

// The first value tells whether there is an About dialog, the second a configuration dialog. A bad
// index, a compressor that won't open or an exception gives false for both.
std::pair<bool, bool> TScreenCamera::QueryCompressorDialogs(int Index) {
  if (Index < 0 || Index >= FCompressorCount) return {false, false};
  try {
    const plat::ICINFO& e = Compressors[static_cast<size_t>(Index)];
    plat::HIC hic = plat::ICOpen(e.fccType, e.fccHandler, plat::ICMODE_QUERY);
    if (!hic) return {false, false};
    return {plat::ICQueryAbout(hic), plat::ICQueryConfigure(hic)};
  } catch (...) {
    return {false, false};
  }
}

// ---- Sound set-up ----

QStringList TScreenCamera::GetAudioFormatNames() {
  // The index goes in before the list is built and is read back after it, so a change made by the
  // set-up object reaches the camera's property.
  audioSetup_->AudioFormatIndex = AudioFormatIndex;
  AudioFormatNames = ToStringList(audioSetup_->GetAudioFormatNames());
  AudioFormatIndex = audioSetup_->AudioFormatIndex;
  return AudioFormatNames;
}

QStringList TScreenCamera::GetAudioInputInfo() {
  AudioInputNames = ToStringList(audioSetup_->GetAudioInputInfo());
  return AudioInputNames;
}

void TScreenCamera::SelectAudioInput(int Index) {
  // A failure is not reported to the caller; AudioInputIndex() reads the set-up object itself and
  // so shows the selection it really holds.
  try {
    audioSetup_->SelectAudioInput(Index);
  } catch (...) {
  }
}

void TScreenCamera::SetAudioInputVolume(int Index, int Volume) {
  try {
    audioSetup_->SetAudioInputVolume(Index, Volume);
  } catch (...) {
  }
}

int TScreenCamera::AudioInputIndex() const { return audioSetup_->SelectedInput; }
int TScreenCamera::AudioInputVolume() const { return audioSetup_->InputVolume; }
bool TScreenCamera::AudioInputVolumeAvailable() const { return audioSetup_->InputVolumeAvailable; }

// ---- Events ----

void TScreenCamera::Error(const QString& message) {
  // A handler that throws loses its message, never the caller's sequence:
  // errors are said from inside the recording's stop and clean-up.
  if (!OnError) return;
  try {
    OnError(this, message);
  } catch (...) {
  }
}

void TScreenCamera::Notify(const TSCEvent& event) {
  // An unset event is skipped. Unlike in Error, an exception from the handler passes on to the
  // caller.
  if (event) event(this);
}

}  // namespace quillo
