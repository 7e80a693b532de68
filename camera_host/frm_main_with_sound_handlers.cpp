// Host window of the screen camera: the handlers of its controls, which
// store the controls' values on the camera.
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <stdexcept>

#include "camera_host/frm_main_with_sound.h"
#include "camera_host/frm_option.h"
#include "camera/screen_camera.h"
#include "camera_host/up_down.h"

namespace quillo {

namespace {

// The text of an edit as a whole number, as the host reads its edits: leading
// blanks are allowed, anything else that is not a number raises.
int IntOf(const QLineEdit* edit) {
  // Empty text, or a number too large for an int, raises as well. The callers run inside a try
  // block that swallows it, so a bad edit ends that handler early and shows nothing.
  QString t = edit->text();
  while (!t.isEmpty() && t.front().isSpace()) t.remove(0, 1);
  bool ok = false;
  const int v = t.toInt(&ok, 10);
  if (!ok) throw std::invalid_argument("not a number");
  return v;
}

// Equal text is left alone, because setText would drop the selection, the cursor position and the
// undo history.
void SetTextIfChanged(QLineEdit* edit, const QString& text) {
  if (edit->text() != text) edit->setText(text);
}

// Indexed by the row of ComboBox3, so the order here has to follow its items: row 2 stores
// pf24bit.
constexpr TPixelFormat kColorModes[] = {effects::pf8bit, effects::pf16bit, effects::pf24bit,
                                        effects::pf32bit};

// A combo box with nothing selected gives -1, which leaves the camera's colors as they were. The
// bound 4 is the length of kColorModes and has to change with it.
void StoreColors(TScreenCamera& c, int item) {
  if (item >= 0 && item < 4) c.SetColors(kColorModes[item]);
}

// The row number itself is cast to the priority, so the rows of ComboBox1 have to stand in the
// order of the enum. A row outside the range changes nothing.
void StorePriority(TScreenCamera& c, int item) {
  if (item >= tpIdle && item <= tpTimeCritical) c.SetVideoPriority(static_cast<TThreadPriority>(item));
}

}  // namespace

void TFrmMainWithSound::ConnectHandlers() {
  connect(RecBut, &QPushButton::clicked, this, [this] { RecButClick(); });
  connect(PauseBut, &QPushButton::clicked, this, [this] { PauseButClick(); });
  connect(StopBut, &QPushButton::clicked, this, [this] { StopButClick(); });
  connect(AudVidOptBut, &QPushButton::clicked, this, [this] { AudVidOptButClick(); });
  connect(FilterEffectsBut, &QPushButton::clicked, this, [this] { FilterEffectsButClick(); });
  connect(ExitBut, &QPushButton::clicked, this, [this] { ExitButClick(); });
  connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BCancel, &QPushButton::clicked, this, [this] { BCancelClick(); });
  // idClicked answers to clicks, not to a selection made by the program. Code that selects an item
  // has to call RegSelectClick itself for the camera to learn of it.
  connect(RegSelectItems, &QButtonGroup::idClicked, this, [this] { RegSelectClick(); });
  // textChanged also fires when the program sets a text, so ShowPreview, FormShow and the
  // handlers' own corrections all come back through these handlers.
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(Edit2, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
  connect(Edit3, &QLineEdit::textChanged, this, [this] { Edit3Change(); });
  connect(Edit4, &QLineEdit::textChanged, this, [this] { Edit4Change(); });
  connect(Edit5, &QLineEdit::textChanged, this, [this] { Edit5Change(); });
  connect(Edit6, &QLineEdit::textChanged, this, [this] { Edit6Change(); });
  connect(Edit7, &QLineEdit::textChanged, this, [this] { Edit7Change(); });
  connect(Edit9, &QLineEdit::textChanged, this, [this] { Edit9Change(); });
  // A check box's handler runs whenever its state changes, as the user's
  // click and a setting by the program both do.
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
  connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(); });
  connect(CheckBox4, &QCheckBox::toggled, this, [this] { CheckBox4Click(); });
  connect(CheckBox5, &QCheckBox::toggled, this, [this] { CheckBox5Click(); });
  connect(CheckBox6, &QCheckBox::toggled, this, [this] { CheckBox6Click(); });
  connect(CheckBox7, &QCheckBox::toggled, this, [this] { CheckBox7Click(); });
  // ShowPreview sets this box to what the camera reports, so a preview that the camera ends itself
  // runs CheckBox8Click too.
  connect(CheckBox8, &QCheckBox::toggled, this, [this] { CheckBox8Click(); });
  connect(CheckBox9, &QCheckBox::toggled, this, [this] { CheckBox9Click(); });
  connect(CheckBox10, &QCheckBox::toggled, this, [this] { CheckBox10Click(); });
  // activated fires for the user's choice alone; filling the list or setting the current row from
  // code stores nothing on the camera.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
  connect(ComboBox4, &QComboBox::activated, this, [this] { ComboBox4Change(); });
}

// ---- Applying the host's settings ----

void TFrmMainWithSound::ApplyRegionEditStates(int item) {
  // The arguments are top, left, width, height. Item 2 opens just the size, item 3 the position as
  // well; with the other items the four edits cannot be typed into.
  switch (item) {
    case 2:
      SetRegionEditsEnabled(false, false, true, true);
      break;
    case 3:
      SetRegionEditsEnabled(true, true, true, true);
      break;
    default:
      SetRegionEditsEnabled(false, false, false, false);
      break;
  }
  // This greys the boxes without unticking them: RegSelectClick still stores their states when
  // item 4 is selected.
  CheckBox3->setEnabled(item != 4);
  CheckBox4->setEnabled(item != 4);
}

// Applies the whole panel, not just the region. Region clicks, region edits, the preview box and
// the end of a recording come through here, so it must stand being run again at any time, also
// from within itself.
void TFrmMainWithSound::RegSelectClick() {
  TScreenCamera& c = *ScrCamera_;
  // A running recording keeps the settings it started with as far as this method goes.
  // ScrCameraStop calls it again, which then applies what was refused here.
  if (c.Recording) return;
  try {
    StorePriority(c, ComboBox1->currentIndex());
    c.SetFilterColor(ComboBox2->currentIndex());
    StoreColors(c, ComboBox3->currentIndex());
    c.RecordCursor = CheckBox1->isChecked();
    c.OvelayDrawing = CheckBox2->isChecked();
    c.DrawAreaCapture = CheckBox3->isChecked();
    c.LineRectClear = CheckBox4->isChecked();
    c.MinimizeAppOnStart = CheckBox5->isChecked();
    c.RestoreAppOnStop = CheckBox6->isChecked();
    c.RecordAllMonitors = CheckBox7->isChecked();
    c.SetPreview(CheckBox8->isChecked());
    c.EffectToOvelayDraw = CheckBox10->isChecked();
    // Raises when a timer edit holds no number; the region below is then not touched and the
    // camera keeps its former one.
    UpdateTimerCapture();

    const int item = RegSelectIndex();
    switch (item) {
      case 0:
        c.ScreenRegion = SelObject;
        break;
      case 1:
        c.ScreenRegion = FreeHand;
        break;
      case 2:
      case 3:
        c.ScreenRegion = item == 2 ? FixedMoving : FixedStable;
        // Stored one by one as they are read: with "10", "20", "x", "300" the camera has the new
        // top and left but its old width and height.
        c.ScreenTop = IntOf(Edit1);
        c.ScreenLeft = IntOf(Edit2);
        c.ScreenWidth = IntOf(Edit3);
        c.ScreenHeight = IntOf(Edit4);
        break;
      case 4:
        c.ScreenRegion = FullScreen;
        // Here the camera's values go to the edits, the reverse of items 2 and 3. A changed text
        // runs RegionEditChange, which may call this method again; that nesting ends because edits
        // that already match are not set again.
        SetTextIfChanged(Edit1, QString::number(c.ScreenTop.load()));
        SetTextIfChanged(Edit2, QString::number(c.ScreenLeft.load()));
        SetTextIfChanged(Edit3, QString::number(c.ScreenWidth.load()));
        SetTextIfChanged(Edit4, QString::number(c.ScreenHeight.load()));
        break;
      default:
        // With no item selected, the camera's region and the enabled states of the edits stay as
        // they are.
        return;
    }
    ApplyRegionEditStates(item);
    // Has to follow the filling of the edits: their handlers write ScreenTop to ScreenHeight, and
    // none of those writes may land after this call.
    if (item == 4) c.SetFullScreenRegion();
  } catch (...) {
    // A region edit that is not a number: what came before stays applied.
  }
}

void TFrmMainWithSound::UpdateTimerCapture() {
  // One byte each, as the timed stop keeps them.
  TimerCapture[0] = CheckBox9->isChecked() ? 1 : 0;
  // The cast keeps the low eight bits, so 300 would be stored as 44.
  TimerCapture[1] = static_cast<uint8_t>(IntOf(Edit5));
  TimerCapture[2] = static_cast<uint8_t>(IntOf(Edit6));
  TimerCapture[3] = static_cast<uint8_t>(IntOf(Edit7));
  // Reached once all three edits have been read. If one raises, TimerCapture may be partly new,
  // but the camera's timed stop keeps its earlier values.
  TScreenCamera& c = *ScrCamera_;
  c.TimedStop.Enabled = TimerCapture[0];
  c.TimedStop.Hours = TimerCapture[1];
  c.TimedStop.Minutes = TimerCapture[2];
  c.TimedStop.Seconds = TimerCapture[3];
}

// ---- Region edits ----

void TFrmMainWithSound::RegionEditChange(QLineEdit* edit, TUpDown* upDown,
                                         void (*store)(TScreenCamera&, int)) {
  try {
    TScreenCamera& c = *ScrCamera_;
    int left = 0, top = 0, width = 0, height = 0;
    c.GetMonitorOrigin(left, top);
    c.GetMonitorExtent(width, height);
    // Top and height share one range, left and width the other. For a monitor at 0,0 of 1920 by
    // 1080 that is 0 to 1080 and 0 to 1920. The bounds are read anew at each change, so they
    // follow the camera.
    for (TUpDown* u : {UpDownTop, UpDownHeight}) {
      u->SetMin(top);
      u->SetMax(height);
    }
    for (TUpDown* u : {UpDownLeft, UpDownWidth}) {
      u->SetMin(left);
      u->SetMax(width);
    }
    // Each correction changes the text, and the change runs this again.
    if (edit->text().isEmpty()) {
      // setText runs the nested change before it returns, and that call stores the 0; going on
      // here would do the work twice.
      edit->setText(QStringLiteral("0"));
      return;
    }
    const int value = IntOf(edit);
    // With a maximum of 1080, typing 2000 sets the text to 1080; the nested call stores 1080 and
    // this one leaves without storing 2000.
    if (value > upDown->Max()) {
      edit->setText(QString::number(upDown->Max()));
      return;
    }
    upDown->SetPosition(value);
    store(c, value);
    // While CheckBox8 is ticked, just this one value is stored. Otherwise the whole panel is
    // applied, which does nothing during a recording.
    if (!CheckBox8->isChecked()) RegSelectClick();
  } catch (...) {
  }
}

// The lambdas of these four handlers must not capture anything, since `store` is a plain function
// pointer.
void TFrmMainWithSound::Edit1Change() {
  RegionEditChange(Edit1, UpDownTop, [](TScreenCamera& c, int v) { c.ScreenTop = v; });
}
void TFrmMainWithSound::Edit2Change() {
  RegionEditChange(Edit2, UpDownLeft, [](TScreenCamera& c, int v) { c.ScreenLeft = v; });
}
void TFrmMainWithSound::Edit3Change() {
  RegionEditChange(Edit3, UpDownWidth, [](TScreenCamera& c, int v) { c.ScreenWidth = v; });
}
void TFrmMainWithSound::Edit4Change() {
  RegionEditChange(Edit4, UpDownHeight, [](TScreenCamera& c, int v) { c.ScreenHeight = v; });
}

// ---- Timer and update rate edits ----

void TFrmMainWithSound::TimerEditChange(QLineEdit* edit) {
  try {
    // The edit passed in matters for this test alone; UpdateTimerCapture reads all three edits and
    // CheckBox9 whichever one changed.
    if (edit->text().isEmpty()) {
      edit->setText(QStringLiteral("0"));
      return;
    }
    UpdateTimerCapture();
  } catch (...) {
  }
}

void TFrmMainWithSound::Edit5Change() { TimerEditChange(Edit5); }
void TFrmMainWithSound::Edit6Change() { TimerEditChange(Edit6); }
void TFrmMainWithSound::Edit7Change() { TimerEditChange(Edit7); }

void TFrmMainWithSound::Edit9Change() {
  try {
    if (Edit9->text().isEmpty()) {
      Edit9->setText(QStringLiteral("0"));
      return;
    }
    const int value = IntOf(Edit9);
    if (value > UpDown4->Max()) {
      Edit9->setText(QString::number(UpDown4->Max()));
      return;
    }
    UpDown4->SetPosition(value);
    // A corrected text has already returned above, so the camera gets no rate beyond the maximum
    // of UpDown4.
    ScrCamera_->SetUpdateRate(value);
  } catch (...) {
  }
}

// ---- Buttons ----

void TFrmMainWithSound::RecButClick() {
  try {
    // An empty path starts nothing and says nothing. The controls are not read here: the camera
    // records with what the handlers stored before, so RegSelectClick has to run first after a
    // selection made by code.
    if (!EdtRECPath->text().isEmpty()) ScrCamera_->StartRecording(EdtRECPath->text());
  } catch (...) {
  }
}

void TFrmMainWithSound::StopButClick() {
  try {
    if (ScrCamera_->Recording) ScrCamera_->StopRecording();
  } catch (...) {
  }
}

void TFrmMainWithSound::PauseButClick() {
  try {
    if (!ScrCamera_->Recording) return;
    // The button's text is not changed here; it follows the camera's pause and resume events, so
    // it is also right after the pause key.
    if (ScrCamera_->Paused)
      ScrCamera_->ResumeRecording();
    else
      ScrCamera_->PauseRecording();
  } catch (...) {
  }
}

void TFrmMainWithSound::AudVidOptButClick() {
  try {
    FrmOption()->Execute(this);
  } catch (...) {
  }
}

void TFrmMainWithSound::ExitButClick() {
  if (ScrCamera_->Recording) {
    // Makes closeEvent refuse the close below until SaveReport sets the flag back, at 100 percent
    // or on a cancel. Busy() is true for that time too.
    AllowClose = false;
    ScrCamera_->StopRecording();
  }
  close();
}

void TFrmMainWithSound::BitBtn1Click() {
  try {
    QFileDialog dialog(this, QStringLiteral("Save To File"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets this one: "clip" becomes "clip.avi".
    dialog.setDefaultSuffix(QStringLiteral("avi"));
    dialog.setNameFilters({QStringLiteral("Avi Files (*.avi)"), QStringLiteral("All Files (*.*)")});
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    const QFileInfo current(EdtRECPath->text());
    // With an empty path the dialog opens where it would by default.
    if (!EdtRECPath->text().isEmpty()) {
      dialog.setDirectory(current.absolutePath());
      dialog.selectFile(current.fileName());
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      EdtRECPath->setText(dialog.selectedFiles().first());
  } catch (...) {
  }
}

// Stops nothing by itself: the next SaveReport finds the flag, clears it and answers the camera
// with cont = false.
void TFrmMainWithSound::BCancelClick() { CancelRequested = true; }

// ---- Check boxes and combo boxes ----

void TFrmMainWithSound::CheckBox1Click() { ScrCamera_->RecordCursor = CheckBox1->isChecked(); }
// These box handlers write to the camera even while it records, when RegSelectClick would refuse.
void TFrmMainWithSound::CheckBox2Click() { ScrCamera_->OvelayDrawing = CheckBox2->isChecked(); }
void TFrmMainWithSound::CheckBox3Click() { ScrCamera_->DrawAreaCapture = CheckBox3->isChecked(); }
void TFrmMainWithSound::CheckBox4Click() { ScrCamera_->LineRectClear = CheckBox4->isChecked(); }
void TFrmMainWithSound::CheckBox5Click() {
  ScrCamera_->MinimizeAppOnStart = CheckBox5->isChecked();
}
void TFrmMainWithSound::CheckBox6Click() { ScrCamera_->RestoreAppOnStop = CheckBox6->isChecked(); }
void TFrmMainWithSound::CheckBox10Click() {
  ScrCamera_->EffectToOvelayDraw = CheckBox10->isChecked();
}

void TFrmMainWithSound::CheckBox7Click() {
  ScrCamera_->RecordAllMonitors = CheckBox7->isChecked();
  // The chosen row is kept while greyed, so unticking the box offers the same monitor again.
  ComboBox4->setEnabled(!CheckBox7->isChecked());
  Label14->setEnabled(!CheckBox7->isChecked());
}

void TFrmMainWithSound::CheckBox8Click() {
  try {
    // The region goes first, so that the preview starts with the current one. The call after it
    // still counts when RegSelectClick returned early, during a recording or at a bad edit.
    RegSelectClick();
    ScrCamera_->SetPreview(CheckBox8->isChecked());
  } catch (...) {
  }
}

void TFrmMainWithSound::CheckBox9Click() {
  try {
    // Comes before the values are read, so that an edit that raises cannot keep the controls from
    // following the box.
    EnableTimerControls();
    UpdateTimerCapture();
  } catch (...) {
  }
}

void TFrmMainWithSound::ComboBox1Change() { StorePriority(*ScrCamera_, ComboBox1->currentIndex()); }
void TFrmMainWithSound::ComboBox2Change() { ScrCamera_->SetFilterColor(ComboBox2->currentIndex()); }
void TFrmMainWithSound::ComboBox3Change() { StoreColors(*ScrCamera_, ComboBox3->currentIndex()); }
void TFrmMainWithSound::ComboBox4Change() {
  // Rows count from 0 and the camera's monitors from 1: row 0 is monitor 1. FormShow does the
  // reverse.
  ScrCamera_->SetCurrentMonitor(ComboBox4->currentIndex() + 1);
}

// ---- The window ----

void TFrmMainWithSound::FormShow() {
  try {
    // The list is rebuilt at each show, so it follows the monitors present and gets no duplicates.
    ComboBox4->clear();
    const int n = ScrCamera_->MonitorCount();
    for (int i = 1; i <= n; ++i) ComboBox4->addItem(QString::number(i));
    ComboBox4->setCurrentIndex(ScrCamera_->CurrentMonitor() - 1);
    // A show discards the region typed earlier. Texts that differ run their change handlers, so
    // the new numbers reach the camera as well as the edits.
    Edit1->setText(QStringLiteral("0"));
    Edit2->setText(QStringLiteral("0"));
    Edit3->setText(QStringLiteral("300"));
    Edit4->setText(QStringLiteral("300"));
  } catch (...) {
  }
}

void TFrmMainWithSound::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored; they must not reset the region.
  if (!e->spontaneous()) FormShow();
}

void TFrmMainWithSound::closeEvent(QCloseEvent* e) {
  if (AllowClose)
    e->accept();
  else
    e->ignore();
}

// ---- The settings dialog ----

TfrmOption* TFrmMainWithSound::FrmOption() {
  // The pointer turns null if the dialog is destroyed; the next call then makes a new one and
  // applies the defaults again.
  if (!FrmOption_) {
    FrmOption_ = new TfrmOption(ScrCamera_.get(), this);
    // Needs FrmOption_ to be set already, since it works on that dialog.
    ApplySoundDefaults();
  }
  return FrmOption_;
}

// The first recording's defaults go onto the camera as soon as the dialog
// exists, whichever way it was first asked for: the dialog then shows what
// the camera will do, and closing it without confirming keeps sound on.
void TFrmMainWithSound::ApplySoundDefaults() {
  try {
    TfrmOption* dialog = FrmOption_;
    // Loading comes first, so that the choices below are not overwritten by the camera's values.
    dialog->LoadFromCamera();
    if (dialog->VideoCompressor->count() > 0) dialog->VideoCompressor->setCurrentIndex(0);
    dialog->UpdateCompressorButtons();
    dialog->AudioRecord->setChecked(true);
    dialog->AudioRecordClick();
    // Has to be last: it hands over what the dialog holds at this moment.
    dialog->BtnRECSoundSetClick();
  } catch (...) {
  }
}

void TFrmMainWithSound::EnsureSoundSettings() {
  // Creating the dialog applies the defaults; afterwards what the user
  // confirmed in it holds.
  FrmOption();
}

}  // namespace quillo
