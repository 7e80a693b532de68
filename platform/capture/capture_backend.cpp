/*
 * Chooses between X11 and portal capture, remembers the current backend and creates the matching
 * frame source. Choosing does not change the current backend; SetCaptureBackend does that. The
 * restore token goes through caller-supplied callbacks, or stays in memory without them.
 */
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/capture/frame_source.h"
#include "platform/capture/sources.h"

namespace plat {
namespace {

std::atomic<CaptureBackend> g_backend{CaptureBackend::X11};

std::optional<CaptureBackend> Named(const char* word) {
  if (!word) return std::nullopt;
  if (std::strcmp(word, "x11") == 0) return CaptureBackend::X11;
  if (std::strcmp(word, "portal") == 0) return CaptureBackend::Portal;
  return std::nullopt;
}

// Guards the callbacks and the in-memory token. It is held while a callback runs, so a callback
// must not call the token functions here: the mutex is not recursive.
std::mutex g_tokenMutex;
RestoreTokenStore g_tokenStore;
std::string g_tokenInMemory;

}  // namespace

CaptureBackend ChooseCaptureBackend(const std::function<const char*(const char*)>& env,
                                    const std::string& setting) {
  // The environment outranks the setting, and an unrecognised word in either falls through to the
  // next choice.
  if (auto b = Named(env("QUILLO_CAPTURE"))) return *b;
  if (auto b = Named(setting.c_str())) return *b;
  const char* type = env("XDG_SESSION_TYPE");
  // A non-empty session type settles it, so "tty" gives X11 even when WAYLAND_DISPLAY is set.
  if (type && *type) return std::strcmp(type, "wayland") == 0 ? CaptureBackend::Portal
                                                               : CaptureBackend::X11;
  const char* wayland = env("WAYLAND_DISPLAY");
  return wayland && *wayland ? CaptureBackend::Portal : CaptureBackend::X11;
}

CaptureBackend CurrentCaptureBackend() { return g_backend.load(std::memory_order_relaxed); }
void SetCaptureBackend(CaptureBackend backend) {
  g_backend.store(backend, std::memory_order_relaxed);
}

void SetRestoreTokenStore(RestoreTokenStore store) {
  std::lock_guard lock(g_tokenMutex);
  g_tokenStore = std::move(store);
}

std::string LoadRestoreToken() {
  std::lock_guard lock(g_tokenMutex);
  return g_tokenStore.load ? g_tokenStore.load() : g_tokenInMemory;
}

void StoreRestoreToken(const std::string& token) {
  std::lock_guard lock(g_tokenMutex);
  if (g_tokenStore.store)
    g_tokenStore.store(token);
  else
    g_tokenInMemory = token;
}

std::unique_ptr<FrameSource> MakeFrameSource(CaptureBackend backend) {
  return backend == CaptureBackend::Portal ? MakePortalFrameSource() : MakeX11FrameSource();
}

}  // namespace plat
