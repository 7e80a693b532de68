// The screen camera's video/sound settings dialog ("视频/声音设置"): the
// compressor and its quality, whether to record sound, the sound format, the
// sound input and its recording volume, and, in a group that is never shown,
// the frame timing (delay per frame, playback rate, key frames, auto mode).
//
// It always works on the camera of the one host window: LoadFromCamera reads
// the camera's lists and values into the controls, BtnRECSoundSetClick
// stores them back. The volume is the one exception: it is set on the input
// at once, as the track bar moves. One dialog lives for the whole run; the
// camera outlives it (both belong to the host window). UI thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class QPushButton;

namespace quillo {

class TScreenCamera;

class TfrmOption : public QDialog {
  Q_OBJECT
 public:
  // `owner` decides where the dialog appears (centred on it) and its Qt
  // lifetime; the camera must outlive the dialog.
  TfrmOption(TScreenCamera* camera, QWidget* owner);

  // Loads and shows the dialog modally, centred on `over` (or its owner).
  void Execute(QWidget* over = nullptr);

  void LoadFromCamera();
  void UpdateCompressorButtons();
  void UpdateLabelsAndVolume();
  // Applies the volume controls' state from the selected input: enabled and
  // set from its volume when it has a volume control (and sound is
  // recorded), else 0 and disabled.
  void UpdateVolumeFromInput();

  // Handlers.
  void VideoCompressorClick();
  void VideoQualityChange();
  void AudioVolumeChange();
  void TrackBarRecordChange();
  void TrackBarPlaybackChange();
  void AutoModeClick();
  void AudioInputClick();
  void AudioRecordClick();
  void AboutBClick();
  void ConfigBClick();
  void BtnRECSoundSetClick();
  void BtnCloseClick();

  QGroupBox* Compressor = nullptr;
  QLabel* Label8 = nullptr;
  QComboBox* VideoCompressor = nullptr;
  QLabel* Label1 = nullptr;
  QSlider* VideoQuality = nullptr;
  QLabel* LabelQuality = nullptr;
  QCheckBox* AudioRecord = nullptr;
  QLabel* Label9 = nullptr;
  QComboBox* AudioFormat = nullptr;
  QLabel* Label11 = nullptr;
  QComboBox* AudioInput = nullptr;
  QLabel* Label10 = nullptr;
  QSlider* AudioVolume = nullptr;
  QLabel* LabelVolume = nullptr;
  QPushButton* AboutB = nullptr;
  QPushButton* ConfigB = nullptr;
  QToolButton* BtnConfirm = nullptr;
  QToolButton* BtnClose = nullptr;

  // The hidden group "Video frame parameters :".
  QGroupBox* GroupBoxFrames = nullptr;
  QSlider* TrackBarRecord = nullptr;
  QLabel* labelmspFrecord = nullptr;
  QSlider* TrackBarPlayback = nullptr;
  QLabel* labelFPSPlayback = nullptr;
  QLineEdit* EditKeyFrames = nullptr;
  QCheckBox* AutoMode = nullptr;

 private:
  void BuildCompressorGroup();
  void BuildFramesGroup();
  void ConnectHandlers();

  TScreenCamera* camera_;

 protected:
  // Showing the dialog loads it from the camera.
  void showEvent(QShowEvent* e) override;
};

}  // namespace quillo
