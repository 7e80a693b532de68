// Main window: recording the full screen with sound through the screen camera
// of the hidden host window, its settings dialog, and the way back to the
// main window when the camera has finished (or failed).
#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <memory>

#include "app/folder_path.h"
#include "app/frm_main.h"
#include "app/media_settings.h"
#include "app/frm_tool.h"
#include "app/shared_state.h"
#include "app/stop_hotkey.h"
#include "camera_host/frm_main_with_sound.h"
#include "camera_host/frm_option.h"
#include "camera/screen_camera.h"

namespace quillo {

void TFrmMain::WireSoundHost(TFrmMainWithSound* host) {
  host->ScrCamera()->RefreshRecordingList = [this] { RefreshRecordingList(); };
  host->OnRecordingStopped = [this] { RestoreAfterSoundRecording(); };
  host->OnErrorShown = [this] { RestoreAfterSoundRecording(); };
  host->OnSaved = [this](const QString& file) { SoundRecordingSaved(file); };
  host->OnSaveReport = [this](int percent, const QString& status) {
    // The temporary files' deletion after a save keeps the saved file's name
    // on the status line.
    if (percent < 100 && !status.isEmpty() && !FSoundSaved)
      SetStatus(QStringLiteral("%1 %2%").arg(status).arg(percent));
  };
}

void TFrmMain::StartRecordingWithSound() {
  try {
    // A second press while the camera still records or saves starts nothing.
    if (SoundHostForm && (SoundHostForm->ScrCamera()->RecordingThreadRuns() || SoundHostForm->Busy()))
      return;
    MinimizeForRecording();
    SoundRecording = true;
    StartSoundRecording();
  } catch (...) {
    RestoreAfterSoundRecording();
  }
}

void TFrmMain::StartSoundRecording(const QRect& area) {
  FSoundSaved = false;
  ClosePlayer();
  SoundRecording = true;
  TFrmMainWithSound* host = SoundHost();
  host->EnsureSoundSettings();
  // The configured stop key stops this recording too (Esc keeps doing so).
  const StopHotkey stop = BuildStopHotkey(HotkeyModifier1.trimmed(), HotkeyModifier2.trimmed(), HotkeyKey);
  host->ScrCamera()->SetConfiguredStopKey(stop.modifiers, stop.virtualKey, stop.name);
  LoadStoredCameraSettings();
  FCameraSettingsKept = true;
  if (!PrepareTargetFile()) {
    // Back where the user can fix the name or the folder.
    RestoreAfterSoundRecording();
    MessageBoxText(QStringLiteral("请输入合法文件路径"));
    return;
  }
  host->EdtRECPath->setText(FRecFile);
  if (area.isValid()) {
    // A fixed region of the area's outer rectangle, in screen pixels.
    host->Edit1->setText(QString::number(area.top()));
    host->Edit2->setText(QString::number(area.left()));
    host->Edit3->setText(QString::number(area.width()));
    host->Edit4->setText(QString::number(area.height()));
    host->SetRegSelectIndex(3);
  } else {
    host->SetRegSelectIndex(4);
  }
  host->RegSelectClick();
  host->RecButClick();
  // A start the camera refused at once (no event follows it) must not leave
  // the main window minimised with nothing recording.
  if (SoundHostForm && !SoundHostForm->ScrCamera()->Recording &&
      !SoundHostForm->ScrCamera()->RegionSelectionPending)
    RestoreAfterSoundRecording();
}

bool TFrmMain::PrepareTargetFile() {
  FRecPath = ResolveRecordingFolder();
  if (FRecPath.isEmpty()) return false;
  if (BtnAutoSave->Tag == 1) {
    FRecFile = NextAutoFileName();
    return !FRecFile.isEmpty();
  }
  const QString name = EdtREC->text().trimmed();
  if (name.isEmpty()) {
    EdtREC->setFocus();
    return false;
  }
  // The folder just resolved (a bare name is taken inside the program's
  // folder), not the edit's raw text.
  FRecName = name + QStringLiteral(".avi");
  FRecFile = FRecPath + FRecName;
  return true;
}

void TFrmMain::ShowSoundSettings() {
  // The dialog loads from and stores into the host's camera, which must exist first.
  TFrmMainWithSound* host = SoundHost();
  if (!FCameraSettingsLoaded && SettingsFile && HasCameraSettings(*SettingsFile)) {
    // The stored settings replace the defaults, which come first.
    host->EnsureSoundSettings();
    LoadStoredCameraSettings();
  }
  host->FrmOption()->Execute(this);
  if (host->FrmOption()->result() == QDialog::Accepted) FCameraSettingsKept = true;
}

void TFrmMain::LoadStoredCameraSettings() {
  if (FCameraSettingsLoaded || !SettingsFile || !SoundHostForm) return;
  FCameraSettingsLoaded = true;
  if (!HasCameraSettings(*SettingsFile)) return;
  LoadCameraSettings(*SettingsFile, *SoundHostForm->ScrCamera());
  FCameraSettingsKept = true;
}

void TFrmMain::RestoreAfterSoundRecording() {
  if (destroyed_) return;
  if (FrmTool) FrmTool->hide();
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void TFrmMain::SoundRecordingSaved(const QString& file) {
  FSoundSaved = true;
  NotifyIfAway(file);
  RestoreAfterSoundRecording();
  RefreshRecordingList();
  const QString name = QFileInfo(file).fileName();
  const QList<QListWidgetItem*> found = LbVideoList->findItems(name, Qt::MatchExactly);
  if (!found.isEmpty()) LbVideoList->setCurrentItem(found.first());
  SetStatus((BtnAutoSave->Tag == 1 ? QStringLiteral("自动生成录像文件:%1")
                                   : QStringLiteral("生成录像文件:%1"))
                .arg(file));
  AddCaptureNoticeToStatus();
  ShowSidePanels();
}

bool TFrmMain::DeferCloseForSoundRecording() {
  if (!SoundHostForm) return false;
  TScreenCamera* camera = SoundHostForm->ScrCamera();
  if (!camera->Recording && !camera->RecordingThreadRuns() && !SoundHostForm->Busy()) return false;
  // A recording that runs is stopped as the stop key would: it is saved, not
  // thrown away. The program ends once the save is over (or cancelled).
  if (camera->Recording) camera->StopRecording();
  SetStatus(QStringLiteral("正在保存录像，保存结束后程序将退出。"));
  if (!FSoundCloseTimer) {
    FSoundCloseTimer = new QTimer(this);
    FSoundCloseTimer->setInterval(200);
    connect(FSoundCloseTimer, &QTimer::timeout, this, [this] {
      if (SoundHostForm && (SoundHostForm->ScrCamera()->RecordingThreadRuns() || SoundHostForm->Busy()))
        return;
      FSoundCloseTimer->stop();
      close();
    });
  }
  FSoundCloseTimer->start();
  return true;
}

void TFrmMain::ShutDownSoundHost() {
  if (!SoundHostForm) return;
  TFrmMainWithSound* host = SoundHostForm;
  // What the camera still reports while it finishes reaches the host alone.
  host->OnRecordingStopped = nullptr;
  host->OnErrorShown = nullptr;
  host->OnSaved = nullptr;
  host->OnSaveReport = nullptr;
  host->ScrCamera()->RefreshRecordingList = nullptr;
  // Destroyed now, while this window is whole, rather than among its children.
  std::unique_ptr<TFrmMainWithSound> owned(host);
  owned.reset();
}

bool TFrmMain::CameraRecording() const {
  return SoundHostForm && SoundHostForm->ScrCamera() && SoundHostForm->ScrCamera()->Recording;
}

}  // namespace quillo
