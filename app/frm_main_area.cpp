// Main window: area recording and the recording parameters command.
#include "app/frm_area_select.h"
#include "app/frm_main.h"
#include "app/frm_tool.h"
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
  try {
    FCancelSplit = true;
    ClosePlayer();
    Block(200);
    // A folder or name problem leaves nothing hidden: the main window comes back.
    if (!PrepareRecordingFile()) {
      show();
      return;
    }
    FRecorder->ShowFrameWindow = true;
    FRecorder->FollowArea = true;
    try {
      MinimizeForRecording();
      setWindowState(Qt::WindowNoState);
      FRecorder->ShowFrameWindow = true;
      FRecorder->FollowArea = true;
      FRecorder->StartRecording(FrmAreaSelect, FRecFile);
    } catch (...) {
    }
    if (!RegisterStopHotkey()) ShowHotkeySettings(true);
    hide();
    if (!FrmTool) {
      FrmTool = new TFrmTool(this);
      FrmTool->OnStop = [this] { StopFromToolWindow(); };
    }
    // Shown first: its outer size, and where a move puts the frame, are known
    // only once the window manager has framed it.
    FrmTool->show();
    FrmTool->raise();
    Block(150);
    const QRect area = FrmAreaSelect->frameGeometry();
    FrmTool->move(ToolWindowPosition(area, FrmTool->frameGeometry().width(), FRecorder->DisplayWidth));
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
    OptionDlg->Execute();
  } catch (...) {
  }
}

}  // namespace quillo
