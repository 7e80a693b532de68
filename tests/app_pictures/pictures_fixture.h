// A main window on a recording folder of its own, with the message boxes and
// file dialogs answered by the test.
#pragma once

#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/file_dialogs.h"
#include "app/frm_main.h"
#include "platform/qt/message_box.h"
#include "tests/platform_ffmpeg/avi_test_util.h"
#include "tests/support/main_window_fixture.h"

// Failures print texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class PicturesTest : public quillotest::MainWindowFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Records `r` as rec + name through the AVI service.
  void Record(const QString& name, const testavi::Recording& r);
  // The lines of the picture list.
  QStringList Lines(const quillo::TFrmMain& w) const;
  // Writes the bars as a 24-bit BMP file (Qt's writer), `shift` as the recordings do.
  void WriteBars(const QString& path, int width, int height, int shift = 0);
  // Largest channel difference between a picture and the bars, away from bar edges.
  static int BarError(const QImage& img, int shift);

  QStringList dialogAnswer;          // what the next file dialog returns
  QList<quillo::FileDialogRequest> dialogs;  // the dialogs shown
  quillo::FileDialogPresenter oldDialogs;
};
