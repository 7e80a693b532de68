// The host window of the screen camera: it owns the camera `ScrCamera`, and
// its controls are what configure the camera before every recording. The
// main window makes it once, on first need, keeps it hidden and drives it:
// it writes the target into EdtRECPath, selects region item 4, runs
// RegSelectClick and clicks RecBut. It can also be shown and used on its own.
//
// The camera raises most of its events on its recording thread; every
// handler here touches controls, so each runs on the UI thread while the
// raising thread waits for it (the save and delete reports need their
// continue answer back). The UI thread itself never waits for the camera's
// threads here.
//
// Controls, handlers and state are public: the main window and the tests
// drive them as a user would. UI thread only, except the camera event
// entry points, which may be called from any thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QButtonGroup;
class QImage;
class QPainter;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace quillo {

class TScreenCamera;
class TUpDown;
class TfrmOption;
class TFrmSaveProgress;

class TFrmMainWithSound : public QWidget {
  Q_OBJECT
 public:
  // `owner` is the main window (it may be null in tests); `stopRoutine` is
  // its stop routine, which the camera's stop hotkeys run while nothing
  // records with sound.
  TFrmMainWithSound(QWidget* owner, std::function<void()> stopRoutine);
  ~TFrmMainWithSound() override;

  TScreenCamera* ScrCamera() const { return ScrCamera_.get(); }

  // Hooks of the main window, all run on the UI thread.
  // After a save that succeeded, with the target file.
  std::function<void(const QString& file)> OnSaved;
  // When a recording's capture has ended for good (the camera no longer
  // records): before its save, or after an error, an abort or a failed start.
  // The owner comes back where the user can see it.
  std::function<void()> OnRecordingStopped;
  // Before an error box is shown, so that the box is seen.
  std::function<void()> OnErrorShown;
  // Every save or delete report, as the host's own panel shows it.
  std::function<void(int percent, const QString& status)> OnSaveReport;

  // The settings dialog: made on first need and kept for the whole run. The
  // first form makes it with this window as its owner; the main window's
  // settings command uses the same object.
  TfrmOption* FrmOption();
  // The first recording's settings stored on the camera through the new dialog.
  void ApplySoundDefaults();
  bool HasFrmOption() const { return !FrmOption_.isNull(); }
  // The progress of a save, shown where the user is while this window is hidden.
  TFrmSaveProgress* SaveProgress() const { return SaveProgress_; }
  // Before the first recording with sound: makes the dialog invisibly, which
  // stores its defaults on the camera; nothing when the dialog exists (its
  // creation stored them, whatever the user did with it since).
  void EnsureSoundSettings();

  // State.
  bool AllowClose = true;
  bool CancelRequested = false;
  // Enabled (0 or 1), hours, minutes, seconds: the camera's timed stop.
  std::array<uint8_t, 4> TimerCapture{0, 0, 0, 0};

  // Controls.
  QPushButton* RecBut = nullptr;
  QPushButton* PauseBut = nullptr;
  QPushButton* StopBut = nullptr;
  QPushButton* AudVidOptBut = nullptr;
  QPushButton* FilterEffectsBut = nullptr;
  QPushButton* ExitBut = nullptr;
  QLabel* Label1 = nullptr;  // "Save to file :"
  QLineEdit* EdtRECPath = nullptr;
  QToolButton* BitBtn1 = nullptr;
  QGroupBox* RegSelect = nullptr;
  QButtonGroup* RegSelectItems = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  TUpDown* UpDownTop = nullptr;
  TUpDown* UpDownLeft = nullptr;
  TUpDown* UpDownWidth = nullptr;
  TUpDown* UpDownHeight = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QComboBox* ComboBox3 = nullptr;
  QComboBox* ComboBox4 = nullptr;
  QLabel* Label14 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QCheckBox* CheckBox5 = nullptr;
  QCheckBox* CheckBox6 = nullptr;
  QCheckBox* CheckBox7 = nullptr;
  QCheckBox* CheckBox8 = nullptr;
  QCheckBox* CheckBox9 = nullptr;
  QCheckBox* CheckBox10 = nullptr;
  QGroupBox* GroupBoxTimer = nullptr;
  QLineEdit* Edit5 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QLineEdit* Edit7 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  TUpDown* UpDown1 = nullptr;
  TUpDown* UpDown2 = nullptr;
  TUpDown* UpDown3 = nullptr;
  QLabel* Label9 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Image1 = nullptr;
  QGroupBox* GroupBoxInfo = nullptr;
  QLabel* VideoCodecValue = nullptr;
  QLabel* ElapsedTimeValue = nullptr;
  QLabel* RealCapturingValue = nullptr;
  QLabel* CurrentCapturedValue = nullptr;
  QLabel* FramesCapturedValue = nullptr;
  QLabel* DropedFramesValue = nullptr;
  QLineEdit* Edit9 = nullptr;
  TUpDown* UpDown4 = nullptr;
  QWidget* Panel2 = nullptr;
  QLabel* LStatus = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* BCancel = nullptr;

  // The region group's selected item (0 to 4), and selecting one without
  // running its click handler.
  int RegSelectIndex() const;
  void SetRegSelectIndex(int index);

  // Handlers of the controls.
  void RegSelectClick();
  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void Edit4Change();
  void Edit5Change();
  void Edit6Change();
  void Edit7Change();
  void Edit9Change();
  void RecButClick();
  void StopButClick();
  void PauseButClick();
  void AudVidOptButClick();
  void FilterEffectsButClick() {}
  void ExitButClick();
  void BitBtn1Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void CheckBox3Click();
  void CheckBox4Click();
  void CheckBox5Click();
  void CheckBox6Click();
  void CheckBox7Click();
  void CheckBox8Click();
  void CheckBox9Click();
  void CheckBox10Click();
  void ComboBox1Change();
  void ComboBox2Change();
  void ComboBox3Change();
  void ComboBox4Change();
  void BCancelClick();
  void FormShow();

  // True while a camera event is being handled (the owner waits before it
  // destroys this window) or a save is being reported.
  bool Busy() const { return eventDepth_ > 0 || !AllowClose; }

  // Camera events; callable on any thread.
  void ScrCameraStart();
  void ScrCameraStop();
  void ScrCameraPause();
  void ScrCameraResume();
  void ScrCameraUpdate();
  void ScrCameraError(const QString& message);
  void ScrCameraSaving(int percent, const QString& status, bool& cont);
  void ScrCameraDeleting(int percent, const QString& status, bool& cont);
  void ScrCameraPreview(const QImage* bitmap, bool preview, bool recording);
  void ScrCameraOverlay(QPainter& canvas, int width, int height);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildLayout();
  QWidget* BuildButtonRow();
  QWidget* BuildRegionColumn();
  QWidget* BuildOptionsColumn();
  QWidget* BuildPreviewColumn();
  QWidget* BuildStatusPanel();
  void ConnectHandlers();
  void AssignCameraEvents();

  // Part of the camera events that runs on the UI thread.
  void SaveReport(int percent, const QString& status, bool& cont);
  void ShowPreview(const QImage* frame, bool preview, bool recording);
  bool PreviewWouldChange(const QImage* frame, bool preview, bool recording) const;
  // The region edits: bounds from the camera's monitor, then empty -> "0",
  // the maximum cut, the value stored by `store`.
  void RegionEditChange(QLineEdit* edit, TUpDown* upDown, void (*store)(TScreenCamera&, int));
  void TimerEditChange(QLineEdit* edit);
  void UpdateTimerCapture();
  void EnableTimerControls();
  void SetRegionEditsEnabled(bool top, bool left, bool width, bool height);
  // The region edits' and frame check boxes' enabled states of region `item`.
  void ApplyRegionEditStates(int item);
  // Runs `f` on the UI thread (at once when called there) and waits for it;
  // counts the depth of camera events being handled.
  void RunOnUi(const std::function<void()>& f);

  std::unique_ptr<TScreenCamera> ScrCamera_;
  QPointer<TfrmOption> FrmOption_;
  TFrmSaveProgress* SaveProgress_ = nullptr;
  // Camera events being handled on the UI thread (nested through the save
  // report's processing of pending events); the owner must not destroy the
  // window while it is above 0.
  int eventDepth_ = 0;
  // What the last preview event showed, checked on the raising thread so that
  // a recorded frame that changes nothing costs no call into the UI thread.
  struct PreviewShown {
    std::atomic<bool> valid{false};
    std::atomic<bool> preview{false}, recording{false}, paused{false};
    std::atomic<int> top{0}, left{0}, width{0}, height{0};
  } previewShown_;
};

}  // namespace quillo
