// An XRandR monitor added to the test screen for the life of the object.
#pragma once

namespace camtest {

class TempMonitor {
 public:
  TempMonitor(int x, int y, int width, int height);
  ~TempMonitor();
  TempMonitor(const TempMonitor&) = delete;
  TempMonitor& operator=(const TempMonitor&) = delete;
  bool Added() const { return display_ != nullptr; }

 private:
  void* display_ = nullptr;
  unsigned long name_ = 0;
};

}  // namespace camtest
