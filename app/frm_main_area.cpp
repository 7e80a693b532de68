// Main window: area recording and the recording parameters command.
#include "app/capture_choice.h"
#include "app/frm_area_select.h"
#include "app/frm_main.h"
#include "app/frm_tool.h"
#include "app/shared_state.h"
#include "camera_host/frm_main_with_sound.h"
#include "camera/screen_camera.h"
#include "recorder/option_dlg.h"
#include "recorder/screen_cam_ns.h"

namespace quillo {

void TFrmMain::BtnAreaDidoreDIVClick() {
  try {
    hide();
    if (!FrmAreaSelect) {
      FrmAreaSelect = new TFrmAreaSelect(this);
      FrmAreaSelect->OnConfirm = [this] { StartAreaRecording(); };
      FrmAreaSelect->OnClosed = [this] { show(); };
    }
    FrmAreaSelect->show();
    FrmAreaSelect->raise();
  } catch (...) {
    show();
  }
}

void TFrmMain::StartAreaRecording() {
  if (destroyed_) return;
  if (RecordingUnderWay()) return;
  StartGuard guard(this);
  try {
    if (CbSound->Tag == 1) {
      StartAreaRecordingWithSound();
      return;
    }
    FCancelSplit = true;
    ClosePlayer();
    Block(200);
    // A close asked for meanwhile ends the start here: nothing is recorded.
    if (destroyed_ || closeAfterStart_) return;
    // A folder or name problem leaves nothing hidden: the main window comes back.
    if (!PrepareRecordingFile()) {
      show();
      return;
    }
    FRecorder->ShowFrameWindow = true;
    FRecorder->FollowArea = true;
    try {
      MinimizeForRecording();
      if (destroyed_ || closeAfterStart_) return;
      setWindowState(Qt::WindowNoState);
      FRecorder->ShowFrameWindow = true;
      FRecorder->FollowArea = true;
      FSilentRecording = FRecorder->StartRecording(FrmAreaSelect, FRecFile);
    } catch (...) {
    }
    if (!RegisterStopHotkey()) ShowHotkeySettings(true);
    hide();
    ShowToolWindow();
  } catch (...) {
  }
}

void TFrmMain::StartAreaRecordingWithSound() {
  // Recorded as the full screen is with sound, through the camera, with a
  // fixed region of the area's rectangle.
  const QRect area = FrmAreaSelect->AreaInXPixels();
  FCancelSplit = true;
  MinimizeForRecording();
  if (destroyed_ || closeAfterStart_) return;
  SoundRecording = true;
  StartSoundRecording(area);
  if (SoundHostForm && (SoundHostForm->ScrCamera()->Recording || SoundHostForm->ScrCamera()->RecordingThreadRuns()))
    ShowToolWindow();
}

void TFrmMain::ShowToolWindow() {
  try {
    if (!FrmTool) {
      FrmTool = new TFrmTool(this);
      // Through the portal (a Wayland desktop) the compositor would place
      // the window itself (sway puts it into the middle of the screen, often
      // into the recorded area): there the program places it, unframed.
      if (CapturesThroughPortal()) FrmTool->setWindowFlag(Qt::X11BypassWindowManagerHint);
      FrmTool->OnStop = [this] { StopFromToolWindow(); };
    }
    // Placed, then shown: move() places the frame's top-left, and the window
    // manager frames the window there. Before the first showing the tool
    // window's frame is unknown; the area window has the same frame, so it
    // gives the tool window's outer width.
    const QRect area = FrmAreaSelect->frameGeometry();
    const bool framed = FrmTool->frameGeometry().size() != FrmTool->size();
    const int frameWidth = framed ? FrmTool->frameGeometry().width() - FrmTool->width()
                                  : area.width() - FrmAreaSelect->width();
    FrmTool->move(ToolWindowPosition(area, FrmTool->width() + frameWidth, FRecorder->DisplayWidth));
    FrmTool->show();
    FrmTool->raise();
  } catch (...) {
  }
}

void TFrmMain::BtnRectSetClick() {
  try {
    if (CbSound->Tag == 1) {
      ShowSoundSettings();
      return;
    }
    FRecorder->EnumerateCompressors();
    if (!OptionDlg) OptionDlg = new TOptionDlg(FRecorder.get(), this);
    if (OptionDlg->Execute()) FRecorderSettingsKept = true;
  } catch (...) {
  }
}

}  // namespace quillo
