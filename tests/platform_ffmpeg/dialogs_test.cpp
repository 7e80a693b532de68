// About and configure of the catalogue entries, answered through the real
// dialogs; the configured setting lands in the per-user settings file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include <QDir>

#include "platform/ffmpeg/vfw.h"
#include "tests/platform_ffmpeg/test_picture.h"

using namespace plat;

namespace {

// Runs `act` on the first modal dialog that shows up, from the event loop.
void WhenModal(std::function<void(QWidget*)> act) {
  // Must be called before the dialog opens, since the opening call blocks. The timer then fires
  // inside the dialog's own event loop and looks for a modal widget every 20 ms.
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      // Stopped before act runs, so that act is called once even if it lets events through.
      // Deletion is put off because the timer is still emitting its signal.
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(20);
}

class CompressorDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Points the settings at a fresh directory for each test, so no test sees another's choices or
    // the user's own.
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  }
  QString SettingsText() const {
    QFile f(dir_.path() + "/quillo/compressors.ini");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QTemporaryDir dir_;
};

}  // namespace

TEST_F(CompressorDialogs, AboutShowsDescriptionAndLibraryVersion) {
  HIC hic = ICOpen(ICTYPE_VIDEO, mmioFOURCC('M', 'S', 'V', 'C'), ICMODE_QUERY);
  ASSERT_TRUE(hic);
  ASSERT_TRUE(ICQueryAbout(hic));
  QString shown, button;
  // The lambda captures locals by reference, which works because it runs while ICAbout blocks. The
  // widget is closed even if it is no message box, or ICAbout would not return.
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box) shown = box->text();
    if (box) button = box->button(QMessageBox::Ok)->text();
    w->close();
  });
  ICAbout(hic, nullptr);
  EXPECT_EQ(button, QString::fromUtf8("确定")) << "Chinese without Qt's translations too";
  EXPECT_TRUE(shown.contains("Microsoft Video 1")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("libavcodec")) << shown.toStdString();
}

TEST_F(CompressorDialogs, ConfigureKeepsTheChoicePerUser) {
  EXPECT_FALSE(ICQueryConfigure(ICOpen(ICTYPE_VIDEO, mmioFOURCC('M', 'J', 'P', 'G'), ICMODE_QUERY)));
  HIC hic = ICOpen(ICTYPE_VIDEO, mmioFOURCC('H', '2', '6', '4'), ICMODE_QUERY);
  if (!hic) GTEST_SKIP() << "libx264 not in this libavcodec";
  ASSERT_TRUE(ICQueryConfigure(hic));

  QStringList buttonTexts;
  // Opens the configure dialog, selects value, then accepts or cancels. Returns the choice that
  // was shown on opening, read before the selection changes, so each call also reveals what the
  // previous one stored.
  auto choose = [&](const QString& value, bool accept) {
    QString before;
    WhenModal([&, value, accept](QWidget* w) {
      buttonTexts.clear();
      for (auto* b : w->findChildren<QAbstractButton*>()) buttonTexts << b->text();
      auto* combo = w->findChild<QComboBox*>("OptionChoice");
      ASSERT_NE(combo, nullptr);
      before = combo->currentData().toString();
      combo->setCurrentIndex(combo->findData(value));
      accept ? qobject_cast<QDialog*>(w)->accept() : qobject_cast<QDialog*>(w)->reject();
    });
    ICConfigure(hic, nullptr);
    return before;
  };
  EXPECT_EQ(choose("veryfast", true), "ultrafast");  // the default shows first
  // The order of dialog buttons depends on the platform's style, so the texts are sorted before
  // they are compared.
  buttonTexts.sort();
  EXPECT_EQ(buttonTexts, (QStringList{QString::fromUtf8("取消"), QString::fromUtf8("确定")}));
  EXPECT_TRUE(SettingsText().contains("preset=veryfast")) << SettingsText().toStdString();
  EXPECT_EQ(choose("medium", false), "veryfast");    // cancel keeps the stored choice
  EXPECT_TRUE(SettingsText().contains("preset=veryfast"));

  // A damaged value falls back to the default and the encoder still opens.
  QFile f(dir_.path() + "/quillo/compressors.ini");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("[H264]\npreset=\"; rm -rf /\"\n[ZMBV]\nmotion_range=abc\n");
  f.close();
  EncoderSettings s;
  s.width = 320;
  s.height = 200;
  std::string error;
  EXPECT_TRUE(CreateCatalogueEncoder(mmioFOURCC('H', '2', '6', '4'), s, error)) << error;
  EXPECT_TRUE(CreateCatalogueEncoder(mmioFOURCC('Z', 'M', 'B', 'V'), s, error)) << error;
  // The dialog must show the default again, not the damaged text from the file.
  EXPECT_EQ(choose("fast", true), "ultrafast");
}

// The stored ZMBV motion search range reaches the encoder: a picture moved by
// 8 pixels costs far less with a search that reaches that far.
TEST_F(CompressorDialogs, StoredSettingReachesTheEncoder) {
  if (!ICOpen(ICTYPE_VIDEO, mmioFOURCC('Z', 'M', 'B', 'V'), ICMODE_QUERY)) GTEST_SKIP();
  // Stores the given range, then codes two pictures 8 pixels apart and returns the size of the
  // second packet. The file is written before the encoder is created, so the setting is in place
  // from the start.
  auto secondFrameBytes = [&](const char* range) {
    QFile f(dir_.path() + "/quillo/compressors.ini");
    // No dialog has been accepted in this test, so the directory has to be made before the file
    // can be opened.
    QDir().mkpath(dir_.path() + "/quillo");
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray("[ZMBV]\nmotion_range=") + range + "\n");
    f.close();
    EncoderSettings s;
    s.width = 320;
    s.height = 200;
    s.depth = 32;
    std::string error;
    auto encoder = CreateCatalogueEncoder(mmioFOURCC('Z', 'M', 'B', 'V'), s, error);
    EXPECT_TRUE(encoder) << error;
    // The braces give this return the type size_t, as all returns of the lambda must have one
    // type.
    if (!encoder) return size_t{0};
    EncodedFrame out;
    encoder->Encode(*testpic::MakeBars(320, 200, 32, 0), out, error);
    // out is used for both frames, so the size returned is that of the second one.
    encoder->Encode(*testpic::MakeBars(320, 200, 32, 8), out, error);
    return out.data.size();
  };
  const size_t narrow = secondFrameBytes("1");
  const size_t wide = secondFrameBytes("16");
  // Asks for less than half the size, not just a smaller one: a wide result of 400 bytes would
  // need a narrow one above 800.
  EXPECT_LT(wide * 2, narrow) << wide << " vs " << narrow;
}
