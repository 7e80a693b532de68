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

// Like WaitFor, but `done` must hold through `holdMs` of polling in a row. A
// move or resize shows in Qt's geometry at once, before the window manager has
// answered it; an answer to an earlier request can still arrive and take the
// geometry back for a moment, and a request made then would carry the stale
// position with it.
inline bool WaitForSteady(const std::function<bool()>& done, int holdMs = 150, int ms = 5000) {
  int held = 0;
  for (int waited = 0; waited < ms; waited += 10) {
    held = done() ? held + 10 : 0;
    if (held > holdMs) return true;
    QTest::qWait(10);
  }
  return done();
}

}  // namespace areatest
