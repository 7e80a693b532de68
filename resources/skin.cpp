/*
 * Applies the shared look to windows and buttons. ApplySkinEdges colours the window, frames the
 * caller's content with four SkinStrip labels in a three-by-three grid and returns the strips for
 * later use. Strips and buttons both get their pictures through LoadResourceBitmap; when one is
 * missing, a strip still shows its fill colour and a button its text.
 */
#include "resources/skin.h"

#include <QGridLayout>
#include <QPalette>
#include <QSplitter>

#include "resources/resources.h"

namespace quillo {

void ShowSplitterHandles(QSplitter* s, bool visible) {
  // Starts at 1 because Qt keeps the handle at index 0 hidden; three panes have handles 1 and 2
  // between them.
  for (int i = 1; i < s->count(); ++i) s->handle(i)->setVisible(visible);
}

void SetBackground(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, c);
  w->setPalette(p);
  // Without this a child widget would not paint its own palette colour.
  w->setAutoFillBackground(true);
}

SpeedButton::SpeedButton(const QString& objectName, QWidget* parent) : QToolButton(parent) {
  setObjectName(objectName);
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setCursor(Qt::PointingHandCursor);
}

SpeedButton::SpeedButton(const QString& objectName, const QString& text,
                         const QString& resourceName, QWidget* parent)
    : SpeedButton(objectName, parent) {
  setText(text);
  LoadPicture(resourceName);
}

void SpeedButton::SetPicture(const QPixmap& picture) {
  if (picture.isNull()) return;
  setIcon(QIcon(picture));
  setIconSize(picture.size());
  // Leaves two pixels round the picture on each side: a 120x36 picture gives a 124x40 button.
  setFixedSize(picture.size() + QSize(4, 4));
}

void SpeedButton::LoadPicture(const QString& resourceName) {
  QPixmap pm;
  if (LoadResourceBitmap(pm, resourceName)) SetPicture(pm);
}

SkinStrip::SkinStrip(const QString& objectName, const QString& resourceName, const QColor& fill,
                     QWidget* parent)
    : QLabel(parent) {
  setObjectName(objectName);
  SetBackground(this, fill);
  setScaledContents(true);
  QPixmap pm;
  if (LoadResourceBitmap(pm, resourceName)) setPixmap(pm);
}

SkinEdges ApplySkinEdges(QWidget* window, QWidget* content) {
  SetBackground(window, kBackground);
  // Becomes the window's layout at once, so `window` must not have one yet.
  auto* grid = new QGridLayout(window);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  SkinEdges e;
  e.top = new SkinStrip("PnlTop", "skintop", kStripColor, window);
  e.top->setFixedHeight(15);
  e.bottom = new SkinStrip("PnlBottom", "skinbottom", kStripColor, window);
  e.bottom->setFixedHeight(11);
  e.left = new SkinStrip("ImgLeft", "skinleft", kStripColor, window);
  e.left->setFixedWidth(6);
  e.right = new SkinStrip("ImgRight", "skinright", kStripColor, window);
  e.right->setFixedWidth(6);
  // Top and bottom span all three columns, so the corners belong to them and the side strips fit
  // in between.
  grid->addWidget(e.top, 0, 0, 1, 3);
  grid->addWidget(e.left, 1, 0);
  grid->addWidget(content, 1, 1);
  grid->addWidget(e.right, 1, 2);
  grid->addWidget(e.bottom, 2, 0, 1, 3);
  // The content takes every pixel the strips leave, also when they are hidden.
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(1, 1);
  return e;
}

}  // namespace quillo
