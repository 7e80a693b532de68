/*
 * Keeps two strings under one mutex: the latest grab's sentence, replaced at each publish, and the
 * last non-empty one, which outlives the capture until it is taken or another begins.
 */
#include "platform/capture/capture_notice.h"

#include <mutex>

namespace plat {
namespace {

// Guarded by g_mutex.
std::mutex g_mutex;
std::string g_now;
std::string g_last;

}  // namespace

std::string CaptureNoticeNow() {
  std::lock_guard lock(g_mutex);
  return g_now;
}

std::string TakeCaptureNotice() {
  std::lock_guard lock(g_mutex);
  std::string text;
  text.swap(g_last);
  return text;
}

void BeginCaptureNotices() {
  std::lock_guard lock(g_mutex);
  g_now.clear();
  g_last.clear();
}

void PublishCaptureNotice(const std::string& text) {
  std::lock_guard lock(g_mutex);
  g_now = text;
  // An empty text clears only g_now, so an earlier sentence still reaches TakeCaptureNotice.
  if (!text.empty()) g_last = text;
}

void EndCaptureNotices() {
  std::lock_guard lock(g_mutex);
  g_now.clear();
}

}  // namespace plat
