// The main window: folder bar, command column, recordings list with the
// in-window player, picture panel and status line. Its commands live in
// frm_main_*.cpp by subject. UI thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>

#include "resources/skin.h"
#include "platform/qt/ini_file.h"
#include "platform/qt/web_view.h"

namespace plat {
class DesktopNotifier;
class MediaPlayer;
}

namespace quillo {

class TScreenCamNS;
class TFrmReName;
class TFrmHotkeySet;
class TFrmAreaSelect;
class TFrmTool;
class TOptionDlg;
class TFrmMainWithSound;
class TFileDialog;
class TPictureView;
class TFrmHelp;
class TFrmVersion;
class TFrmDirSelect;

class TFrmMain : public QWidget {
  Q_OBJECT
 public:
  explicit TFrmMain(QWidget* parent = nullptr);
  ~TFrmMain() override;

  // Where the settings file lives: beside the program when its folder can be
  // written, else in the user's configuration folder.
  static QString SettingsFileName();
  // Puts the settings file elsewhere (tests); empty restores the rule above.
  static void SetSettingsFileOverride(const QString& fileName);
  // The recording folder used when the settings name none.
  static QString DefaultRecordingFolder();

  // Shell state shared with the other windows.
  QString RecPath() const { return FRecPath; }
  QString RecFile() const { return FRecFile; }
  TScreenCamNS* Recorder() const { return FRecorder.get(); }
  // A recording with sound runs (the camera of the sound host records).
  bool CameraRecording() const;
  TFrmDirSelect* DirSelect() const { return FrmDirSelect; }
  // The initial folder of the open and save dialogs (OpenDialog1,
  // SaveAVIDialog), set when a folder is chosen; empty until then.
  QString DialogInitialFolder;

  // Folder rule and checks; the messages are shown here.
  QString ResolveRecordingFolder();
  void ToggleSound();
  void ToggleAutoSave();
  void SaveSettings();

  // Recordings list and playback.
  void RefreshRecordingList();
  void ClosePlayer();
  // False (and the user told) when the file can't be played.
  bool PlayFile(const QString& path);
  void SetPlaybackView(bool on);

  // Recording commands.
  void StopRecordingAndRestore();
  void StopFromToolWindow();
  void StartAreaRecording();
  void StartAreaRecordingWithSound();
  void WMHotKey(int id);
  QString NextAutoFileName();
  bool RegisterStopHotkey();
  void UnregisterStopHotkey();
  void ShowHotkeySettings(bool conflict);
  // The hidden host of the screen camera, made on first need.
  TFrmMainWithSound* SoundHost();

  // Controls, named as the rest of the program and the tests refer to them.
  QWidget* PnlTop = nullptr;
  QWidget* PnlBottom = nullptr;
  QWidget* ImgLeft = nullptr;
  QWidget* ImgRight = nullptr;
  QWidget* SbMain = nullptr;
  QSplitter* SplTop = nullptr;
  QWidget* SbFileSelect = nullptr;
  QWidget* SbAvert = nullptr;
  QLabel* Image48 = nullptr;
  plat::WebView* WebBrowserTop = nullptr;
  SpeedButton* BtnOpenDir = nullptr;
  SpeedButton* SpeedButton4 = nullptr;
  QLineEdit* EdtRECPath = nullptr;
  SpeedButton* BtnAutoSave = nullptr;
  QLabel* ImgRectName = nullptr;
  QLineEdit* EdtREC = nullptr;
  QSplitter* SplL1 = nullptr;
  QWidget* SbLeft = nullptr;
  SpeedButton* CbSound = nullptr;
  QLabel* LblWithSound = nullptr;
  SpeedButton* BtnSartRec = nullptr;
  SpeedButton* BtnAreaDidoreDIV = nullptr;
  SpeedButton* BtnReplayRec = nullptr;
  SpeedButton* BtnStopRec = nullptr;
  SpeedButton* BtnOtherFun = nullptr;
  SpeedButton* BtnHelp = nullptr;
  SpeedButton* BtnAbout = nullptr;
  SpeedButton* BtnExit = nullptr;
  // Hidden duplicates of menu commands.
  SpeedButton* SpeedButton7 = nullptr;
  SpeedButton* BtnSendToUDisk = nullptr;
  SpeedButton* BtnHotKeySet = nullptr;
  SpeedButton* BtnFullScreen = nullptr;
  SpeedButton* SpeedButton5 = nullptr;
  SpeedButton* BtnAlterName = nullptr;
  SpeedButton* BtnRectSet = nullptr;
  SpeedButton* BtnDefaultOpen = nullptr;
  SpeedButton* BtnAVIToPIC = nullptr;
  SpeedButton* BtnPicToAVI = nullptr;
  QWidget* SbCenter = nullptr;
  QSplitter* SplB1 = nullptr;
  QWidget* PnlVideo = nullptr;
  QSplitter* SplL2 = nullptr;
  QWidget* PnlPic = nullptr;
  QWidget* SbVideoLeft = nullptr;
  QListWidget* LbVideoList = nullptr;
  QWidget* SbVideo = nullptr;
  QWidget* SbVideoScreen = nullptr;
  plat::WebView* WebBrowser1 = nullptr;
  QWidget* PnlScreen = nullptr;
  QWidget* PnlVideoControl = nullptr;
  SpeedButton* BtnPlay = nullptr;
  SpeedButton* BtnPause = nullptr;
  SpeedButton* BtnStop = nullptr;
  SpeedButton* FullScreenBtn = nullptr;
  QLabel* LblHint = nullptr;
  QMenu* MnOtherFunButton = nullptr;
  QAction* MnOpenAREC = nullptr;
  QAction* MnDefaultOpen = nullptr;
  QAction* MnAVIToPIC = nullptr;
  QAction* MnCreateAVI = nullptr;
  QAction* MnDeleteREC2 = nullptr;
  QAction* MnUpdateRECName2 = nullptr;
  QAction* MnFullScreen = nullptr;
  QAction* MnRectSet = nullptr;
  QAction* MnHotKeySet = nullptr;
  QMenu* PmRecList = nullptr;
  QAction* N2 = nullptr;
  QAction* MnDeleteREC = nullptr;
  QAction* MnUpdateRECName = nullptr;
  QAction* N4 = nullptr;
  QAction* N5 = nullptr;
  QTimer* TimerFirstRun = nullptr;
  std::unique_ptr<plat::MediaPlayer> MediaPlayer1;
  // Picture panel (frm_main_pics.cpp).
  QWidget* GBPicList = nullptr;
  QListWidget* BitmapListBox = nullptr;
  QMenu* PmPicList = nullptr;
  QAction* MnOpenPicPath = nullptr;
  QWidget* ScrollBox2 = nullptr;
  QLabel* LblCurPicName = nullptr;
  TPictureView* BitmapImage = nullptr;
  SpeedButton* BtnLoadPics = nullptr;
  SpeedButton* SpeedButton13 = nullptr;
  SpeedButton* BtnCreateAVI = nullptr;
  SpeedButton* BtnClosePICPan = nullptr;
  SpeedButton* SpeedButton14 = nullptr;
  SpeedButton* BtnPicMoveDown = nullptr;
  SpeedButton* BtnPicSort = nullptr;
  QSpinBox* spinRate = nullptr;
  std::unique_ptr<TFileDialog> OpenDialog1;
  std::unique_ptr<TFileDialog> AddBitmapDialog;
  std::unique_ptr<TFileDialog> SaveAVIDialog;

  // Event handlers.
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void BtnExitClick();
  void BtnOtherFunClick();
  void BtnHelpClick();
  void BtnAboutClick();
  // Web panels: the first-run navigation, the banner check, the banner click.
  void TimerFirstRunTimer();
  void NavigateUpdatePage(plat::WebView* browser);
  void WebBrowserTopNavigateComplete2();
  void CheckBannerPage(plat::WebView* browser, int width, int height, QLabel* picture);
  void Image48MouseDown();
  // The folder button beside the path edit.
  void SpeedButton4Click();
  void CbSoundClick() { ToggleSound(); }
  void BtnAutoSaveClick() { ToggleAutoSave(); }
  void BtnSartRecClick();
  void BtnAreaDidoreDIVClick();
  void BtnRectSetClick();
  void ButtonStopRECClick();
  void LbVideoListClick();
  void BtnReplayRecClick();
  void MnDeleteRECClick();
  void MnUpdateRECNameClick();
  void BtnDefaultOpenClick();
  void BtnOpenDirClick();
  void BtnOpenARECClick();
  void EdtRECPathKeyDown();
  void EdtRECPathExit();
  void BtnPlayClick();
  void BtnPauseClick();
  void BtnStopClick();
  void BtnFullScreenClick();
  void SbVideoScreenDblClick();
  void FormShortCut();
  void FormKeyDown();
  void BtnAVIToPICClick();
  void BtnCreateAVIClick();
  void BtnLoadPicsClick();
  void SpeedButton13Click();
  void BitmapListBoxClick();
  void MnOpenPicPathClick();
  void BtnClosePICPanClick();
  void SplitAviToPictures(const QString& file, bool save);
  // The picture file behind a line of the picture list.
  static QString PictureFileOf(const QListWidgetItem* line);
  bool Splitting() const { return FSplitting; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildPicturePanel();
  void AddPictureLine(const QString& name, const QString& file);
  void ShowPicturePanel();
  void ApplySkin();
  void InitTexts();
  void DeleteSelectedRecordings();
  // The current file was removed or renamed: nothing names it any more.
  void ForgetMissingFile();
  void ShowSidePanels();
  void SetStatus(const QString& text);
  static QString FolderNotCreatedText(const QString& folder, const QString& why);
  // A modal box with the program's title as caption.
  void MessageBoxText(const QString& text);
  void MinimizeForRecording();
  // Lets the window system catch up for `ms` without taking user input: the
  // pauses of the start sequences.
  static void Block(int ms);
  bool PrepareRecordingFile();
  // A start, a silent recording or a recording with sound (recording or
  // saving) is under way: a start command does nothing then.
  bool RecordingUnderWay() const;
  // The status line after a stop: names the file only once it is written.
  void ShowRecordingStatus();
  // The silent recorder's thread has ended (UI thread): what became of the file.
  void SilentRecordingDone();
  // Once a recording has ended: what its capture had to say about it (an
  // area off the shared monitor, a scaled monitor) follows the status
  // line's text, in full in its tool tip. Taken from the capture's notice
  // board, so it is said once, for the recording that had it.
  void AddCaptureNoticeToStatus();
  // Recording with sound (frm_main_sound.cpp).
  void StartRecordingWithSound();
  // The full screen, or a fixed region of `area` (screen pixels) when it is valid.
  void StartSoundRecording(const QRect& area = QRect());
  // The tool window beside the recorded area.
  void ShowToolWindow();
  bool PrepareTargetFile();
  void WireSoundHost(TFrmMainWithSound* host);
  void ShowSoundSettings();
  void RestoreAfterSoundRecording();
  void SoundRecordingSaved(const QString& file);
  // True when closing must wait for the camera (it records or saves, or one
  // of its events is being handled); the window then closes by itself later.
  bool DeferCloseForSoundRecording();
  // Destroys the host (and its camera, which finishes its files first).
  void ShutDownSoundHost();
  void StartSilentFullScreen();
  // Desktop notification of a saved recording (frm_main_notify.cpp): sent
  // when the window is minimised or hidden as the file is done.
  void NotifyIfAway(const QString& file);
  void WatchSilentSave(const QString& file);
  // A click on the notification: the window back, the recording selected.
  void ShowSavedRecording(const QString& file);
  QString CurrentItemName() const;
  // The normal-state bounds, left 10, top 8, 955 x 720, as the whole window's
  // (frame included) once the window manager has framed the window.
  void ApplyNormalBounds();
  // The never-shown window whose rectangle is the screen: the area of a
  // full-screen recording.
  QWidget* FullScreenArea();
  // Marks a recording start whose pauses process events: a close asked for
  // meanwhile waits until the start is over.
  struct StartGuard {
    explicit StartGuard(TFrmMain* w);
    ~StartGuard();
    TFrmMain* w_;
  };
  void FocusChanged(QWidget* from, QWidget* to);

  QString FRecPath;
  QString FRecName;
  QString FRecFile;
  QString FManualName;
  QString FPicSourcePath;
  bool FStopping = false;
  bool FSilentRecording = false;
  QString FSettingsWarning;  // why the settings file could not be read, or empty
  // The engines' settings are the user's (read from the file, used for a
  // recording or confirmed in a dialog): they are written at exit.
  bool FRecorderSettingsKept = false;
  bool FCameraSettingsKept = false;
  bool FCameraSettingsLoaded = false;  // the stored camera settings were applied
  void SaveEngineSettings();
  // Applies the stored camera settings once, after the dialog's defaults.
  void LoadStoredCameraSettings();  // the window is hidden for a silent recording that runs
  bool FCancelSplit = false;
  bool FSplitting = false;  // a split is running (it lets messages run after every frame)
  int FVideoWidth = 0;
  int FVideoHeight = 0;
  std::unique_ptr<TScreenCamNS> FRecorder;
  std::unique_ptr<plat::IniFile> SettingsFile;
  bool destroyed_ = false;
  int startsRunning_ = 0;
  bool closeAfterStart_ = false;
  bool normalBoundsFramed_ = false;  // the bounds were applied with the frame known
  int boundsRetries_ = 0;
  static inline const QRect kNormalBounds{10, 8, 955, 720};
  bool playbackViewOn_ = false;
  bool afterDoubleClick_ = false;
  QWidget* FullScreenArea_ = nullptr;
  TFrmReName* FrmReName = nullptr;
  TFrmHotkeySet* FrmHotkeySet = nullptr;
  TFrmAreaSelect* FrmAreaSelect = nullptr;
  TFrmTool* FrmTool = nullptr;
  TOptionDlg* OptionDlg = nullptr;
  TFrmHelp* FrmHelp = nullptr;
  TFrmVersion* FrmVersion = nullptr;
  TFrmDirSelect* FrmDirSelect = nullptr;
  // Cleared by Qt when the host closes itself (its Exit button).
  QPointer<TFrmMainWithSound> SoundHostForm;
  QTimer* FSoundCloseTimer = nullptr;
  bool FSoundSaved = false;  // the current recording with sound has been saved
  plat::DesktopNotifier* Notifier_ = nullptr;  // made on first need, a child
  // Set by the silent recorder's error notice (its recording thread).
  std::atomic<bool> silentSaveFailed_{false};
};

}  // namespace quillo
