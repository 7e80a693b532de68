// The video/sound settings dialog: loading from the camera, storing into it
// and the handlers of the controls.
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <stdexcept>

#include "camera/frm_option.h"
#include "camera/screen_camera.h"

namespace quillo {

namespace {

// An index outside the list, such as -1 for no choice, leaves the combo with nothing selected.
void Refill(QComboBox* combo, const QStringList& items, int selected) {
  combo->clear();
  combo->addItems(items);
  combo->setCurrentIndex(selected >= 0 && selected < items.size() ? selected : -1);
}

}  // namespace

// Centres the dialog on `over`. When that is null, hidden or minimised, the dialog's parent takes
// its place, then the parent of that, and at last the primary screen.
void TfrmOption::Execute(QWidget* over) {
  if (!over || !over->isVisible() || over->isMinimized()) over = parentWidget();
  if (over && (!over->isVisible() || over->isMinimized())) over = over->parentWidget();
  QRect area;
  if (over && over->isVisible() && !over->isMinimized())
    area = over->frameGeometry();
  else if (QScreen* s = QGuiApplication::primaryScreen())
    area = s->availableGeometry();
  // With a 1920 by 1080 area at (0, 0) the centre is (959, 539), so a 400 by 300 dialog moves to
  // (759, 389).
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
  exec();
}

void TfrmOption::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example when a minimised dialog is
  // restored; reloading then would discard edits not yet stored.
  if (!e->spontaneous()) {
    try {
      LoadFromCamera();
    } catch (...) {
    }
  }
}

void TfrmOption::LoadFromCamera() {
  TScreenCamera& c = *camera_;
  Refill(VideoCompressor, c.GetVideoCompressorNames(), c.SelectedCompressor);
  Refill(AudioFormat, c.GetAudioFormatNames(), c.AudioFormatIndex);
  Refill(AudioInput, c.GetAudioInputInfo(), c.AudioInputIndex());
  // Runs after the inputs are filled in, because it reads the count of AudioInput.
  UpdateVolumeFromInput();
  TrackBarRecord->setValue(c.Record_MSPF());
  TrackBarPlayback->setValue(c.PlayBack_FPS());
  EditKeyFrames->setText(QString::asprintf("%d", c.KeyFramesEvery.load()));
  // The slider counts in thousands, by integer division: a camera quality of 7500 shows as 7.
  VideoQuality->setValue(c.CompressionQuality() / 1000);
  UpdateCompressorButtons();
}

void TfrmOption::UpdateVolumeFromInput() {
  const TScreenCamera& c = *camera_;
  // With no input listed at all (no sound server), there is no volume to set,
  // whatever an earlier listing left behind.
  if (c.AudioInputVolumeAvailable() && AudioInput->count() > 0) {
    if (AudioRecord->isChecked()) {
      AudioVolume->setEnabled(true);
      LabelVolume->setEnabled(true);
    }
    AudioVolume->setValue(c.AudioInputVolume());
  } else {
    AudioVolume->setValue(0);
    AudioVolume->setEnabled(false);
    LabelVolume->setEnabled(false);
  }
}

void TfrmOption::UpdateCompressorButtons() {
  const int index = VideoCompressor->currentIndex();
  const auto [hasAbout, hasConfig] = camera_->QueryCompressorDialogs(index);
  AboutB->setEnabled(hasAbout);
  ConfigB->setEnabled(hasConfig);
  const bool selected = index >= 0;
  VideoQuality->setEnabled(selected);
  Label1->setEnabled(selected);
  LabelQuality->setEnabled(selected);
}

// Also writes the volume to the camera, so it is passed on with each slider change instead of
// waiting for BtnRECSoundSetClick.
void TfrmOption::UpdateLabelsAndVolume() {
  labelmspFrecord->setText(QString::asprintf("%d 毫秒", TrackBarRecord->value()));
  labelFPSPlayback->setText(QString::asprintf("%d fps", TrackBarPlayback->value()));
  LabelQuality->setText(QString::number(VideoQuality->value()));
  LabelVolume->setText(QString::number(AudioVolume->value()));
  camera_->SetAudioInputVolume(AudioInput->currentIndex(), AudioVolume->value());
}

void TfrmOption::VideoCompressorClick() { UpdateCompressorButtons(); }
void TfrmOption::VideoQualityChange() { UpdateLabelsAndVolume(); }
void TfrmOption::AudioVolumeChange() { UpdateLabelsAndVolume(); }

// A position set here runs the other track bar's handler only when it really
// changes (the slider signals real changes alone).
void TfrmOption::TrackBarRecordChange() {
  // Frame time and rate are reciprocal in whole numbers, so the two handlers run each other until
  // the values agree. Where the ranges allow it, 60 ms gives 16 fps, whose handler moves the
  // record bar to 62 ms; 1000 / 62 is 16 again, nothing changes and the chain ends. Neither bar
  // may stand at 0, which would divide by zero.
  if (AutoMode->isChecked()) TrackBarPlayback->setValue(1000 / TrackBarRecord->value());
  UpdateLabelsAndVolume();
}

void TfrmOption::TrackBarPlaybackChange() {
  if (AutoMode->isChecked()) TrackBarRecord->setValue(1000 / TrackBarPlayback->value());
  UpdateLabelsAndVolume();
}

void TfrmOption::AutoModeClick() {
  // Switching the link on lets the playback rate lead; switching it off leaves both bars alone.
  if (AutoMode->isChecked()) TrackBarRecord->setValue(1000 / TrackBarPlayback->value());
}

void TfrmOption::AudioInputClick() {
  try {
    const int index = AudioInput->currentIndex();
    camera_->SelectAudioInput(index);
    // The selection, volume and volume control of the input now selected.
    const QStringList names = camera_->GetAudioInputInfo();
    // If the list has shrunk so that `index` no longer fits, Refill leaves no input selected.
    if (names.size() != AudioInput->count()) Refill(AudioInput, names, index);
    UpdateVolumeFromInput();
  } catch (...) {
  }
}

void TfrmOption::AudioRecordClick() {
  const bool on = AudioRecord->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{Label9, AudioFormat, Label11, AudioInput, Label10})
    w->setEnabled(on);
  if (on) {
    // Ticking the box is not enough to enable the volume: the input must also have one to set.
    UpdateVolumeFromInput();
  } else {
    AudioVolume->setEnabled(false);
    LabelVolume->setEnabled(false);
  }
}

void TfrmOption::AboutBClick() { camera_->ShowCompressorAbout(VideoCompressor->currentIndex(), this); }

void TfrmOption::ConfigBClick() {
  camera_->ShowCompressorConfig(VideoCompressor->currentIndex(), this);
}

void TfrmOption::BtnRECSoundSetClick() {
  try {
    TScreenCamera& c = *camera_;
    UpdateLabelsAndVolume();
    c.SelectedCompressor = VideoCompressor->currentIndex();
    c.SetCompressionQuality(VideoQuality->value() * 1000);  // 0 is refused there
    bool ok = false;
    QString keyFrames = EditKeyFrames->text();
    while (!keyFrames.isEmpty() && keyFrames.front().isSpace()) keyFrames.remove(0, 1);
    const int keys = keyFrames.toInt(&ok, 10);
    // An empty text or one like 12x ends here. Volume, compressor and quality have been passed on
    // by now, while the key frames and the settings below are not stored.
    if (!ok) throw std::invalid_argument("key frames");
    c.KeyFramesEvery = keys;
    c.SetRecord_MSPF(TrackBarRecord->value());
    c.SetPlayBack_FPS(TrackBarPlayback->value());
    c.UseAudioRecord = AudioRecord->isChecked();
    c.AudioFormatIndex = AudioFormat->currentIndex();
    accept();
  } catch (...) {
    // What was stored stays stored, and the dialog stays open.
  }
}

void TfrmOption::BtnCloseClick() { reject(); }

}  // namespace quillo
