#include "app/frm_tool.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QGridLayout>
#include <QVBoxLayout>

#include "platform/x11/window_manager_hints.h"

namespace quillo {

namespace {
constexpr int kGap = 10;  // pixels between the area and the tool window
}

QPoint ToolWindowPosition(const QRect& area, int toolWidth, int screenWidth) {
  const int right = area.x() + area.width();
  if (screenWidth < right + toolWidth) return {area.x() - toolWidth - kGap, area.y()};
  return {right + kGap, area.y()};
}

TFrmTool::TFrmTool(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FrmTool");
  // Its close box stops the recording and brings the main window back; it
  // never ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("区域屏幕录像"));
  SetBackground(this, kBackground);
  setFixedSize(167, 144);

  auto* content = new QWidget(this);
  content->setObjectName("PnlContent");
  SetBackground(content, kBackground);
  const SkinEdges edges = ApplySkinEdges(this, content);
  PnlTop = edges.top;
  PnlBottom = edges.bottom;
  ImgLeft = edges.left;
  ImgRight = edges.right;

  auto* box = new QVBoxLayout(content);
  box->setContentsMargins(0, 0, 0, 0);
  BtnStopRec = new SpeedButton("BtnStopRec", content);
  BtnStopRec->setText(QStringLiteral("停止录像"));
  BtnStopRec->setToolTip(QStringLiteral("停止录像"));
  BtnStopRec->LoadPicture("toolstop");
  box->addWidget(BtnStopRec, 0, Qt::AlignCenter);

  BtnPause = new SpeedButton("BtnPause", content);
  BtnPause->setText(QStringLiteral("暂停录像"));
  BtnPause->setToolButtonStyle(Qt::ToolButtonTextOnly);
  BtnPause->hide();
  MmHint = new QPlainTextEdit(content);
  MmHint->setObjectName("MmHint");
  MmHint->setPlainText(QStringLiteral("毫秒/帧\n总帧数：\n忽略帧数："));
  MmHint->hide();

  connect(BtnStopRec, &QToolButton::clicked, this, [this] { BtnStopRecClick(); });
  connect(BtnPause, &QToolButton::clicked, this, [this] { BtnPauseClick(); });
}

void TFrmTool::BtnStopRecClick() {
  try {
    if (OnStop) OnStop();
  } catch (...) {
  }
  try {
    hide();
  } catch (...) {
  }
}

void TFrmTool::showEvent(QShowEvent* e) {
  // Before the window is mapped: a close box only (X window managers have no
  // help box), so the caption fits.
  if (!e->spontaneous()) plat::MarkAsToolbarWindow(winId());
  QWidget::showEvent(e);
}

void TFrmTool::closeEvent(QCloseEvent* e) {
  try {
    if (OnStop) OnStop();
  } catch (...) {
  }
  e->accept();
}

}  // namespace quillo
