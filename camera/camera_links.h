// The camera's use of its timer and of its frame window, in the few calls it
// makes of them. UI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "camera/thread_priority.h"

namespace quillo {

// The capture timer: ticks on the UI thread every `interval` ms (plus the
// tick's own time) while enabled.
class TCaptureTimer {
 public:
  explicit TCaptureTimer(std::function<void()> onTimer);
  ~TCaptureTimer();
  void Configure(uint32_t intervalMs, TThreadPriority priority);
  void SetEnabled(bool on);
  bool Enabled() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The frame window around the region.
class TCameraFrame {
 public:
  TCameraFrame();
  ~TCameraFrame();
  // PlaceFrame + PaintFrame with `color` (0x00BBGGRR), then shown on top
  // without taking the focus.
  void Show(int x, int y, int w, int h, bool cornersOnly, const QString& caption, uint32_t color);
  void Hide();
  bool Visible() const;
  // Put back on the screen after the application was minimised.
  void Restore();
  unsigned long NativeId() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Shows a selection window modally with the application's main window as
// owner: the free-hand window (over a frozen picture of the desktop) or the
// window picker. True on OK with the chosen rectangle in screen pixels.
// `open` is true while the window shows. The window is freed in every case.
bool RunSelectionWindow(bool freeHand, bool& open, int& left, int& top, int& width, int& height);

}  // namespace quillo
