#include "app/frm_area_select.h"

#include <QGuiApplication>
#include <QScreen>

#include <QCloseEvent>
#include <QShowEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPalette>
#include <QRegion>
#include <QTimer>
#include <algorithm>

#include "platform/qt/frame_window.h"
#include "platform/qt/message_box.h"
#include "platform/x11/window_manager_hints.h"
#include "resources/resources.h"

namespace quillo {

namespace {

constexpr int kPanelSize = 265;  // PnlMain is square
// The white boxes of the "areaset" picture (x, y, w, h in picture pixels);
// each edit sits 2 pixels inside its box so the box outline stays visible.
const QRect kBoxLeft{10, 58, 100, 24};
const QRect kBoxWidth{130, 58, 100, 24};
const QRect kBoxTop{10, 110, 100, 24};
const QRect kBoxHeight{130, 110, 100, 24};
constexpr int kPanel3Width = 240;
constexpr int kImage2Height = 144;
constexpr int kButtonGap = 8;

QLineEdit* MakeEdit(const QString& name, const QRect& box, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setFrame(false);
  e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont f = e->font();
  f.setBold(true);
  e->setFont(f);
  QPalette p = e->palette();
  p.setColor(QPalette::Text, QColor(0, 0, 255));
  p.setColor(QPalette::Base, Qt::white);
  e->setPalette(p);
  e->setGeometry(box.adjusted(2, 2, -2, -2));
  return e;
}

}  // namespace

TFrmAreaSelect::TFrmAreaSelect(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FrmAreaSelect");
  // Closing it hands control back to the main window; it never ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("请拖拉本窗体到合适位置，以确定录像区域"));
  SetBackground(this, kBackground);
  BuildPanel();
  // The panel at the client's origin and the client as large as the panel;
  // FitFirstFrame() adds the frame once the window manager has framed it.
  PnlMain->move(0, 0);
  resize(PnlMain->size());
  // While the window manager drags the window the toolkit hears of the move
  // only at the end; the edits follow the window by asking the X server.
  followMove_ = new QTimer(this);
  followMove_->setInterval(40);
  connect(followMove_, &QTimer::timeout, this, [this] { FollowMove(); });
}

void TFrmAreaSelect::BuildPanel() {
  PnlMain = new QWidget(this);
  PnlMain->setObjectName("PnlMain");
  PnlMain->setFixedSize(kPanelSize, kPanelSize);
  SetBackground(PnlMain, kBackground);
  Panel2 = new QWidget(PnlMain);
  Panel2->setObjectName("Panel2");
  SetBackground(Panel2, kBackground);
  const SkinEdges edges = ApplySkinEdges(PnlMain, Panel2);
  PnlTop = edges.top;
  PnlBottom = edges.bottom;
  ImgLeft = edges.left;
  ImgRight = edges.right;

  // Image1 is the panel's background picture; Panel3 lies above it.
  auto* fill = new QGridLayout(Panel2);
  fill->setContentsMargins(0, 0, 0, 0);
  Image1 = new QLabel(Panel2);
  Image1->setObjectName("Image1");
  SetBackground(Image1, kBackground);
  fill->addWidget(Image1, 0, 0);
  Panel3 = new QWidget(Panel2);
  Panel3->setObjectName("Panel3");
  fill->addWidget(Panel3, 0, 0, Qt::AlignCenter);

  Image2 = new QLabel(Panel3);
  Image2->setObjectName("Image2");
  QPixmap pm;
  if (LoadResourceBitmap(pm, "areaset")) Image2->setPixmap(pm);
  Image2->setGeometry(0, 0, kPanel3Width, kImage2Height);
  EdtLeft = MakeEdit("EdtLeft", kBoxLeft, Image2);
  EdtWidth = MakeEdit("EdtWidth", kBoxWidth, Image2);
  EdtTop = MakeEdit("EdtTop", kBoxTop, Image2);
  EdtHeight = MakeEdit("EdtHeight", kBoxHeight, Image2);
  for (QLineEdit* e : {EdtLeft, EdtWidth, EdtTop, EdtHeight}) e->installEventFilter(this);

  BtnConfirm = new SpeedButton("BtnConfirm", Panel3);
  BtnConfirm->setText(QStringLiteral("确定"));
  BtnConfirm->LoadPicture("confirm");
  BtnClose = new SpeedButton("BtnClose", Panel3);
  BtnClose->setText(QStringLiteral("关闭"));
  BtnClose->LoadPicture("close");
  const int bw = BtnConfirm->width() + kButtonGap + BtnClose->width();
  const int by = kImage2Height + kButtonGap;
  BtnConfirm->move((kPanel3Width - bw) / 2, by);
  BtnClose->move(BtnConfirm->x() + BtnConfirm->width() + kButtonGap, by);
  Panel3->setFixedSize(kPanel3Width, by + std::max(BtnConfirm->height(), BtnClose->height()));
  connect(BtnConfirm, &QToolButton::clicked, this, [this] { BtnConfirmClick(); });
  connect(BtnClose, &QToolButton::clicked, this, [this] { BtnCloseClick(); });
}

QRect TFrmAreaSelect::AreaInXPixels() const {
  return plat::ToXPixels(frameGeometry(), plat::PixelRatioOf(this));
}

QRect TFrmAreaSelect::LiveFrameGeometry() const {
  const qreal ratio = plat::PixelRatioOf(this);
  QRect r = AreaInXPixels();
  QPoint origin;  // the client's top-left, X pixels
  if (isVisible() && plat::WindowOriginOnScreen(winId(), &origin)) {
    const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
    r.moveTopLeft(origin - QPoint(qRound(frameOffset.x() * ratio), qRound(frameOffset.y() * ratio)));
  }
  return r;
}

void TFrmAreaSelect::ShowBounds() {
  const QRect r = LiveFrameGeometry();
  shownBounds_ = r;
  EdtLeft->setText(QString::number(r.x()));
  EdtTop->setText(QString::number(r.y()));
  EdtWidth->setText(QString::number(r.width()));
  EdtHeight->setText(QString::number(r.height()));
}

void TFrmAreaSelect::FollowMove() {
  // The frame may become known without any move of the window (the window
  // manager frames it where it asked to be): shape it then.
  if (frameGeometry().size() != shapedFrame_) FormResize();
  // Only a real change rewrites the edits, so a value being typed stays.
  if (LiveFrameGeometry() != shownBounds_) ShowBounds();
}

bool TFrmAreaSelect::FitFirstFrame() {
  const QSize extra = frameGeometry().size() - size();
  if (fitted_ || (extra.width() <= 0 && extra.height() <= 0)) return false;  // not framed yet
  fitted_ = true;
  // The panel is centred by the outer size but placed in the client, so it
  // lies lower and further right than the client's centre by about the frame.
  // It shows whole when the client exceeds the panel by the frame's size.
  if (size() != PnlMain->size()) return false;  // sized by someone already
  resize(PnlMain->size() + extra);
  return true;
}

void TFrmAreaSelect::FormResize() {
  FitFirstFrame();  // a resize comes back through resizeEvent and shapes again
  const QRect outer = frameGeometry();
  const int W = outer.width();
  const int H = outer.height();
  // Centred by the outer size, placed in client coordinates (integer division
  // truncates toward zero, also for a window smaller than the panel).
  PnlMain->move((W - PnlMain->width()) / 2, (H - PnlMain->height()) / 2);
  // X11 shapes only the client window; the window manager's frame (title bar
  // and border) is its own and stays. So the shape is the panel's rectangle in
  // client coordinates: the rest of the client area is see-through and the
  // pointer reaches the windows below it.
  setMask(QRegion(PnlMain->geometry()));
  shapedFrame_ = outer.size();
  update();
}

void TFrmAreaSelect::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  // The frame's size becomes known only after the window manager has framed
  // the window, which moves the client but does not resize it.
  if (frameGeometry().size() != shapedFrame_) FormResize();
  ShowBounds();
}

void TFrmAreaSelect::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FormResize();
  ShowBounds();
}

void TFrmAreaSelect::showEvent(QShowEvent* e) {
  // The native window exists now but is not mapped yet: the window manager
  // reads the type when it maps it. A close box only, so the caption fits.
  if (!e->spontaneous()) plat::MarkAsToolbarWindow(winId());
  QWidget::showEvent(e);
  FormResize();
  ShowBounds();
  followMove_->start();
}

void TFrmAreaSelect::hideEvent(QHideEvent* e) {
  followMove_->stop();
  QWidget::hideEvent(e);
}

bool TFrmAreaSelect::ApplyEdit(QLineEdit* edit) {
  bool ok = false;
  const int v = edit->text().trimmed().toInt(&ok, 10);
  if (!ok) return false;
  // The typed value and the limits are X pixels; move() and resize() take
  // logical pixels (the frame's top-left, the client's size).
  const qreal ratio = plat::PixelRatioOf(this);
  auto logical = [ratio](int xPixels) { return qRound(xPixels / ratio); };
  const QRect outer = AreaInXPixels();
  const QSize frameExtra = frameGeometry().size() - size();  // logical frame width and height
  // The area stays on the desktop: a typed value that would push it past an
  // edge is taken as far as the edge allows.
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect desk = s ? plat::ToXPixels(s->virtualGeometry(), ratio) : outer;
  auto within = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
  const QPoint at = frameGeometry().topLeft();
  if (edit == EdtLeft) {
    move(logical(within(v, desk.left(), desk.right() + 1 - outer.width())), at.y());
  } else if (edit == EdtTop) {
    move(at.x(), logical(within(v, desk.top(), desk.bottom() + 1 - outer.height())));
  } else if (edit == EdtWidth) {
    const int w = logical(within(v, 1, desk.right() + 1 - outer.x()));
    resize(std::max(1, w - frameExtra.width()), height());
  } else if (edit == EdtHeight) {
    const int h = logical(within(v, 1, desk.bottom() + 1 - outer.y()));
    resize(width(), std::max(1, h - frameExtra.height()));
  }
  return true;
}

void TFrmAreaSelect::EdtExit(QLineEdit* edit) {
  try {
    if (ApplyEdit(edit)) return;
    // While the message is up and the focus goes back, the edit that had
    // received the focus is not being left by the user: without the guard two
    // edits holding non-integers would send the focus, and the message, to
    // and fro for ever.
    inExit_ = true;
    plat::MessageBox(QStringLiteral("请输入一个整数"), windowTitle(), plat::MB_OK, this);
    edit->setFocus(Qt::OtherFocusReason);
  } catch (...) {
  }
  inExit_ = false;
}

void TFrmAreaSelect::EdtEnter(QLineEdit* edit) {
  try {
    ApplyEdit(edit);
  } catch (...) {
  }
}

bool TFrmAreaSelect::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && (edit == EdtLeft || edit == EdtTop || edit == EdtWidth || edit == EdtHeight)) {
    if (event->type() == QEvent::FocusOut) {
      // Focus moving to another window (a message box, another program) or to
      // a popup menu is no exit: the edit still has the window's focus.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (!inExit_ && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        EdtExit(edit);
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EdtEnter(edit);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFrmAreaSelect::AdoptScreenPlace() {
  // A window manager may refuse a move the program asked for without saying
  // so (sway puts a floating X window that asks to move into the middle of
  // the screen and sends no event back): Qt then keeps the place it asked
  // for, while the window, and the four edits, show another. The recording
  // takes the place Qt knows, so it is made the one on the screen.
  const QPoint live = LiveFrameGeometry().topLeft();
  const QPoint known = AreaInXPixels().topLeft();
  if (!isVisible() || live == known) return;
  const qreal ratio = plat::PixelRatioOf(this);
  const QPoint shift = live - known;
  move(frameGeometry().topLeft() + QPoint(qRound(shift.x() / ratio), qRound(shift.y() / ratio)));
}

void TFrmAreaSelect::BtnConfirmClick() {
  try {
    AdoptScreenPlace();
    hide();
  } catch (...) {
  }
  try {
    if (OnConfirm) OnConfirm();
  } catch (...) {
  }
}

void TFrmAreaSelect::BtnCloseClick() { close(); }

void TFrmAreaSelect::closeEvent(QCloseEvent* e) {
  try {
    hide();
  } catch (...) {
  }
  try {
    if (OnClosed) OnClosed();
  } catch (...) {
  }
  e->accept();
}

}  // namespace quillo
