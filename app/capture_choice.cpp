/*
 * Settles at start how frames are captured and carries the portal's restore token between the
 * settings file and the capture layer. The token lives in a global guarded by a mutex: start-up
 * fills it from the file, and two callbacks given to the capture layer read and replace it. Saving
 * writes it back only if a callback has brought a different value.
 */
#include "app/capture_choice.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/capture/frame_source.h"
#include "platform/qt/ini_file.h"

namespace quillo {
namespace {

const QString kSection = QStringLiteral("default");
const QString kCaptureKey = QStringLiteral("Capture");
const QString kTokenKey = QStringLiteral("PortalRestoreToken");

// The token as the recording threads see it; guarded by its mutex.
std::mutex tokenMutex;
std::string token;
bool tokenChanged = false;

}  // namespace

void PreferXWaylandWindows() {
  const QByteArray type = qgetenv("XDG_SESSION_TYPE");
  // WAYLAND_DISPLAY counts only when the session type is empty, so a session that calls itself
  // "x11" is not taken for Wayland.
  const bool wayland = type == "wayland" || (type.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty());
  if (wayland && !qgetenv("DISPLAY").isEmpty() && qgetenv("QT_QPA_PLATFORM").isEmpty())
    qputenv("QT_QPA_PLATFORM", "xcb");
}

void ChooseCaptureAtStart(const QString& settingsFile) {
  const plat::IniFile settings(settingsFile);
  const std::string setting =
      settings.ReadString(kSection, kCaptureKey, QString()).trimmed().toLower().toStdString();
  plat::SetCaptureBackend(plat::ChooseCaptureBackend(
      [](const char* name) { return std::getenv(name); }, setting));
  {
    std::lock_guard lock(tokenMutex);
    token = settings.ReadString(kSection, kTokenKey, QString()).trimmed().toStdString();
  }
  plat::SetRestoreTokenStore(plat::RestoreTokenStore{
      [] {
        std::lock_guard lock(tokenMutex);
        return token;
      },
      [](const std::string& t) {
        std::lock_guard lock(tokenMutex);
        // Compared before the assignment, which would hide the difference. The flag is not cleared
        // afterwards, so a change from A to B and back to A is still written.
        if (t != token) tokenChanged = true;
        token = t;
      }});
}

bool CapturesThroughPortal() {
  return plat::CurrentCaptureBackend() == plat::CaptureBackend::Portal;
}

void SaveCaptureToken(const QString& settingsFile) {
  std::string t;
  {
    std::lock_guard lock(tokenMutex);
    if (!tokenChanged) return;
    // Copied under the lock and written after its release, so a callback does not wait for the
    // file.
    t = token;
  }
  plat::IniFile settings(settingsFile);
  settings.WriteString(kSection, kTokenKey, QString::fromStdString(t));
}

}  // namespace quillo
