/*
 * Lets the user drag a rectangle over a frozen picture of the desktop. ShowModal takes the
 * picture, shows the window over the desktop and starts the modal helper, which ends with mrOk on
 * a Ctrl+left click over a selection or mrCancel on Escape. Mouse events are turned into X pixels
 * before they reach the handlers, which place the guide lines and record the drag's two corners;
 * Normalise derives the selection from those. The selection stays in X pixels of the screen, the
 * guide lines in logical pixels of the window.
 */
#include "camera/free_hand_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <stdexcept>

#include "platform/core/bitmap.h"
#include "platform/x11/hotkeys.h"
#include "platform/x11/monitors.h"
#include "platform/x11/screen.h"

namespace quillo::cam {
namespace {

// A guide line: a plain red strip that lets the mouse through to the form.
class TShape : public QWidget {
 public:
  explicit TShape(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
  }
  QColor PenColor = Qt::red;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), PenColor); }
};

// The desktop's rectangle; the screen when no monitor is known.
QRect DesktopRect() {
  // An empty rectangle comes back when neither source knows a size; GrabDesktop then returns a
  // null image.
  const plat::ScreenRect r = plat::DesktopBounds();
  if (r.width > 0 && r.height > 0) return QRect(r.left, r.top, r.width, r.height);
  if (const auto caps = plat::GetScreenCaps()) return QRect(0, 0, caps->horzRes, caps->vertRes);
  return QRect();
}

QImage GrabDesktop(const QRect& desktop) {
  if (desktop.isEmpty()) return QImage();
  try {
    plat::ScreenGrabber grabber;
    plat::Bitmap bits;
    grabber.Grab({desktop.left(), desktop.top(), desktop.width(), desktop.height()}, bits);
    if (bits.Empty()) return QImage();
    // Bytes blue, green, red, 0: Qt's RGB32 ignores the fourth byte.
    QImage view(bits.Data(), bits.Width(), bits.Height(), static_cast<qsizetype>(bits.Stride()),
                QImage::Format_RGB32);
    // `view` only wraps the memory of `bits`, which goes away on return, so the picture needs
    // pixels of its own.
    return view.copy();
  } catch (const std::runtime_error&) {
    return QImage();  // no display of our own: the window shows grey
  }
}

}  // namespace

TFreeHandWindow::TFreeHandWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::X11BypassWindowManagerHint) {
  setObjectName(QStringLiteral("FreeHandWindow"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_QuitOnClose, false);
  setMouseTracking(true);
  // The lambda reads modal_ when a key arrives, so it may use the pointer that this statement is
  // still assigning.
  modal_ = new TSelectionModal(this, [this](uint32_t vk, uint32_t) {
    if (vk != plat::VK_ESCAPE) return false;
    modal_->End(mrCancel);
    return true;
  });
  connect(modal_, &TSelectionModal::Finished, this, &TFreeHandWindow::Finished);
  hint_ = new THintWindow(this);
  Shape1 = new TShape(this);
  Shape2 = new TShape(this);
  Shape3 = new TShape(this);
  Shape4 = new TShape(this);
  // FormCreate: the picture of the desktop's size.
  desktop_ = DesktopRect();
  Snapshot_ = QImage(desktop_.size(), QImage::Format_RGB32);
}

TFreeHandWindow::~TFreeHandWindow() { hint_->ReleaseHint(); }

void TFreeHandWindow::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  // The picture is taken before show(), or the window could appear in its own picture.
  FormShow();
  show();
  raise();
  activateWindow();
  modal_->Begin();
}

qreal TFreeHandWindow::Ratio() const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->devicePixelRatio() : 1.0;
}

QPoint TFreeHandWindow::Client(QPoint screen) const {
  const qreal r = Ratio();
  const QPoint d = screen - desktop_.topLeft();
  // At a ratio of 1.5, a point 101 X pixels from the desktop's left edge gives 67.33 and lands on
  // logical column 67.
  return r == 1.0 ? d : QPoint(static_cast<int>(std::floor(d.x() / r)), static_cast<int>(std::floor(d.y() / r)));
}

QPoint TFreeHandWindow::ScreenPixel(QPointF global) const {
  const qreal r = Ratio();
  return r == 1.0 ? global.toPoint() : QPoint(qRound(global.x() * r), qRound(global.y() * r));
}

void TFreeHandWindow::FormShow() {
  desktop_ = DesktopRect();
  // The desktop is in X pixels; the window is placed in logical ones.
  const qreal r = Ratio();
  // The size is rounded up so that the far edge stays covered: 1921 X pixels at a ratio of 1.5
  // make 1280.67, hence 1281 logical ones.
  setGeometry(r == 1.0 ? desktop_
                       : QRect(static_cast<int>(std::floor(desktop_.x() / r)),
                               static_cast<int>(std::floor(desktop_.y() / r)),
                               static_cast<int>(std::ceil(desktop_.width() / r)),
                               static_cast<int>(std::ceil(desktop_.height() / r))));
  const QImage frozen = GrabDesktop(desktop_);
  if (!frozen.isNull()) {
    Snapshot_ = frozen;
  } else {
    // The plain fill has the desktop's size too, so the source rectangles in paintEvent fit either
    // picture.
    Snapshot_ = QImage(desktop_.size(), QImage::Format_RGB32);
    Snapshot_.fill(palette().color(QPalette::Button));
  }
  Selected = false;
  for (QWidget* s : {Shape1, Shape2, Shape3, Shape4}) {
    // The cast holds because the constructor creates all four as TShape.
    static_cast<TShape*>(s)->PenColor = Qt::red;
    s->hide();
  }
}

void TFreeHandWindow::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // Only what needs painting, from the frozen picture (in X pixels, one
  // logical pixel being Ratio() of them); no background.
  const qreal k = Ratio();
  // At a ratio of 2, the logical area 100 x 50 at (10, 10) is drawn from 200 x 100 picture pixels
  // at (20, 20).
  for (const QRect& r : e->region())
    p.drawImage(r, Snapshot_, QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k));
}

void TFreeHandWindow::VerticalLine(QWidget* shape, int x) {
  shape->setGeometry(x, 0, 2, height());
}

void TFreeHandWindow::HorizontalLine(QWidget* shape, int y) {
  shape->setGeometry(0, y, width(), 2);
}

void TFreeHandWindow::FormMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                    QPoint cursor) {
  hint_->ReleaseHint();
  // Tested before the reset below, which would wipe the selection being confirmed. A Ctrl+left
  // click with nothing selected falls through and starts a new drag.
  if ((Shift & Qt::ControlModifier) && Button == Qt::LeftButton && Selected && SelWidth != 0 &&
      SelHeight != 0) {
    modal_->End(mrOk);
    return;
  }
  if (Button != Qt::LeftButton) return;
  StartX = StartY = EndX = EndY = 0;
  SelLeft = SelTop = SelWidth = SelHeight = 0;
  Dragging = true;
  Selected = false;
  Shape1->show();
  Shape2->show();
  Shape3->hide();
  Shape4->hide();
  const QPoint c = Client(cursor);
  // These two lines stay on the pressed corner during the drag, while Shape3 and Shape4 follow the
  // pointer.
  VerticalLine(Shape1, c.x());
  HorizontalLine(Shape2, c.y());
  StartX = cursor.x();
  StartY = cursor.y();
}

// Once a selection is finished neither branch runs: the four lines keep their places and only the
// hint follows the pointer.
void TFreeHandWindow::FormMouseMove(QPoint cursor) {
  const QPoint c = Client(cursor);
  if (Dragging) {
    for (QWidget* s : {Shape1, Shape2, Shape3, Shape4}) s->show();
    VerticalLine(Shape3, c.x());
    HorizontalLine(Shape4, c.y());
    EndX = cursor.x();
    EndY = cursor.y();
    Selected = true;
  } else if (!Selected) {
    // A cross-hair before any rectangle.
    Shape1->show();
    Shape2->show();
    VerticalLine(Shape1, c.x());
    HorizontalLine(Shape2, c.y());
    Shape3->hide();
    Shape4->hide();
  }
  // Has to come before the hint text, which reads SelWidth and SelHeight.
  Normalise();
  const QString lf = QStringLiteral("\n\r");
  QString hint = QStringLiteral("X: %1 Y: %2").arg(cursor.x()).arg(cursor.y());
  if (SelWidth != 0 && SelHeight != 0)
    hint += lf + QStringLiteral("Selected Area : %1 x %2").arg(SelWidth).arg(SelHeight);
  hint += lf + QString(40, QLatin1Char('-'));
  hint += lf + QStringLiteral("For Cancel Press (Esc Key)");
  hint += lf + QStringLiteral("For Select Press (Ctrl+Left Click)");
  // The hint window is placed in logical pixels.
  const qreal r = Ratio();
  hint_->ActivateHint(r == 1.0 ? cursor : QPoint(qRound(cursor.x() / r), qRound(cursor.y() / r)), hint);
}

void TFreeHandWindow::FormMouseUp() {
  Normalise();
  Dragging = false;
  // A click without a move leaves Shape3 and Shape4 hidden and so selects nothing. The lines are
  // compared in logical pixels: at a ratio of 2, with the desktop starting at 0, a drag from 100
  // to 101 puts both on 50 and does not count.
  Selected = Shape1->x() != Shape3->x() && Shape2->y() != Shape4->y() &&
             (Shape3->isVisible() || Shape4->isVisible());
}

// Orders the corners so that a drag in any direction gives a size of zero or more: from x 500 back
// to 200, SelLeft is 200 and SelWidth 300. Equal coordinates give a size of 0, which FormMouseDown
// does not accept for confirming.
void TFreeHandWindow::Normalise() {
  if (StartX < EndX) {
    SelLeft = StartX;
    SelWidth = EndX - StartX;
  } else {
    SelLeft = EndX;
    SelWidth = StartX - EndX;
  }
  if (StartY < EndY) {
    SelTop = StartY;
    SelHeight = EndY - StartY;
  } else {
    SelTop = EndY;
    SelHeight = StartY - EndY;
  }
}

void TFreeHandWindow::mousePressEvent(QMouseEvent* e) {
  FormMouseDown(e->button(), e->modifiers(), ScreenPixel(e->globalPosition()));
}

void TFreeHandWindow::mouseMoveEvent(QMouseEvent* e) {
  FormMouseMove(ScreenPixel(e->globalPosition()));
}

void TFreeHandWindow::mouseReleaseEvent(QMouseEvent*) { FormMouseUp(); }

}  // namespace quillo::cam
