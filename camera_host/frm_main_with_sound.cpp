// Host window of the screen camera: construction and layout.
#include "camera_host/frm_main_with_sound.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "camera_host/frm_option.h"
#include "camera_host/frm_save_progress.h"
#include "camera/screen_camera.h"
#include "camera_host/up_down.h"

namespace quillo {

namespace {

// The object name set by these helpers is what findChild and style sheets go by; the parent owns
// the widget, so the raw pointers kept in members need no delete.
QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

QPushButton* Button(const QString& name, const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

// Sets no range of its own: the limits belong to the TUpDown that is built for the edit
// afterwards.
QLineEdit* NumberEdit(const QString& name, const QString& text, QWidget* parent) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setFixedSize(46, 18);
  InstallDigitKeyFilter(e);
  return e;
}

// The index is set after the items because an empty combo box accepts no row: set earlier, it
// would be lost and addItems would select row 0.
QComboBox* DropDownList(const QString& name, const QStringList& items, int index, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(false);
  c->addItems(items);
  c->setCurrentIndex(index);
  c->setFixedHeight(20);
  return c;
}

// The state is set while the window is being built, before ConnectHandlers runs, so the start
// value reaches none of the handlers connected there.
QCheckBox* CheckBox(const QString& name, const QString& text, bool checked, QWidget* parent) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setChecked(checked);
  c->setFixedHeight(16);
  return c;
}

// An edit with its up-down to the right, as one row cell.
QHBoxLayout* EditWithUpDown(QLineEdit* edit, TUpDown* upDown) {
  // The row has no parent yet; the addLayout call that receives it takes ownership. Zero spacing
  // makes edit and up-down look like one control, and the stretch keeps the pair at the left of a
  // wider cell.
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  row->addWidget(edit);
  row->addWidget(upDown);
  row->addStretch(1);
  return row;
}

// The position in this list becomes the button id in RegSelectItems and follows the order of
// TScreenRegion: 0 is SelObject, 2 is FixedMoving, 4 is FullScreen. Reordering the texts alone
// would make an id mean another region kind, and the loop in BuildRegionColumn counts on five
// entries.
const char* const kRegionItems[] = {
    "Region stable - region from windows", "Region stable - free hand mode",
    "Region moving by mouse", "Region stable - set values by user",
    "Region stable - full screen"};

}  // namespace

// The window has to be created with new, because WA_DeleteOnClose deletes it on closing.
// CustomizeWindowHint drops the default title bar buttons, so just the listed ones remain; there
// is no maximise button, which suits the fixed size. Camera and controls come first and the
// handlers last, so nothing set during construction triggers them.
TFrmMainWithSound::TFrmMainWithSound(QWidget* owner, std::function<void()> stopRoutine)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("FrmMainWithSound");
  // Closed (its Exit button), the window goes, and its camera with it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Orbicam Demo"));
  // The form's 8-point font at 96 dots per inch.
  QFont f = font();
  // 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67, rounded to 11 pixels. A size in pixels
  // stays the same on screens of other densities, as the fixed control sizes do.
  f.setPixelSize(11);
  setFont(f);
  // The camera gets no QObject owner, so this pointer alone decides when it is destroyed; the
  // destructor depends on that.
  ScrCamera_ = std::make_unique<TScreenCamera>(std::move(stopRoutine));
  // The window's stored design differs from the camera's creation values in
  // the update rate alone.
  ScrCamera_->SetUpdateRate(100);
  BuildLayout();
  // The width is the sum of the middle row: margin 4, left column 227, spacing 4, preview column
  // 300, margin 4, together 539. A change to one of the column widths has to be carried over here.
  setFixedSize(539, 538);
  // Needs the fixed size set above. On a free area of 1920 x 1080 at the origin the centre is
  // (959, 539), and less (269, 269) the window lands at (690, 270). Without a primary screen the
  // window system places it.
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  // Reparented, the progress window is deleted together with this one. Its flags are passed again
  // because setParent with the parent alone clears the window type and would embed it as a plain
  // child.
  SaveProgress_ = new TFrmSaveProgress(owner);
  SaveProgress_->setParent(this, SaveProgress_->windowFlags());
  SaveProgress_->OnCancel = [this] { BCancelClick(); };
  ConnectHandlers();
  AssignCameraEvents();
}

TFrmMainWithSound::~TFrmMainWithSound() {
  // The camera goes first: its shutdown aborts a recording and waits for
  // the recording thread, whose events still reach this window's controls
  // and read ScrCamera_, so the pointer stays set until the thread is done.
  if (ScrCamera_) ScrCamera_->Shutdown();
  // The child controls still exist here, as the QWidget base deletes them after this body. reset
  // clears the pointer before it deletes the camera, so code that needs ScrCamera_ has to be
  // finished by the end of Shutdown.
  ScrCamera_.reset();
}

// Creates the controls that the rest of the window reaches through its members, so it has to run
// before anything that reads or connects them.
void TFrmMainWithSound::BuildLayout() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 6, 4, 4);
  column->setSpacing(4);
  column->addWidget(BuildButtonRow());

  auto* fileRow = new QHBoxLayout();
  Label1 = NamedLabel("Label1", QStringLiteral("Save to file :"), this);
  EdtRECPath = new QLineEdit(this);
  EdtRECPath->setObjectName("EdtRECPath");
  BitBtn1 = new QToolButton(this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  BitBtn1->setToolTip(QStringLiteral("Save To File"));
  fileRow->addWidget(Label1);
  fileRow->addWidget(EdtRECPath, 1);
  fileRow->addWidget(BitBtn1);
  column->addLayout(fileRow);

  auto* middle = new QHBoxLayout();
  middle->setSpacing(4);
  // The two builders below parent their boxes to the window; adding them to this widget's layout
  // moves them under leftColumn, whose fixed width then holds for both.
  auto* leftColumn = new QWidget(this);
  leftColumn->setFixedWidth(227);
  auto* left = new QVBoxLayout(leftColumn);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(2);
  left->addWidget(BuildRegionColumn());
  left->addWidget(BuildOptionsColumn(), 1);
  middle->addWidget(leftColumn);
  middle->addWidget(BuildPreviewColumn());
  column->addLayout(middle, 1);
  column->addWidget(BuildStatusPanel());
}

QWidget* TFrmMainWithSound::BuildButtonRow() {
  auto* row = new QWidget(this);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(4);
  RecBut = Button("RecBut", QStringLiteral("Start Record"), row);
  PauseBut = Button("PauseBut", QStringLiteral("Pause"), row);
  // Pause and stop start disabled because no recording runs when the window opens.
  PauseBut->setEnabled(false);
  StopBut = Button("StopBut", QStringLiteral("Full Stop"), row);
  StopBut->setEnabled(false);
  AudVidOptBut = Button("AudVidOptBut", QStringLiteral("A/V Options"), row);
  FilterEffectsBut = Button("FilterEffectsBut", QStringLiteral("Filter Effects"), row);
  ExitBut = Button("ExitBut", QStringLiteral("Exit"), row);
  for (QPushButton* b : {RecBut, PauseBut, StopBut, AudVidOptBut, FilterEffectsBut, ExitBut})
    h->addWidget(b);
  return row;
}

QWidget* TFrmMainWithSound::BuildRegionColumn() {
  auto* box = new QWidget(this);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  RegSelect = new QGroupBox(QStringLiteral("Select Region Type"), box);
  RegSelect->setObjectName("RegSelect");
  // The group is exclusive by default: checking one button unchecks the previous one, and a click
  // can't leave the group without a choice.
  RegSelectItems = new QButtonGroup(RegSelect);
  auto* items = new QVBoxLayout(RegSelect);
  items->setSpacing(0);
  items->setContentsMargins(2, 2, 2, 2);
  for (int i = 0; i < 5; ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(kRegionItems[i]), RegSelect);
    r->setObjectName(QStringLiteral("RegSelectItem%1").arg(i));
    r->setFixedHeight(16);
    // The explicit id is what RegSelectIndex returns. Without it Qt would assign negative ids,
    // starting at -2.
    RegSelectItems->addButton(r, i);
    items->addWidget(r);
  }
  // Item 2 is FixedMoving, the camera's creation value of ScreenRegion.
  RegSelectItems->button(2)->setChecked(true);
  v->addWidget(RegSelect);

  auto* edits = new QGridLayout();
  edits->setHorizontalSpacing(4);
  edits->setVerticalSpacing(1);
  Edit1 = NumberEdit("Edit1", "0", box);
  Edit2 = NumberEdit("Edit2", "0", box);
  Edit3 = NumberEdit("Edit3", "0", box);
  Edit4 = NumberEdit("Edit4", "0", box);
  // Each up-down takes a pointer to its edit, so the edits are created first. The order is top,
  // left, width, height: Edit1 is the vertical origin and Edit2 the horizontal one.
  UpDownTop = new TUpDown("UpDownTop", Edit1, 0, 100, 0, box);
  UpDownLeft = new TUpDown("UpDownLeft", Edit2, 0, 100, 0, box);
  UpDownWidth = new TUpDown("UpDownWidth", Edit3, 0, 640, 0, box);
  UpDownHeight = new TUpDown("UpDownHeight", Edit4, 0, 480, 0, box);
  edits->addWidget(NamedLabel("Label2", QStringLiteral("Top     :"), box), 0, 0);
  edits->addLayout(EditWithUpDown(Edit1, UpDownTop), 0, 1);
  edits->addWidget(NamedLabel("Label3", QStringLiteral("Left     :"), box), 0, 2);
  edits->addLayout(EditWithUpDown(Edit2, UpDownLeft), 0, 3);
  edits->addWidget(NamedLabel("Label4", QStringLiteral("Width  :"), box), 1, 0);
  edits->addLayout(EditWithUpDown(Edit3, UpDownWidth), 1, 1);
  edits->addWidget(NamedLabel("Label5", QStringLiteral("Height :"), box), 1, 2);
  edits->addLayout(EditWithUpDown(Edit4, UpDownHeight), 1, 3);
  v->addLayout(edits);
  // Item 2 at design time: the origin follows the mouse.
  SetRegionEditsEnabled(false, false, true, true);
  return box;
}

QWidget* TFrmMainWithSound::BuildOptionsColumn() {
  auto* box = new QWidget(this);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* combos = new QGridLayout();
  combos->setVerticalSpacing(1);
  // The rows follow TThreadPriority from tpIdle (0) to tpTimeCritical (6); row 3 is tpNormal, the
  // camera's creation value.
  ComboBox1 = DropDownList("ComboBox1",
                           {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest", "TimeCritical"},
                           3, box);
  // The row equals the camera's FilterColor: 0 leaves the colours, 1 inverts them.
  ComboBox2 = DropDownList("ComboBox2", {"Original colors", "Reverse colors"}, 0, box);
  ComboBox3 = DropDownList("ComboBox3", {"8 bit", "16 bit", "24 bit", "32 bit"}, 3, box);
  // Empty, so currentIndex() is -1 until rows are added. Rows count from 0 but the camera's
  // monitors from 1, so row 0 can't go to SetCurrentMonitor unchanged.
  ComboBox4 = DropDownList("ComboBox4", {}, -1, box);
  Label14 = NamedLabel("Label14", QStringLiteral("Current monitor :"), box);
  combos->addWidget(NamedLabel("Label10", QStringLiteral("Video priority :"), box), 0, 0);
  combos->addWidget(ComboBox1, 0, 1);
  combos->addWidget(NamedLabel("Label11", QStringLiteral("Filter color  :"), box), 1, 0);
  combos->addWidget(ComboBox2, 1, 1);
  combos->addWidget(NamedLabel("Label12", QStringLiteral("Color mode :"), box), 2, 0);
  combos->addWidget(ComboBox3, 2, 1);
  combos->addWidget(Label14, 3, 0);
  combos->addWidget(ComboBox4, 3, 1);
  v->addLayout(combos);

  // The start states repeat creation values of the camera, such as RecordCursor true and
  // RecordAllMonitors false. A default changed on one side has to be changed on the other, or the
  // window shows a setting the camera doesn't have.
  CheckBox1 = CheckBox("CheckBox1", QStringLiteral("Record cursor in area capture"), true, box);
  CheckBox3 = CheckBox("CheckBox3", QStringLiteral("Draw rectangle around area capture"), true, box);
  CheckBox4 = CheckBox("CheckBox4", QStringLiteral("Draw cross rectangle line"), true, box);
  CheckBox5 = CheckBox("CheckBox5", QStringLiteral("Minimize application before capture"), true, box);
  CheckBox6 = CheckBox("CheckBox6", QStringLiteral("Restore application after capture"), true, box);
  CheckBox8 = CheckBox("CheckBox8", QStringLiteral("Preview (on / off)"), false, box);
  CheckBox2 = CheckBox("CheckBox2", QStringLiteral("Overlay drawing (preview and record)"), false, box);
  CheckBox10 = CheckBox("CheckBox10", QStringLiteral("Add filter effects to overlay drawing"), false, box);
  CheckBox7 = CheckBox("CheckBox7", QStringLiteral("Record from all monitors"), false, box);
  // This list, not the numbering, sets the order from top to bottom: CheckBox8 stands above
  // CheckBox2, and CheckBox7 comes last.
  for (QCheckBox* c : {CheckBox1, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox8, CheckBox2,
                       CheckBox10, CheckBox7})
    v->addWidget(c);

  GroupBoxTimer = new QGroupBox(box);
  GroupBoxTimer->setObjectName("GroupBoxTimer");
  auto* timer = new QGridLayout(GroupBoxTimer);
  timer->setContentsMargins(6, 2, 6, 2);
  timer->setVerticalSpacing(0);
  CheckBox9 = CheckBox("CheckBox9", QStringLiteral("Timer capture on"), false, GroupBoxTimer);
  timer->addWidget(CheckBox9, 0, 0, 1, 3);
  Edit5 = NumberEdit("Edit5", "0", GroupBoxTimer);
  Edit6 = NumberEdit("Edit6", "0", GroupBoxTimer);
  Edit7 = NumberEdit("Edit7", "0", GroupBoxTimer);
  UpDown1 = new TUpDown("UpDown1", Edit5, 0, 99, 0, GroupBoxTimer);
  UpDown2 = new TUpDown("UpDown2", Edit6, 0, 59, 0, GroupBoxTimer);
  UpDown3 = new TUpDown("UpDown3", Edit7, 0, 59, 0, GroupBoxTimer);
  Label6 = NamedLabel("Label6", QStringLiteral("Hour"), GroupBoxTimer);
  Label7 = NamedLabel("Label7", QStringLiteral("Min"), GroupBoxTimer);
  Label8 = NamedLabel("Label8", QStringLiteral("Sec"), GroupBoxTimer);
  timer->addWidget(Label6, 1, 0);
  timer->addWidget(Label7, 1, 1);
  timer->addWidget(Label8, 1, 2);
  timer->addLayout(EditWithUpDown(Edit5, UpDown1), 2, 0);
  timer->addLayout(EditWithUpDown(Edit6, UpDown2), 2, 1);
  timer->addLayout(EditWithUpDown(Edit7, UpDown3), 2, 2);
  v->addWidget(GroupBoxTimer);
  // Has to follow the creation of the labels, edits and up-downs it touches. CheckBox9 starts
  // unchecked, so they all start disabled.
  EnableTimerControls();
  v->addStretch(1);
  return box;
}

QWidget* TFrmMainWithSound::BuildPreviewColumn() {
  auto* box = new QWidget(this);
  box->setFixedWidth(300);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  Label9 = NamedLabel("Label9", QStringLiteral("----"), box);
  QPalette red = Label9->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label9->setPalette(red);
  v->addWidget(Label9);

  // Panel1 has no layout; its two children are placed by geometry so that they can lie on top of
  // each other.
  Panel1 = new QWidget(box);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedSize(300, 300);
  auto* caption = NamedLabel("Panel1Caption", QStringLiteral("Preview part..."), Panel1);
  caption->setAlignment(Qt::AlignCenter);
  caption->setGeometry(0, 0, 300, 300);
  caption->setFrameShape(QFrame::StyledPanel);
  // Created after the caption and therefore stacked above it. A label without a picture paints no
  // background, so the caption shows through until a frame covers it.
  Image1 = NamedLabel("Image1", QString(), Panel1);
  Image1->setGeometry(0, 0, 300, 300);
  // The picture is stretched to the full 300 x 300 without keeping its proportions: a 640 x 480
  // frame appears squeezed in width.
  Image1->setScaledContents(true);
  v->addWidget(Panel1);

  GroupBoxInfo = new QGroupBox(QStringLiteral("Information"), box);
  GroupBoxInfo->setObjectName("GroupBoxInfo");
  auto* info = new QGridLayout(GroupBoxInfo);
  info->setVerticalSpacing(1);
  info->setContentsMargins(6, 2, 6, 2);
  auto value = [&](const char* name) { return NamedLabel(name, QStringLiteral("-"), GroupBoxInfo); };
  Edit9 = NumberEdit("Edit9", "250", GroupBoxInfo);
  UpDown4 = new TUpDown("UpDown4", Edit9, 0, 500, 250, GroupBoxInfo);
  VideoCodecValue = value("VideoCodecValue");
  ElapsedTimeValue = value("ElapsedTimeValue");
  RealCapturingValue = value("RealCapturingValue");
  CurrentCapturedValue = value("CurrentCapturedValue");
  FramesCapturedValue = value("FramesCapturedValue");
  DropedFramesValue = value("DropedFramesValue");
  // The position is the grid row. Row 0 belongs to the refresh rate edit, rows 1 to 6 to the value
  // labels.
  const char* const captions[] = {"Update refresh rate :", "Video Codec :",        "Elapsed Time :",
                                  "Real Capturing F/S :",  "Current Captured F/S :",
                                  "Captured Frames :",     "Droped Frames :"};
  for (int i = 0; i < 7; ++i)
    info->addWidget(NamedLabel(QStringLiteral("LabelInfo%1").arg(i), QString::fromLatin1(captions[i]),
                               GroupBoxInfo),
                    i, 0);
  info->addLayout(EditWithUpDown(Edit9, UpDown4), 0, 1);
  QLabel* values[] = {VideoCodecValue,      ElapsedTimeValue,    RealCapturingValue,
                      CurrentCapturedValue, FramesCapturedValue, DropedFramesValue};
  // Shifted by one row because the edit occupies row 0: values[0], the codec, goes beside
  // captions[1], and values[5], the dropped frames, beside captions[6].
  for (int i = 0; i < 6; ++i) info->addWidget(values[i], i + 1, 1);
  v->addWidget(GroupBoxInfo);
  v->addStretch(1);
  return box;
}

QWidget* TFrmMainWithSound::BuildStatusPanel() {
  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  auto* h = new QHBoxLayout(Panel2);
  h->setContentsMargins(0, 0, 0, 0);
  LStatus = NamedLabel("LStatus", QStringLiteral("No Status"), Panel2);
  LStatus->setEnabled(false);
  // Keeps the progress bar from changing its width while short status texts alternate.
  LStatus->setMinimumWidth(140);
  Progress = new QProgressBar(Panel2);
  Progress->setObjectName("Progress");
  // A percentage, the same unit as the Percent argument of the camera's OnSaving and OnDeleting
  // events.
  Progress->setRange(0, 100);
  Progress->setValue(0);
  Progress->setTextVisible(false);
  BCancel = Button("BCancel", QStringLiteral("Cancel"), Panel2);
  BCancel->setEnabled(false);
  h->addWidget(LStatus);
  h->addWidget(Progress, 1);
  h->addWidget(BCancel);
  return Panel2;
}

// An edit and its up-down are siblings, so disabling the edit doesn't reach the up-down; both are
// switched here, or the value of a locked field could still be stepped.
void TFrmMainWithSound::SetRegionEditsEnabled(bool top, bool left, bool width, bool height) {
  Edit1->setEnabled(top);
  Edit2->setEnabled(left);
  Edit3->setEnabled(width);
  Edit4->setEnabled(height);
  UpDownTop->setEnabled(top);
  UpDownLeft->setEnabled(left);
  UpDownWidth->setEnabled(width);
  UpDownHeight->setEnabled(height);
}

void TFrmMainWithSound::EnableTimerControls() {
  const bool on = CheckBox9->isChecked();
  // The element type is spelled out because labels, edits and up-downs have no common type to
  // deduce. CheckBox9 itself is left out, so the group can be switched on again.
  for (QWidget* w : std::initializer_list<QWidget*>{Label6, Label7, Label8, Edit5, Edit6, Edit7,
                                                     UpDown1, UpDown2, UpDown3})
    w->setEnabled(on);
}

// Gives 0 to 4 in the order of TScreenRegion; checkedId would be -1 with nothing checked, which
// the preset in BuildRegionColumn rules out.
int TFrmMainWithSound::RegSelectIndex() const { return RegSelectItems->checkedId(); }

void TFrmMainWithSound::SetRegSelectIndex(int index) {
  // An unknown index, such as 7, finds no button and leaves the selection as it is. setChecked
  // emits the toggled signals but not clicked, so a handler bound to clicks doesn't run for a
  // change made here.
  if (QAbstractButton* b = RegSelectItems->button(index)) b->setChecked(true);
}

}  // namespace quillo
