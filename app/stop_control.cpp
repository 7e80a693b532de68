#include "app/stop_control.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QPushButton>
#include <QScreen>

#include "platform/capture/capture_notice.h"

namespace quillo {

TStopControl::TStopControl(std::function<bool()> recording, std::function<void()> stop,
                           QWidget* parent)
    // Placed by the program, not by the window manager: a compositor that
    // places new windows itself (sway centres them) would put the control
    // into the middle of the screen, into the area being recorded.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::Tool |
                          Qt::X11BypassWindowManagerHint),
      recording_(std::move(recording)),
      stop_(std::move(stop)) {
  setObjectName(QStringLiteral("StopControl"));
  setWindowTitle(QStringLiteral("停止录像"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  BtnStop = new QPushButton(QStringLiteral("■ 停止录像"), this);
  BtnStop->setObjectName(QStringLiteral("BtnStop"));
  BtnStop->setStyleSheet(QStringLiteral(
      "QPushButton{background:#c62828;color:white;font-weight:bold;padding:4px 10px;}"));
  layout->addWidget(BtnStop);
  LblNote = new QLabel(this);
  LblNote->setObjectName(QStringLiteral("LblNote"));
  LblNote->setWordWrap(true);
  LblNote->setMaximumWidth(260);
  LblNote->hide();
  layout->addWidget(LblNote);
  LblNotice = new QLabel(this);
  LblNotice->setObjectName(QStringLiteral("LblNotice"));
  LblNotice->setWordWrap(true);
  LblNotice->setMaximumWidth(260);
  LblNotice->setStyleSheet(QStringLiteral("QLabel{color:#b71c1c;}"));
  LblNotice->hide();
  layout->addWidget(LblNotice);
  connect(BtnStop, &QPushButton::clicked, this, [this] {
    if (stop_) stop_();
    Follow();
  });
  poll_.setInterval(250);
  connect(&poll_, &QTimer::timeout, this, &TStopControl::Follow);
  poll_.start();
}

void TStopControl::SetNote(const QString& text, const QString& detail) {
  LblNote->setText(text);
  LblNote->setToolTip(detail);
  LblNote->setVisible(!text.isEmpty());
  if (isVisible()) Place();
}

void TStopControl::ShowNotice(const QString& text) {
  if (text == LblNotice->text()) return;
  LblNotice->setText(text);
  LblNotice->setVisible(!text.isEmpty());
  if (isVisible()) Place();
}

void TStopControl::Place() {
  adjustSize();
  // Top right of the screen, clear of a corner that panels take.
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect g = s->availableGeometry();
    move(g.right() - width() - 40, g.top() + 40);
  }
}

void TStopControl::Follow() {
  const bool on = recording_ && recording_();
  // Each recording starts without the last one's notice.
  ShowNotice(on ? QString::fromStdString(plat::CaptureNoticeNow()) : QString());
  if (on == isVisible()) return;
  if (!on) {
    hide();
    return;
  }
  Place();
  show();
  raise();
}

}  // namespace quillo
