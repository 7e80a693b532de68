// A main window on a settings file of its own, with a recording folder in a
// temporary folder and the message boxes answered by the test.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "../support/qstring_printer.h"
#include "app/frm_main.h"
#include "app/shared_state.h"
#include "platform/qt/message_box.h"
#include "tests/support/main_window_fixture.h"

namespace faults {

inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    QTest::qWait(10);
  }
  return done();
}

class MainWindowFixture : public quillotest::MainWindowFixture {
 protected:
  // A short real recording made by ffmpeg (Motion JPEG, `w` x `h`).
  void MakeVideo(const QString& name, int w, int h) {
    const int rc = QProcess::execute(
        "ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("testsrc=size=%1x%2:rate=10").arg(w).arg(h), "-t", "20",
                   "-c:v", "mjpeg", rec + name});
    ASSERT_EQ(rc, 0);
  }

};

}  // namespace faults
