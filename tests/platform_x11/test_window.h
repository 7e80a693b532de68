// Test windows with known pictures on the X screen, on a connection of their
// own. The picture is the window's background pixmap, so the server paints it
// whenever the window shows.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xtest {

// Colour (0xRRGGBB) of the pixel at (x, y) of a test picture.
using Picture = std::function<uint32_t(int x, int y)>;

// Vertical bars of `colors`, each `barWidth` wide; the lower half of the
// picture repeats them in the opposite order, so a flipped copy shows.
Picture ColorBars(std::vector<uint32_t> colors, int barWidth, int height);

class TestWindow {
 public:
  // overrideRedirect: placed exactly, never framed or moved by the window
  // manager. Otherwise a normal managed window titled `title`.
  TestWindow(int x, int y, int width, int height, const Picture& picture,
             bool overrideRedirect = true, const std::string& title = "quillo test");
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // Maps the window on top and waits until the server has it viewable (and,
  // for a managed window, until the window manager has framed it).
  void Show();
  unsigned long Id() const { return window_; }
  Display* Connection() const { return display_; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  Pixmap pixmap_ = 0;
  bool managed_ = false;
};

// Runs `command` with the environment's DISPLAY; true when it exits with 0.
bool Run(const std::string& command);

// Polls `done` for up to `ms` milliseconds.
bool WaitFor(const std::function<bool()>& done, int ms = 3000);

}  // namespace xtest
