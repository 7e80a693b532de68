// Waiting for the window manager in widget tests: X requests are answered
// asynchronously, so geometry and shape checks poll with the event loop running.
#pragma once

#include <QTest>
#include <functional>

namespace areatest {

// Runs the event loop until `done` holds or `ms` pass; the final value of `done`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    QTest::qWait(10);
  }
  return done();
}

}  // namespace areatest
