// The video/sound settings dialog: construction and layout.
#include "camera_host/frm_option.h"

#include <QCheckBox>
#include <QShowEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "resources/resources.h"
#include "resources/skin.h"

namespace quillo {

namespace {

// 宋体 where it is installed; otherwise the CJK fonts that take its place here.
QFont DialogFont() {
  QFont f;
  // Qt takes the first family in the list that is installed, so the order is the order of
  // preference.
  f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                 QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  // A size in pixels does not grow with the screen's dots per inch, which keeps the text in step
  // with the dialog's fixed pixel size.
  f.setPixelSize(13);
  return f;
}

// TColor 16710389 ($00FEFAF5, blue-green-red): the shell's window colour.
const QColor kDialogColor{0xF5, 0xFA, 0xFE};

QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

QSlider* TrackBar(const QString& name, int min, int max, int position, QWidget* parent) {
  auto* t = new QSlider(Qt::Horizontal, parent);
  t->setObjectName(name);
  // The range has to come before the value: a new slider runs from 0 to 99, so a position of 1000,
  // as TrackBarPlayback asks for, would be cut to 99 if it were set first.
  t->setRange(min, max);
  t->setValue(position);
  t->setTickPosition(QSlider::NoTicks);
  return t;
}

QComboBox* DropDownList(const QString& name, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(false);
  // The width follows the 20 characters set below instead of the longest entry, so a long name in
  // the list cannot push the grid wider than the fixed dialog.
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c->setMinimumContentsLength(20);
  return c;
}

// A flat button showing a "bmp" picture, which carries its own caption; the
// text stays when the picture is missing.
QToolButton* PictureButton(const QString& name, const QString& resource, const QString& text,
                           QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setText(text);
  b->setCursor(Qt::PointingHandCursor);
  QPixmap pm;
  // Only a loaded picture switches the button to icon-only and fixes its size, 2 pixels larger
  // than the picture on each side; otherwise the button keeps its text and its natural size.
  if (LoadResourceBitmap(pm, resource)) {
    b->setIcon(QIcon(pm));
    b->setIconSize(pm.size());
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setFixedSize(pm.size() + QSize(4, 4));
  }
  return b;
}

}  // namespace

// CustomizeWindowHint with the title hint alone leaves the title bar without its usual buttons, so
// BtnClose is the visible way out. ConnectHandlers must run last: it uses the widgets that both
// builders create, and because nothing is connected before it, the starting values set by the
// builders run no handler.
TfrmOption::TfrmOption(TScreenCamera* camera, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), camera_(camera) {
  setObjectName("frmOption");
  setWindowTitle(QStringLiteral("视频/声音设置"));
  setFont(DialogFont());
  BuildCompressorGroup();
  BuildFramesGroup();
  ConnectHandlers();
}

// Lays the controls out in three columns: caption, control, value. The drop-down lists span the
// last two, while the track bars leave the last one to the label showing their number. Column 1
// alone stretches, so it takes up the spare width.
void TfrmOption::BuildCompressorGroup() {
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 2, 8, 0);
  column->setSpacing(2);
  Compressor = new QGroupBox(QStringLiteral("视频/声音设置"), content);
  Compressor->setObjectName("Compressor");
  auto* grid = new QGridLayout(Compressor);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(3);

  Label8 = NamedLabel("Label8", QStringLiteral("视频压缩"), Compressor);
  VideoCompressor = DropDownList("VideoCompressor", Compressor);
  AboutB = new QPushButton(QStringLiteral("About"), Compressor);
  AboutB->setObjectName("AboutB");
  // Both buttons belong to the group but get no grid cell, so they take no room in the layout.
  AboutB->setVisible(false);
  ConfigB = new QPushButton(QStringLiteral("Configure"), Compressor);
  ConfigB->setObjectName("ConfigB");
  ConfigB->setVisible(false);
  grid->addWidget(Label8, 0, 0);
  grid->addWidget(VideoCompressor, 0, 1, 1, 2);

  Label1 = NamedLabel("Label1", QStringLiteral("视频输出质量"), Compressor);
  VideoQuality = TrackBar("VideoQuality", 0, 10, 10, Compressor);
  VideoQuality->setTickPosition(QSlider::TicksBelow);
  // The default page step of 10 would cross the whole range of 0 to 10 in one click; 1 moves a
  // single quality level.
  VideoQuality->setPageStep(1);
  LabelQuality = NamedLabel("LabelQuality", QStringLiteral("10"), Compressor);
  // Keeps the value column at least 28 pixels wide, so the track bar does not change length when
  // the text goes from "10" to "9".
  LabelQuality->setMinimumWidth(28);
  grid->addWidget(Label1, 1, 0);
  grid->addWidget(VideoQuality, 1, 1);
  grid->addWidget(LabelQuality, 1, 2);

  AudioRecord = new QCheckBox(QStringLiteral("录制声音"), Compressor);
  AudioRecord->setObjectName("AudioRecord");
  AudioRecord->setChecked(true);
  grid->addWidget(AudioRecord, 2, 0, 1, 3);

  Label9 = NamedLabel("Label9", QStringLiteral("声音格式"), Compressor);
  AudioFormat = DropDownList("AudioFormat", Compressor);
  grid->addWidget(Label9, 3, 0);
  grid->addWidget(AudioFormat, 3, 1, 1, 2);
  Label11 = NamedLabel("Label11", QStringLiteral("声音输出"), Compressor);
  AudioInput = DropDownList("AudioInput", Compressor);
  grid->addWidget(Label11, 4, 0);
  grid->addWidget(AudioInput, 4, 1, 1, 2);
  Label10 = NamedLabel("Label10", QStringLiteral("输出声量"), Compressor);
  AudioVolume = TrackBar("AudioVolume", 0, 100, 0, Compressor);
  AudioVolume->setPageStep(10);
  LabelVolume = NamedLabel("LabelVolume", QStringLiteral("0"), Compressor);
  grid->addWidget(Label10, 5, 0);
  grid->addWidget(AudioVolume, 5, 1);
  grid->addWidget(LabelVolume, 5, 2);
  grid->setColumnStretch(1, 1);
  // The sound controls start disabled because their lists are still empty here; AudioRecord stays
  // usable. The element type is spelled out since the pointers are of different classes and a
  // plain braced list could not deduce a common one.
  for (QWidget* w : std::initializer_list<QWidget*>{Label9, AudioFormat, Label11, AudioInput,
                                                     Label10, AudioVolume, LabelVolume})
    w->setEnabled(false);
  column->addWidget(Compressor);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch(1);
  BtnConfirm = PictureButton("BtnConfirm", "confirm", QStringLiteral("确定"), content);
  BtnClose = PictureButton("BtnClose", "close", QStringLiteral("关闭"), content);
  buttons->addWidget(BtnConfirm);
  buttons->addWidget(BtnClose);
  column->addLayout(buttons);
  ApplySkinEdges(this, content);
  SetBackground(this, kDialogColor);
  // BuildFramesGroup relies on this height: it puts its group at y 260, below the 238 pixels fixed
  // here.
  setFixedSize(436, 238);
}

void TfrmOption::BuildFramesGroup() {
  // Never shown (it lies outside the dialog's client area), but read and
  // written like the visible controls.
  GroupBoxFrames = new QGroupBox(QStringLiteral("Video frame parameters :"), this);
  GroupBoxFrames->setObjectName("GroupBoxFrames");
  auto* grid = new QGridLayout(GroupBoxFrames);
  grid->addWidget(NamedLabel("Label2", QStringLiteral("Delay every frames :"), GroupBoxFrames), 0, 0, 1, 3);
  grid->addWidget(NamedLabel("Label3", QStringLiteral("1 Millisecond"), GroupBoxFrames), 1, 0);
  // Positions are milliseconds per frame: the captions at the two ends read 1 millisecond and 1
  // second, matching 1 and 1000.
  TrackBarRecord = TrackBar("TrackBarRecord", 1, 1000, 2, GroupBoxFrames);
  grid->addWidget(TrackBarRecord, 1, 1);
  grid->addWidget(NamedLabel("Label4", QStringLiteral("1 Second"), GroupBoxFrames), 1, 2);
  // Empty at first, as the track bar's starting position of 2 triggers no handler during
  // construction.
  labelmspFrecord = NamedLabel("labelmspFrecord", QString(), GroupBoxFrames);
  grid->addWidget(labelmspFrecord, 2, 1);
  grid->addWidget(NamedLabel("Label5", QStringLiteral("Playback frame rate : (FPS)"), GroupBoxFrames), 3, 0, 1, 3);
  grid->addWidget(NamedLabel("Label6", QStringLiteral("1 fps"), GroupBoxFrames), 4, 0);
  TrackBarPlayback = TrackBar("TrackBarPlayback", 1, 1000, 1000, GroupBoxFrames);
  grid->addWidget(TrackBarPlayback, 4, 1);
  grid->addWidget(NamedLabel("Label7", QStringLiteral("1000 fps"), GroupBoxFrames), 4, 2);
  labelFPSPlayback = NamedLabel("labelFPSPlayback", QString(), GroupBoxFrames);
  grid->addWidget(labelFPSPlayback, 5, 1);
  auto* keys = new QHBoxLayout();
  keys->addWidget(NamedLabel("Label12", QStringLiteral("Set key frames every"), GroupBoxFrames));
  EditKeyFrames = new QLineEdit(GroupBoxFrames);
  EditKeyFrames->setObjectName("EditKeyFrames");
  keys->addWidget(EditKeyFrames);
  keys->addWidget(NamedLabel("Label13", QStringLiteral("frames"), GroupBoxFrames));
  grid->addLayout(keys, 6, 0, 1, 3);
  AutoMode = new QCheckBox(QStringLiteral("Full auto mode on (Synchronize  f/s)"), GroupBoxFrames);
  AutoMode->setObjectName("AutoMode");
  AutoMode->setChecked(true);
  grid->addWidget(AutoMode, 7, 0, 1, 3);
  GroupBoxFrames->adjustSize();
  GroupBoxFrames->move(0, 260);
  GroupBoxFrames->hide();
}

// The signals differ in who can raise them. A slider's valueChanged also fires when code moves it
// to a different value, but not when the value stays the same, as with setValue(1000) on a bar
// already at 1000. The activated and clicked signals come from the user, so code that selects an
// entry or sets a check mark must bring dependent controls up to date itself. Passing this as
// context ends each connection with the dialog.
void TfrmOption::ConnectHandlers() {
  connect(VideoCompressor, &QComboBox::activated, this, [this] { VideoCompressorClick(); });
  connect(VideoQuality, &QSlider::valueChanged, this, [this] { VideoQualityChange(); });
  connect(AudioVolume, &QSlider::valueChanged, this, [this] { AudioVolumeChange(); });
  connect(TrackBarRecord, &QSlider::valueChanged, this, [this] { TrackBarRecordChange(); });
  connect(TrackBarPlayback, &QSlider::valueChanged, this, [this] { TrackBarPlaybackChange(); });
  connect(AutoMode, &QCheckBox::clicked, this, [this] { AutoModeClick(); });
  connect(AudioInput, &QComboBox::activated, this, [this] { AudioInputClick(); });
  connect(AudioRecord, &QCheckBox::clicked, this, [this] { AudioRecordClick(); });
  connect(AboutB, &QPushButton::clicked, this, [this] { AboutBClick(); });
  connect(ConfigB, &QPushButton::clicked, this, [this] { ConfigBClick(); });
  // The confirm button runs the handler that stores the controls' values in the camera, despite
  // its different name.
  connect(BtnConfirm, &QToolButton::clicked, this, [this] { BtnRECSoundSetClick(); });
  connect(BtnClose, &QToolButton::clicked, this, [this] { BtnCloseClick(); });
}

}  // namespace quillo

