// Main window: layout, skin, start-up and close sequences, the two toggles.
#include "app/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/banner.h"
#include "app/file_dialogs.h"
#include "app/folder_path.h"
#include "app/media_settings.h"
#include "camera_host/frm_main_with_sound.h"
#include "camera/screen_camera.h"
#include "platform/x11/window_manager_hints.h"
#include "app/frm_dir_select.h"
#include "app/shared_state.h"
#include "app/texts.h"
#include "platform/mpv/media_player.h"
#include "platform/qt/system_paths.h"
#include "recorder/screen_cam_ns.h"
#include "resources/resources.h"

namespace quillo {
namespace {

constexpr auto kSection = "default";

QWidget* Panel(const QString& name, QWidget* parent, const QColor& color = kBackground) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  SetBackground(w, color);
  return w;
}

}  // namespace

namespace {
// A static inside a function is built at its first use, so the override can be set however early
// in the program's start.
QString& SettingsOverride() {
  static QString s;
  return s;
}
}  // namespace

// Call it before the window is constructed: FormCreate() asks for the file name once and keeps
// that file open. An empty name lifts the override.
void TFrmMain::SetSettingsFileOverride(const QString& fileName) { SettingsOverride() = fileName; }

// The override wins; then a portable copy keeps the file beside the program if that folder is
// writable; otherwise it goes to the user's configuration folder. The spelling "defualt.ini" is
// the name on disk, so changing it would leave existing settings unread.
QString TFrmMain::SettingsFileName() {
  if (!SettingsOverride().isEmpty()) return SettingsOverride();
  const QString program = plat::ProgramFolder();
  if (!plat::IsInstalledProgram() && plat::IsFolderWritable(program)) return program + "defualt.ini";
  return plat::UserConfigFolder() + "defualt.ini";
}

// Uses the same test as the settings file, so a portable copy in a writable folder keeps
// recordings and settings together.
QString TFrmMain::DefaultRecordingFolder() {
  const QString program = plat::ProgramFolder();
  if (!plat::IsInstalledProgram() && plat::IsFolderWritable(program)) return program;
  return plat::UserVideosFolder();
}

// The order matters: the menus connect to controls made by the layout, and FormCreate() fills in
// all of them. The focus hook and the program-wide event filter are active from the end of
// BuildLayout(), so they can run while FRecorder is still null.
TFrmMain::TFrmMain(QWidget* parent) : QWidget(parent) {
  setObjectName("FrmMain");
  BuildLayout();
  BuildMenus();
  BuildPicturePanel();
  FormCreate();
}

TFrmMain::~TFrmMain() {
  // Does nothing when closeEvent() has already run it; it covers a window that is deleted without
  // being closed.
  FormDestroy();
  // The child controls are destroyed after this body and move the focus as
  // they go; the hook must not reach a window that is no TFrmMain any more.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Builds the controls as nested splitters and makes most connections. SplTop holds the folder bar
// above SplL1; SplL1 holds the command column beside the centre; there SplB1 holds the video part
// above the picture part, and SplL2 splits the video part into list and screen. Pictures come
// later, in ApplySkin().
void TFrmMain::BuildLayout() {
  SbMain = Panel("SbMain", this);
  const SkinEdges edges = ApplySkinEdges(this, SbMain);
  PnlTop = edges.top;
  PnlBottom = edges.bottom;
  ImgLeft = edges.left;
  ImgRight = edges.right;

  auto* mainBox = new QVBoxLayout(SbMain);
  mainBox->setContentsMargins(0, 0, 0, 0);
  mainBox->setSpacing(0);
  SplTop = new QSplitter(Qt::Vertical, SbMain);
  SplTop->setObjectName("SplTop");
  SplTop->setChildrenCollapsible(false);
  mainBox->addWidget(SplTop, 1);
  LblHint = new QLabel(SbMain);
  LblHint->setObjectName("LblHint");
  LblHint->setFixedHeight(20);
  LblHint->setContentsMargins(6, 0, 6, 0);
  mainBox->addWidget(LblHint);

  // Folder bar: banner strip, then folder and name.
  SbFileSelect = Panel("SbFileSelect", SplTop);
  // The fixed height also pins the splitter handle. The strip takes 62 and the spacing 8, which
  // leaves 60 of the 130 for the path row.
  SbFileSelect->setFixedHeight(130);
  auto* fileBox = new QVBoxLayout(SbFileSelect);
  fileBox->setContentsMargins(0, 0, 0, 0);
  fileBox->setSpacing(8);
  SbAvert = Panel("SbAvert", SbFileSelect, kStripColor);
  SbAvert->setFixedHeight(62);
  Image48 = new QLabel(SbAvert);
  Image48->setObjectName("Image48");
  Image48->setScaledContents(false);
  Image48->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The banner is wide; it must never make the window wider than the screen.
  Image48->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  Image48->setMinimumSize(1, 1);
  Image48->setCursor(Qt::PointingHandCursor);
  // Left out of the strip's layout on purpose: FormCreate() moves it out of view, and a layout
  // would put it back.
  WebBrowserTop = new plat::WebView(SbAvert);
  WebBrowserTop->setObjectName("WebBrowserTop");
  WebBrowserTop->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  WebBrowserTop->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  WebBrowserTop->document()->setDocumentMargin(0);
  auto* avertBox = new QHBoxLayout(SbAvert);
  avertBox->setContentsMargins(0, 0, 0, 0);
  avertBox->addWidget(Image48);
  fileBox->addWidget(SbAvert);

  auto* pathRow = new QHBoxLayout();
  pathRow->setContentsMargins(8, 0, 8, 0);
  pathRow->setSpacing(6);
  BtnOpenDir = new SpeedButton("BtnOpenDir", SbFileSelect);
  BtnOpenDir->setText(QStringLiteral("打开文件夹"));
  BtnOpenDir->setToolTip(QStringLiteral("打开录像所在文件夹"));
  SpeedButton4 = new SpeedButton("SpeedButton4", SbFileSelect);
  SpeedButton4->setText(QStringLiteral("选择文件夹"));
  SpeedButton4->setToolTip(QStringLiteral("选择录像保存的文件夹"));
  auto* pathLabel = new QLabel(QStringLiteral("录像保存路径："), SbFileSelect);
  EdtRECPath = new QLineEdit(SbFileSelect);
  EdtRECPath->setObjectName("EdtRECPath");
  EdtRECPath->setToolTip(QStringLiteral("直接写入子文件夹名，按回车键，新路径将自动生成"));
  BtnAutoSave = new SpeedButton("BtnAutoSave", SbFileSelect);
  auto* autoLabel = new QLabel(QStringLiteral("自动命名"), SbFileSelect);
  ImgRectName = new QLabel(QStringLiteral("录像名称："), SbFileSelect);
  ImgRectName->setObjectName("ImgRectName");
  EdtREC = new QLineEdit(SbFileSelect);
  EdtREC->setObjectName("EdtREC");
  EdtREC->setToolTip(QStringLiteral("手动录像的保存名称"));
  EdtREC->setFixedWidth(160);
  pathRow->addWidget(pathLabel);
  pathRow->addWidget(EdtRECPath, 1);
  pathRow->addWidget(BtnOpenDir);
  pathRow->addWidget(SpeedButton4);
  pathRow->addSpacing(12);
  pathRow->addWidget(BtnAutoSave);
  pathRow->addWidget(autoLabel);
  pathRow->addSpacing(8);
  pathRow->addWidget(ImgRectName);
  pathRow->addWidget(EdtREC);
  fileBox->addLayout(pathRow);
  fileBox->addStretch(1);

  // Below the folder bar: command column | centre.
  SplL1 = new QSplitter(Qt::Horizontal, SplTop);
  SplL1->setObjectName("SplL1");
  SplL1->setChildrenCollapsible(false);
  SbLeft = Panel("SbLeft", SplL1);
  SbLeft->setFixedWidth(129);
  auto* left = new QVBoxLayout(SbLeft);
  left->setContentsMargins(2, 8, 2, 8);
  left->setSpacing(6);
  auto* soundRow = new QHBoxLayout();
  CbSound = new SpeedButton("CbSound", SbLeft);
  LblWithSound = new QLabel(SbLeft);
  LblWithSound->setObjectName("LblWithSound");
  soundRow->addWidget(CbSound);
  soundRow->addWidget(LblWithSound, 1);
  left->addLayout(soundRow);
  auto addCommand = [&](SpeedButton*& b, const char* name, const QString& text) {
    b = new SpeedButton(name, SbLeft);
    b->setText(text);
    left->addWidget(b, 0, Qt::AlignHCenter);
  };
  addCommand(BtnSartRec, "BtnSartRec", QStringLiteral("全屏屏幕录像"));
  addCommand(BtnAreaDidoreDIV, "BtnAreaDidoreDIV", QStringLiteral("屏幕局部录像"));
  addCommand(BtnReplayRec, "BtnReplayRec", QStringLiteral("播放录像"));
  BtnReplayRec->setToolTip(QStringLiteral("播放录像"));
  addCommand(BtnStopRec, "BtnStopRec", QStringLiteral("停止录像"));
  BtnStopRec->setToolTip(QStringLiteral("停止录像"));
  addCommand(BtnOtherFun, "BtnOtherFun", QStringLiteral("其他功能"));
  addCommand(BtnHelp, "BtnHelp", QStringLiteral("帮助文档"));
  BtnHelp->setToolTip(QStringLiteral("帮助文档"));
  addCommand(BtnAbout, "BtnAbout", QStringLiteral("关于..."));
  addCommand(BtnExit, "BtnExit", QStringLiteral("退出"));
  // These buttons stand in no layout and stay hidden, but their members point at real buttons. One
  // entry has to name std::pair, or the braced list has no type to deduce.
  for (auto [b, name] : {std::pair{&SpeedButton7, "SpeedButton7"},
                         {&BtnSendToUDisk, "BtnSendToUDisk"}, {&BtnHotKeySet, "BtnHotKeySet"},
                         {&BtnFullScreen, "BtnFullScreen"}, {&SpeedButton5, "SpeedButton5"},
                         {&BtnAlterName, "BtnAlterName"}, {&BtnRectSet, "BtnRectSet"},
                         {&BtnDefaultOpen, "BtnDefaultOpen"}, {&BtnAVIToPIC, "BtnAVIToPIC"},
                         {&BtnPicToAVI, "BtnPicToAVI"}}) {
    *b = new SpeedButton(name, SbLeft);
    (*b)->hide();
  }
  left->addStretch(1);

  SbCenter = Panel("SbCenter", SplL1);
  auto* centerBox = new QVBoxLayout(SbCenter);
  centerBox->setContentsMargins(0, 0, 0, 0);
  SplB1 = new QSplitter(Qt::Vertical, SbCenter);
  SplB1->setObjectName("SplB1");
  centerBox->addWidget(SplB1);
  PnlVideo = Panel("PnlVideo", SplB1);
  PnlPic = Panel("PnlPic", SplB1);
  PnlPic->hide();
  SplL1->setStretchFactor(1, 1);
  // Factor 1 on the second part gives it the extra space when the window grows.
  SplTop->setStretchFactor(1, 1);

  auto* videoBox = new QHBoxLayout(PnlVideo);
  videoBox->setContentsMargins(0, 0, 0, 0);
  SplL2 = new QSplitter(Qt::Horizontal, PnlVideo);
  SplL2->setObjectName("SplL2");
  videoBox->addWidget(SplL2);
  SbVideoLeft = Panel("SbVideoLeft", SplL2);
  auto* listBox = new QVBoxLayout(SbVideoLeft);
  listBox->setContentsMargins(4, 4, 4, 4);
  auto* listTitle = new QLabel(QStringLiteral("录像列表"), SbVideoLeft);
  listBox->addWidget(listTitle);
  LbVideoList = new QListWidget(SbVideoLeft);
  LbVideoList->setObjectName("LbVideoList");
  LbVideoList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LbVideoList->setToolTip(QStringLiteral("鼠标右键有更多功能"));
  LbVideoList->setContextMenuPolicy(Qt::CustomContextMenu);
  listBox->addWidget(LbVideoList);
  SbVideoLeft->setMinimumWidth(120);
  SbVideo = Panel("SbVideo", SplL2);
  SplL2->setStretchFactor(1, 1);
  // QSplitter treats these as relative sizes and shares out the width it really has.
  SplL2->setSizes({185, 800});

  auto* screenBox = new QVBoxLayout(SbVideo);
  screenBox->setContentsMargins(0, 0, 0, 0);
  screenBox->setSpacing(0);
  SbVideoScreen = Panel("SbVideoScreen", SbVideo, Qt::black);
  screenBox->addWidget(SbVideoScreen, 1);
  WebBrowser1 = new plat::WebView(SbVideoScreen);
  WebBrowser1->setObjectName("WebBrowser1");
  WebBrowser1->setFrameShape(QFrame::NoFrame);
  WebBrowser1->document()->setDocumentMargin(16);
  PnlScreen = Panel("PnlScreen", SbVideoScreen, Qt::black);
  // Gives the panel a window of its own in the window system; an ordinary Qt child is drawn into
  // its parent's.
  PnlScreen->setAttribute(Qt::WA_NativeWindow);
  PnlScreen->hide();

  PnlVideoControl = Panel("PnlVideoControl", SbVideo, kVideoBarColor);
  PnlVideoControl->setFixedHeight(34);
  auto* bar = new QHBoxLayout(PnlVideoControl);
  bar->setContentsMargins(8, 2, 8, 2);
  auto addBarButton = [&](SpeedButton*& b, const char* name, QStyle::StandardPixmap icon,
                          const QString& hint) {
    b = new SpeedButton(name, PnlVideoControl);
    b->setIcon(style()->standardIcon(icon));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(hint);
    bar->addWidget(b);
  };
  addBarButton(BtnPlay, "BtnPlay", QStyle::SP_MediaPlay, QStringLiteral("播放录像"));
  addBarButton(BtnPause, "BtnPause", QStyle::SP_MediaPause, QStringLiteral("暂停录像播放"));
  addBarButton(BtnStop, "BtnStop", QStyle::SP_MediaStop, QStringLiteral("停止录像播放"));
  addBarButton(FullScreenBtn, "FullScreenBtn", QStyle::SP_TitleBarMaxButton,
               QStringLiteral("全屏显示录像"));
  bar->addStretch(1);
  screenBox->addWidget(PnlVideoControl);
  PnlVideoControl->hide();

  MediaPlayer1 = std::make_unique<plat::MediaPlayer>();
  TimerFirstRun = new QTimer(this);
  TimerFirstRun->setObjectName("TimerFirstRun");
  // Not single-shot: once FormShow() has started it, it fires each second until it is stopped.
  TimerFirstRun->setInterval(1000);
  connect(TimerFirstRun, &QTimer::timeout, this, [this] { TimerFirstRunTimer(); });
  connect(WebBrowserTop, &plat::WebView::NavigateComplete2, this,
          [this] { WebBrowserTopNavigateComplete2(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });

  connect(BtnExit, &QToolButton::clicked, this, [this] { BtnExitClick(); });
  connect(BtnOtherFun, &QToolButton::clicked, this, [this] { BtnOtherFunClick(); });
  connect(BtnHelp, &QToolButton::clicked, this, [this] { BtnHelpClick(); });
  connect(BtnAbout, &QToolButton::clicked, this, [this] { BtnAboutClick(); });
  connect(CbSound, &QToolButton::clicked, this, [this] { CbSoundClick(); });
  connect(BtnAutoSave, &QToolButton::clicked, this, [this] { BtnAutoSaveClick(); });
  connect(BtnSartRec, &QToolButton::clicked, this, [this] { BtnSartRecClick(); });
  connect(BtnAreaDidoreDIV, &QToolButton::clicked, this, [this] { BtnAreaDidoreDIVClick(); });
  connect(BtnStopRec, &QToolButton::clicked, this, [this] { ButtonStopRECClick(); });
  connect(BtnReplayRec, &QToolButton::clicked, this, [this] { BtnReplayRecClick(); });
  connect(BtnOpenDir, &QToolButton::clicked, this, [this] { BtnOpenDirClick(); });
  connect(BtnPlay, &QToolButton::clicked, this, [this] { BtnPlayClick(); });
  connect(BtnPause, &QToolButton::clicked, this, [this] { BtnPauseClick(); });
  connect(BtnStop, &QToolButton::clicked, this, [this] { BtnStopClick(); });
  connect(FullScreenBtn, &QToolButton::clicked, this, [this] { BtnFullScreenClick(); });
  // A click on an item and a change of the current item by the keyboard are
  // the list's click; a double-click anywhere in the list plays (see eventFilter).
  connect(LbVideoList, &QListWidget::itemClicked, this, [this] {
    // Keeps a click that belongs to a double-click from running the list's click on top of the
    // playing.
    if (!afterDoubleClick_) LbVideoListClick();
  });
  connect(LbVideoList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* now) {
    // The item is null when the list is emptied. The focus test leaves out changes the program
    // makes while the user is elsewhere, and the button test leaves out mouse clicks, which
    // itemClicked already handles and which would otherwise count twice.
    if (now && LbVideoList->hasFocus() && !(QApplication::mouseButtons() & Qt::LeftButton))
      LbVideoListClick();
  });
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget* from, QWidget* to) { FocusChanged(from, to); });
  connect(EdtRECPath, &QLineEdit::returnPressed, this, [this] { EdtRECPathKeyDown(); });
  // One filter for the whole program: it sees the Esc shortcut before any
  // control, and every event of the window's own controls exactly once.
  qApp->installEventFilter(this);
}

void TFrmMain::BuildMenus() {
  MnOtherFunButton = new QMenu(this);
  MnOtherFunButton->setObjectName("MnOtherFunButton");
  auto add = [](QMenu* m, QAction*& a, const char* name, const QString& text) {
    a = m->addAction(text);
    a->setObjectName(name);
  };
  add(MnOtherFunButton, MnOpenAREC, "MnOpenAREC", QStringLiteral("打开一个录像"));
  add(MnOtherFunButton, MnDefaultOpen, "MnDefaultOpen", QStringLiteral("默认播放器中打开"));
  MnOtherFunButton->addSeparator();
  add(MnOtherFunButton, MnAVIToPIC, "MnAVIToPIC", QStringLiteral("分解成图片"));
  add(MnOtherFunButton, MnCreateAVI, "MnCreateAVI", QStringLiteral("图片合成视频"));
  MnOtherFunButton->addSeparator();
  add(MnOtherFunButton, MnDeleteREC2, "MnDeleteREC2", QStringLiteral("删除屏幕录像"));
  add(MnOtherFunButton, MnUpdateRECName2, "MnUpdateRECName2", QStringLiteral("修改当前录像名称"));
  add(MnOtherFunButton, MnFullScreen, "MnFullScreen", QStringLiteral("全屏显示"));
  MnOtherFunButton->addSeparator();
  add(MnOtherFunButton, MnRectSet, "MnRectSet", QStringLiteral("录像参数设置"));
  add(MnOtherFunButton, MnHotKeySet, "MnHotKeySet", QStringLiteral("热键设置"));

  PmRecList = new QMenu(this);
  PmRecList->setObjectName("PmRecList");
  add(PmRecList, N2, "N2", QStringLiteral("打开录像"));
  add(PmRecList, MnDeleteREC, "MnDeleteREC", QStringLiteral("删除录像"));
  add(PmRecList, MnUpdateRECName, "MnUpdateRECName", QStringLiteral("修改名称"));
  add(PmRecList, N4, "N4", QStringLiteral("在默认播放器中打开"));
  add(PmRecList, N5, "N5", QStringLiteral("打开所在文件夹"));

  connect(MnOpenAREC, &QAction::triggered, this, [this] { BtnOpenARECClick(); });
  connect(MnDefaultOpen, &QAction::triggered, this, [this] { BtnDefaultOpenClick(); });
  // Plays the selected recording, as a double-click on it does.
  connect(N2, &QAction::triggered, this, [this] { BtnReplayRecClick(); });
  connect(N4, &QAction::triggered, this, [this] { BtnDefaultOpenClick(); });
  connect(N5, &QAction::triggered, this, [this] { BtnOpenDirClick(); });
  connect(MnRectSet, &QAction::triggered, this, [this] { BtnRectSetClick(); });
  connect(MnHotKeySet, &QAction::triggered, this, [this] { ShowHotkeySettings(false); });
  connect(MnDeleteREC, &QAction::triggered, this, [this] { MnDeleteRECClick(); });
  connect(MnDeleteREC2, &QAction::triggered, this, [this] { MnDeleteRECClick(); });
  connect(MnUpdateRECName, &QAction::triggered, this, [this] { MnUpdateRECNameClick(); });
  connect(MnUpdateRECName2, &QAction::triggered, this, [this] { MnUpdateRECNameClick(); });
  connect(MnFullScreen, &QAction::triggered, this, [this] { BtnFullScreenClick(); });
  // A scroll area reports this position in viewport coordinates, so it is mapped from the viewport
  // and not from the list widget, whose frame would shift it.
  connect(LbVideoList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PmRecList->popup(LbVideoList->viewport()->mapToGlobal(p)); });
}

// Must run before ApplySkin(), which reads Texts().
void TFrmMain::InitTexts() { SelectLanguage(0); }

void TFrmMain::ApplySkin() {
  // asprintf() expects UTF-8 for %s, hence the conversion. The version is shown with one decimal,
  // so 2 appears as "2.0".
  setWindowTitle(QString::asprintf("%s%1.1f（绿色版）", Texts().title.toUtf8().constData(), kVersion));
  LblWithSound->setText(Texts().soundToggleLabel);
  BtnSartRec->setToolTip(Texts().startHint);
  BtnSartRec->LoadPicture("fs");
  BtnAreaDidoreDIV->LoadPicture("areascreencut");
  BtnOtherFun->LoadPicture("BtnOtherFun");
  BtnHelp->LoadPicture("BtnHelp");
  BtnAbout->LoadPicture("BtnAbout");
  BtnExit->LoadPicture("BtnExit");
  BtnReplayRec->LoadPicture("replay");
  BtnStopRec->LoadPicture("stoprec");
  BtnOpenDir->LoadPicture("opendir");
  SpeedButton4->LoadPicture("choosedir");
  QPixmap banner;
  if (LoadResourceJpeg(banner, "topavert"))
    Image48->setPixmap(BannerWithSubtitle(banner, devicePixelRatioF()));
}

// Texts come first, then skin and bounds, then the recorder, and then the settings, which are read
// into the recorder and the controls. The recorder has to exist before its kept settings are
// loaded.
void TFrmMain::FormCreate() {
  InitTexts();
  ApplySkin();
  ApplyNormalBounds();

  FRecorder = std::make_unique<TScreenCamNS>(this);
  FRecorder->OnRecordUpdate = [](TScreenCamNS*) {};
  FRecorder->OnRecordError = [this](TScreenCamNS*) { silentSaveFailed_ = true; };
  FRecorder->OnRecordDone = [this](TScreenCamNS*) { SilentRecordingDone(); };

  SettingsFile = std::make_unique<plat::IniFile>(SettingsFileName());
  // A file that can't be read is left as it is: the user is told that this
  // run starts from the defaults and keeps nothing.
  if (SettingsFile->Unreadable())
    FSettingsWarning = QStringLiteral("无法读取设置文件%1（%2）：本次使用默认设置，退出时不保存设置，"
                                      "原文件保持不变。")
                           .arg(SettingsFile->FileName(), SettingsFile->ReadError());
  // Kept from an earlier run; a file without them leaves the design values.
  FRecorderSettingsKept = HasRecorderSettings(*SettingsFile);
  if (FRecorderSettingsKept) LoadRecorderSettings(*SettingsFile, *FRecorder);
  // A relative folder in the file is resolved like typed text, so the edit shows the absolute
  // folder. DefaultRecordingFolder() serves when the key is missing.
  FRecPath = NormalizeFolderPath(AbsoluteFolderText(
      SettingsFile->ReadString(kSection, "PicPath", DefaultRecordingFolder()).trimmed()));
  EdtRECPath->setText(FRecPath);
  const bool folderMade = MakeFolder(FRecPath);

  EdtREC->setText(SettingsFile->ReadString(kSection, "PicName", QStringLiteral("REC")));
  SoundRecording = SettingsFile->ReadBool(kSection, "sound", false);
  // Tag is set to the opposite of the wanted state because ToggleSound() flips it: a stored true
  // gives 0, which becomes 1 with the "checked" picture.
  CbSound->Tag = SoundRecording ? 0 : 1;
  ToggleSound();
  RefreshRecordingList();
  if (!folderMade) SetStatus(QStringLiteral("非法路径，请重新设置一个路径。"));
  if (!FSettingsWarning.isEmpty()) {
    // Replaces the folder notice if both apply, as the status line holds one text.
    SetStatus(FSettingsWarning);
    // Once the window is up, so the box has a window to stand over.
    QTimer::singleShot(0, this, [this] { MessageBoxText(FSettingsWarning); });
  }
  // The same inversion as for the sound. A missing key counts as true, so Tag goes from 0 to 1 and
  // the manual name is hidden.
  BtnAutoSave->Tag = SettingsFile->ReadBool(kSection, "autoSaveToPath", true) ? 0 : 1;
  ToggleAutoSave();
  AutoRunSetting = SettingsFile->ReadBool(kSection, "AutoRun", false);
  // Each start puts the stop hotkey back to plain Esc without modifiers.
  HotkeyModifier1.clear();
  HotkeyModifier2.clear();
  HotkeyKey = QStringLiteral("Esc");
  WebBrowserTop->move(WebBrowserTop->x(), -2000);
}

// Starting a timer that is already running begins its second anew.
void TFrmMain::FormShow() { TimerFirstRun->start(); }

// Shuts down in an order that the steps depend on: stop recording and playback, save the engine
// settings, free the engine, drop the hotkey, end the sound host, save the window's settings and
// release the file. The flag is set before the work, so a nested or later call returns at once.
void TFrmMain::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // Hidden first, because freeing the engine can take a while and the user should not face a
  // window that does not answer.
  hide();
  try {
    // Caught here so that a failing stop does not keep the settings from being saved.
    ButtonStopRECClick();
  } catch (...) {
  }
  ClosePlayer();
  // Freeing the engine waits until its recording thread has finished the file.
  if (FRecorder) FRecorder->OnRecordDone = nullptr;
  // Has to come before both the engine and the sound host go, since it reads their current values.
  SaveEngineSettings();
  FRecorder.reset();
  try {
    UnregisterStopHotkey();
  } catch (...) {
  }
  ShutDownSoundHost();
  // Needs the controls and the open file, so it runs before the file is released; after that both
  // save methods return at once.
  SaveSettings();
  SettingsFile.reset();
}

void TFrmMain::SaveEngineSettings() {
  if (!SettingsFile) return;
  // Written once they are the user's: chosen in a dialog, or read at start.
  if (FRecorder && FRecorderSettingsKept) SaveRecorderSettings(*SettingsFile, *FRecorder);
  // Without a sound host form there is nothing to read, and this step leaves the camera values in
  // the file alone.
  if (SoundHostForm && FCameraSettingsKept) SaveCameraSettings(*SettingsFile, *SoundHostForm->ScrCamera());
}

// Stores the edit's text and not FRecPath, so a folder typed as "clips" is kept that way and
// resolved again at the next start. The keys must match those FormCreate() reads.
void TFrmMain::SaveSettings() {
  if (!SettingsFile) return;
  SettingsFile->WriteString(kSection, "PicPath", EdtRECPath->text());
  SettingsFile->WriteString(kSection, "PicName", EdtREC->text());
  SettingsFile->WriteBool(kSection, "autoSaveToPath", BtnAutoSave->Tag == 1);
  SettingsFile->WriteBool(kSection, "sound", CbSound->Tag == 1);
  SettingsFile->WriteBool(kSection, "AutoRun", AutoRunSetting);
}

// Tag is the state itself, 1 for on and 0 for off, and SaveSettings() stores it; the picture
// merely follows.
void TFrmMain::ToggleSound() {
  CbSound->Tag = CbSound->Tag == 1 ? 0 : 1;
  CbSound->LoadPicture(CbSound->Tag == 1 ? "checked" : "notchecked");
}

// The name and its label are visible only while automatic naming is off.
void TFrmMain::ToggleAutoSave() {
  BtnAutoSave->Tag = BtnAutoSave->Tag == 1 ? 0 : 1;
  BtnAutoSave->LoadPicture(BtnAutoSave->Tag == 1 ? "checked" : "notchecked");
  const bool manual = BtnAutoSave->Tag == 0;
  EdtREC->setVisible(manual);
  ImgRectName->setVisible(manual);
}

// Returns the folder to record into, made if it was missing, or an empty string after telling the
// user and moving the focus to the edit; callers must stop on an empty result. FRecPath takes the
// new path before the checks, so after a failure it holds the refused one.
QString TFrmMain::ResolveRecordingFolder() {
  try {
    FRecPath = NormalizeFolderPath(AbsoluteFolderText(EdtRECPath->text()));
    // Checked before the folder is made, so a missing drive gets its own message.
    const QString drive = ExtractDrive(FRecPath);
    if (!DriveExists(drive)) {
      MessageBoxText(QString::asprintf("磁盘%s不存在，请重选择一个路径。", drive.toUtf8().constData()));
      EdtRECPath->setFocus();
      return QString();
    }
    QString why;
    if (!MakeFolder(FRecPath, &why)) {
      // The reason first, then what to do about it.
      MessageBoxText(FolderNotCreatedText(FRecPath, why) + QStringLiteral("\n请选择一个合法的文件夹名称"));
      EdtRECPath->setFocus();
      return QString();
    }
    return FRecPath;
  } catch (...) {
    MessageBoxText(QStringLiteral("请选择一个合法的文件夹名称"));
    EdtRECPath->setFocus();
    return QString();
  }
}

// Goes through closeEvent(), so a running start or sound recording can put this close off too.
void TFrmMain::BtnExitClick() { close(); }

// Opens the menu beside the button, level with its top. With the window at x 100, the button 2
// further in and 125 wide, the menu starts at 100 + 2 + 125 = 227.
void TFrmMain::BtnOtherFunClick() {
  const QPoint p(x() + BtnOtherFun->mapTo(this, QPoint(0, 0)).x() + BtnOtherFun->width(),
                 y() + BtnOtherFun->mapTo(this, QPoint(0, 0)).y());
  MnOtherFunButton->popup(p);
}

void TFrmMain::ShowSidePanels() {
  SbFileSelect->show();
  SbLeft->show();
  LblHint->show();
}

void TFrmMain::SetStatus(const QString& text) {
  LblHint->setText(text);
  LblHint->setToolTip(QString());  // a recording's notice goes with its text
}

// A close is put off while a recording start is under way or while the sound recording asks for
// it; ignoring the event keeps the window open. Otherwise everything is shut down before the event
// is accepted, while the window is still whole.
void TFrmMain::closeEvent(QCloseEvent* e) {
  if (startsRunning_ > 0) {
    // The start goes on with this window and its recorder; the close follows it.
    closeAfterStart_ = true;
    e->ignore();
    return;
  }
  if (DeferCloseForSoundRecording()) {
    e->ignore();
    return;
  }
  FormDestroy();
  e->accept();
  // Other top-level windows may still be open, so the end of the program is not left to the last
  // one closing.
  QApplication::quit();
}

// Setting the bounds here covers a window that was first shown in another state, such as
// maximised. Once the checks have been started boundsRetries_ is no longer 0, so later resizing by
// the user does not start them again.
void TFrmMain::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  PnlScreen->update();
  // The first time the window is shown in the normal state.
  if (!normalBoundsFramed_ && boundsRetries_ == 0 && windowState() == Qt::WindowNoState &&
      isVisible())
    ApplyNormalBounds();
}

void TFrmMain::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  // The first time the window is shown in the normal state.
  if (!normalBoundsFramed_ && boundsRetries_ == 0 && windowState() == Qt::WindowNoState &&
      isVisible())
    ApplyNormalBounds();
}

void TFrmMain::ApplyNormalBounds() {
  // The bounds are the whole window's: the client goes inside the frame the
  // window manager draws, whose size it tells once it has taken the window
  // on. Mapping a window again takes a while, and the toolkit may still put
  // back the client geometry it remembers; so the bounds are looked at again
  // for a second and a half and put right while they differ.
  QMargins frame;
  // The visibility test comes first: until the window is shown there is no frame to ask about, and
  // the call made from FormCreate() uses the bounds as they are.
  const bool known = isVisible() && plat::WindowFrameExtents(winId(), &frame);
  if (known) normalBoundsFramed_ = true;
  // With bounds of 1000 x 700 at (0, 0) and a frame of 4 left, 24 top, 4 right and 4 bottom, the
  // client becomes 992 x 672 at (4, 24).
  const QRect client = known ? kNormalBounds.marginsRemoved(frame) : kNormalBounds;
  if (geometry() != client) setGeometry(client);
  // 60 further looks at 25 ms each make the 1500 ms. A hidden window starts no count, so the call
  // from FormCreate() leaves it at 0 for the first showing. During these looks a move by the user
  // is undone as well.
  if (isVisible() && boundsRetries_++ < 60)
    QTimer::singleShot(25, this, [this] {
      // Leaving the normal state ends the chain, since the next look is scheduled by
      // ApplyNormalBounds() itself; a maximised window is not forced back.
      if (windowState() == Qt::WindowNoState) ApplyNormalBounds();
    });
}

}  // namespace quillo
