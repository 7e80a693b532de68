/*
 * Lets the user edit five recording settings of the engine, holding the values in the controls
 * until OK. The constructor builds the three groups first and connects the signals afterwards,
 * since the connections need the member pointers the builders fill in. Execute() runs
 * LoadFromEngine(), the modal loop and WriteToEngine() in that order, and the option_scale
 * functions translate engine values into slider positions and back. Slider changes lead to
 * UpdateLabels(), and a new choice in the list leads to UpdateCompressorButtons(), which asks the
 * engine which of the two buttons to enable.
 */
#include "recorder/option_dlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/qt/message_box.h"
#include "recorder/compressor_combo.h"
#include "recorder/screen_cam_ns.h"
#include "resources/resources.h"
#include "resources/skin.h"

namespace quillo {

namespace option_scale {
namespace {

const double kLogMaxPeriod = std::log10(60000.0);  // the longest period, 1 minute

// Nearest integer, halves to even (the default rounding mode), kept inside
// [lo, hi] before the conversion so that no out-of-range double reaches int.
int RoundInto(double v, int lo, int hi) {
  // NaN comes from 0 / 0, as in MsPerFrameAt(1, 1) or QualityAt(0, 0). std::clamp would let it
  // through, and converting it to int is undefined, so the low end is returned.
  if (std::isnan(v)) return lo;
  v = std::nearbyint(v);
  return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace

int RecordPosition(int msPerFrame, int max) {
  // A period below 1 ms has no place on the scale (log10 of 0 is -inf): the
  // left end stands for it.
  if (msPerFrame < 1) return 1;
  // The + 1 puts 1 ms (log10 is 0) at position 1, and 60000 ms lands on max. With max = 1000, 100
  // ms gives 2 * 999 / 4.778 + 1 = 419.15, so position 419; MsPerFrameAt() turns that into 99.8,
  // rounded to 100.
  return RoundInto(std::log10(static_cast<double>(msPerFrame)) * (max - 1) / kLogMaxPeriod + 1,
                   1, max);
}

// Inverse of RecordPosition(): each step multiplies the period by the same factor, about 1.011 for
// max = 1000. After rounding, low positions share a value: 1 to 37 give 1 ms, and 38 is the first
// to give 2 ms.
int MsPerFrameAt(int position, int max) {
  return RoundInto(std::pow(10.0, kLogMaxPeriod * (position - 1) / (max - 1)), 1, 60000);
}

int PlaybackPosition(int playbackRate, int max) {
  return RoundInto(static_cast<double>(playbackRate - 1) * (max - 1) / 49.0, 1, max);
}

// Position 1 gives 1 fps and max gives 50. With max = 1000, position 500 gives 24451 / 999 + 1 =
// 25.48, so 25 fps; one fps spans about 20 positions.
int PlaybackRateAt(int position, int max) {
  return RoundInto((static_cast<double>(position) * 49 - 49) / (max - 1) + 1, 1, 50);
}

// One step of a 0..100 slider is worth 100 quality units, and ties go to the even step: 7450 gives
// 74.5 and becomes 74, 7550 gives 75.5 and becomes 76.
int QualityPosition(int compressQuality, int max) {
  return RoundInto(static_cast<double>(compressQuality) * max / 10000.0, 0, max);
}

int QualityAt(int position, int max) {
  return RoundInto(static_cast<double>(position) * 10000.0 / max, 0, 10000);
}

}  // namespace option_scale

namespace {

QLabel* NamedLabel(const QString& objectName, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  return label;
}

QSlider* TrackBar(const QString& objectName, int min, int max, QWidget* parent) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setObjectName(objectName);
  bar->setRange(min, max);
  bar->setTickPosition(QSlider::NoTicks);
  // A page is a twentieth of the range, 49 for 1..1000, and at least 1 so that paging still moves
  // a bar with a short range.
  bar->setPageStep(std::max(1, (max - min) / 20));
  bar->setMinimumWidth(300);
  return bar;
}

QToolButton* GlyphButton(const QString& objectName, const QIcon& glyph, const QString& tip,
                         QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  button->setIcon(glyph);
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tip);
  return button;
}

// A flat button showing a "bmp" picture (which carries its own caption);
// the text stays when the picture is missing.
QToolButton* PictureButton(const QString& objectName, const QString& resource,
                           const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  button->setText(text);
  button->setCursor(Qt::PointingHandCursor);
  QPixmap pm;
  if (LoadResourceBitmap(pm, resource)) {
    button->setIcon(QIcon(pm));
    // Without this a picture larger than the style's default icon size would be scaled down.
    button->setIconSize(pm.size());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(pm.size() + QSize(4, 4));
  }
  return button;
}

}  // namespace

TOptionDlg::TOptionDlg(TScreenCamNS* engine, QWidget* parent) : QDialog(parent), engine_(engine) {
  setObjectName("OptionDlg");
  setWindowTitle(QStringLiteral("参数设置"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);

  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(14, 10, 14, 10);
  column->setSpacing(10);
  column->addWidget(BuildCompressorGroup(content));
  column->addWidget(BuildRecordGroup(content));
  column->addWidget(BuildPlaybackGroup(content));

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BitBtn1 = PictureButton("BitBtn1", "confirm", QStringLiteral("确定"), content);
  BitBtn2 = PictureButton("BitBtn2", "cancel", QStringLiteral("取消"), content);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  column->addLayout(buttons);
  ApplySkin(content);

  // activated fires for a choice by the user but not for setCurrentIndex(), so LoadFromEngine()
  // has to refresh the buttons itself.
  connect(ComboBoxCompressor, &QComboBox::activated, this, [this] { ComboBoxCompressorSelect(); });
  connect(ButtonAbout, &QToolButton::clicked, this, [this] { ButtonAboutClick(); });
  connect(ButtonConfig, &QToolButton::clicked, this, [this] { ButtonConfigClick(); });
  connect(TrackBarQuality, &QSlider::valueChanged, this, [this] { TrackBarQualityChange(); });
  connect(TrackBarRecord, &QSlider::valueChanged, this, [this] { TrackBarPlaybackChange(); });
  connect(TrackBarPlayback, &QSlider::valueChanged, this, [this] { TrackBarPlaybackChange(); });
  connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QToolButton::clicked, this, [this] { BitBtn2Click(); });
  // The controls got their ranges before the connections existed, so no signal has filled the
  // labels yet.
  UpdateLabels();
  // The engine pointer must already be valid here: the list is still empty, and the query goes out
  // with index 255.
  UpdateCompressorButtons();
}

QWidget* TOptionDlg::BuildCompressorGroup(QWidget* parent) {
  Compressor = new QGroupBox(QStringLiteral("压缩参数"), parent);
  Compressor->setObjectName("Compressor");
  auto* grid = new QGridLayout(Compressor);
  ComboBoxCompressor = new CompressorComboBox(Compressor);
  ComboBoxCompressor->setObjectName("ComboBoxCompressor");
  ComboBoxCompressor->setEditable(false);
  // Closed, it shows each description's whole name and cuts only between
  // phrases (CompressorComboBox).
  ComboBoxCompressor->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // With this policy the width hint comes from 30 characters instead of the longest description,
  // which would stretch the dialog. CompressorComboBox raises it when a name needs more.
  ComboBoxCompressor->setMinimumContentsLength(30);
  ButtonAbout = GlyphButton("ButtonAbout", style()->standardIcon(QStyle::SP_MessageBoxInformation),
                            QStringLiteral("关于压缩器"), Compressor);
  ButtonConfig = GlyphButton("ButtonConfig",
                             style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                             QStringLiteral("配置压缩器"), Compressor);
  auto* pick = new QHBoxLayout();
  pick->addWidget(ComboBoxCompressor, 1);
  pick->addWidget(ButtonAbout);
  pick->addWidget(ButtonConfig);
  grid->addLayout(pick, 0, 0, 1, 3);
  Label1 = NamedLabel("Label1", QStringLiteral("录像质量"), Compressor);
  TrackBarQuality = TrackBar("TrackBarQuality", 0, 100, Compressor);
  // Replaces the 5 that TrackBar() works out for 0..100.
  TrackBarQuality->setPageStep(10);
  LabelQuality = NamedLabel("LabelQuality", QString(), Compressor);
  // Reserves room so that the slider doesn't shift as the number gains digits.
  LabelQuality->setMinimumWidth(40);
  grid->addWidget(Label1, 1, 0);
  grid->addWidget(TrackBarQuality, 1, 1);
  grid->addWidget(LabelQuality, 1, 2);
  return Compressor;
}

QWidget* TOptionDlg::BuildRecordGroup(QWidget* parent) {
  GroupBox1 = new QGroupBox(QStringLiteral("录制参数"), parent);
  GroupBox1->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(GroupBox1);
  // The captions at both ends are fixed texts for positions 1 and 1000; they have to change
  // together with the limits in option_scale.
  Label6 = NamedLabel("Label6", QStringLiteral("1 毫秒 / 帧"), GroupBox1);
  TrackBarRecord = TrackBar("TrackBarRecord", 1, 1000, GroupBox1);
  Label4 = NamedLabel("Label4", QStringLiteral("1 分钟/ 帧"), GroupBox1);
  labelmspFrecord = NamedLabel("labelmspFrecord", QString(), GroupBox1);
  labelmspFrecord->setAlignment(Qt::AlignCenter);
  grid->addWidget(Label6, 0, 0);
  grid->addWidget(TrackBarRecord, 0, 1);
  grid->addWidget(Label4, 0, 2);
  grid->addWidget(labelmspFrecord, 1, 1);
  auto* keys = new QHBoxLayout();
  Label8 = NamedLabel("Label8", QStringLiteral("主帧率："), GroupBox1);
  // Takes free text without a validator; ReadKeyFrames() judges it when OK is pressed.
  EditKeyFrames = new QLineEdit(GroupBox1);
  EditKeyFrames->setObjectName("EditKeyFrames");
  EditKeyFrames->setFixedWidth(70);
  Label2 = NamedLabel("Label2", QStringLiteral("帧/主帧"), GroupBox1);
  keys->addWidget(Label8);
  keys->addWidget(EditKeyFrames);
  keys->addWidget(Label2);
  keys->addStretch(1);
  grid->addLayout(keys, 2, 0, 1, 3);
  return GroupBox1;
}

QWidget* TOptionDlg::BuildPlaybackGroup(QWidget* parent) {
  GroupBox2 = new QGroupBox(QStringLiteral("重放帧数设置"), parent);
  GroupBox2->setObjectName("GroupBox2");
  auto* grid = new QGridLayout(GroupBox2);
  Label5 = NamedLabel("Label5", QStringLiteral("1 fps"), GroupBox2);
  TrackBarPlayback = TrackBar("TrackBarPlayback", 1, 1000, GroupBox2);
  Label7 = NamedLabel("Label7", QStringLiteral("50 fps"), GroupBox2);
  labelFPSPlayback = NamedLabel("labelFPSPlayback", QString(), GroupBox2);
  labelFPSPlayback->setAlignment(Qt::AlignCenter);
  grid->addWidget(Label5, 0, 0);
  grid->addWidget(TrackBarPlayback, 0, 1);
  grid->addWidget(Label7, 0, 2);
  grid->addWidget(labelFPSPlayback, 1, 1);
  return GroupBox2;
}

void TOptionDlg::ApplySkin(QWidget* content) {
  ApplySkinEdges(this, content);
  // The constructor sets no layout on the dialog itself, so this relies on ApplySkinEdges() having
  // installed one and must stay after it. SetFixedSize ties the window to its size hint, so the
  // user can't resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

bool TOptionDlg::Execute() {
  LoadFromEngine();
  // Cancel ends with mrCancel and Escape with QDialog::Rejected (0), so both leave the five
  // settings as they were.
  if (exec() != mrOk) return false;
  return WriteToEngine();
}

void TOptionDlg::LoadFromEngine() {
  // Without this a second load would append the compressors again.
  ComboBoxCompressor->clear();
  // Bounded by the container as well as the counter: a negative count gives an empty list, and one
  // that is too large can't index past the end.
  const int count = std::clamp(engine_->CompressorCount, 0,
                               static_cast<int>(engine_->Compressors.size()));
  for (int i = 0; i < count; ++i) {
    const auto& d = engine_->Compressors[static_cast<size_t>(i)].szDescription;
    // A description may fill its array without a terminator; std::find then returns the end and
    // the whole array is taken.
    const auto* end = std::find(std::begin(d), std::end(d), u'\0');
    ComboBoxCompressor->addItem(QString::fromUtf16(d, end - std::begin(d)));
  }
  // The descriptions are long: the open list is as wide as the longest.
  ComboBoxCompressor->view()->setMinimumWidth(ComboBoxCompressor->view()->sizeHintForColumn(0) + 24);
  // minimumSizeHint() depends on the entries, so the layout has to ask for it again.
  ComboBoxCompressor->updateGeometry();
  // CompressorInUse() answers 0 even for an empty list, hence the separate -1 for no selection.
  ComboBoxCompressor->setCurrentIndex(count > 0 ? CompressorInUse(count) : -1);
  TrackBarRecord->setValue(
      option_scale::RecordPosition(engine_->MsPerFrame, TrackBarRecord->maximum()));
  TrackBarPlayback->setValue(
      option_scale::PlaybackPosition(engine_->PlaybackRate, TrackBarPlayback->maximum()));
  EditKeyFrames->setText(QString::asprintf("%d", engine_->KeyFrameInterval));
  TrackBarQuality->setValue(
      option_scale::QualityPosition(engine_->CompressQuality, TrackBarQuality->maximum()));
  // setValue() emits nothing when a slider already stands at the value, so the labels are
  // refreshed regardless.
  UpdateLabels();
  UpdateCompressorButtons();
}

int TOptionDlg::CompressorInUse(int count) const {
  // The list shows the compressor recordings use: the chosen one, else the
  // default ('MSVC'), so OK without a change keeps the compressor.
  if (engine_->CompressorIndex >= 0 && engine_->CompressorIndex < count) return engine_->CompressorIndex;
  const plat::FOURCC fallback = plat::mmioFOURCC('M', 'S', 'V', 'C');
  for (int i = 0; i < count; ++i)
    if (engine_->Compressors[static_cast<size_t>(i)].fccHandler == fallback) return i;
  // Without an 'MSVC' entry the first item is taken. LoadFromEngine() calls this only with count >
  // 0, so that item exists.
  return 0;
}

bool TOptionDlg::ReadKeyFrames(int& value) const {
  bool ok = false;
  // Base 10 is fixed, so "010" reads as 10. Empty text, "12a" or a number outside the int range
  // clears ok, and value then keeps what the caller put there.
  const int v = EditKeyFrames->text().trimmed().toInt(&ok, 10);
  if (ok) value = v;
  return ok;
}

bool TOptionDlg::WriteToEngine() {
  int keyFrames = 0;
  // Read before the first assignment, so that a bad text leaves the engine unchanged. On the way
  // through OK, BitBtn1Click() has already made the same test; this one covers direct calls.
  if (!ReadKeyFrames(keyFrames)) return false;
  // An empty list stores -1, which the recording thread takes as a request for the default
  // compressor.
  engine_->CompressorIndex = ComboBoxCompressor->currentIndex();
  engine_->CompressQuality =
      option_scale::QualityAt(TrackBarQuality->value(), TrackBarQuality->maximum());
  engine_->KeyFrameInterval = keyFrames;
  engine_->MsPerFrame = option_scale::MsPerFrameAt(TrackBarRecord->value(), TrackBarRecord->maximum());
  engine_->PlaybackRate =
      option_scale::PlaybackRateAt(TrackBarPlayback->value(), TrackBarPlayback->maximum());
  return true;
}

uint8_t TOptionDlg::SelectedIndex() const {
  // An empty selection (-1) becomes 255, which the engine's operations ignore.
  return static_cast<uint8_t>(ComboBoxCompressor->currentIndex());
}

// Has to run after each change of the selection, whether the user or LoadFromEngine() made it, or
// the buttons would reflect the previous compressor.
void TOptionDlg::UpdateCompressorButtons() {
  const auto [hasAbout, hasConfig] = engine_->QueryCompressorDialogs(SelectedIndex());
  ButtonAbout->setEnabled(hasAbout);
  ButtonConfig->setEnabled(hasConfig);
}

// Uses the same conversions as WriteToEngine(), so the period and rate on display are the ones OK
// would store.
void TOptionDlg::UpdateLabels() {
  labelmspFrecord->setText(QString::asprintf(
      "%d ms", option_scale::MsPerFrameAt(TrackBarRecord->value(), TrackBarRecord->maximum())));
  labelFPSPlayback->setText(QString::asprintf(
      "%d fps",
      option_scale::PlaybackRateAt(TrackBarPlayback->value(), TrackBarPlayback->maximum())));
  // Shows the slider's position, not the engine's value: 75 stands for a quality of 7500.
  LabelQuality->setText(QString::number(TrackBarQuality->value()));
}

void TOptionDlg::ComboBoxCompressorSelect() { UpdateCompressorButtons(); }
// Serves both the record and the playback slider, as UpdateLabels() refreshes their labels
// together.
void TOptionDlg::TrackBarPlaybackChange() { UpdateLabels(); }
void TOptionDlg::TrackBarQualityChange() { UpdateLabels(); }

void TOptionDlg::ButtonAboutClick() { engine_->ShowCompressorAbout(SelectedIndex(), this); }

void TOptionDlg::ButtonConfigClick() { engine_->ShowCompressorConfig(SelectedIndex(), this); }

void TOptionDlg::BitBtn1Click() {
  int keyFrames = 0;
  if (!ReadKeyFrames(keyFrames)) {
    // Closing would leave the settings half written; keep the dialog open.
    plat::MessageBox(QStringLiteral("“%1”不是有效的整数，请输入主帧的间隔帧数。")
                         .arg(EditKeyFrames->text()),
                     QStringLiteral("参数设置"), plat::MB_OK | plat::MB_ICONWARNING, this);
    // With the focus set and the text selected, the user can type over the rejected entry at once.
    EditKeyFrames->setFocus();
    EditKeyFrames->selectAll();
    return;
  }
  // Ends the modal loop in Execute(), and only then does WriteToEngine() copy the controls to the
  // engine.
  done(mrOk);
}

void TOptionDlg::BitBtn2Click() { done(mrCancel); }

}  // namespace quillo
