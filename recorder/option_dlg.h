// The silent recorder's parameters dialog: compressor, quality, capture
// period, key frame interval and playback rate of a TScreenCamNS.
//
// Execute() loads the controls from the engine, shows the dialog modally and
// writes the values back only when the user confirms. The dialog keeps a
// plain pointer to the engine, which outlives it (both belong to the main
// window); the destructor never touches the engine.
//
// Thread contract: UI thread only. Not to be opened while a recording runs
// (the recording thread reads the settings during its set-up).
#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace quillo {

class TScreenCamNS;

// Conversions between the engine's values and the track bar positions. The
// capture period runs on a logarithmic scale (1 ms at position 1, 60000 ms
// at `max`), the playback rate linearly from 1 to 50 fps, the quality
// (0..10000) linearly over 0..`max`. Rounding is to nearest, halves to even.
// Positions come back clamped to the track bar's range.
namespace option_scale {
int RecordPosition(int msPerFrame, int max);
int MsPerFrameAt(int position, int max);
int PlaybackPosition(int playbackRate, int max);
int PlaybackRateAt(int position, int max);
int QualityPosition(int compressQuality, int max);
int QualityAt(int position, int max);
}  // namespace option_scale

class TOptionDlg : public QDialog {
  Q_OBJECT
 public:
  // Modal results of the two buttons.
  static constexpr int mrOk = 1;
  static constexpr int mrCancel = 2;

  TOptionDlg(TScreenCamNS* engine, QWidget* parent);

  // Loads, shows modally and writes back on OK. True when values were written.
  bool Execute();
  // The two halves of Execute around the modal loop.
  void LoadFromEngine();
  // Writes the five settings in order; with a key frame text that is not a
  // whole number it writes nothing and returns false.
  bool WriteToEngine();

  void UpdateCompressorButtons();
  void UpdateLabels();

  void ComboBoxCompressorSelect();
  void TrackBarPlaybackChange();
  void TrackBarQualityChange();
  void ButtonAboutClick();
  void ButtonConfigClick();
  // OK refuses to close while the key frame text is not a whole number.
  void BitBtn1Click();
  void BitBtn2Click();

  QGroupBox* Compressor = nullptr;
  QComboBox* ComboBoxCompressor = nullptr;
  QToolButton* ButtonAbout = nullptr;
  QToolButton* ButtonConfig = nullptr;
  QLabel* Label1 = nullptr;
  QSlider* TrackBarQuality = nullptr;
  QLabel* LabelQuality = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label4 = nullptr;
  QSlider* TrackBarRecord = nullptr;
  QLabel* labelmspFrecord = nullptr;
  QLabel* Label8 = nullptr;
  QLineEdit* EditKeyFrames = nullptr;
  QLabel* Label2 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label7 = nullptr;
  QSlider* TrackBarPlayback = nullptr;
  QLabel* labelFPSPlayback = nullptr;
  QToolButton* BitBtn1 = nullptr;
  QToolButton* BitBtn2 = nullptr;

 private:
  QWidget* BuildCompressorGroup(QWidget* parent);
  QWidget* BuildRecordGroup(QWidget* parent);
  QWidget* BuildPlaybackGroup(QWidget* parent);
  void ApplySkin(QWidget* content);
  // The key frame text as a whole number; false when it isn't one.
  bool ReadKeyFrames(int& value) const;
  uint8_t SelectedIndex() const;
  // The list item of the compressor recordings use, of `count` items.
  int CompressorInUse(int count) const;

  TScreenCamNS* engine_;
};

}  // namespace quillo
