// Main window: starting and stopping recordings, naming the file, the stop hotkey.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "app/capture_choice.h"
#include "app/folder_path.h"
#include "app/frm_dir_select.h"
#include "app/frm_main.h"
#include "app/frm_hotkey_set.h"
#include "app/frm_tool.h"
#include "app/recording_list.h"
#include "app/shared_state.h"
#include "app/stop_hotkey.h"
#include "camera_host/frm_main_with_sound.h"
#include "camera/screen_camera.h"
#include "platform/capture/capture_notice.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

namespace quillo {

void TFrmMain::Block(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    QThread::msleep(5);
  }
}

TFrmMainWithSound* TFrmMain::SoundHost() {
  if (!SoundHostForm) {
    SoundHostForm = new TFrmMainWithSound(this, [this] { StopRecordingAndRestore(); });
    WireSoundHost(SoundHostForm);
  }
  return SoundHostForm;
}

bool TFrmMain::RegisterStopHotkey() {
  try {
    HotkeyModifier1 = HotkeyModifier1.trimmed();
    HotkeyModifier2 = HotkeyModifier2.trimmed();
    const StopHotkey h = BuildStopHotkey(HotkeyModifier1, HotkeyModifier2, HotkeyKey);
    SoundRecording = false;
    // False when the stop key is held by another program: a recording that
    // nothing could stop must not start.
    return SoundHost()->ScrCamera()->RegisterHotkeys(h.modifiers, h.virtualKey, h.name);
  } catch (...) {
    return false;
  }
}

void TFrmMain::UnregisterStopHotkey() {
  try {
    SoundHost()->ScrCamera()->UnregisterHotkeys();
  } catch (...) {
  }
}

void TFrmMain::MinimizeForRecording() {
  // Through the desktop portal the window is hidden instead: a Wayland
  // desktop may ignore the request to minimise (sway has no minimising),
  // and a window left on the screen is in the recording. The restore after
  // the recording shows it again, as it does a minimised one.
  if (CapturesThroughPortal())
    hide();
  else
    showMinimized();
  Block(1000);
}

QString TFrmMain::NextAutoFileName() {
  const QString folder = NormalizeFolderPath(AbsoluteFolderText(EdtRECPath->text()).trimmed());
  if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
    MessageBoxText(QStringLiteral("请输入一个合法路径名"));
    EdtRECPath->setFocus();
    return QString();
  }
  const long long max = HighestRecordingNumber(ListFolderFiles(folder, QStringLiteral("avi")));
  FRecName = QStringLiteral("%1.%2").arg(max + 1).arg(QStringLiteral("avi"));
  return folder + FRecName;
}

bool TFrmMain::PrepareRecordingFile() {
  FRecPath = ResolveRecordingFolder();
  if (FRecPath.isEmpty()) return false;
  if (BtnAutoSave->Tag == 1) {
    FRecFile = NextAutoFileName();
    return !FRecFile.isEmpty();
  }
  if (EdtREC->text().trimmed().isEmpty()) {
    MessageBoxText(QStringLiteral("请输入要屏幕录像名称。"));
    EdtREC->setFocus();
    return false;
  }
  FRecName = QStringLiteral("%1.avi").arg(EdtREC->text());
  FRecFile = FRecPath + FRecName;
  return true;
}

TFrmMain::StartGuard::StartGuard(TFrmMain* w) : w_(w) { ++w_->startsRunning_; }

TFrmMain::StartGuard::~StartGuard() {
  // A close asked for during the start's pauses runs now that the start is
  // over: the close sequence then stops what the start began.
  if (--w_->startsRunning_ == 0 && w_->closeAfterStart_) {
    w_->closeAfterStart_ = false;
    QTimer::singleShot(0, w_, [w = w_] { w->close(); });
  }
}

QWidget* TFrmMain::FullScreenArea() {
  // A window that is never shown: its rectangle is the screen's, so the
  // recorder records the whole screen while the main window stays hidden.
  if (!FullScreenArea_) {
    FullScreenArea_ = new QWidget(this, Qt::Window);
    FullScreenArea_->setObjectName("FullScreenArea");
  }
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s) FullScreenArea_->setGeometry(s->geometry());
  return FullScreenArea_;
}

bool TFrmMain::RecordingUnderWay() const {
  if (startsRunning_ > 0) return true;
  if (FRecorder && (FRecorder->Recording || (FRecorder->RecordThread && !FRecorder->RecordThread->Finished())))
    return true;
  return SoundHostForm &&
         (SoundHostForm->ScrCamera()->Recording || SoundHostForm->ScrCamera()->RecordingThreadRuns() ||
          SoundHostForm->Busy());
}

void TFrmMain::BtnSartRecClick() {
  if (destroyed_) return;
  // A press that arrives while a start or a recording is under way (a quick
  // second press is delivered once the first start is over) starts nothing:
  // it would name a second file while the first one is written.
  if (RecordingUnderWay()) return;
  StartGuard guard(this);
  if (CbSound->Tag == 1)
    StartRecordingWithSound();
  else
    StartSilentFullScreen();
}

void TFrmMain::StartSilentFullScreen() {
  try {
    if (!RegisterStopHotkey()) {
      ShowHotkeySettings(true);
      return;
    }
    SoundRecording = false;
    FCancelSplit = true;
    ClosePlayer();
    Block(200);
    // A close asked for meanwhile ends the start here: nothing is recorded.
    if (destroyed_ || closeAfterStart_ || !PrepareRecordingFile()) return;
    FRecorder->ShowFrameWindow = true;
    FRecorder->FollowArea = true;
    try {
      MinimizeForRecording();
      if (destroyed_ || closeAfterStart_) return;
      FRecorder->ShowFrameWindow = true;
      FRecorder->FollowArea = true;
      // Hidden before the first frame: the recording never shows this window.
      hide();
      FSilentRecording = FRecorder->StartRecording(FullScreenArea(), FRecFile);
      if (!FSilentRecording) {
        // Refused (another recording holds the engine): nothing is hidden for it.
        showNormal();
        return;
      }
    } catch (...) {
    }
    hide();
  } catch (...) {
  }
}

void TFrmMain::ButtonStopRECClick() {
  WebBrowser1->show();
  PnlScreen->hide();
  const bool silentRan = FRecorder && FRecorder->Recording;
  if (FRecorder) FRecorder->StopRecording();
  if (silentRan) WatchSilentSave(FRecFile);
  // A recording with sound stops here as well, as its stop key would stop it.
  if (SoundRecording && SoundHostForm && SoundHostForm->ScrCamera()->Recording)
    SoundHostForm->ScrCamera()->StopRecording();
  FManualName = EdtREC->text();
  FRecPath = NormalizeFolderPath(AbsoluteFolderText(EdtRECPath->text()).trimmed());
  RefreshRecordingList();
  ShowRecordingStatus();
  ShowSidePanels();
}

void TFrmMain::ShowRecordingStatus() {
  // A file still being finished is named once its thread says what became of it.
  if (FRecorder && FRecorder->RecordThread && !FRecorder->RecordThread->Finished()) {
    SetStatus(QStringLiteral("正在保存录像文件……"));
    return;
  }
  // The camera names its file when it has saved it.
  if (SoundRecording && SoundHostForm &&
      (SoundHostForm->ScrCamera()->RecordingThreadRuns() || SoundHostForm->Busy()))
    return;
  QString file;
  QString text;
  if (BtnAutoSave->Tag == 1) {
    QString number = FRecName;
    if (number.endsWith(QStringLiteral(".avi"))) number.chop(4);
    file = QStringLiteral("%1%2.avi").arg(FRecPath, number);
    text = QStringLiteral("自动生成录像文件:%1").arg(file);
  } else {
    file = QStringLiteral("%1%2.avi").arg(FRecPath, FManualName);
    text = QStringLiteral("生成录像文件:%1").arg(file);
  }
  // Only a file that is there is named as made.
  SetStatus(QFileInfo(file).isFile() ? text : QString());
}

void TFrmMain::SilentRecordingDone() {
  if (destroyed_ || !FRecorder) return;
  const TRecordOutcome outcome = FRecorder->LastOutcome;
  const QString file = FRecorder->LastFile;
  // A recording that ended by itself (its file failed) brings the window back
  // at once: nobody would press the stop key for a recording that has ended.
  if (outcome != TRecordOutcome::Saved && FSilentRecording) StopRecordingAndRestore();
  FSilentRecording = false;
  RefreshRecordingList();
  switch (outcome) {
    case TRecordOutcome::Saved:
    case TRecordOutcome::None:
      ShowRecordingStatus();
      break;
    case TRecordOutcome::Cut:
      ShowRecordingStatus();
      MessageBoxText(QStringLiteral("录像文件写入出错，出错之前录下的画面已保存在%1。").arg(file));
      break;
    case TRecordOutcome::Unfinished:
      SetStatus(QStringLiteral("录像文件未能写完：%1").arg(file));
      MessageBoxText(QStringLiteral("录像文件未能写完（磁盘已满？）。已录下的画面保留在%1，"
                                    "下次启动本程序时（磁盘有空余空间时）会修复该文件。")
                         .arg(file));
      break;
    case TRecordOutcome::NotCreated:
      SetStatus(QStringLiteral("未能创建录像文件%1").arg(file));
      break;
  }
  AddCaptureNoticeToStatus();
}

void TFrmMain::AddCaptureNoticeToStatus() {
  const QString notice = QString::fromStdString(plat::TakeCaptureNotice());
  if (notice.isEmpty()) return;
  const QString text = LblHint->text();
  SetStatus(text.isEmpty() ? notice : text + QStringLiteral("  ") + notice);
  LblHint->setToolTip(notice);
}

void TFrmMain::StopRecordingAndRestore() {
  try {
    FSilentRecording = false;
    // The area recording's tool window goes with every stop, the stop key's too.
    if (FrmTool) FrmTool->hide();
    UnregisterStopHotkey();
    ButtonStopRECClick();
    setWindowState(Qt::WindowNoState);
    showNormal();
    // Mapped again after the recording, the window gets the normal bounds,
    // frame included (left to the toolkit, the bounds would be the client's).
    boundsRetries_ = 0;
    normalBoundsFramed_ = false;
    ApplyNormalBounds();
    raise();
    activateWindow();
    SetPlaybackView(false);
  } catch (...) {
  }
}

void TFrmMain::StopFromToolWindow() {
  FStopping = true;
  try {
    StopRecordingAndRestore();
  } catch (...) {
  }
  FStopping = false;
}

void TFrmMain::WMHotKey(int id) {
  if (FStopping) return;
  if (id == 1)
    StopRecordingAndRestore();
  else
    MessageBoxText(QStringLiteral("Unknown HotKey!"));
}

}  // namespace quillo

namespace quillo {

void TFrmMain::ShowHotkeySettings(bool conflict) {
  if (!FrmHotkeySet) FrmHotkeySet = new TFrmHotkeySet(this);
  FrmHotkeySet->LnlHint1->setVisible(conflict);
  FrmHotkeySet->exec();
}

}  // namespace quillo
