// Host window of the screen camera: the camera's ten events. Each handler
// but the overlay runs on the UI thread while the raising thread waits.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "camera_host/frm_main_with_sound.h"
#include "camera_host/frm_save_progress.h"
#include "camera_host/host_overlay.h"
#include "camera/screen_camera.h"
#include "camera_host/up_down.h"
#include "platform/qt/message_box.h"
#include "platform/qt/sync_call.h"

namespace quillo {

namespace {
const char* const kRecordingText = "Recording... (Cancel=Esc)--(Stop=Shift+Esc)--(Pause=Pause Key)";
const char* const kPausedText = "Paused... (Press pause key to resume)";
}  // namespace

void TFrmMainWithSound::AssignCameraEvents() {
  TScreenCamera& c = *ScrCamera_;
  c.MainWindow = parentWidget();
  c.OnStart = [this](TScreenCamera*) { ScrCameraStart(); };
  c.OnStop = [this](TScreenCamera*) { ScrCameraStop(); };
  c.OnPause = [this](TScreenCamera*) { ScrCameraPause(); };
  c.OnResume = [this](TScreenCamera*) { ScrCameraResume(); };
  c.OnUpdate = [this](TScreenCamera*) { ScrCameraUpdate(); };
  c.OnError = [this](TScreenCamera*, const QString& m) { ScrCameraError(m); };
  c.OnPreview = [this](TScreenCamera*, const QImage* b, bool p, bool r) {
    ScrCameraPreview(b, p, r);
  };
  c.OnSaving = [this](TScreenCamera*, int p, const QString& s, bool& go) {
    ScrCameraSaving(p, s, go);
  };
  c.OnDeleting = [this](TScreenCamera*, int p, const QString& s, bool& go) {
    ScrCameraDeleting(p, s, go);
  };
  c.OnOverlay = [this](TScreenCamera*, QPainter& canvas, int w, int h) {
    ScrCameraOverlay(canvas, w, h);
  };
}

void TFrmMainWithSound::RunOnUi(const std::function<void()>& f) {
  plat::Synchronize([&] {
    ++eventDepth_;
    try {
      f();
    } catch (...) {
    }
    --eventDepth_;
  });
}

void TFrmMainWithSound::ScrCameraStart() {
  RunOnUi([this] {
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBox3, EdtRECPath, BitBtn1, RecBut,
                                                       AudVidOptBut, RegSelect})
      w->setEnabled(false);
    SetRegionEditsEnabled(false, false, false, false);
    StopBut->setEnabled(true);
    PauseBut->setEnabled(true);
    PauseBut->setText(QStringLiteral("Pause"));
  });
}

void TFrmMainWithSound::ScrCameraStop() {
  RunOnUi([this] {
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBox3, EdtRECPath, BitBtn1, RecBut,
                                                       AudVidOptBut, RegSelect})
      w->setEnabled(true);
    ApplyRegionEditStates(RegSelectIndex());
    StopBut->setEnabled(false);
    PauseBut->setEnabled(false);
    PauseBut->setText(QStringLiteral("Pause"));
    RegSelectClick();
    // A stop while the camera still records is a failed attempt that is
    // about to be tried again with the default compressor.
    if (!ScrCamera_->Recording && OnRecordingStopped) OnRecordingStopped();
  });
}

void TFrmMainWithSound::ScrCameraPause() {
  RunOnUi([this] { PauseBut->setText(QStringLiteral("Resume")); });
}

void TFrmMainWithSound::ScrCameraResume() {
  RunOnUi([this] { PauseBut->setText(QStringLiteral("Pause")); });
}

void TFrmMainWithSound::ScrCameraUpdate() {
  RunOnUi([this] {
    const TScreenCamera& c = *ScrCamera_;
    VideoCodecValue->setText(c.CodecName());
    ElapsedTimeValue->setText(c.ElapsedTimeText());
    // "%f" of the rates: fixed, two decimals.
    RealCapturingValue->setText(QString::asprintf("%.2f", c.RealCaptureRate.load()));
    CurrentCapturedValue->setText(QString::asprintf("%.2f", c.CurrentCaptureRate.load()));
    FramesCapturedValue->setText(QString::asprintf("%d", c.CapturedFrames.load()));
    DropedFramesValue->setText(QString::asprintf("%d", c.DroppedFrames.load()));
  });
}

void TFrmMainWithSound::ScrCameraError(const QString& message) {
  RunOnUi([this, &message] {
    // The main window may be minimised or hidden for the recording: bring it
    // back first, so that its box is seen and closing it ends nothing.
    if (OnErrorShown) OnErrorShown();
    plat::MessageBox(message, QStringLiteral("Error"), plat::MB_OK, parentWidget());
  });
}

// ---- Preview ----

bool TFrmMainWithSound::PreviewWouldChange(const QImage* frame, bool preview, bool recording) const {
  const PreviewShown& s = previewShown_;
  const TScreenCamera& c = *ScrCamera_;
  return frame || !s.valid || s.preview != preview || s.recording != recording ||
         s.paused != c.Paused.load() || s.top != c.ScreenTop.load() ||
         s.left != c.ScreenLeft.load() || s.width != c.ScreenWidth.load() ||
         s.height != c.ScreenHeight.load();
}

void TFrmMainWithSound::ScrCameraPreview(const QImage* bitmap, bool preview, bool recording) {
  if (!PreviewWouldChange(bitmap, preview, recording)) return;
  RunOnUi([&] { ShowPreview(bitmap, preview, recording); });
}

void TFrmMainWithSound::ShowPreview(const QImage* frame, bool preview, bool recording) {
  TScreenCamera& c = *ScrCamera_;
  const bool paused = c.Paused;
  QString text;
  if (!recording)
    text = preview ? QStringLiteral("Preview... (Cancel=Esc)") : QStringLiteral("Preview Off...");
  else
    text = QString::fromLatin1(paused ? kPausedText : kRecordingText);
  Label9->setText(text);
  if (frame && !frame->isNull())
    Image1->setPixmap(QPixmap::fromImage(*frame));
  else
    Image1->clear();
  PreviewShown& s = previewShown_;
  s.valid = false;
  auto show = [](QLineEdit* e, int v) {
    const QString t = QString::number(v);
    if (e->text() != t) e->setText(t);
  };
  show(Edit1, c.ScreenTop);
  show(Edit2, c.ScreenLeft);
  show(Edit3, c.ScreenWidth);
  show(Edit4, c.ScreenHeight);
  CheckBox8->setChecked(preview);
  s.preview = preview;
  s.recording = recording;
  s.paused = paused;
  s.top = c.ScreenTop.load();
  s.left = c.ScreenLeft.load();
  s.width = c.ScreenWidth.load();
  s.height = c.ScreenHeight.load();
  s.valid = true;
}

// ---- Save and delete reports ----

void TFrmMainWithSound::ScrCameraSaving(int percent, const QString& status, bool& cont) {
  RunOnUi([&] { SaveReport(percent, status, cont); });
}

void TFrmMainWithSound::ScrCameraDeleting(int percent, const QString& status, bool& cont) {
  RunOnUi([&] { SaveReport(percent, status, cont); });
}

void TFrmMainWithSound::SaveReport(int percent, const QString& status, bool& cont) {
  // Lets a click on Cancel that is waiting count for this report.
  QApplication::processEvents();
  AllowClose = false;
  // Only the reports after a recording go where the user is: the deletion
  // of the temporary video file before a recording starts must not put a
  // window into the picture.
  const bool toUser = !isVisible() && !ScrCamera_->Recording;
  if (CancelRequested) {
    CancelRequested = false;
    LStatus->setText(QStringLiteral("No Status"));
    LStatus->setEnabled(false);
    BCancel->setEnabled(false);
    Progress->setValue(0);
    AllowClose = true;
    cont = false;
    SaveProgress_->Finish();
    if (toUser && OnSaveReport) OnSaveReport(100, QString());
    return;
  }
  if (!BCancel->isEnabled()) {
    BCancel->setEnabled(true);
    LStatus->setEnabled(true);
    LStatus->setText(status);
  }
  Progress->setValue(percent);
  if (percent >= 100) {
    CancelRequested = false;
    LStatus->setText(QStringLiteral("No Status"));
    LStatus->setEnabled(false);
    BCancel->setEnabled(false);
    Progress->setValue(0);
    AllowClose = true;
  }
  cont = true;
  if (toUser) {
    SaveProgress_->Report(percent, status);
    if (OnSaveReport) OnSaveReport(percent, status);
  }
  if (percent >= 100 && status == QStringLiteral("Saving Success...") && OnSaved)
    OnSaved(ScrCamera_->TargetFile());
}

// ---- Overlay ----

void TFrmMainWithSound::ScrCameraOverlay(QPainter& canvas, int width, int height) {
  // Runs on the capturing thread: it draws on the frame alone and touches no
  // control, so the frame is not held up by a call into the UI thread.
  try {
    DrawHostOverlay(canvas, width, height, ScrCamera_->ORB_Version(), ProgramOverlayLogo());
  } catch (...) {
  }
}

}  // namespace quillo
