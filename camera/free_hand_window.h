// The free-hand selection of the region kind FreeHand: a window over the
// whole desktop that shows the screen as it was when it opened, and lets the
// user drag out a rectangle between red guide lines. Ctrl + left click on a
// rectangle of non-zero size ends it with mrOk and the rectangle in
// SelLeft, SelTop, SelWidth, SelHeight (screen coordinates); Esc ends it
// with mrCancel. A hint beside the pointer shows the position, the size and
// these keys.
//
// The desktop is the rectangle of all monitors, also when its origin is not
// (0, 0): the window lies over it and all positions are screen positions.
// UI thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include "camera/hint_window.h"
#include "camera/selection_modal.h"

namespace quillo::cam {

class TFreeHandWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TFreeHandWindow(QWidget* owner = nullptr);
  ~TFreeHandWindow() override;

  // Freezes the desktop's picture, covers the desktop and waits for the
  // user; the result comes with Finished.
  void ShowModal();

  int ModalResult() const { return modal_->ModalResult(); }
  TSelectionModal* Modal() const { return modal_; }
  THintWindow* Hint() const { return hint_; }
  // The desktop rectangle the window covers (screen coordinates).
  QRect Desktop() const { return desktop_; }
  const QImage& Snapshot() const { return Snapshot_; }

  // The guide lines: through the start point (1 vertical, 2 horizontal) and
  // through the current point (3 vertical, 4 horizontal).
  QWidget* Shape1;
  QWidget* Shape2;
  QWidget* Shape3;
  QWidget* Shape4;

  bool Dragging = false, Selected = false;
  int StartX = 0, StartY = 0, EndX = 0, EndY = 0;
  int SelLeft = 0, SelTop = 0, SelWidth = 0, SelHeight = 0;

 signals:
  void Finished(int result);

 protected:
  void FormShow();
  void FormMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint cursor);
  void FormMouseMove(QPoint cursor);
  void FormMouseUp();

  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void Normalise();
  // Shape as a line through the client point p: vertical or horizontal.
  void VerticalLine(QWidget* shape, int x);
  void HorizontalLine(QWidget* shape, int y);
  // A screen point in X pixels as a point of the window, in Qt's logical
  // pixels (they differ by the device pixel ratio on a high-DPI desktop).
  QPoint Client(QPoint screen) const;
  // A point of Qt's global (logical) coordinates in X pixels.
  QPoint ScreenPixel(QPointF global) const;
  qreal Ratio() const;

  TSelectionModal* modal_;  // a child
  THintWindow* hint_;       // a child window
  QRect desktop_;
  QImage Snapshot_;
};

}  // namespace quillo::cam
