#include "camera_host/frm_save_progress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "resources/resources.h"
#include "resources/skin.h"

namespace quillo {

namespace {
// How long a finished save stays on the screen, in ms: long enough for the
// deletion reports that follow a save to keep the same window up.
constexpr int kLingerMs = 600;
}  // namespace

TFrmSaveProgress::TFrmSaveProgress(QWidget* anchor)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      anchor_(anchor) {
  setObjectName("FrmSaveProgress");
  setWindowTitle(QStringLiteral("正在保存录像"));
  setAttribute(Qt::WA_ShowWithoutActivating);

  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(14, 8, 14, 8);
  column->setSpacing(8);
  LblStatus = new QLabel(content);
  LblStatus->setObjectName("LblStatus");
  column->addWidget(LblStatus);
  auto* row = new QHBoxLayout();
  PbSave = new QProgressBar(content);
  PbSave->setObjectName("PbSave");
  PbSave->setRange(0, 100);
  PbSave->setTextVisible(false);
  PbSave->setFixedWidth(260);
  LblPercent = new QLabel(content);
  LblPercent->setObjectName("LblPercent");
  LblPercent->setMinimumWidth(44);
  LblPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(PbSave);
  row->addWidget(LblPercent);
  column->addLayout(row);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BtnCancel = new QToolButton(content);
  BtnCancel->setObjectName("BtnCancel");
  BtnCancel->setAutoRaise(true);
  BtnCancel->setText(QStringLiteral("取消"));
  BtnCancel->setToolTip(QStringLiteral("取消保存"));
  QPixmap pm;
  if (LoadResourceBitmap(pm, "cancel")) {
    BtnCancel->setIcon(QIcon(pm));
    BtnCancel->setIconSize(pm.size());
    BtnCancel->setToolButtonStyle(Qt::ToolButtonIconOnly);
    BtnCancel->setFixedSize(pm.size() + QSize(4, 4));
  }
  buttons->addWidget(BtnCancel);
  column->addLayout(buttons);
  const SkinEdges edges = ApplySkinEdges(this, content);
  // The side strips' pictures are taller than this small window: they follow it.
  for (QWidget* side : {static_cast<QWidget*>(edges.left), static_cast<QWidget*>(edges.right)}) {
    side->setMinimumHeight(0);
    side->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  }
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  hideTimer_ = new QTimer(this);
  hideTimer_->setSingleShot(true);
  connect(hideTimer_, &QTimer::timeout, this, [this] { Finish(); });
  connect(BtnCancel, &QToolButton::clicked, this, [this] { BtnCancelClick(); });
}

void TFrmSaveProgress::Report(int percent, const QString& status) {
  percent = std::clamp(percent, 0, 100);
  if (!status.isEmpty()) LblStatus->setText(status);
  PbSave->setValue(percent);
  LblPercent->setText(QStringLiteral("%1%").arg(percent));
  if (percent >= 100) {
    // Done (or a deletion that found nothing to do): no window for that alone.
    if (isVisible()) hideTimer_->start(kLingerMs);
    return;
  }
  hideTimer_->stop();
  BtnCancel->setEnabled(true);
  if (!isVisible()) {
    adjustSize();
    PlaceOverAnchor();
    show();
    raise();
  }
}

void TFrmSaveProgress::Finish() {
  hideTimer_->stop();
  hide();
}

void TFrmSaveProgress::PlaceOverAnchor() {
  QRect over;
  if (anchor_ && anchor_->isVisible() && !anchor_->isMinimized())
    over = anchor_->frameGeometry();
  else if (QScreen* s = QGuiApplication::primaryScreen())
    over = s->availableGeometry();
  if (over.isValid()) move(over.center() - QPoint(width() / 2, height() / 2));
}

void TFrmSaveProgress::BtnCancelClick() {
  // The save stops at its next report; until then the button has done its part.
  BtnCancel->setEnabled(false);
  LblStatus->setText(QStringLiteral("正在取消……"));
  if (OnCancel) OnCancel();
}

void TFrmSaveProgress::closeEvent(QCloseEvent* e) {
  // The user closing the window while a save runs means: cancel it. The
  // program's own closing (its quit closes every window) goes through.
  if (e->spontaneous() && isVisible()) {
    if (BtnCancel->isEnabled()) BtnCancelClick();
    e->ignore();
    return;
  }
  hideTimer_->stop();
  e->accept();
}

}  // namespace quillo
