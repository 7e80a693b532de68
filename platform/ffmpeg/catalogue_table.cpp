/*
 * Holds the fixed list of compressors, works out which of them can run here, and keeps one user
 * setting for those that offer one. Presence is probed once, and later lookups walk that cached
 * list, whose pointers lead into the static table. Settings are read from the ini file whenever
 * they are asked for, so a changed value reaches the next encoder opened, not one already running.
 */
#include "platform/ffmpeg/catalogue_table.h"

#include "platform/ffmpeg/msvc_choice.h"
#include "platform/qt/system_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace plat::ffmpeg {
namespace {

// x264 speed presets offered for recording; slower ones are left out because
// they cannot keep up with a live screen.
constexpr std::array<OptionChoice, 6> kX264Presets{{
    {"ultrafast", u"最快 (ultrafast)"},
    {"superfast", u"很快 (superfast)"},
    {"veryfast", u"较快 (veryfast)"},
    {"faster", u"快 (faster)"},
    {"fast", u"一般 (fast)"},
    {"medium", u"较慢、体积最小 (medium)"},
}};

// ZMBV motion search range in pixels (libavcodec's me_range). A range of 1
// keeps the encoder fast enough for live recording; wider ranges find moved
// windows and scrolled text but cost many times the time.
constexpr std::array<OptionChoice, 4> kZmbvRanges{{
    {"1", u"快速 (范围 1)"},
    {"4", u"较快 (范围 4)"},
    {"8", u"标准 (范围 8)"},
    {"16", u"完全 (范围 16，很慢)"},
}};

// Entries that predict between frames but ignore the quality setting, FFV1 and ZMBV, use
// VIDCF_TEMPORAL alone instead of this set.
constexpr uint32_t kTemporal = VIDCF_QUALITY | VIDCF_TEMPORAL | VIDCF_FASTTEMPORALC;
constexpr uint32_t kIntra = VIDCF_COMPRESSFRAMES;

// The order here is the order ICInfo enumerates. An option's default must be one of its choices,
// or the dialog has nothing to preselect. ZMBV's values must stay decimal numbers, because
// ApplySettings passes them to std::stoi.
const std::array<CatalogueEntry, 10> kEntries{{
    {mmioFOURCC('H', '2', '6', '4'), "libx264", u"x264 H.264",
     u"H.264 (libx264)：速度快、文件小、播放器普遍支持；宽和高须为偶数。", kTemporal | kIntra,
     {"preset", u"速度预设：", "ultrafast", kX264Presets}},
    {mmioFOURCC('M', 'J', 'P', 'G'), "mjpeg", u"Motion JPEG",
     u"Motion JPEG：每帧一幅 JPEG 图像，任意尺寸。", VIDCF_QUALITY | kIntra, {}},
    {mmioFOURCC('M', 'S', 'V', 'C'), "msvideo1", u"MS Video 1",
     u"Microsoft Video 1：默认压缩器，16 位色；宽和高须为 4 的倍数。", VIDCF_TEMPORAL | kIntra,
     {}},
    {mmioFOURCC('F', 'M', 'P', '4'), "mpeg4", u"MPEG-4 Part 2",
     u"MPEG-4 Part 2 (FFmpeg)：速度快，兼容性好。", kTemporal | kIntra, {}},
    {mmioFOURCC('U', 'L', 'R', 'G'), "utvideo", u"Ut Video RGB",
     u"Ut Video (RGB)：无损压缩，速度快。", kIntra, {}},
    {mmioFOURCC('H', 'F', 'Y', 'U'), "huffyuv", u"HuffYUV",
     u"HuffYUV：无损压缩，速度很快，文件较大。", kIntra, {}},
    {mmioFOURCC('F', 'F', 'V', '1'), "ffv1", u"FFV1",
     u"FFV1：无损压缩，文件较小，速度一般。", VIDCF_TEMPORAL | kIntra, {}},
    {mmioFOURCC('Z', 'M', 'B', 'V'), "zmbv", u"Zip Motion Block",
     u"Zip Motion Blocks Video：为屏幕画面设计的无损压缩。", VIDCF_TEMPORAL | kIntra,
     {"motion_range", u"运动搜索：", "1", kZmbvRanges}},
    {mmioFOURCC('M', 'P', 'N', 'G'), "png", u"PNG",
     u"PNG：每帧一幅无损 PNG 图像。", kIntra, {}},
    {mmioFOURCC('D', 'I', 'B', ' '), nullptr, u"Full Frames",
     u"全帧 (未压缩)：原样保存每一帧，文件很大。", kIntra, {}},
}};

// Folds each of the four bytes by itself, so 'mjpg' matches 'MJPG'; digits and spaces stay as they
// are.
FOURCC UpperFourcc(FOURCC code) {
  FOURCC out = 0;
  for (int i = 0; i < 4; ++i) {
    // std::toupper needs a value in the unsigned char range; a negative char would be undefined
    // behaviour.
    const auto c = static_cast<unsigned char>((code >> (8 * i)) & 0xFF);
    out |= static_cast<FOURCC>(std::toupper(c)) << (8 * i);
  }
  return out;
}

bool IsPresent(const CatalogueEntry& e) {
  if (e.handler == mmioFOURCC('M', 'S', 'V', 'C')) {
    // Whatever encoder records 'MSVC' decides whether the entry is there.
    EncoderSettings probe;
    // The probe's sides are multiples of 4, as this entry requires, so its size is no reason for a
    // refusal.
    probe.width = 320;
    probe.height = 200;
    probe.depth = 16;
    probe.threads = 1;
    std::string error;
    return CreateMsvcEncoder(probe, error) != nullptr;
  }
  // The raw writer needs no library encoder and is present without a lookup.
  return !e.encoder || avcodec_find_encoder_by_name(e.encoder);
}

std::vector<const CatalogueEntry*> FindPresent() {
  std::vector<const CatalogueEntry*> present;
  for (const auto& e : kEntries) {
    if (IsPresent(e)) present.push_back(&e);
  }
  return present;
}

}  // namespace

std::span<const CatalogueEntry> AllEntries() { return kEntries; }

// The first call pays for the probing. Nothing that FindPresent calls may come back here, since
// re-entering a static's initialiser is undefined.
std::span<const CatalogueEntry* const> PresentEntries() {
  // The linked library does not change while the program runs.
  static const std::vector<const CatalogueEntry*> present = FindPresent();
  return present;
}

// Searches the whole table, so it can return an entry that cannot encode here; use
// FindPresentEntry before opening one.
const CatalogueEntry* FindEntry(FOURCC handler) {
  const FOURCC wanted = UpperFourcc(handler);
  for (const CatalogueEntry& e : kEntries) {
    if (UpperFourcc(e.handler) == wanted) return &e;
  }
  return nullptr;
}

const CatalogueEntry* FindPresentEntry(FOURCC handler) {
  const FOURCC wanted = UpperFourcc(handler);
  for (const CatalogueEntry* e : PresentEntries()) {
    if (UpperFourcc(e->handler) == wanted) return e;
  }
  return nullptr;
}

std::string OptionsFilePath() {
  return (UserConfigFolder() + QStringLiteral("compressors.ini")).toStdString();
}

namespace {
QString SettingsKey(const CatalogueEntry& entry) {
  // Gives keys such as "H264/preset", which QSettings stores as preset under the section [H264].
  // Trimming drops the padding space of short codes.
  return QString::fromStdString(FourccText(entry.handler)).trimmed() + "/" + entry.option.key;
}
}  // namespace

std::string OptionValue(const CatalogueEntry& entry) {
  if (!*entry.option.key) return {};
  QSettings store(QString::fromStdString(OptionsFilePath()), QSettings::IniFormat);
  const std::string value = store.value(SettingsKey(entry)).toString().toStdString();
  const auto& choices = entry.option.choices;
  // The file can be edited by hand, so only a listed value is passed on. Text such as "abc" for
  // motion_range falls back to "1" instead of making std::stoi throw when the encoder opens.
  const bool known = std::any_of(choices.begin(), choices.end(),
                                 [&](const OptionChoice& c) { return value == c.value; });
  return known ? value : entry.option.defaultValue;
}

void SetOptionValue(const CatalogueEntry& entry, const std::string& value) {
  if (!*entry.option.key) return;
  const QString path = QString::fromStdString(OptionsFilePath());
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSettings store(path, QSettings::IniFormat);
  // The value is stored unchecked; OptionValue replaces an unknown one with the default when it
  // reads it back.
  store.setValue(SettingsKey(entry), QString::fromStdString(value));
  // Writes the file now, so the next reader finds the new value on disk.
  store.sync();
}

}  // namespace plat::ffmpeg
