// The recording settings kept in the settings file beside the shell's own
// keys: the silent recorder's parameters (section "recorder") and the screen
// camera's video and sound settings (section "camera"). A file without these
// sections leaves both engines at their design values; a key that is missing
// or not a number leaves its value as it is.
//
// Compressors are stored by their four-character handler code, not by their
// place in the catalogue, so a catalogue that changes between runs (another
// libavcodec) still finds the same compressor or falls back to the default.
// The sound input is stored by its name. UI thread only.
#pragma once

#include <QString>

namespace plat {
class IniFile;
}

namespace quillo {

class TScreenCamNS;
class TScreenCamera;

constexpr auto kRecorderSection = "recorder";
constexpr auto kCameraSection = "camera";

// True when the file holds a section of recorder or camera settings.
bool HasRecorderSettings(const plat::IniFile& file);
bool HasCameraSettings(const plat::IniFile& file);

// Applies the stored silent recorder settings; enumerates the catalogue
// when a compressor is named.
void LoadRecorderSettings(const plat::IniFile& file, TScreenCamNS& recorder);
// False when the file could not be written.
bool SaveRecorderSettings(plat::IniFile& file, const TScreenCamNS& recorder);

// The camera's compressor and sound lists must have been filled (the
// settings dialog has loaded them).
void LoadCameraSettings(const plat::IniFile& file, TScreenCamera& camera);
bool SaveCameraSettings(plat::IniFile& file, const TScreenCamera& camera);

// "MSVC" <-> the code; a text of one to four characters is padded with blanks.
QString FourccToText(uint32_t code);
uint32_t FourccFromText(const QString& text);

}  // namespace quillo
