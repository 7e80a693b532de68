/*
 * Copies recording settings between an ini file and the two recording engines, with one load and
 * save pair for each. Numbers go through ReadStored and are applied only when they parse and pass
 * the range check where there is one; otherwise the engine keeps its value. Compressors travel as
 * four-character text, matched against the engine's catalogue on loading, and the sound input as
 * its name.
 */
#include "app/media_settings.h"

#include "camera/screen_camera.h"
#include "platform/ffmpeg/vfw.h"
#include "platform/qt/ini_file.h"
#include "recorder/screen_cam_ns.h"

namespace quillo {
namespace {

// The stored integer, or nothing when the key is missing or not a number.
bool ReadStored(const plat::IniFile& f, const char* section, const char* key, int& value) {
  const QString text = f.ReadString(section, key, QString());
  return !text.isEmpty() && plat::ParseProfileInteger(text, value);
}

// One key with a non-empty value is enough; a section whose listed keys are all blank counts as
// absent.
bool SectionPresent(const plat::IniFile& f, const char* section,
                    std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (!f.ReadString(section, k, QString()).isEmpty()) return true;
  return false;
}

}  // namespace

QString FourccToText(uint32_t code) { return QString::fromStdString(plat::FourccText(code)); }

uint32_t FourccFromText(const QString& text) {
  const QByteArray b = text.toLatin1();
  // Zero stands for no usable code, and both loaders then skip the compressor. "DIB" becomes 'D',
  // 'I', 'B', ' ', while a five-character text gives 0.
  if (b.isEmpty() || b.size() > 4) return 0;
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < b.size(); ++i) c[i] = b[i];
  return plat::mmioFOURCC(c[0], c[1], c[2], c[3]);
}

bool HasRecorderSettings(const plat::IniFile& f) {
  return SectionPresent(f, kRecorderSection,
                        {"Compressor", "Quality", "MsPerFrame", "KeyFrames", "PlaybackRate"});
}

bool HasCameraSettings(const plat::IniFile& f) {
  return SectionPresent(f, kCameraSection, {"Compressor", "Quality", "KeyFrames", "Sound",
                                            "AudioFormat", "AudioInput", "Volume"});
}

void LoadRecorderSettings(const plat::IniFile& f, TScreenCamNS& r) {
  int v = 0;
  if (ReadStored(f, kRecorderSection, "Quality", v) && v >= 0 && v <= 10000) r.CompressQuality = v;
  if (ReadStored(f, kRecorderSection, "MsPerFrame", v) && v >= 1 && v <= 60000) r.MsPerFrame = v;
  if (ReadStored(f, kRecorderSection, "KeyFrames", v)) r.KeyFrameInterval = v;
  if (ReadStored(f, kRecorderSection, "PlaybackRate", v) && v >= 1 && v <= 50) r.PlaybackRate = v;
  // Handled last, because a missing or unusable code returns from the function, and the numbers
  // above must be applied by then.
  const uint32_t handler = FourccFromText(f.ReadString(kRecorderSection, "Compressor", QString()));
  if (!handler) return;
  r.EnumerateCompressors();
  for (int i = 0; i < r.CompressorCount; ++i)
    if (r.Compressors[static_cast<size_t>(i)].fccHandler == handler) {
      r.CompressorIndex = i;
      r.HandlerFourCC = handler;
      return;
    }
  // Not in this catalogue: recordings use the default compressor.
  r.CompressorIndex = -1;
}

bool SaveRecorderSettings(plat::IniFile& f, const TScreenCamNS& r) {
  // An index of -1, as loading an unknown code leaves it, or one past the catalogue must not reach
  // the array.
  const bool chosen = r.CompressorIndex >= 0 && r.CompressorIndex < r.CompressorCount;
  // No choice made: the compressor recordings use, the default.
  const uint32_t handler = chosen ? r.Compressors[static_cast<size_t>(r.CompressorIndex)].fccHandler
                                  : plat::mmioFOURCC('M', 'S', 'V', 'C');
  bool ok = f.WriteString(kRecorderSection, "Compressor", FourccToText(handler));
  // The write stands before "&& ok" so that it still runs after an earlier one failed; a single
  // failure makes the result false.
  ok = f.WriteInteger(kRecorderSection, "Quality", r.CompressQuality) && ok;
  ok = f.WriteInteger(kRecorderSection, "MsPerFrame", r.MsPerFrame) && ok;
  ok = f.WriteInteger(kRecorderSection, "KeyFrames", r.KeyFrameInterval) && ok;
  ok = f.WriteInteger(kRecorderSection, "PlaybackRate", r.PlaybackRate) && ok;
  return ok;
}

void LoadCameraSettings(const plat::IniFile& f, TScreenCamera& c) {
  int v = 0;
  const uint32_t handler = FourccFromText(f.ReadString(kCameraSection, "Compressor", QString()));
  // No match leaves the camera's selection as it was. If a code is listed twice the later entry
  // wins, since the loop does not stop.
  if (handler)
    for (int i = 0; i < c.CompressorCount(); ++i)
      if (c.Compressor(i).fccHandler == handler) c.SelectedCompressor = i;
  if (ReadStored(f, kCameraSection, "Quality", v) && v >= 1 && v <= 10000) c.SetCompressionQuality(v);
  if (ReadStored(f, kCameraSection, "KeyFrames", v)) c.KeyFramesEvery = v;
  if (ReadStored(f, kCameraSection, "Sound", v)) c.UseAudioRecord = v != 0;
  if (ReadStored(f, kCameraSection, "AudioFormat", v) && v >= 0 && v < 20) c.AudioFormatIndex = v;
  const QString input = f.ReadString(kCameraSection, "AudioInput", QString());
  // A name that is not in the list gives -1. The volume is then skipped too, as it belongs to the
  // stored input and not to another one.
  const int index = input.isEmpty() ? -1 : c.AudioInputNames.indexOf(input);
  if (index >= 0) {
    c.SelectAudioInput(index);
    if (ReadStored(f, kCameraSection, "Volume", v) && v >= 0 && c.AudioInputVolumeAvailable())
      c.SetAudioInputVolume(index, v);
  }
}

bool SaveCameraSettings(plat::IniFile& f, const TScreenCamera& c) {
  const int selected = c.SelectedCompressor;
  bool ok = true;
  // Without a valid selection the key is not written, so a code stored earlier stays in the file.
  if (selected >= 0 && selected < c.CompressorCount())
    ok = f.WriteString(kCameraSection, "Compressor", FourccToText(c.Compressor(selected).fccHandler));
  ok = f.WriteInteger(kCameraSection, "Quality", c.CompressionQuality()) && ok;
  ok = f.WriteInteger(kCameraSection, "KeyFrames", c.KeyFramesEvery) && ok;
  ok = f.WriteBool(kCameraSection, "Sound", c.UseAudioRecord) && ok;
  ok = f.WriteInteger(kCameraSection, "AudioFormat", c.AudioFormatIndex) && ok;
  const int input = c.AudioInputIndex();
  // Name and volume are written only for an input in the list; otherwise the stored values stay.
  if (input >= 0 && input < c.AudioInputNames.size()) {
    ok = f.WriteString(kCameraSection, "AudioInput", c.AudioInputNames.at(input)) && ok;
    if (c.AudioInputVolumeAvailable())
      ok = f.WriteInteger(kCameraSection, "Volume", c.AudioInputVolume()) && ok;
  }
  return ok;
}

}  // namespace quillo
