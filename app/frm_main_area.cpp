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
  if (destroyed_) return;
  StartGuard guard(this);
  try {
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
      FRecorder->StartRecording(FrmAreaSelect, FRecFile);
    } catch (...) {
    }
    if (!RegisterStopHotkey()) ShowHotkeySettings(true);
    hide();
    if (!FrmTool) {
      FrmTool = new TFrmTool(this);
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
    OptionDlg->Execute();
  } catch (...) {
  }
}

}  // namespace quillo
