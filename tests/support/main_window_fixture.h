// The base of every test that opens the real main window: a settings file of
// the test's own (`defualt.ini` in a temporary folder) that the main window
// reads instead of the user's, a recordings folder inside it, message boxes
// answered OK and collected in order, and the stop hotkey a plain Esc.
// Everything is put back in TearDown, so no test sees another's settings.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "app/shared_state.h"
#include "platform/qt/message_box.h"

namespace quillotest {

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    rec = dir.filePath("rec") + "/";
    QDir().mkpath(rec);
    WriteSettings({});
    quillo::TFrmMain::SetSettingsFileOverride(dir.filePath("defualt.ini"));
    previousPresenter = plat::SetMessageBoxPresenter([this](const plat::MessageBoxRequest& r) {
      messages << r.text;
      return plat::IDOK;
    });
    quillo::HotkeyModifier1.clear();
    quillo::HotkeyModifier2.clear();
    quillo::HotkeyKey = "Esc";
  }
  void TearDown() override {
    plat::SetMessageBoxPresenter(previousPresenter);
    quillo::TFrmMain::SetSettingsFileOverride(QString());
    quillo::HotkeyModifier1.clear();
    quillo::HotkeyModifier2.clear();
    quillo::HotkeyKey = "Esc";
  }

  // Rewrites the settings file: the recordings folder, then `extraLines`
  // (key=value lines, each ending in '\n'). Read when a main window is made.
  void WriteSettings(const QByteArray& extraLines) {
    QFile ini(dir.filePath("defualt.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[default]\nPicPath=" + rec.toUtf8() + "\n" + extraLines);
  }
  // The settings file as it stands (after a window wrote it back).
  QString SettingsText() const {
    QFile ini(dir.filePath("defualt.ini"));
    EXPECT_TRUE(ini.open(QIODevice::ReadOnly));
    return QString::fromUtf8(ini.readAll());
  }
  // An empty file in the recordings folder.
  void Touch(const QString& name) {
    QFile f(rec + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QTemporaryDir dir;
  QString rec;           // the recordings folder, with its '/'
  QStringList messages;  // texts of the message boxes shown, in order
  plat::MessageBoxPresenter previousPresenter;
};

}  // namespace quillotest
