// The video/sound settings dialog on the host's camera, over the real sound
// server: what loading shows, what confirming stores (and where it stops on
// a bad key-frame text), the auto-mode rule, the volume set on the input at
// once, and the first recording's defaults from EnsureSoundSettings.
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <gtest/gtest.h>

#include "../audio/no_server.h"
#include "camera_host/frm_main_with_sound.h"
#include "camera_host/frm_option.h"
#include "camera/screen_camera.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using quillo::TFrmMainWithSound;
using quillo::TfrmOption;
using quillo::TScreenCamera;

std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class OptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<TFrmMainWithSound>(nullptr, [] {});
    cam = host->ScrCamera();
  }
  void TearDown() override {
    if (dlg && dlg->isVisible()) dlg->reject();
    host.reset();
  }
  // Opens the dialog as the A/V Options button does, without blocking the test.
  TfrmOption* Open() {
    dlg = host->FrmOption();
    dlg->open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
    return dlg;
  }
  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }

  std::unique_ptr<TFrmMainWithSound> host;
  TScreenCamera* cam = nullptr;
  TfrmOption* dlg = nullptr;
};

TEST_F(OptionTest, LooksAsDesigned) {
  Open();
  EXPECT_EQ(dlg->windowTitle(), "视频/声音设置");
  EXPECT_EQ(dlg->size(), QSize(436, 238));
  EXPECT_EQ(dlg->font().families().value(0), "宋体");
  EXPECT_EQ(dlg->font().pixelSize(), 13);
  EXPECT_EQ(dlg->palette().color(QPalette::Window), QColor(0xF5, 0xFA, 0xFE));
  EXPECT_EQ(dlg->Compressor->title(), "视频/声音设置");
  EXPECT_EQ(dlg->Label8->text(), "视频压缩");
  EXPECT_EQ(dlg->Label1->text(), "视频输出质量");
  EXPECT_EQ(dlg->AudioRecord->text(), "录制声音");
  EXPECT_EQ(dlg->Label9->text(), "声音格式");
  EXPECT_EQ(dlg->Label11->text(), "声音输出");
  EXPECT_EQ(dlg->Label10->text(), "输出声量");
  EXPECT_TRUE(dlg->AudioRecord->isChecked());
  // The first recording's defaults are in place as soon as the dialog
  // exists (sound on, its controls usable), so it shows what will be recorded.
  EXPECT_TRUE(dlg->AudioFormat->isEnabled());
  EXPECT_TRUE(dlg->AudioInput->isEnabled());
  EXPECT_FALSE(dlg->AboutB->isVisible());
  EXPECT_FALSE(dlg->ConfigB->isVisible());
  EXPECT_FALSE(dlg->GroupBoxFrames->isVisible());
  EXPECT_TRUE(dlg->AutoMode->isChecked());
  EXPECT_EQ(dlg->VideoQuality->maximum(), 10);
  EXPECT_EQ(dlg->AudioVolume->tickPosition(), QSlider::NoTicks);
  // Loaded from the camera: its twenty formats with the default selected,
  // its timing and key frames.
  EXPECT_EQ(dlg->AudioFormat->count(), 20);
  EXPECT_EQ(dlg->AudioFormat->currentIndex(), 2);
  EXPECT_EQ(dlg->TrackBarRecord->value(), 5);
  EXPECT_EQ(dlg->TrackBarPlayback->value(), 200);
  EXPECT_EQ(dlg->labelmspFrecord->text(), "5 毫秒");
  EXPECT_EQ(dlg->labelFPSPlayback->text(), "200 fps");
  EXPECT_EQ(dlg->EditKeyFrames->text(), "20");
  EXPECT_EQ(dlg->VideoQuality->value(), 10);
  // The first compressor, as the first recording uses it, with its quality.
  EXPECT_EQ(dlg->VideoCompressor->currentIndex(), 0);
  EXPECT_TRUE(dlg->VideoQuality->isEnabled());
  EXPECT_TRUE(dlg->Label1->isEnabled());
}

TEST_F(OptionTest, AboutAndConfigureFollowTheSelectedCompressor) {
  Open();
  ASSERT_GE(dlg->VideoCompressor->count(), 2);
  // The first entry (H.264) has settings of its own, the second (MJPEG) none.
  ASSERT_TRUE(cam->QueryCompressorDialogs(0).second);
  ASSERT_FALSE(cam->QueryCompressorDialogs(1).second);
  for (int i : {0, 1, 0}) {
    dlg->VideoCompressor->setCurrentIndex(i);
    emit dlg->VideoCompressor->activated(i);
    EXPECT_TRUE(dlg->AboutB->isEnabled());
    EXPECT_EQ(dlg->ConfigB->isEnabled(), i == 0);
    EXPECT_TRUE(dlg->VideoQuality->isEnabled());
  }
  // About shows the compressor's own box, owned by the dialog.
  dlg->VideoCompressor->setCurrentIndex(1);
  QString text;
  QWidget* owner = nullptr;
  QTimer::singleShot(300, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      owner = box->parentWidget();
      box->accept();
    }
  });
  dlg->AboutBClick();
  EXPECT_EQ(owner, dlg);
  EXPECT_TRUE(text.startsWith(dlg->VideoCompressor->itemText(1))) << text.toStdString();
}

TEST_F(OptionTest, FirstRecordingGetsSoundAndTheLoadedValues) {
  cam->SetCompressionQuality(6000);
  host->EnsureSoundSettings();
  ASSERT_TRUE(host->HasFrmOption());
  EXPECT_FALSE(host->FrmOption()->isVisible());
  EXPECT_TRUE(cam->UseAudioRecord.load());
  EXPECT_EQ(cam->AudioFormatIndex.load(), 2);
  EXPECT_EQ(cam->CompressionQuality(), 6000);
  EXPECT_EQ(cam->KeyFramesEvery.load(), 20);
  EXPECT_EQ(cam->Record_MSPF(), 5);
  EXPECT_EQ(cam->PlayBack_FPS(), 200);
  EXPECT_TRUE(host->FrmOption()->AudioFormat->isEnabled());
  // A second call finds the dialog and changes nothing.
  cam->UseAudioRecord = false;
  host->EnsureSoundSettings();
  EXPECT_FALSE(cam->UseAudioRecord.load());
}

// Opened before the first recording with sound, the dialog already shows
// what the camera will record (the first compressor, sound on with its
// controls usable), and closing it with 关闭 keeps that: the sound is not
// dropped. Only an unticked 录制声音 that is confirmed records without sound.
TEST_F(OptionTest, ADialogClosedBeforeTheFirstRecordingKeepsTheSound) {
  Open();
  EXPECT_EQ(dlg->VideoCompressor->currentIndex(), 0);
  EXPECT_TRUE(dlg->AudioRecord->isChecked());
  EXPECT_TRUE(dlg->AudioFormat->isEnabled());
  QTest::mouseClick(dlg->BtnClose, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  host->EnsureSoundSettings();
  EXPECT_TRUE(cam->UseAudioRecord.load());
  EXPECT_EQ(cam->SelectedCompressor.load(), 0);

  Open();
  dlg->AudioRecord->setChecked(false);
  dlg->AudioRecordClick();
  QTest::mouseClick(dlg->BtnClose, Qt::LeftButton);
  EXPECT_TRUE(cam->UseAudioRecord.load()) << "an untick that was not confirmed";
  Open();
  dlg->AudioRecord->setChecked(false);
  dlg->AudioRecordClick();
  QTest::mouseClick(dlg->BtnConfirm, Qt::LeftButton);
  host->EnsureSoundSettings();
  EXPECT_FALSE(cam->UseAudioRecord.load());
}

TEST_F(OptionTest, QualityInThousandsAndZeroLeavesTheCamera) {
  cam->SetCompressionQuality(7000);
  Open();
  EXPECT_EQ(dlg->VideoQuality->value(), 7);
  EXPECT_EQ(dlg->LabelQuality->text(), "7");
  cam->SetCompressionQuality(3000);
  QTest::mouseClick(dlg->BtnConfirm, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(cam->CompressionQuality(), 7000);
  Open();
  dlg->VideoQuality->setValue(0);
  EXPECT_EQ(dlg->LabelQuality->text(), "0");
  QTest::mouseClick(dlg->BtnConfirm, Qt::LeftButton);
  EXPECT_EQ(cam->CompressionQuality(), 7000);
}

TEST_F(OptionTest, AutoModeKeepsDelayAndRateTogether) {
  Open();
  dlg->TrackBarRecord->setValue(40);
  EXPECT_EQ(dlg->TrackBarPlayback->value(), 25);
  EXPECT_EQ(dlg->labelmspFrecord->text(), "40 毫秒");
  EXPECT_EQ(dlg->labelFPSPlayback->text(), "25 fps");
  dlg->TrackBarPlayback->setValue(8);
  EXPECT_EQ(dlg->TrackBarRecord->value(), 125);
  dlg->AutoMode->setVisible(true);  // the group is hidden; click the box itself
  dlg->AutoMode->click();
  EXPECT_FALSE(dlg->AutoMode->isChecked());
  dlg->TrackBarRecord->setValue(500);
  EXPECT_EQ(dlg->TrackBarPlayback->value(), 8);
  dlg->AutoMode->click();
  EXPECT_EQ(dlg->TrackBarRecord->value(), 125);  // 1000 div 8
  QTest::mouseClick(dlg->BtnConfirm, Qt::LeftButton);
  EXPECT_EQ(cam->Record_MSPF(), 125);
  EXPECT_EQ(cam->PlayBack_FPS(), 8);
}

TEST_F(OptionTest, KeyFrameTextThatIsNotANumberStopsTheConfirmHalfWay) {
  Open();
  dlg->AudioRecord->setChecked(false);
  dlg->VideoQuality->setValue(5);
  dlg->TrackBarRecord->setValue(40);
  dlg->EditKeyFrames->setText("abc");
  QTest::mouseClick(dlg->BtnConfirm, Qt::LeftButton);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(cam->CompressionQuality(), 5000);  // stored before the key frames
  EXPECT_EQ(cam->KeyFramesEvery.load(), 20);
  EXPECT_EQ(cam->Record_MSPF(), 5);  // after them: not stored
  EXPECT_TRUE(cam->UseAudioRecord.load());
  dlg->EditKeyFrames->setText("15");
  QTest::mouseClick(dlg->BtnConfirm, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(cam->KeyFramesEvery.load(), 15);
  EXPECT_EQ(cam->Record_MSPF(), 40);
  EXPECT_FALSE(cam->UseAudioRecord.load());
}

// The server's inputs: the null sink's monitor (the default) and a sine
// source loaded for the test; the default source and its volume come back.
class SoundInputTest : public OptionTest {
 protected:
  void SetUp() override {
    oldDefault = Capture("pactl get-default-source");
    ASSERT_FALSE(oldDefault.empty()) << "needs a PulseAudio server";
    oldVolume = Capture("pactl get-source-volume " + oldDefault + " | grep -o '[0-9]*%' | head -n1");
    module = Capture("pactl load-module module-sine-source source_name=quillo_host_sine");
    ASSERT_FALSE(module.empty());
    OptionTest::SetUp();
  }
  void TearDown() override {
    OptionTest::TearDown();
    if (!module.empty()) Capture("pactl unload-module " + module);
    Capture("pactl set-default-source " + oldDefault);
    if (!oldVolume.empty()) Capture("pactl set-source-volume " + oldDefault + " " + oldVolume);
  }
  std::string oldDefault, oldVolume, module;
};

TEST_F(SoundInputTest, VolumeIsSetOnTheInputAtOnceAndTheInputClickSelects) {
  Open();
  ASSERT_GE(dlg->AudioInput->count(), 2);
  const int selected = dlg->AudioInput->currentIndex();
  ASSERT_GE(selected, 0);
  EXPECT_EQ(dlg->AudioInput->currentText().toStdString(),
            Capture("pactl list sources | grep -A2 'Name: " + oldDefault + "$' | sed -n 's/.*Description: //p'"));
  EXPECT_TRUE(dlg->AudioVolume->isEnabled());
  dlg->AudioVolume->setValue(37);
  EXPECT_EQ(dlg->LabelVolume->text(), "37");
  EXPECT_NE(Capture("pactl get-source-volume " + oldDefault).find(" 37% "), std::string::npos);

  // Choosing the sine source makes it the default input, with its own volume.
  Capture("pactl set-source-volume quillo_host_sine 61%");
  const int sine = dlg->AudioInput->findText("Sine source at 440 Hz");
  ASSERT_GE(sine, 0);
  dlg->AudioInput->setEnabled(true);
  dlg->AudioInput->setCurrentIndex(sine);
  emit dlg->AudioInput->activated(sine);
  EXPECT_EQ(Capture("pactl get-default-source"), "quillo_host_sine");
  EXPECT_EQ(dlg->AudioVolume->value(), 61);

  // The sound box: off disables the sound controls, on brings them back.
  Click(dlg->AudioRecord);
  EXPECT_FALSE(dlg->AudioRecord->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{dlg->Label9, dlg->AudioFormat, dlg->Label11,
                                                     dlg->AudioInput, dlg->Label10, dlg->AudioVolume,
                                                     dlg->LabelVolume})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  Click(dlg->AudioRecord);
  for (QWidget* w : std::initializer_list<QWidget*>{dlg->Label9, dlg->AudioFormat, dlg->Label11,
                                                     dlg->AudioInput, dlg->Label10, dlg->AudioVolume,
                                                     dlg->LabelVolume})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(OptionTest, NoSoundServerGivesNoInputAndNoVolume) {
  {
    // Inputs that went away since the camera last listed them.
    Open();
    dlg->reject();
    NoServer gone;
    Open();
    EXPECT_EQ(dlg->AudioInput->count(), 0);
    EXPECT_EQ(dlg->AudioVolume->value(), 0);
    EXPECT_FALSE(dlg->AudioVolume->isEnabled());
    EXPECT_FALSE(dlg->LabelVolume->isEnabled());
    dlg->reject();
  }
  NoServer none;
  host = std::make_unique<TFrmMainWithSound>(nullptr, [] {});
  cam = host->ScrCamera();
  EXPECT_TRUE(cam->AudioInputNames.isEmpty());
  host->EnsureSoundSettings();
  dlg = host->FrmOption();
  EXPECT_EQ(dlg->AudioInput->count(), 0);
  EXPECT_FALSE(dlg->AudioVolume->isEnabled());
  EXPECT_TRUE(dlg->AudioFormat->isEnabled());
  EXPECT_TRUE(cam->UseAudioRecord.load());
}

}  // namespace
