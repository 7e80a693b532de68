// The camera's host window driven shown, as a user would: the region items,
// check boxes and combo boxes against the camera's properties, the key filter
// and bounds of the number edits, and the camera events raised on another
// thread (the raising thread gets its answer only once the UI has run).
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "camera_host/frm_main_with_sound.h"
#include "camera_host/frm_save_progress.h"
#include "camera/screen_camera.h"
#include "camera_host/up_down.h"
#include "platform/qt/message_box.h"
#include "platform/qt/sync_call.h"
#include "platform/x11/monitors.h"
#include "tests/camera/camera_support.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using quillo::TFrmMainWithSound;
using quillo::TScreenCamera;

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<TFrmMainWithSound>(nullptr, [this] { ++stopRoutineRuns; });
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    cam = host->ScrCamera();
    const plat::ScreenRect r = plat::ListMonitors().front().rect;
    monitorWidth = r.width;
    monitorHeight = r.height;
  }
  void TearDown() override { host.reset(); }

  void ClickRegion(int item) {
    QTest::mouseClick(host->RegSelectItems->button(item), Qt::LeftButton);
  }
  // Types into an edit as the keyboard does: the key filter sees every key.
  // The typed text replaces the selected whole text.
  static void Retype(QLineEdit* edit, const QString& keys) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, keys);
  }

  std::unique_ptr<TFrmMainWithSound> host;
  TScreenCamera* cam = nullptr;
  int stopRoutineRuns = 0;
  int monitorWidth = 0, monitorHeight = 0;
};

TEST_F(HostTest, DesignTimeStateAndCameraValues) {
  EXPECT_EQ(host->windowTitle(), "Orbicam Demo");
  EXPECT_EQ(host->size(), QSize(539, 538));
  EXPECT_EQ(host->RegSelectIndex(), 2);
  EXPECT_TRUE(host->RecBut->isEnabled());
  EXPECT_FALSE(host->PauseBut->isEnabled());
  EXPECT_FALSE(host->StopBut->isEnabled());
  EXPECT_EQ(host->ComboBox1->currentText(), "Normal");
  EXPECT_EQ(host->ComboBox3->currentText(), "32 bit");
  // Shown, the settings were applied: the preview is off and says so.
  EXPECT_EQ(host->Label9->text(), "Preview Off...");
  EXPECT_EQ(host->LStatus->text(), "No Status");
  EXPECT_FALSE(host->BCancel->isEnabled());
  EXPECT_EQ(host->Edit9->text(), "250");
  EXPECT_EQ(host->UpDown4->Max(), 500);
  EXPECT_FALSE(host->Edit5->isEnabled());
  // Shown: the monitors are listed and the region edits start at 0, 0, 300, 300.
  EXPECT_EQ(host->ComboBox4->count(), cam->MonitorCount());
  EXPECT_EQ(host->ComboBox4->currentIndex(), cam->CurrentMonitor() - 1);
  EXPECT_EQ(host->Edit3->text(), "300");
  EXPECT_EQ(cam->ScreenWidth.load(), 300);
  EXPECT_EQ(cam->ORB_Version(), "4.8.0.0");
  EXPECT_EQ(cam->UpdateRate(), 100);  // the window's design value; the edit says 250
  EXPECT_TRUE(cam->MainWindow.isNull());
  EXPECT_TRUE(host->AllowClose);
}

TEST_F(HostTest, RegionItemsSetTheRegionTheEditsAndTheirValues) {
  struct Case {
    int item;
    quillo::TScreenRegion region;
    bool top, left, width, height, frameBoxes;
    bool editsReachCamera;
  };
  const Case cases[] = {
      {0, quillo::SelObject, false, false, false, false, true, false},
      {1, quillo::FreeHand, false, false, false, false, true, false},
      {2, quillo::FixedMoving, false, false, true, true, true, true},
      {3, quillo::FixedStable, true, true, true, true, true, true},
      {4, quillo::FullScreen, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ClickRegion(3);  // all edits open to type into
    host->Edit1->setText("10");
    host->Edit2->setText("20");
    host->Edit3->setText("320");
    host->Edit4->setText("240");
    ClickRegion(c.item);
    EXPECT_EQ(cam->ScreenRegion.load(), c.region);
    EXPECT_EQ(host->Edit1->isEnabled(), c.top);
    EXPECT_EQ(host->Edit2->isEnabled(), c.left);
    EXPECT_EQ(host->Edit3->isEnabled(), c.width);
    EXPECT_EQ(host->Edit4->isEnabled(), c.height);
    EXPECT_EQ(host->UpDownTop->isEnabled(), c.top);
    EXPECT_EQ(host->UpDownLeft->isEnabled(), c.left);
    EXPECT_EQ(host->UpDownWidth->isEnabled(), c.width);
    EXPECT_EQ(host->UpDownHeight->isEnabled(), c.height);
    EXPECT_EQ(host->CheckBox3->isEnabled(), c.frameBoxes);
    EXPECT_EQ(host->CheckBox4->isEnabled(), c.frameBoxes);
    if (c.editsReachCamera) {
      EXPECT_EQ(cam->ScreenTop.load(), 10);
      EXPECT_EQ(cam->ScreenLeft.load(), 20);
      EXPECT_EQ(cam->ScreenWidth.load(), 320);
      EXPECT_EQ(cam->ScreenHeight.load(), 240);
    } else if (c.item == 4) {
      // The edits keep the region the camera had; the camera now covers the
      // monitor (the next preview report shows it in the edits).
      EXPECT_EQ(host->Edit1->text(), "10");
      EXPECT_EQ(host->Edit3->text(), "320");
      EXPECT_EQ(cam->ScreenWidth.load(), monitorWidth);
      EXPECT_EQ(cam->ScreenHeight.load(), monitorHeight);
      EXPECT_EQ(cam->ScreenLeft.load(), 0);
      EXPECT_EQ(cam->ScreenTop.load(), 0);
    }
  }
}

TEST_F(HostTest, CheckBoxesStoreTheirProperties) {
  struct Case {
    QCheckBox* box;
    std::function<bool()> property;
  };
  const Case cases[] = {
      {host->CheckBox1, [&] { return cam->RecordCursor.load(); }},
      {host->CheckBox2, [&] { return cam->OvelayDrawing.load(); }},
      {host->CheckBox3, [&] { return cam->DrawAreaCapture.load(); }},
      {host->CheckBox4, [&] { return cam->LineRectClear.load(); }},
      {host->CheckBox5, [&] { return cam->MinimizeAppOnStart.load(); }},
      {host->CheckBox6, [&] { return cam->RestoreAppOnStop.load(); }},
      {host->CheckBox7, [&] { return cam->RecordAllMonitors.load(); }},
      {host->CheckBox10, [&] { return cam->EffectToOvelayDraw.load(); }},
      {host->CheckBox9, [&] { return cam->TimedStop.Enabled.load() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    for (int i = 0; i < 2; ++i) {
      QTest::mouseClick(c.box, Qt::LeftButton, {}, QPoint(6, c.box->height() / 2));
      EXPECT_EQ(c.property(), c.box->isChecked());
    }
  }
  // The boxes' side effects on the window.
  QTest::mouseClick(host->CheckBox7, Qt::LeftButton, {}, QPoint(6, host->CheckBox7->height() / 2));
  EXPECT_FALSE(host->ComboBox4->isEnabled());
  EXPECT_FALSE(host->Label14->isEnabled());
  QTest::mouseClick(host->CheckBox9, Qt::LeftButton, {}, QPoint(6, host->CheckBox9->height() / 2));
  for (QWidget* w : std::initializer_list<QWidget*>{host->Edit5, host->Edit6, host->Edit7,
                                                     host->Label6, host->UpDown3})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(HostTest, ComboBoxesSetPriorityColoursFilterAndMonitor) {
  // Each item reached with the keyboard from the first one.
  auto choose = [](QComboBox* combo, int item) {
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < item; ++i) QTest::keyClick(combo, Qt::Key_Down);
  };
  for (int item = 6; item >= 0; --item) {
    choose(host->ComboBox1, item);
    EXPECT_EQ(cam->VideoPriority(), static_cast<quillo::TThreadPriority>(item));
  }
  const std::pair<int, std::pair<quillo::TPixelFormat, int>> colours[] = {
      {0, {effects::pf8bit, 8}}, {1, {effects::pf16bit, 16}}, {2, {effects::pf24bit, 24}},
      {3, {effects::pf32bit, 32}}};
  for (const auto& [item, format] : colours) {
    choose(host->ComboBox3, item);
    EXPECT_EQ(cam->Colors(), format.first);
    EXPECT_EQ(cam->BitsPerPixel(), format.second);
  }
  choose(host->ComboBox2, 1);
  EXPECT_EQ(cam->FilterColor(), 1);
  choose(host->ComboBox2, 0);
  EXPECT_EQ(cam->FilterColor(), 0);
  choose(host->ComboBox4, host->ComboBox4->count() - 1);
  EXPECT_EQ(cam->CurrentMonitor(), host->ComboBox4->count());
}

TEST_F(HostTest, NumberEditsTakeDigitsAloneAndAnEmptyEditBecomesZero) {
  ClickRegion(3);
  QTest::mouseClick(host->CheckBox9, Qt::LeftButton, {}, QPoint(6, host->CheckBox9->height() / 2));
  for (QLineEdit* edit : {host->Edit1, host->Edit2, host->Edit3, host->Edit4, host->Edit5,
                          host->Edit6, host->Edit7, host->Edit9}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    Retype(edit, "a1b-2 +x");
    EXPECT_EQ(edit->text(), "12");
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);  // no paste either
    EXPECT_EQ(edit->text(), "12");
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "0");
  }
  EXPECT_EQ(cam->ScreenTop.load(), 0);
  EXPECT_EQ(cam->TimedStop.Seconds.load(), 0);
}

TEST_F(HostTest, RegionValuesAreCutToTheMonitorAndOtherEditsToTheirMaximum) {
  ClickRegion(3);
  Retype(host->Edit1, "2000");
  EXPECT_EQ(host->Edit1->text(), QString::number(monitorHeight));
  EXPECT_EQ(cam->ScreenTop.load(), monitorHeight);
  EXPECT_EQ(host->UpDownTop->Max(), monitorHeight);
  EXPECT_EQ(host->UpDownHeight->Max(), monitorHeight);
  EXPECT_EQ(host->UpDownLeft->Max(), monitorWidth);
  Retype(host->Edit3, "9999");
  EXPECT_EQ(host->Edit3->text(), QString::number(monitorWidth));
  EXPECT_EQ(cam->ScreenWidth.load(), monitorWidth);
  // The up-down steps within its bounds and writes the edit.
  Retype(host->Edit4, "100");
  QTest::mouseClick(host->UpDownHeight->BtnUp, Qt::LeftButton);
  EXPECT_EQ(host->Edit4->text(), "101");
  EXPECT_EQ(cam->ScreenHeight.load(), 101);
  QTest::mouseClick(host->UpDownTop->BtnUp, Qt::LeftButton);
  EXPECT_EQ(host->Edit1->text(), QString::number(monitorHeight));
  // The update rate: at most 500, stored on the camera.
  Retype(host->Edit9, "600");
  EXPECT_EQ(host->Edit9->text(), "500");
  EXPECT_EQ(cam->UpdateRate(), 500);
  Retype(host->Edit9, "40");
  EXPECT_EQ(cam->UpdateRate(), 40);
  // A text that is not a number (pasted from elsewhere) leaves the camera as it was.
  host->Edit3->setText("abc");
  EXPECT_EQ(cam->ScreenWidth.load(), monitorWidth);
}

TEST_F(HostTest, TimerEditsReachTheTimedStopOneByteEach) {
  QTest::mouseClick(host->CheckBox9, Qt::LeftButton, {}, QPoint(6, host->CheckBox9->height() / 2));
  Retype(host->Edit5, "1");
  Retype(host->Edit6, "2");
  Retype(host->Edit7, "3");
  EXPECT_EQ(cam->TimedStop.Enabled.load(), 1);
  EXPECT_EQ(cam->TimedStop.Hours.load(), 1);
  EXPECT_EQ(cam->TimedStop.Minutes.load(), 2);
  EXPECT_EQ(cam->TimedStop.Seconds.load(), 3);
  EXPECT_EQ(host->TimerCapture, (std::array<uint8_t, 4>{1, 1, 2, 3}));
  QTest::mouseClick(host->CheckBox9, Qt::LeftButton, {}, QPoint(6, host->CheckBox9->height() / 2));
  EXPECT_EQ(cam->TimedStop.Enabled.load(), 0);
  EXPECT_FALSE(host->Edit6->isEnabled());
}

// Raises `f` on a thread of its own while the UI thread keeps serving it, as
// the camera's recording thread does.
void OnOtherThread(const std::function<void()>& f) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    f();
    done = true;
  });
  plat::WaitServingCalls([&] { return done.load(); });
  t.join();
}

TEST_F(HostTest, StartPauseResumeStopAndUpdateEventsFromTheRecordingThread) {
  int stopped = 0;
  host->OnRecordingStopped = [&] { ++stopped; };
  OnOtherThread([&] { cam->OnStart(cam); });
  for (QWidget* w : std::initializer_list<QWidget*>{host->ComboBox3, host->EdtRECPath, host->BitBtn1,
                                                     host->RecBut, host->AudVidOptBut,
                                                     host->RegSelect, host->Edit3, host->UpDownWidth})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(host->StopBut->isEnabled());
  EXPECT_TRUE(host->PauseBut->isEnabled());
  OnOtherThread([&] { cam->OnPause(cam); });
  EXPECT_EQ(host->PauseBut->text(), "Resume");
  OnOtherThread([&] { cam->OnResume(cam); });
  EXPECT_EQ(host->PauseBut->text(), "Pause");

  cam->CapturedFrames = 42;
  cam->DroppedFrames = 3;
  cam->RealCaptureRate = 12.5;
  OnOtherThread([&] { cam->OnUpdate(cam); });
  EXPECT_EQ(host->VideoCodecValue->text(), "MS Video Codec");
  EXPECT_EQ(host->ElapsedTimeValue->text(), "0 : 0 : 0 : 0");
  EXPECT_EQ(host->RealCapturingValue->text(), "12.50");
  EXPECT_EQ(host->FramesCapturedValue->text(), "42");
  EXPECT_EQ(host->DropedFramesValue->text(), "3");

  // A stop while the camera still records (a retry with the default
  // compressor follows) does not call the owner back.
  cam->Recording = true;
  OnOtherThread([&] { cam->OnStop(cam); });
  EXPECT_EQ(stopped, 0);
  cam->Recording = false;
  OnOtherThread([&] { cam->OnStop(cam); });
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(host->RecBut->isEnabled());
  EXPECT_TRUE(host->RegSelect->isEnabled());
  EXPECT_FALSE(host->StopBut->isEnabled());
  EXPECT_FALSE(host->PauseBut->isEnabled());
  // Region item 2: the edits come back as the item has them.
  EXPECT_FALSE(host->Edit1->isEnabled());
  EXPECT_TRUE(host->Edit3->isEnabled());
}

TEST_F(HostTest, PreviewEventTextsEditsAndBox) {
  struct Case {
    bool preview, recording, paused;
    const char* text;
  };
  const Case cases[] = {
      {true, false, false, "Preview... (Cancel=Esc)"},
      {true, true, true, "Paused... (Press pause key to resume)"},
      {true, true, false, "Recording... (Cancel=Esc)--(Stop=Shift+Esc)--(Pause=Pause Key)"},
      {false, false, false, "Preview Off..."},
      {false, true, true, "Paused... (Press pause key to resume)"},
      {false, true, false, "Recording... (Cancel=Esc)--(Stop=Shift+Esc)--(Pause=Pause Key)"},
  };
  ClickRegion(0);  // a region item that reads no edit back
  // The box's own handler would switch the camera's preview for real.
  const QSignalBlocker quiet(host->CheckBox8);
  QImage frame(64, 48, QImage::Format_RGB32);
  frame.fill(Qt::blue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cam->Paused = c.paused;
    cam->Recording = c.recording;
    cam->ScreenTop = 5;
    cam->ScreenWidth = 321;
    host->CheckBox8->setChecked(c.preview);  // a preview runs only when ticked
    OnOtherThread([&] { cam->OnPreview(cam, c.preview ? &frame : nullptr, c.preview, c.recording); });
    EXPECT_EQ(host->Label9->text(), c.text);
    EXPECT_EQ(host->CheckBox8->isChecked(), c.preview);
    EXPECT_EQ(host->Image1->pixmap().isNull(), !c.preview);
    EXPECT_EQ(host->Edit1->text(), "5");
    EXPECT_EQ(host->Edit3->text(), "321");
  }
  cam->Recording = false;
}

TEST_F(HostTest, SaveReportsShowProgressRefuseClosingAndHonourCancel) {
  int lastPercent = -1;
  QString saved;
  host->OnSaveReport = [&](int p, const QString&) { lastPercent = p; };
  host->OnSaved = [&](const QString& f) { saved = f; };
  host->hide();
  bool go = false;
  OnOtherThread([&] { cam->OnSaving(cam, 10, "Saving Video...", go); });
  EXPECT_TRUE(go);
  EXPECT_EQ(host->LStatus->text(), "Saving Video...");
  EXPECT_TRUE(host->LStatus->isEnabled());
  EXPECT_TRUE(host->BCancel->isEnabled());
  EXPECT_EQ(host->Progress->value(), 10);
  EXPECT_FALSE(host->AllowClose);
  EXPECT_FALSE(host->close());
  // The hidden host's report reaches the user in the progress window.
  quillo::TFrmSaveProgress* progress = host->SaveProgress();
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->LblStatus->text(), "Saving Video...");
  EXPECT_EQ(progress->LblPercent->text(), "10%");
  EXPECT_EQ(lastPercent, 10);

  // Cancel in the progress window: the next report answers "stop".
  QTest::mouseClick(progress->BtnCancel, Qt::LeftButton);
  EXPECT_TRUE(host->CancelRequested);
  OnOtherThread([&] { cam->OnSaving(cam, 20, "Saving Video...", go); });
  EXPECT_FALSE(go);
  EXPECT_FALSE(host->CancelRequested);
  EXPECT_EQ(host->LStatus->text(), "No Status");
  EXPECT_FALSE(host->BCancel->isEnabled());
  EXPECT_EQ(host->Progress->value(), 0);
  EXPECT_TRUE(host->AllowClose);
  EXPECT_FALSE(progress->isVisible());

  // A save that ends: 100 % resets the panel, "Saving Success..." names the file.
  OnOtherThread([&] { cam->OnDeleting(cam, 2, "Deleting Temp File", go); });
  EXPECT_TRUE(go);
  EXPECT_EQ(host->LStatus->text(), "Deleting Temp File");
  OnOtherThread([&] { cam->OnSaving(cam, 100, "Saving Success...", go); });
  EXPECT_TRUE(go);
  EXPECT_TRUE(host->AllowClose);
  EXPECT_EQ(host->LStatus->text(), "No Status");
  EXPECT_EQ(saved, cam->TargetFile());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !progress->isVisible(); }, 3000));
}

TEST_F(HostTest, CancelButtonOfTheShownHostStopsTheNextReport) {
  bool go = true;
  host->ScrCameraSaving(30, "Saving Video...", go);
  EXPECT_FALSE(host->SaveProgress()->isVisible());  // the host itself shows it
  QTest::mouseClick(host->BCancel, Qt::LeftButton);
  host->ScrCameraSaving(40, "Saving Video...", go);
  EXPECT_FALSE(go);
  EXPECT_TRUE(host->close());
}

TEST_F(HostTest, ErrorReachesTheUserInABoxCaptionedError) {
  QWidget owner;
  TFrmMainWithSound child(&owner, [] {});
  int ownerBack = 0;
  child.OnErrorShown = [&] { ++ownerBack; };
  QList<plat::MessageBoxRequest> boxes;
  const plat::MessageBoxPresenter old = plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& r) {
    boxes << r;
    return plat::IDOK;
  });
  OnOtherThread([&] { child.ScrCamera()->OnError(child.ScrCamera(), "Error on create AVI file."); });
  plat::SetMessageBoxPresenter(old);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, "Error on create AVI file.");
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].flags, plat::MB_OK);
  EXPECT_EQ(boxes[0].parent, &owner);
  EXPECT_EQ(ownerBack, 1);
  EXPECT_EQ(child.ScrCamera()->MainWindow.data(), &owner);
}

}  // namespace

namespace {

TEST_F(HostTest, TheMainWindowsSettingsRecordTheWholeMonitorWithCursorIn32Bits) {
  host->SetRegSelectIndex(4);
  host->RegSelectClick();
  EXPECT_EQ(cam->ScreenRegion.load(), quillo::FullScreen);
  EXPECT_EQ(cam->CurrentMonitor(), 1);
  EXPECT_EQ(cam->ScreenLeft.load(), 0);
  EXPECT_EQ(cam->ScreenTop.load(), 0);
  EXPECT_EQ(cam->ScreenWidth.load(), monitorWidth);
  EXPECT_EQ(cam->ScreenHeight.load(), monitorHeight);
  EXPECT_TRUE(cam->RecordCursor.load());
  EXPECT_EQ(cam->Colors(), effects::pf32bit);
  EXPECT_EQ(cam->VideoPriority(), quillo::tpNormal);
  EXPECT_FALSE(cam->Preview.load());
  EXPECT_FALSE(host->CheckBox3->isEnabled());
}

// The overlay handler on a frame the camera captures from the screen.
TEST_F(HostTest, OverlayIsDrawnIntoACapturedFrame) {
  auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window->setGeometry(100, 100, 400, 300);
  window->setStyleSheet("background: rgb(90, 90, 90)");
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTest::qWait(300);
  QTest::mouseClick(host->CheckBox2, Qt::LeftButton, {}, QPoint(6, host->CheckBox2->height() / 2));
  ASSERT_TRUE(cam->OvelayDrawing.load());
  cam->RecordCursor = false;
  QImage frame;
  cam->CaptureRegion(0, &frame, 100, 100, 400, 300, 0);
  ASSERT_EQ(frame.size(), QSize(400, 300));
  // Pixels near colour `c` (the texts' edges are smoothed into the frame).
  auto count = [&](int top, int bottom, QRgb c) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < 400; ++x) {
        const QRgb p = frame.pixel(x, y);
        if (std::abs(qRed(p) - qRed(c)) < 60 && std::abs(qGreen(p) - qGreen(c)) < 60 &&
            std::abs(qBlue(p) - qBlue(c)) < 60)
          ++n;
      }
    return n;
  };
  EXPECT_GT(count(150, 165, qRgb(0, 255, 0)), 20);   // "Orbicam Demo" from row 150
  EXPECT_EQ(count(0, 150, qRgb(0, 255, 0)), 0);
  EXPECT_GT(count(170, 185, qRgb(255, 0, 0)), 10);   // the version from row 170
  EXPECT_GT(count(110, 150, qRgb(0x1E, 0x5A, 0xA8)), 500);  // Logo.bmp above the centre
  EXPECT_EQ(frame.pixel(5, 5) & 0xFFFFFF, qRgb(90, 90, 90) & 0xFFFFFF);
  // Overlay off: the frame is the screen alone.
  QTest::mouseClick(host->CheckBox2, Qt::LeftButton, {}, QPoint(6, host->CheckBox2->height() / 2));
  cam->CaptureRegion(0, &frame, 100, 100, 400, 300, 0);
  EXPECT_EQ(count(150, 165, qRgb(0, 255, 0)), 0);
}

// Exit while recording: the recording stops and is saved, the window stays
// until the save has been reported, then it closes and goes.
TEST_F(HostTest, ExitWhileRecordingStopsAndClosesOnlyAfterTheSave) {
  QTemporaryDir dir;
  const QString target = dir.filePath("exit.avi");
  ClickRegion(3);
  host->Edit1->setText("100");
  host->Edit2->setText("100");
  host->Edit3->setText("320");
  host->Edit4->setText("240");
  cam->SelectedCompressor = 0;
  host->EdtRECPath->setText(target);
  QTest::mouseClick(host->RecBut, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cam->CapturedFrames.load() > 0; }, 10000));
  EXPECT_TRUE(host->StopBut->isEnabled());
  EXPECT_FALSE(host->RecBut->isEnabled());
  QTest::qWait(500);
  host->setWindowState(host->windowState() & ~Qt::WindowMinimized);
  QPointer<TFrmMainWithSound> alive(host.get());
  host->ExitButClick();
  EXPECT_FALSE(alive.isNull());
  EXPECT_TRUE(host->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cam->RecordingThreadRuns(); }, 20000));
  EXPECT_EQ(camtest::StreamKinds(target), QStringList{"video"});
  EXPECT_TRUE(host->AllowClose);
  EXPECT_TRUE(host->RecBut->isEnabled());
  // Now Exit closes the window, and the window goes with its camera.
  host.release()->ExitButClick();
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 3000));
}

}  // namespace
